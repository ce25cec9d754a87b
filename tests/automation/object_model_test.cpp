// The published classes as a client sees them: the interfaces they answer
// to, their class objects, connection points, class information and
// late-bound dispatch.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "automation/class_factory.h"
#include "automation/class_info.h"
#include "automation/connection_point.h"
#include "automation/lock_count.h"
#include "automation/registration.h"
#include "automation/type_info.h"
#include "cdrom/cd_rom.h"
#include "manager/cd_manager.h"

namespace quor {
namespace {

// Asks `object` for `iid` and takes over the reference a successful QueryInterface hands out, so
// the returned ComPtr releases it. A failure gives an empty pointer that a test can assert on. The
// cast to void** checks nothing: `T` must be the interface `iid` names, or IUnknown, with which
// each COM interface begins.
template <class T>
ComPtr<T> Query(IUnknown* object, const Guid& iid) {
  T* out = nullptr;
  if (Failed(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return ComPtr<T>::Adopt(out);
}

// Makes an object without an outer one and adopts its first reference. The result is typed
// IUnknown even when `iid` names another interface, so its address need not be the object's
// identity; tests that compare objects ask for IID_IUnknown first.
ComPtr<IUnknown> Create(IClassFactory* factory, const Guid& iid = IID_IUnknown) {
  IUnknown* out = nullptr;
  if (Failed(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return ComPtr<IUnknown>::Adopt(out);
}

// A sink that answers to one interface and counts its references.
class Sink final : public IUnknown {
 public:
  explicit Sink(const Guid& iid) : iid_(iid) {}
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == IID_IUnknown || iid == iid_) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  // Starts at 1 for the test that owns the sink. Release only counts and deletes nothing, so a
  // sink can live on the stack or in a vector, and a count of 2 means that one reference is held
  // elsewhere.
  std::uint32_t refs = 1;

 private:
  Guid iid_;
};

// Gives each test an empty registry and fresh class objects, and checks at the end that the module
// lock count is back to zero. The state reset in SetUp is shared by the whole process, so a test
// would otherwise see what the one before it left.
class ObjectModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetManagerStateForTesting();
    UnloadTypeLibraryForTesting();
    // The check reads registry_ at the time it is asked, so a test can begin without a type
    // library and register it halfway through.
    SetTypeLibraryRegistrationCheck([this] { return IsTypeLibraryRegistered(registry_); });
  }
  void TearDown() override {
    // The class objects are members and would outlive this function, so they are let go by hand
    // before the lock count is read.
    romClass_.Reset();
    managerClass_.Reset();
    // The check captured `this`; left in place, it would point at a fixture that is gone.
    SetTypeLibraryRegistrationCheck(nullptr);
    UnloadTypeLibraryForTesting();
    EXPECT_EQ(ModuleLockCount(), 0) << "every lock is given back";
  }
  // The path is only text for the entries written to registry_; the tests here start no such
  // program.
  void RegisterTypeLibrary() { ASSERT_EQ(RegisterAutomationClasses(registry_, "/usr/bin/quorSPTIService"), S_OK); }

  platform::RegistryTree registry_;
  ComPtr<IClassFactory> romClass_ = ClassFactory<CCD_Rom>::Make();
  ComPtr<IClassFactory> managerClass_ = SingletonClassFactory<CCD_Manager>::Make();
};

TEST_F(ObjectModel, EachObjectAnswersToExactlySixInterfaces) {
  struct Case {
    const char* name;
    ComPtr<IUnknown> object;
    Guid own;
    Guid events;
  };
  // The drive and the manager differ only in their own interface and their event interface; the
  // other interfaces in the loops below are asked of both.
  Case cases[] = {{"CD_Rom", Create(romClass_.Get()), IID_ICD_Rom, DIID__ICD_RomEvents},
                  {"CD_Manager", Create(managerClass_.Get()), IID_ICD_Manager, DIID__ICD_ManagerEvents}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.object);
    // COM's identity rule: asking any interface of an object for IID_IUnknown must give the same
    // address each time. That address is what the loop below compares against.
    const auto identity = Query<IUnknown>(c.object.Get(), IID_IUnknown);
    for (const Guid& iid : {IID_IUnknown, c.own, IID_IDispatch, IID_IConnectionPointContainer, IID_IProvideClassInfo2,
                            IID_IProvideClassInfo}) {
      const auto answer = Query<IUnknown>(c.object.Get(), iid);
      ASSERT_TRUE(answer) << iid.ToString();
      // Every interface leads back to the one object.
      EXPECT_EQ(Query<IUnknown>(answer.Get(), IID_IUnknown).Get(), identity.Get());
    }
    // Each object must also refuse the other class's interface, so the drive is asked for
    // ICD_Manager and the manager for ICD_Rom.
    const Guid other = c.own == IID_ICD_Rom ? IID_ICD_Manager : IID_ICD_Rom;
    for (const Guid& iid : {c.events, other, IID_IClassFactory, IID_IPropertyNotifySink, IID_IConnectionPoint}) {
      // Starts as a non-null address, so the null seen afterwards must have been written by the
      // refusing call.
      void* out = &c;
      EXPECT_EQ(c.object->QueryInterface(iid, &out), E_NOINTERFACE) << iid.ToString();
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(c.object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
}

TEST_F(ObjectModel, OneManagerForEveryRequestAndANewDriveForEach) {
  const auto manager1 = Create(managerClass_.Get());
  const auto manager2 = Create(managerClass_.Get(), IID_ICD_Manager);
  ASSERT_TRUE(manager1 && manager2);
  // The second request asked for ICD_Manager, whose pointer may differ from the IUnknown one. Both
  // sides are brought to IUnknown before they are compared.
  EXPECT_EQ(Query<IUnknown>(manager2.Get(), IID_IUnknown).Get(), manager1.Get());

  const auto rom1 = Create(romClass_.Get());
  const auto rom2 = Create(romClass_.Get(), IID_ICD_Rom);
  ASSERT_TRUE(rom1 && rom2);
  EXPECT_NE(Query<IUnknown>(rom2.Get(), IID_IUnknown).Get(), rom1.Get());
  // A new drive is uninitialised.
  VARIANT_BOOL used = kTrue;
  // `used` starts as kTrue, so reading kFalse shows that the call wrote it.
  EXPECT_EQ(Query<ICD_Rom>(rom2.Get(), IID_ICD_Rom)->IsUsed(&used), S_OK);
  EXPECT_EQ(used, kFalse);
}

// Both factories face the same three bad requests: an outer object, a null result pointer, and an
// interface the new object lacks. `out` is set to a real address before the first and the last, to
// show that a refusal clears it.
TEST_F(ObjectModel, ClassObjectsRefuseAggregationAndANullResult) {
  Sink outer(IID_IUnknown);
  for (IClassFactory* factory : {romClass_.Get(), managerClass_.Get()}) {
    void* out = &outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(ModuleLockCount(), 0) << "nothing was made";
    out = &outer;
    // Here the class is right and the interface wrong. The drive's event interface is one that
    // clients implement, so neither the drive nor the manager answers to it. The count after the
    // loop shows that the refused request leaves no lock behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, DIID__ICD_RomEvents, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(ModuleLockCount(), 0);
  // Still the test's own reference alone: a refused outer object is not held on to.
  EXPECT_EQ(outer.refs, 1u);
}

TEST_F(ObjectModel, LockServerIsCountedAndAnUnmatchedUnlockRefused) {
  EXPECT_EQ(romClass_->LockServer(true), S_OK);
  EXPECT_EQ(managerClass_->LockServer(true), S_OK);
  EXPECT_EQ(ModuleLockCount(), 2);
  EXPECT_EQ(romClass_->LockServer(false), S_OK);
  // Refused although the manager's class object still keeps the module count at 1. An unlock is
  // therefore matched against the locks taken through the same class object, not against the
  // total, and one client cannot give back another's lock.
  EXPECT_EQ(romClass_->LockServer(false), E_UNEXPECTED);
  EXPECT_EQ(ModuleLockCount(), 1);
  EXPECT_EQ(managerClass_->LockServer(false), S_OK);
  EXPECT_EQ(ModuleLockCount(), 0);
}

TEST_F(ObjectModel, ADriveHoldsALockForItsLife) {
  auto rom = Create(romClass_.Get());
  auto rom2 = Create(romClass_.Get());
  EXPECT_EQ(ModuleLockCount(), 2);
  rom.Reset();
  // One drive is gone and one is left. `rom2` gives its lock back when the test body ends, before
  // TearDown expects zero.
  EXPECT_EQ(ModuleLockCount(), 1);
}

// Follows the manager through its clients coming and going. Two client references count as one
// lock, and the last one to go gives it back, yet the manager itself lives on, held by its class
// object. The connected sink makes that visible, since its count stays at 2 for as long as the
// manager keeps it.
TEST_F(ObjectModel, TheManagerHoldsALockOnlyWhileAClientHoldsIt) {
  Sink sink(DIID__ICD_ManagerEvents);
  {
    auto manager = Create(managerClass_.Get());
    EXPECT_EQ(ModuleLockCount(), 1);
    auto again = Create(managerClass_.Get());
    EXPECT_EQ(ModuleLockCount(), 1);
    manager.Reset();
    EXPECT_EQ(ModuleLockCount(), 1);

    // The container and the point are client references too. They close with the block, together
    // with `again`, and after that the lock count must be 0.
    const auto container = Query<IConnectionPointContainer>(again.Get(), IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ICD_ManagerEvents, point.Put()), S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }
  // Only the class object's reference is left: no lock, and the manager lives.
  EXPECT_EQ(ModuleLockCount(), 0);
  EXPECT_EQ(sink.refs, 2u);
  // The class object's release at shutdown ends the manager (and drops the sink).
  managerClass_.Reset();
  // The release has to happen inside the test and not in TearDown: `sink` is a local, and the
  // manager holds a pointer to it until it ends.
  EXPECT_EQ(sink.refs, 1u);
  EXPECT_EQ(ModuleLockCount(), 0);
}

// A class whose making fails once, to show the singleton remembers it.
struct FailingClass {
  // Static because the factory calls CreateInstance on the class, with no object to count in.
  static inline int attempts = 0;
  static HRESULT CreateInstance(const Guid&, void** out) {
    ++attempts;
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
};

TEST_F(ObjectModel, TheManagersFirstFailureIsEveryLaterRequestsToo) {
  const auto factory = SingletonClassFactory<FailingClass>::Make();
  void* out = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // Two requests, one attempt: the second E_OUTOFMEMORY is the stored result of the first, and
  // making the object is not tried again.
  EXPECT_EQ(FailingClass::attempts, 1);
}

TEST_F(ObjectModel, ConnectionPointsTakeAndDropAnyNumberOfSinks) {
  const auto rom = Create(romClass_.Get());
  const auto container = Query<IConnectionPointContainer>(rom.Get(), IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> none;
  // A drive has no connection point for the manager's events, though it does offer points of its
  // own.
  EXPECT_EQ(container->FindConnectionPoint(DIID__ICD_ManagerEvents, none.Put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(none);

  for (const Guid& iid : {IID_IPropertyNotifySink, DIID__ICD_RomEvents}) {
    SCOPED_TRACE(iid.ToString());
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(iid, point.Put()), S_OK);
    Guid reported;
    EXPECT_EQ(point->GetConnectionInterface(&reported), S_OK);
    EXPECT_EQ(reported, iid);
    ComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
    // The way from container to point and back must end at the object the container came from.
    EXPECT_EQ(Query<IUnknown>(back.Get(), IID_IUnknown).Get(), rom.Get());

    // All five sinks are made at once and the vector is not resized afterwards, because the
    // connection point keeps their addresses. Each is a copy of a sink with a count of 1.
    std::vector<Sink> sinks(5, Sink(iid));
    std::vector<std::uint32_t> cookies;
    for (Sink& sink : sinks) {
      std::uint32_t cookie = 0;
      ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
      cookies.push_back(cookie);
      EXPECT_EQ(sink.refs, 2u);
    }
    // A set drops duplicates, so equal sizes mean that the five cookies differ.
    EXPECT_EQ(std::set<std::uint32_t>(cookies.begin(), cookies.end()).size(), cookies.size());
    // Takes one out of the middle, to show that the cookies of the others stay valid. A used
    // cookie and 0 are both refused.
    ASSERT_EQ(point->Unadvise(cookies[1]), S_OK);
    EXPECT_EQ(sinks[1].refs, 1u);
    EXPECT_EQ(point->Unadvise(cookies[1]), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
    std::vector<CONNECTDATA> listed(8);
    std::uint32_t fetched = 0;
    // Eight are asked for and 5 - 1 = 4 are connected, so the call fills four entries and answers
    // S_FALSE, the COM result for fewer than requested.
    EXPECT_EQ(connections->Next(8, listed.data(), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 4u);
    for (std::uint32_t i = 0; i < fetched; ++i) EXPECT_NE(listed[i].dwCookie, cookies[1]);
    // The list and the enumerator are dropped here so that no reference they may hold blurs the
    // sink counts checked below.
    listed.clear();
    connections.Reset();

    Sink wrong(IID_IClassFactory);
    std::uint32_t cookie = 7;
    // The sink answers to IClassFactory but not to the point's interface. The refusal must set the
    // cookie from 7 to 0 and give back any reference it took on the way.
    EXPECT_EQ(point->Advise(&wrong, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(wrong.refs, 1u);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      if (i != 1) {
        EXPECT_EQ(point->Unadvise(cookies[i]), S_OK);
      }
    }
    for (const Sink& sink : sinks) EXPECT_EQ(sink.refs, 1u);
  }
}

TEST_F(ObjectModel, TheContainerListsBothPoints) {
  const auto manager = Create(managerClass_.Get());
  const auto container = Query<IConnectionPointContainer>(manager.Get(), IID_IConnectionPointContainer);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Put()), S_OK);
  // Raw pointers: Next hands out a reference with each entry, and the loop below releases it by
  // hand.
  IConnectionPoint* listed[3] = {};
  std::uint32_t fetched = 0;
  EXPECT_EQ(points->Next(3, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  std::set<std::string> iids;
  for (std::uint32_t i = 0; i < fetched; ++i) {
    Guid iid;
    listed[i]->GetConnectionInterface(&iid);
    iids.insert(iid.ToString());
    listed[i]->Release();
  }
  // Compared as sets, since the order in which the points are listed is not part of the promise.
  EXPECT_EQ(iids, (std::set<std::string>{IID_IPropertyNotifySink.ToString(), DIID__ICD_ManagerEvents.ToString()}));
  EXPECT_EQ(points->Reset(), S_OK);
  // Skipping three of two entries answers S_FALSE and leaves the enumerator at its end. The clone
  // copies that position, so its first Next finds nothing.
  EXPECT_EQ(points->Skip(3), S_FALSE);
  ComPtr<IEnumConnectionPoints> clone;
  EXPECT_EQ(points->Clone(clone.Put()), S_OK);
  EXPECT_EQ(clone->Next(1, listed, nullptr), S_FALSE);
}

TEST_F(ObjectModel, ClassInformation) {
  const auto rom = Create(romClass_.Get());
  const auto info = Query<IProvideClassInfo2>(rom.Get(), IID_IProvideClassInfo2);
  Guid guid;
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_EQ(guid, DIID__ICD_RomEvents);
  // The one kind accepted is 1, GUIDKIND_DEFAULT_SOURCE_DISP_IID; its neighbours 0 and 2 and the
  // largest value are refused. `guid` is refilled each time to show that a refusal clears it.
  for (std::uint32_t kind : {0u, 2u, 0xFFFFFFFFu}) {
    guid = IID_IDispatch;
    EXPECT_EQ(info->GetGUID(kind, &guid), E_INVALIDARG);
    EXPECT_EQ(guid, kZeroGuid);
  }

  ComPtr<ITypeInfo> type;
  EXPECT_EQ(info->GetClassInfo(type.Put()), TYPE_E_LIBNOTREGISTERED);
  RegisterTypeLibrary();
  // The same object succeeds once the entries exist, so the earlier failure is not remembered.
  ASSERT_EQ(info->GetClassInfo(type.Put()), S_OK);
  EXPECT_EQ(type->Description().name, "CCD_Rom");
  EXPECT_EQ(type->Description().guid, CLSID_CD_Rom);
}

TEST_F(ObjectModel, LateBindingWaitsForTheRegisteredTypeLibrary) {
  // The pointer from Create lasts only to the end of this statement; the reference taken by Query
  // keeps the drive alive.
  const auto rom = Query<IDispatch>(Create(romClass_.Get()).Get(), IID_IDispatch);
  std::uint32_t count = 0;
  EXPECT_EQ(rom->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  const std::u16string_view read[] = {u"Read"};
  DISPID id = 0;
  EXPECT_EQ(rom->GetIDsOfNames(IID_NULL, read, 0x409, {&id, 1}), TYPE_E_LIBNOTREGISTERED);
  std::vector<DispatchValue> args = {std::int32_t{5}};
  HRESULT status = -1;
  EXPECT_EQ(rom->Invoke(42, IID_NULL, 0x409, DISPATCH_METHOD, args, &status), TYPE_E_LIBNOTREGISTERED);
  // A call refused for want of the type library does not touch `status`.
  EXPECT_EQ(status, -1);
  ComPtr<ITypeInfo> type;
  EXPECT_EQ(rom->GetTypeInfo(0, 0x409, type.Put()), TYPE_E_LIBNOTREGISTERED);

  RegisterTypeLibrary();
  EXPECT_EQ(rom->GetIDsOfNames(IID_NULL, read, 0x409, {&id, 1}), S_OK);
  EXPECT_EQ(id, 60);
  EXPECT_EQ(rom->Invoke(42, IID_NULL, 0x409, DISPATCH_METHOD, args, &status), S_OK);  // SetNumJitterFramesFromCDRom
  EXPECT_EQ(status, S_OK);
  std::vector<DispatchValue> get(1);
  // Member 40 reads back the 5 that member 42 stored. Some late-bound clients set both flags for a
  // call whose result they use, so the pair is accepted; PROPERTYGET alone is refused, as the
  // member is a method.
  EXPECT_EQ(rom->Invoke(40, IID_NULL, 0x409, DISPATCH_METHOD | DISPATCH_PROPERTYGET, get, &status), S_OK);
  EXPECT_EQ(std::get<std::int32_t>(get[0]), 5);
  EXPECT_EQ(rom->Invoke(40, IID_NULL, 0x409, DISPATCH_PROPERTYGET, get, &status), DISP_E_MEMBERNOTFOUND);
  // Invoke's interface argument is reserved and must be IID_NULL, even for the interface that the
  // object does implement.
  EXPECT_EQ(rom->Invoke(40, IID_ICD_Rom, 0x409, DISPATCH_METHOD, get, &status), DISP_E_UNKNOWNINTERFACE);
  ASSERT_EQ(rom->GetTypeInfo(0, 0x409, type.Put()), S_OK);
  EXPECT_EQ(type->Description().name, "ICD_Rom");
  // GetTypeInfoCount answered 1, so 0 is the only valid index.
  EXPECT_EQ(rom->GetTypeInfo(1, 0x409, type.Put()), DISP_E_BADINDEX);
}

TEST_F(ObjectModel, NamesGiveTheirDispids) {
  RegisterTypeLibrary();
  const auto rom = Query<IDispatch>(Create(romClass_.Get()).Get(), IID_IDispatch);
  const auto manager = Query<IDispatch>(Create(managerClass_.Get()).Get(), IID_IDispatch);

  struct Case {
    IDispatch* object;
    std::vector<std::u16string_view> names;
    std::vector<DISPID> expected;
    HRESULT result;
  };
  // The first name is the method and the rest are its parameters, numbered from 0: inStartFrame is
  // the third parameter of Read and gives 2, outDataInfo the fifth and gives 4. Case is ignored.
  // An unknown parameter spoils only its own slot, while an unknown method leaves its parameters
  // without a meaning, so all slots are unknown.
  const Case cases[] = {
      {rom.Get(), {u"Read"}, {60}, S_OK},
      {rom.Get(), {u"rEAD"}, {60}, S_OK},
      {manager.Get(), {u"GetNumAdapters"}, {1}, S_OK},
      {manager.Get(), {u"QuitSPTIService"}, {14}, S_OK},
      {rom.Get(), {u"GetNumAdapters"}, {DISPID_UNKNOWN}, DISP_E_UNKNOWNNAME},
      {rom.Get(), {u"Read", u"inStartFrame", u"outDataInfo"}, {60, 2, 4}, S_OK},
      {rom.Get(), {u"Read", u"inStartFrame", u"nothing"}, {60, 2, DISPID_UNKNOWN}, DISP_E_UNKNOWNNAME},
      {rom.Get(), {u"Nothing", u"inStartFrame"}, {DISPID_UNKNOWN, DISPID_UNKNOWN}, DISP_E_UNKNOWNNAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.names[0]));
    // Filled with 999, a number no case expects, so a slot that was not written shows up.
    std::vector<DISPID> ids(c.names.size(), 999);
    EXPECT_EQ(c.object->GetIDsOfNames(IID_NULL, c.names, 0x409, ids), c.result);
    EXPECT_EQ(ids, c.expected);
  }

  // No name of ICD_Rom gives 1.
  for (const MethodInfo& method : ICD_RomDescription().methods) {
    // `names` only views this string, so the string needs a name of its own to outlive the call.
    const std::u16string name = Utf8ToUtf16(method.name);
    const std::u16string_view names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(rom->GetIDsOfNames(IID_NULL, names, 0x409, {&id, 1}), S_OK) << method.name;
    EXPECT_NE(id, 1) << method.name;
    EXPECT_EQ(id, method.dispid);
  }
}

}  // namespace
}  // namespace quor
