/*
 * Checks the type library's descriptions and the calls made through them. The first four tests
 * read the tables: types, DISPIDs, parameters and record layouts. The others pass InvokeMethod a
 * DISPID and a vector of DispatchValue, whose slots carry [in] values to the method and bring
 * [out] values back, while the method's own result arrives in a separate status. Drive calls run
 * on a fresh CCD_Rom; manager calls run on a class that records what reaches it, so that incoming
 * records and reference counts can be seen.
 */
#include "automation/type_library.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "automation/cd_manager_interface.h"
#include "automation/lock_count.h"
#include "automation/no_dispatch.h"
#include "cdrom/cd_rom.h"

namespace quor {
namespace {

TEST(TypeLibrary, LibraryAndItsEightTypeDescriptions) {
  const TypeLibraryDescription& lib = TypeLibrary();
  EXPECT_EQ(lib.name, "quorSPTIService");
  EXPECT_EQ(lib.guid.ToString(), "{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}");
  EXPECT_EQ(lib.helpString, "quorSPTIService 1.0 Type Library");
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.minorVersion, 0);
  EXPECT_EQ(lib.lcid, 0x409u);

  struct Row {
    const char* name;
    TypeKind kind;
    const char* guid;
    const char* doc;
  };
  // The expected types, written out as literals so that a changed identity in the tables cannot
  // pass unseen. Clients find the types by these GUIDs.
  const Row rows[] = {
      {"ICD_Manager", TypeKind::DualInterface, "{BDFB5896-6098-49EE-9E16-2010189E2DC3}", "ICD_Manager Interface"},
      {"ICD_Rom", TypeKind::DualInterface, "{BA8B3A86-6475-4006-B272-CE658EC27F07}", "ICD_Rom Interface"},
      {"_ICD_ManagerEvents", TypeKind::DispInterface, "{BCAD01B5-F252-4738-A093-BC4E8B025814}",
       "_ICD_ManagerEvents Interface"},
      {"_ICD_RomEvents", TypeKind::DispInterface, "{C7BBD8AC-33B0-4C6D-81F0-BB9BD6505129}", "_ICD_RomEvents Interface"},
      {"CCD_Manager", TypeKind::CoClass, "{6D6FDB57-1A25-4714-8787-5358D1C935C8}", "CD_Manager Class"},
      {"CCD_Rom", TypeKind::CoClass, "{E63B922E-3965-4BEF-A616-7843ED24DE24}", "CD_Rom Class"},
      {"CDDB_QueryItem", TypeKind::Record, "{F5C95C1A-A5BE-4739-97FB-647FE057CD2C}", ""},
      {"CDDB_Site", TypeKind::Record, "{F5C95C19-A5BE-4739-97FB-647FE057CD2C}", ""},
  };
  // The loop only looks up types it knows; comparing the sizes first catches one added to the
  // library without a row here.
  ASSERT_EQ(lib.types.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TypeDescription* type = lib.FindType(row.name);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->kind, row.kind);
    EXPECT_EQ(type->guid.ToString(), row.guid);
    EXPECT_EQ(type->docString, row.doc);
    // Looking up by GUID must give the very description found by name, not an equal copy.
    EXPECT_EQ(lib.FindType(type->guid), type);
  }
  EXPECT_TRUE(lib.FindType("_ICD_RomEvents")->methods.empty());
  EXPECT_EQ(lib.FindType("ICD_Rom")->typeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(lib.FindType("_ICD_ManagerEvents")->typeFlags, TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(lib.FindType("CCD_Manager")->typeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE);
  // A class names its default interface and its default event source here. Both are dereferenced,
  // so they must be set for each coclass.
  EXPECT_EQ(*lib.FindType("CCD_Rom")->defaultInterface, IID_ICD_Rom);
  EXPECT_EQ(*lib.FindType("CCD_Rom")->defaultSource, DIID__ICD_RomEvents);
  EXPECT_EQ(*lib.FindType("CCD_Manager")->defaultInterface, IID_ICD_Manager);
  EXPECT_EQ(*lib.FindType("CCD_Manager")->defaultSource, DIID__ICD_ManagerEvents);
}

// A method's DISPID is its place in the table plus the first number: the manager's 14 methods take
// 1 to 14 and the drive's 74 take 2 to 75. Inserting a method in the middle would renumber those
// after it and break clients that have stored the numbers.
TEST(TypeLibrary, DispidsRunInTableOrderAndHelpStringsNameTheMethod) {
  struct Case {
    const TypeDescription& iface;
    DISPID first;
    std::size_t count;
  };
  for (const Case& c : {Case{ICD_ManagerDescription(), 1, 14}, Case{ICD_RomDescription(), 2, 74}}) {
    SCOPED_TRACE(c.iface.name);
    ASSERT_EQ(c.iface.methods.size(), c.count);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < c.count; ++i) {
      const MethodInfo& m = c.iface.methods[i];
      EXPECT_EQ(m.dispid, c.first + static_cast<DISPID>(i));
      // insert reports false for a name already in the set, so a duplicate method name fails here.
      EXPECT_TRUE(names.insert(m.name).second) << m.name;
      // Two help strings leave out "Read" and so do not match their method's name. They are
      // expected as they stand.
      if (m.name == "GetCurrentReadSpeed") {
        EXPECT_EQ(m.HelpString(), "method GetCurrentSpeed");
      } else if (m.name == "SetCurrentReadSpeed") {
        EXPECT_EQ(m.HelpString(), "method SetCurrentSpeed");
      } else {
        EXPECT_EQ(m.HelpString(), "method " + std::string(m.name));
      }
    }
  }
  // The drive's numbers start at 2, so 1 finds nothing there, although it is a valid number on the
  // manager.
  EXPECT_EQ(ICD_RomDescription().FindMethod(1), nullptr);
  EXPECT_EQ(ICD_RomDescription().FindMethod(60)->name, "Read");
  EXPECT_EQ(ICD_RomDescription().FindMethod("rEaD")->dispid, 60);
  EXPECT_EQ(ICD_ManagerDescription().FindMethod("GetNumAdapters")->dispid, 1);
  EXPECT_EQ(ICD_ManagerDescription().FindMethod("QuitSPTIService")->dispid, 14);
}

// The declarations as the type library writes them, and what crosses to a
// caller in another process.
TEST(TypeLibrary, ParameterDeclarationsAndWhatCrossesTheWire) {
  // `sent` and `returned` run parallel to `declared`, with one flag for each parameter.
  struct Case {
    const TypeDescription& iface;
    const char* method;
    std::vector<std::string> declared;  // "[dir] TYPE name"
    std::vector<bool> sent;
    std::vector<bool> returned;
  };
  // Puts a parameter into the form used by `declared`, so that one string comparison covers
  // direction, type and name.
  const auto describe = [](const ParamInfo& p) {
    const char* dir = p.direction == ParamDirection::In ? "[in] " : p.direction == ParamDirection::Out ? "[out] "
                                                                                                       : "[out, retval] ";
    return dir + p.DeclaredType() + " " + std::string(p.name);
  };
  // The pointer in a declared type does not decide what crosses; the direction does. The [in]
  // VARIANT_BOOL* of CanReadCDEMedia is sent and not returned. The exception is the
  // CDDB_QueryItem* of GetCDDBDiskInfo: it is marked [out, retval] and still goes both ways, while
  // the CDDB_Site** of GetCDDBServerAt only comes back.
  const Case cases[] = {
      {ICD_RomDescription(), "Read",
       {"[in] I2 inReadMode", "[in] I4 inNumFramesToRead", "[in] I4 inStartFrame", "[out] VARIANT* outDataBuffer",
        "[out] VARIANT* outDataInfo"},
       {true, true, true, false, false},
       {false, false, false, true, true}},
      {ICD_RomDescription(), "ReadTableOfContents",
       {"[out] UI2* outTOCLen", "[out] UI1* outFirstTrack", "[out] UI1* outLastTrack", "[out] VARIANT* outTrackArray"},
       {false, false, false, false},
       {true, true, true, true}},
      {ICD_RomDescription(), "CanReadCDEMedia", {"[in] VARIANT_BOOL* pVal"}, {true}, {false}},
      {ICD_RomDescription(), "GetSCSIDeviceType",
       {"[in] I4 inDeviceTypeLength", "[out] BSTR* outDeviceTypeString", "[out, retval] I4* outDeviceType"},
       {true, false, false},
       {false, true, true}},
      {ICD_RomDescription(), "ClearTrackNameCache", {}, {}, {}},
      {ICD_ManagerDescription(), "CDDBQuery", {"[in] ICD_Rom** inCDRomDevice"}, {true}, {false}},
      {ICD_ManagerDescription(), "GetCDDBServerAt",
       {"[in] I4 inServerIndex", "[out, retval] CDDB_Site** outCDDBSite"},
       {true, false},
       {false, true}},
      {ICD_ManagerDescription(), "GetCDDBDiskInfo",
       {"[in] I4 inMaxLength", "[out] BSTR* outCDDBEntry", "[out, retval] CDDB_QueryItem* outQueryItem"},
       {true, false, true},
       {false, true, true}},
      {ICD_ManagerDescription(), "GetCDRomDeviceFromDriveLetter",
       {"[in] BSTR inDriveLetter", "[out, retval] ICD_Rom** outCDRomDevice"},
       {true, false},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodInfo* m = c.iface.FindMethod(std::string_view(c.method));
    ASSERT_NE(m, nullptr);
    // Must hold before the loop, which indexes the parameters by the number declared.
    // ClearTrackNameCache covers a method with none.
    ASSERT_EQ(m->Params().size(), c.declared.size());
    for (std::size_t i = 0; i < c.declared.size(); ++i) {
      EXPECT_EQ(describe(m->Params()[i]), c.declared[i]);
      EXPECT_EQ(m->Params()[i].SentByCaller(), c.sent[i]) << i;
      EXPECT_EQ(m->Params()[i].ReturnedToCaller(), c.returned[i]) << i;
    }
  }
}

// The offsets are those of a 32-bit layout, in which a BSTR takes 4 bytes. In CDDB_QueryItem four
// strings fill 0 to 15 and the two-byte flag at 16 ends at 18, padded to 20. In CDDB_Site the flag
// at 20 ends at 22, so the port moves up to 24 and the record ends at 28. On a 64-bit build these
// numbers cannot be taken from the C++ structs.
TEST(TypeLibrary, RecordLayouts) {
  struct Field {
    const char* name;
    ParamType type;
    std::uint32_t offset;
    const char* help;
  };
  const std::vector<Field> item = {{"m_Category", ParamType::BStr, 0, "category of query item"},
                                   {"m_CDDBId", ParamType::BStr, 4, "CDDB ID of query item"},
                                   {"m_Artist", ParamType::BStr, 8, "artist name"},
                                   {"m_Title", ParamType::BStr, 12, "title"},
                                   {"m_ExactMatch", ParamType::VariantBool, 16, "Is Query Item an exact match"}};
  const std::vector<Field> site = {{"m_Server", ParamType::BStr, 0, "name of CDDB server"},
                                   {"m_CGI", ParamType::BStr, 4, "CGI"},
                                   {"m_North", ParamType::BStr, 8, "north"},
                                   {"m_South", ParamType::BStr, 12, "south"},
                                   {"m_Location", ParamType::BStr, 16, "location"},
                                   {"m_UsingHTTP", ParamType::VariantBool, 20, "Is site using HTTP"},
                                   {"m_Port", ParamType::I4, 24, "the site's port number"}};
  struct Case {
    const TypeDescription& record;
    std::uint32_t size;
    const std::vector<Field>& fields;
  };
  for (const Case& c : {Case{CDDB_QueryItemDescription(), 20, item}, Case{CDDB_SiteDescription(), 28, site}}) {
    SCOPED_TRACE(c.record.name);
    EXPECT_EQ(c.record.recordSize, c.size);
    ASSERT_EQ(c.record.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(c.record.fields[i].name, c.fields[i].name);
      EXPECT_EQ(c.record.fields[i].type, c.fields[i].type);
      EXPECT_EQ(c.record.fields[i].offset, c.fields[i].offset);
      // Member numbers count up from 0x40000000 in field order, so m_ExactMatch, the fifth field,
      // has 0x40000004.
      EXPECT_EQ(c.record.fields[i].memberId, 0x40000000 + static_cast<std::int32_t>(i));
      EXPECT_EQ(c.record.fields[i].helpString, c.fields[i].help);
    }
  }
}

// Gives each test a drive of its own, so a value set in one cannot reach the next. The drive holds
// a module lock, which is why it is released before the count is read.
class InvokeOnDrive : public ::testing::Test {
 protected:
  void TearDown() override {
    rom_.Reset();
    EXPECT_EQ(ModuleLockCount(), 0);
  }
  ComPtr<ICD_Rom> rom_ = CCD_Rom::Create();
};

// Goes through set and get pairs by DISPID alone. What a setter stored can only be seen through
// its getter, so each pair covers an [in] value going in and an [out] value coming back, for an
// I4, an unsigned number and a string.
TEST_F(InvokeOnDrive, InValuesReachTheMethodAndOutValuesComeBack) {
  HRESULT status = -1;
  std::vector<DispatchValue> set = {std::int32_t{7}};
  ASSERT_EQ(InvokeMethod(rom_.Get(), 41, set, &status), S_OK);  // SetNumOverlapFramesFromCDRom
  EXPECT_EQ(status, S_OK);

  // One empty slot: the vector must have an element for each parameter, [out] ones included, and
  // the call puts the result there.
  std::vector<DispatchValue> get(1);
  ASSERT_EQ(InvokeMethod(rom_.Get(), 39, get, &status), S_OK);  // GetNumOverlapFramesFromCDRom
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(std::get<std::int32_t>(get[0]), 7);

  // Names are handed out once a disc identifier is cached.
  std::vector<DispatchValue> id = {std::uint32_t{0x1234}};
  // This has to come before the artist's name is set and read, as the drive gives out names only
  // while an identifier is cached.
  ASSERT_EQ(InvokeMethod(rom_.Get(), 66, id, &status), S_OK);  // SetCachedDiskID
  std::vector<DispatchValue> cachedId(1);
  ASSERT_EQ(InvokeMethod(rom_.Get(), 65, cachedId, &status), S_OK);  // GetCachedDiskID
  EXPECT_EQ(std::get<std::uint32_t>(cachedId[0]), 0x1234u);
  std::vector<DispatchValue> name = {BString::FromUtf8("Artist")};
  ASSERT_EQ(InvokeMethod(rom_.Get(), 70, name, &status), S_OK);  // SetArtistName
  std::vector<DispatchValue> back(1);
  ASSERT_EQ(InvokeMethod(rom_.Get(), 72, back, &status), S_OK);  // GetArtistName
  EXPECT_EQ(std::get<BString>(back[0]).ToUtf8(), "Artist");
}

// Two results are kept apart. The return value says whether the call could be made, and `status`
// says what the method answered. A method that fails is still a call that worked, so S_OK comes
// with kStatusNotInitialized.
TEST_F(InvokeOnDrive, TheMethodsOwnStatusIsPassedThrough) {
  // An uninitialised drive answers ReadTableOfContents with 4.
  std::vector<DispatchValue> args(4);
  HRESULT status = 0;
  ASSERT_EQ(InvokeMethod(rom_.Get(), 2, args, &status), S_OK);
  EXPECT_EQ(status, kStatusNotInitialized);
  // The [out] slots are filled with values of their declared types even though the method reported
  // failure.
  EXPECT_TRUE(Holds(args[0], ParamType::UI2));
  EXPECT_TRUE(Holds(args[3], ParamType::Variant));
}

TEST_F(InvokeOnDrive, RefusedCallsRunNothingAndLeaveTheArguments) {
  // A value that no method here returns, so finding it unchanged shows that no status was written.
  HRESULT status = 12345;
  struct Case {
    DISPID dispid;
    std::vector<DispatchValue> args;
    HRESULT expected;
  };
  std::vector<Case> cases;
  cases.push_back({1, {std::int32_t{1}}, DISP_E_MEMBERNOTFOUND});           // no DISPID 1 on ICD_Rom
  cases.push_back({41, {}, DISP_E_BADPARAMCOUNT});                          // one parameter
  cases.push_back({41, {std::int32_t{1}, std::int32_t{2}}, DISP_E_BADPARAMCOUNT});
  // Types must match exactly. An unsigned 9 would fit an I4, but it is refused and not converted.
  cases.push_back({41, {std::uint32_t{9}}, DISP_E_TYPEMISMATCH});           // I4 wanted
  // VARIANT_BOOL is a 16-bit integer underneath, just like I2. DispatchValue still tells them
  // apart, and a plain int16_t is not taken as a flag.
  cases.push_back({44, {std::int16_t{1}}, DISP_E_TYPEMISMATCH});            // VARIANT_BOOL, not I2
  // The empty value stands in the third place, inStartFrame of Read. An empty slot is fine for an
  // [out] parameter but not for an [in] one.
  cases.push_back({60, {std::int16_t{0}, std::int32_t{1}, std::monostate{}, Variant(), Variant()},
                   DISP_E_TYPEMISMATCH});                                   // a missing [in]
  for (Case& c : cases) {
    SCOPED_TRACE(c.dispid);
    const auto before = c.args;
    EXPECT_EQ(InvokeMethod(rom_.Get(), c.dispid, c.args, &status), c.expected);
    EXPECT_EQ(status, 12345);
    EXPECT_EQ(c.args.size(), before.size());
    // Compares which type each slot holds. This shows that no [out] value was put into a slot and
    // none was converted.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c.args[i].index(), before[i].index());
  }
  std::vector<DispatchValue> one = {std::int32_t{1}};
  // The type is spelled out because a bare nullptr gives the template nothing to deduce it from.
  EXPECT_EQ(InvokeMethod<ICD_Rom>(nullptr, 41, one, &status), E_POINTER);
  EXPECT_EQ(InvokeMethod(rom_.Get(), 41, one, nullptr), E_POINTER);
  // The overlap count was never set by any of them.
  std::vector<DispatchValue> get(1);
  ASSERT_EQ(InvokeMethod(rom_.Get(), 39, get, &status), S_OK);
  // 3 is what a new drive reports. Had one of the refused calls to member 41 gone through, this
  // would read 1 or 9.
  EXPECT_EQ(std::get<std::int32_t>(get[0]), 3);
}

// InvokeMethodOn takes the object without its interface type and finds the interface through the
// description. The drive answers to ICD_Rom, so member 39 runs; asked for the manager's interface
// it refuses, and its E_NOINTERFACE becomes the result of the call.
TEST_F(InvokeOnDrive, AnObjectKnownOnlyAsIUnknownIsQueriedFirst) {
  HRESULT status = 0;
  std::vector<DispatchValue> get(1);
  EXPECT_EQ(InvokeMethodOn(rom_.Get(), ICD_RomDescription(), 39, get, &status), S_OK);
  EXPECT_EQ(std::get<std::int32_t>(get[0]), 3);
  EXPECT_EQ(InvokeMethodOn(rom_.Get(), ICD_ManagerDescription(), 1, get, &status), E_NOINTERFACE);
}

// A manager stand-in that shows what the call path hands its methods.
class RecordingManager final : public NoDispatch<ICD_Manager> {
 public:
  // Answers to its own interface and IUnknown with the same pointer, which is enough for the call
  // path under test.
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ICD_Manager) {
      *out = static_cast<ICD_Manager*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Only counts: the tests keep the manager on the stack, so reaching zero must not delete it.
  std::uint32_t Release() override { return --refs; }

  HRESULT GetNumAdapters(std::int32_t* out) override { return *out = 2, S_OK; }
  HRESULT GetCDDBDiskInfo(std::int32_t inMaxLength, BString* outCDDBEntry, CDDB_QueryItem* item) override {
    // Read before anything is written to the record, so it shows what the caller's record held on
    // arrival.
    seenCategory = item->m_Category.ToUtf8();
    *outCDDBEntry = BString::FromUtf8("entry " + std::to_string(inMaxLength));
    item->m_Title = BString::FromUtf8("Title");
    return S_OK;
  }
  HRESULT SetCDDBOption(std::int32_t, const BString&, std::int32_t) override { return S_OK; }
  HRESULT GetNumCDRomDevices(std::int32_t* out) override { return *out = 0, S_OK; }
  // Follows the COM rule for interfaces handed out: the method adds the reference and the receiver
  // releases it. Without the AddRef, the value that receives the pointer would drop a reference
  // belonging to `drive`.
  HRESULT GetCDRomDeviceAt(std::int32_t, ICD_Rom** out) override {
    *out = drive.Get();
    drive->AddRef();
    return S_OK;
  }
  HRESULT GetNumCDDBServers(std::int32_t* out) override { return *out = 0, S_OK; }
  HRESULT GetCDDBServerAt(std::int32_t, CDDB_Site* site) override {
    // Sets one field and leaves the rest alone, so the record passed in must already be a
    // constructed one.
    site->m_Port = 8880;
    return S_OK;
  }
  HRESULT CDDBQuery(ICD_Rom** inCDRomDevice) override {
    // Kept as a plain pointer without AddRef, so that any change in the drive's count comes from
    // the call path and not from this class. It is only compared, not used.
    queried = *inCDRomDevice;
    return S_OK;
  }
  HRESULT GetNumCDDBQueryItems(std::int32_t* out) override { return *out = 0, S_OK; }
  HRESULT GetCDDBQueryItemAt(std::int32_t, CDDB_QueryItem*) override { return S_OK; }
  HRESULT GetCDRomDeviceFromDriveLetter(const BString&, ICD_Rom**) override { return kStatusFailed; }
  HRESULT InitManager() override { return S_OK; }
  HRESULT AreMultipleCDDBResultsPresent(const BString&, VARIANT_BOOL* out) override { return *out = kTrue, S_OK; }
  HRESULT QuitSPTIService() override { return S_OK; }

  std::uint32_t refs = 1;
  std::string seenCategory;
  ICD_Rom* queried = nullptr;
  // Holds the drive's first reference; the counts in the tests below start from this 1.
  ComPtr<ICD_Rom> drive = CCD_Rom::Create();
};

// The third parameter is declared [out, retval], but its record also travels inwards. The method
// must see the caller's "rock", and afterwards the record holds that category together with the
// title the method added. Replacing it with an empty record before the call would lose the
// category.
TEST(InvokeOnManager, AnOutRecordThatCameInIsHandedToTheMethodAsItIs) {
  RecordingManager manager;
  CDDB_QueryItem sent;
  sent.m_Category = BString::FromUtf8("rock");
  // The middle slot, the [out] string, stays empty; the call supplies the string for the method to
  // fill.
  std::vector<DispatchValue> args = {std::int32_t{100}, std::monostate{}, sent};
  HRESULT status = 1;
  ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 2, args, &status), S_OK);
  EXPECT_EQ(manager.seenCategory, "rock");
  EXPECT_EQ(std::get<BString>(args[1]).ToUtf8(), "entry 100");
  EXPECT_EQ(std::get<CDDB_QueryItem>(args[2]).m_Category.ToUtf8(), "rock");
  EXPECT_EQ(std::get<CDDB_QueryItem>(args[2]).m_Title.ToUtf8(), "Title");
}

// Follows the drive's reference count through an interface handed out and one passed in. AddRef
// returns the new count, so each check adds one reference to read the number and then releases it.
TEST(InvokeOnManager, InterfaceReferencesKeepTheirCounts) {
  RecordingManager manager;
  HRESULT status = 1;
  {
    // [out, retval] ICD_Rom**: the value owns the reference the method handed out.
    std::vector<DispatchValue> out = {std::int32_t{0}, std::monostate{}};
    ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 5, out, &status), S_OK);
    EXPECT_EQ(std::get<ComPtr<ICD_Rom>>(out[1]).Get(), manager.drive.Get());
    EXPECT_EQ(manager.drive->AddRef(), 3u);  // the test's, the value's, this one
    manager.drive->Release();

    // [in] ICD_Rom**: the method sees the caller's reference; nothing is
    // taken or dropped.
    std::vector<DispatchValue> in = {std::get<ComPtr<ICD_Rom>>(out[1])};
    ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 8, in, &status), S_OK);
    EXPECT_EQ(manager.queried, manager.drive.Get());
    // The three lasting references and this one make 4, so the call itself left nothing behind.
    EXPECT_EQ(manager.drive->AddRef(), 4u);
    manager.drive->Release();

    // An empty interface value is allowed. The method dereferences its argument, so it must
    // receive a valid pointer to a null interface pointer, and it records null.
    std::vector<DispatchValue> null = {ComPtr<ICD_Rom>()};
    ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 8, null, &status), S_OK);
    EXPECT_EQ(manager.queried, nullptr);
  }
  // Both vectors are gone and took their references with them, leaving the manager's one plus this
  // AddRef.
  EXPECT_EQ(manager.drive->AddRef(), 2u);
  manager.drive->Release();

  std::vector<DispatchValue> site = {std::int32_t{0}, std::monostate{}};
  ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 7, site, &status), S_OK);
  EXPECT_EQ(std::get<CDDB_Site>(site[1]).m_Port, 8880);
  std::vector<DispatchValue> flag(2);
  flag[0] = BString::FromUtf8("D");
  ASSERT_EQ(InvokeMethod<ICD_Manager>(&manager, 13, flag, &status), S_OK);
  // The flag comes back in a wrapper type, which is what keeps it distinct from an I2 in
  // DispatchValue.
  EXPECT_EQ(std::get<VariantBoolValue>(flag[1]).value, kTrue);
  // None of the calls kept a reference to the manager.
  EXPECT_EQ(manager.refs, 1u);
}

}  // namespace
}  // namespace quor
