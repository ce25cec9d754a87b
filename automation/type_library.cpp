/*
 * Describes the type library as constant tables and answers lookups over them. Each method row
 * ties a member function pointer to its DISPID, name and parameters; kTypes gathers method rows,
 * record fields and flags into one entry per type, and kLibrary adds the library's own identity.
 * Nothing changes the tables once they are initialised, so the pointers and references handed out
 * stay valid while the program runs. A lookup goes from TypeLibrary or one of the four description
 * accessors to an entry, and from there through FindMethod to a row. The accessors depend on fixed
 * positions in kTypes.
 */
#include "automation/type_library.h"

#include <algorithm>
#include <cctype>

#include "automation/cd_manager_interface.h"
#include "automation/cd_rom_interface.h"
#include "automation/method_thunk.h"

namespace quor {
namespace {

using T = ParamType;
using thunk::In;
using thunk::InRef;
using thunk::Out;
using thunk::Retval;
using thunk::RetvalReadIn;
using thunk::Row;
using thunk::WithHelpName;

// ICD_Manager: after IUnknown's three operations and IDispatch's four, the
// methods in this order; DISPIDs from 1.
constexpr MethodInfo kManagerMethods[] = {
    Row<&ICD_Manager::GetNumAdapters>(1, "GetNumAdapters", Retval("outNumAdapters", T::I4)),
    Row<&ICD_Manager::GetCDDBDiskInfo>(2, "GetCDDBDiskInfo", In("inMaxLength", T::I4), Out("outCDDBEntry", T::BStr), RetvalReadIn("outQueryItem", T::QueryItem)),
    Row<&ICD_Manager::SetCDDBOption>(3, "SetCDDBOption", In("inOptionToSet", T::I4), In("inNewStringValue", T::BStr), In("inNewIntValue", T::I4)),
    Row<&ICD_Manager::GetNumCDRomDevices>(4, "GetNumCDRomDevices", Retval("outNumDevices", T::I4)),
    Row<&ICD_Manager::GetCDRomDeviceAt>(5, "GetCDRomDeviceAt", In("inDeviceIndex", T::I4), Retval("outCDRomDevice", T::ICD_RomRef)),
    Row<&ICD_Manager::GetNumCDDBServers>(6, "GetNumCDDBServers", Retval("outNumCDDBServers", T::I4)),
    Row<&ICD_Manager::GetCDDBServerAt>(7, "GetCDDBServerAt", In("inServerIndex", T::I4), Retval("outCDDBSite", T::Site, 2)),
    Row<&ICD_Manager::CDDBQuery>(8, "CDDBQuery", InRef("inCDRomDevice", T::ICD_RomRef)),
    Row<&ICD_Manager::GetNumCDDBQueryItems>(9, "GetNumCDDBQueryItems", Retval("outNumCDDBQueryItems", T::I4)),
    Row<&ICD_Manager::GetCDDBQueryItemAt>(10, "GetCDDBQueryItemAt", In("inQueryItemIndex", T::I4), Retval("outCDDBQueryItem", T::QueryItem, 2)),
    Row<&ICD_Manager::GetCDRomDeviceFromDriveLetter>(11, "GetCDRomDeviceFromDriveLetter", In("inDriveLetter", T::BStr), Retval("outCDRomDevice", T::ICD_RomRef)),
    Row<&ICD_Manager::InitManager>(12, "InitManager"),
    Row<&ICD_Manager::AreMultipleCDDBResultsPresent>(13, "AreMultipleCDDBResultsPresent", In("inDriveLetter", T::BStr), Retval("outRetVal", T::VariantBool)),
    Row<&ICD_Manager::QuitSPTIService>(14, "QuitSPTIService"),
};

// ICD_Rom: the same seven operations first, then these; DISPIDs from 2 (no
// method of this interface has DISPID 1).
constexpr MethodInfo kRomMethods[] = {
    Row<&ICD_Rom::ReadTableOfContents>(2, "ReadTableOfContents", Out("outTOCLen", T::UI2), Out("outFirstTrack", T::UI1), Out("outLastTrack", T::UI1), Out("outTrackArray", T::Variant)),
    Row<&ICD_Rom::CanReadCDRMedia>(3, "CanReadCDRMedia", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReadCDEMedia>(4, "CanReadCDEMedia", InRef("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReadCDR2Media>(5, "CanReadCDR2Media", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanWriteCDRMedia>(6, "CanWriteCDRMedia", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanWriteCDEMedia>(7, "CanWriteCDEMedia", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanPlayAudioCD>(8, "CanPlayAudioCD", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanDeliverCompositeStream>(9, "CanDeliverCompositeStream", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsDIOnPort1>(10, "SupportsDIOnPort1", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsDIOnPort2>(11, "SupportsDIOnPort2", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReadForm1Sectors>(12, "CanReadForm1Sectors", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReadForm2Sectors>(13, "CanReadForm2Sectors", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReadMultiSessionCD>(14, "CanReadMultiSessionCD", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsCDDA>(15, "SupportsCDDA", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsStreamIsAccurate>(16, "SupportsStreamIsAccurate", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanRWInfoBeReturnedInSubChannel>(17, "CanRWInfoBeReturnedInSubChannel", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::IsRWInfoReturnedDeinterleavedAndErrorCorrected>(18, "IsRWInfoReturnedDeinterleavedAndErrorCorrected", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsC2ErrorPointers>(19, "SupportsC2ErrorPointers", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReturnISRCInfo>(20, "CanReturnISRCInfo", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanReturnMediaCatalogNumber>(21, "CanReturnMediaCatalogNumber", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanPreventAllowLockMediaInCDRom>(22, "CanPreventAllowLockMediaInCDRom", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::IsCDRomLocked>(23, "IsCDRomLocked", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::IsPreventJumperSet>(24, "IsPreventJumperSet", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanCDRomEjectMediaViaStartStop>(25, "CanCDRomEjectMediaViaStartStop", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::GetDiskLoadingMechanism>(26, "GetDiskLoadingMechanism", Retval("pVal", T::I4)),
    Row<&ICD_Rom::CanChannelVolumeBeControlledIndependently>(27, "CanChannelVolumeBeControlledIndependently", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::CanChannelMuteBeControlledIndependently>(28, "CanChannelMuteBeControlledIndependently", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsDiskPresent>(29, "SupportsDiskPresent", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::SupportsSoftwareSlotSelection>(30, "SupportsSoftwareSlotSelection", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::GetMaxSpeed>(31, "GetMaxSpeed", Retval("pVal", T::I4)),
    Row<&ICD_Rom::GetNumberDiscreteVolumeLevels>(32, "GetNumberDiscreteVolumeLevels", Retval("pVal", T::I4)),
    Row<&ICD_Rom::GetOutputBufferSize>(33, "GetOutputBufferSize", Retval("pVal", T::I4)),
    WithHelpName(Row<&ICD_Rom::GetCurrentReadSpeed>(34, "GetCurrentReadSpeed", Retval("pVal", T::I4)), "GetCurrentSpeed"),
    Row<&ICD_Rom::GetNumSUnitsPerM>(35, "GetNumSUnitsPerM", Retval("pVal", T::I4)),
    Row<&ICD_Rom::GetNumFUnitsPerS>(36, "GetNumFUnitsPerS", Retval("pVal", T::I4)),
    Row<&ICD_Rom::GetInactivityMultiplier>(37, "GetInactivityMultiplier", Retval("pVal", T::I4)),
    Row<&ICD_Rom::IsTOCReturnedInMSFFormat>(38, "IsTOCReturnedInMSFFormat", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::GetNumOverlapFramesFromCDRom>(39, "GetNumOverlapFramesFromCDRom", Retval("pVal", T::I4)),
    Row<&ICD_Rom::GetNumJitterFramesFromCDRom>(40, "GetNumJitterFramesFromCDRom", Retval("pVal", T::I4)),
    Row<&ICD_Rom::SetNumOverlapFramesFromCDRom>(41, "SetNumOverlapFramesFromCDRom", In("inNumOverlapFrames", T::I4)),
    Row<&ICD_Rom::SetNumJitterFramesFromCDRom>(42, "SetNumJitterFramesFromCDRom", In("inNumJitterFrames", T::I4)),
    WithHelpName(Row<&ICD_Rom::SetCurrentReadSpeed>(43, "SetCurrentReadSpeed", In("inNewSpeed", T::I4)), "SetCurrentSpeed"),
    Row<&ICD_Rom::SetUseMSF>(44, "SetUseMSF", In("inUseMSF", T::VariantBool)),
    Row<&ICD_Rom::GetSCSIDeviceType>(45, "GetSCSIDeviceType", In("inDeviceTypeLength", T::I4), Out("outDeviceTypeString", T::BStr), Retval("outDeviceType", T::I4)),
    Row<&ICD_Rom::PauseOrResumeCD>(46, "PauseOrResumeCD", In("inPause", T::VariantBool)),
    Row<&ICD_Rom::StartOrStopCD>(47, "StartOrStopCD", In("inEject", T::VariantBool), In("inStart", T::VariantBool)),
    Row<&ICD_Rom::SetIsRWInfoReturnedDeinterleavedAndErrorCorrected>(48, "SetIsRWInfoReturnedDeinterleavedAndErrorCorrected", In("inIsRWInfoDIAndEC", T::VariantBool)),
    Row<&ICD_Rom::GetHA>(49, "GetHA", Retval("outHA", T::I4)),
    Row<&ICD_Rom::InitDevice>(50, "InitDevice", In("inDriveLetter", T::I4)),
    Row<&ICD_Rom::IsUsed>(51, "IsUsed", Retval("pVal", T::VariantBool)),
    Row<&ICD_Rom::GetTGT>(52, "GetTGT", Retval("outTGT", T::I4)),
    Row<&ICD_Rom::GetLUN>(53, "GetLUN", Retval("outLUN", T::I4)),
    Row<&ICD_Rom::GetPad>(54, "GetPad", Retval("outPad", T::I4)),
    Row<&ICD_Rom::GetCDId>(55, "GetCDId", Retval("outID", T::BStr)),
    Row<&ICD_Rom::GetVendor>(56, "GetVendor", Retval("outVendor", T::BStr)),
    Row<&ICD_Rom::GetProductID>(57, "GetProductID", Retval("outProductID", T::BStr)),
    Row<&ICD_Rom::GetRevision>(58, "GetRevision", Retval("outRevision", T::BStr)),
    Row<&ICD_Rom::GetVendorSpec>(59, "GetVendorSpec", Retval("outVendorSpec", T::BStr)),
    Row<&ICD_Rom::Read>(60, "Read", In("inReadMode", T::I2), In("inNumFramesToRead", T::I4), In("inStartFrame", T::I4), Out("outDataBuffer", T::Variant), Out("outDataInfo", T::Variant)),
    Row<&ICD_Rom::GetDriveLetter>(61, "GetDriveLetter", Retval("outDriveLetter", T::BStr)),
    Row<&ICD_Rom::GetStartFrameOfTrack>(62, "GetStartFrameOfTrack", In("inTrackNum", T::UI4), Retval("outStartFrame", T::UI4)),
    Row<&ICD_Rom::GetTrackLength>(63, "GetTrackLength", In("inTrackNum", T::UI2), Retval("outLengthInFrames", T::UI4)),
    Row<&ICD_Rom::AreCDDBResultsCached>(64, "AreCDDBResultsCached", Retval("outRetVal", T::VariantBool)),
    Row<&ICD_Rom::GetCachedDiskID>(65, "GetCachedDiskID", Retval("outCachedDiskID", T::UI4)),
    Row<&ICD_Rom::SetCachedDiskID>(66, "SetCachedDiskID", In("inCachedDiskID", T::UI4)),
    Row<&ICD_Rom::ClearTrackNameCache>(67, "ClearTrackNameCache"),
    Row<&ICD_Rom::SetTrackNameForIndex>(68, "SetTrackNameForIndex", In("inTrackIndex", T::I4), In("inTrackName", T::BStr)),
    Row<&ICD_Rom::GetTrackNameForIndex>(69, "GetTrackNameForIndex", In("inTrackIndex", T::I4), Retval("outTrackName", T::BStr)),
    Row<&ICD_Rom::SetArtistName>(70, "SetArtistName", In("inArtistName", T::BStr)),
    Row<&ICD_Rom::SetAlbumName>(71, "SetAlbumName", In("inAlbumName", T::BStr)),
    Row<&ICD_Rom::GetArtistName>(72, "GetArtistName", Retval("outArtistName", T::BStr)),
    Row<&ICD_Rom::GetAlbumName>(73, "GetAlbumName", Retval("outAlbumName", T::BStr)),
    Row<&ICD_Rom::IsDigitalAudioCD>(74, "IsDigitalAudioCD", Retval("outIsDigitalAudioCD", T::VariantBool)),
    Row<&ICD_Rom::IsLastAudioTrack>(75, "IsLastAudioTrack", In("inTrackNum", T::UI2), Retval("outIsLastAudioTrack", T::VariantBool)),
};

// Both records lay out with 4-byte alignment; a VARIANT_BOOL takes 2 bytes
// and 2 of padding. Member IDs count up from 0x40000000 in field order.
constexpr FieldInfo kQueryItemFields[] = {
    {"m_Category", T::BStr, 0, 0x40000000, "category of query item"},
    {"m_CDDBId", T::BStr, 4, 0x40000001, "CDDB ID of query item"},
    {"m_Artist", T::BStr, 8, 0x40000002, "artist name"},
    {"m_Title", T::BStr, 12, 0x40000003, "title"},
    {"m_ExactMatch", T::VariantBool, 16, 0x40000004, "Is Query Item an exact match"},
};

// The columns are name, type, byte offset, member ID and help text. Offsets are written by hand,
// so a new field has to allow for padding: the five 4-byte strings fill bytes 0 to 19, m_UsingHTTP
// takes 20 and 21, and m_Port needs a multiple of 4, hence 24 and not 22. It ends at 28, which is
// the record size given in kTypes; the two must change together.
constexpr FieldInfo kSiteFields[] = {
    {"m_Server", T::BStr, 0, 0x40000000, "name of CDDB server"},
    {"m_CGI", T::BStr, 4, 0x40000001, "CGI"},
    {"m_North", T::BStr, 8, 0x40000002, "north"},
    {"m_South", T::BStr, 12, 0x40000003, "south"},
    {"m_Location", T::BStr, 16, 0x40000004, "location"},
    {"m_UsingHTTP", T::VariantBool, 20, 0x40000005, "Is site using HTTP"},
    {"m_Port", T::I4, 24, 0x40000006, "the site's port number"},
};

// Both interfaces are dual, OLE-automation compatible and dispatchable; the
// event interfaces pure dispatch interfaces; both classes creatable and
// aggregatable (their class objects refuse aggregation all the same).
constexpr std::uint16_t kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
// Lacks the dual and OLE automation bits, in line with TypeKind::DispInterface in kTypes. Kind and
// flags are set separately there and have to agree.
constexpr std::uint16_t kEventFlags = TYPEFLAG_FDISPATCHABLE;
constexpr std::uint16_t kClassFlags = TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE;

// The order matters: the description accessors at the end index this array with 0, 1, 6 and 7, so
// a type inserted ahead of one of those shifts it, while one appended does not. After the fields
// comes the record size, 0 for the other kinds, then two GUID pointers that only the classes fill,
// with their interface and their event interface, and last the flags. The records stop after the
// size and leave the remaining members at their defaults. The class names carry a leading C that
// their help texts lack, so a search by name needs "CCD_Rom".
const TypeDescription kTypes[] = {
    {TypeKind::DualInterface, "ICD_Manager", IID_ICD_Manager, "ICD_Manager Interface", kManagerMethods, {}, 0,
     nullptr, nullptr, kDualFlags},
    {TypeKind::DualInterface, "ICD_Rom", IID_ICD_Rom, "ICD_Rom Interface", kRomMethods, {}, 0, nullptr, nullptr,
     kDualFlags},
    {TypeKind::DispInterface, "_ICD_ManagerEvents", DIID__ICD_ManagerEvents, "_ICD_ManagerEvents Interface", {}, {},
     0, nullptr, nullptr, kEventFlags},
    {TypeKind::DispInterface, "_ICD_RomEvents", DIID__ICD_RomEvents, "_ICD_RomEvents Interface", {}, {}, 0, nullptr,
     nullptr, kEventFlags},
    {TypeKind::CoClass, "CCD_Manager", CLSID_CD_Manager, "CD_Manager Class", {}, {}, 0, &IID_ICD_Manager,
     &DIID__ICD_ManagerEvents, kClassFlags},
    {TypeKind::CoClass, "CCD_Rom", CLSID_CD_Rom, "CD_Rom Class", {}, {}, 0, &IID_ICD_Rom, &DIID__ICD_RomEvents,
     kClassFlags},
    {TypeKind::Record, "CDDB_QueryItem", GUID_CDDB_QueryItem, {}, {}, kQueryItemFields, 20},
    {TypeKind::Record, "CDDB_Site", GUID_CDDB_Site, {}, {}, kSiteFields, 28},
};

// The numbers 1 and 0 are the version that the help text spells out as "1.0", so a new version has
// to change both places.
const TypeLibraryDescription kLibrary{
    "quorSPTIService", LIBID_quorSPTIService, "quorSPTIService 1.0 Type Library", 1, 0, 0x409, kTypes,
};

// The sizes are compared first because std::equal takes its length from the first range alone and
// would read past a shorter second one. It also rules out prefixes: "Read" with 4 characters does
// not match "ReadTableOfContents" with 19, whereas "readtableofcontents" does.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is defined only for EOF and values that fit an unsigned char. Where char
           // is signed, a byte such as E9h would arrive as a negative number without the cast.
           // That matters because the name searched for comes from the caller and may hold any
           // byte.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Builds the type as a declaration would show it, from the base type's name and one asterisk per
// level of indirection. A level of 0 leaves the bare name, and a level of 2 ends it in "**".
std::string ParamInfo::DeclaredType() const {
  std::string text(TypeName(type));
  // This overload of append takes the repeat count first and the character second.
  text.append(indirection, '*');
  return text;
}

// Uses the method's own name unless its row carries a separate help name. GetNumAdapters gives
// "method GetNumAdapters", but GetCurrentReadSpeed, whose row is wrapped in WithHelpName, gives
// "method GetCurrentSpeed". The help name serves this text only: FindMethod compares the real
// name, so a search for "GetCurrentSpeed" finds nothing.
std::string MethodInfo::HelpString() const {
  std::string text = "method ";
  text += helpName.empty() ? name : helpName;
  return text;
}

// Searches by the stored DISPID instead of using it as an index, because the numbering differs
// between the interfaces: the first row is 1 in ICD_Manager and 2 in ICD_Rom. A DISPID therefore
// has meaning only together with its type; 2 is GetCDDBDiskInfo in one and ReadTableOfContents in
// the other. The result points into the constant table and is not to be freed. It is null for an
// unlisted number, such as 1 in ICD_Rom, and for a type without methods.
const MethodInfo* TypeDescription::FindMethod(DISPID dispid) const {
  for (const MethodInfo& method : methods) {
    if (method.dispid == dispid) return &method;
  }
  return nullptr;
}

// Ignores case, as automation callers expect of member names, so two methods of one interface must
// not differ in case alone: the earlier row would hide the later one. An unknown or empty name
// gives null.
const MethodInfo* TypeDescription::FindMethod(std::string_view methodName) const {
  for (const MethodInfo& method : methods) {
    if (EqualsIgnoringCase(method.name, methodName)) return &method;
  }
  return nullptr;
}

// Interfaces, event interfaces, classes and records share one table, so an interface ID, a class
// ID and a record GUID are all found here. A caller that needs a particular kind has to test the
// kind of the result as well as null.
const TypeDescription* TypeLibraryDescription::FindType(const Guid& id) const {
  for (const TypeDescription& type : types) {
    if (type.guid == id) return &type;
  }
  return nullptr;
}

// Unlike the search for methods, this one is exact in case: "ICD_Rom" is found, "icd_rom" gives
// null.
const TypeDescription* TypeLibraryDescription::FindType(std::string_view typeName) const {
  for (const TypeDescription& type : types) {
    if (type.name == typeName) return &type;
  }
  return nullptr;
}

// Returns the same object on each call. Keep references to the entries and do not copy them, since
// TypeInfoFor recognises a description by its address.
const TypeLibraryDescription& TypeLibrary() { return kLibrary; }
// The two dual interfaces stand first in kTypes.
const TypeDescription& ICD_ManagerDescription() { return kTypes[0]; }
const TypeDescription& ICD_RomDescription() { return kTypes[1]; }
// The records follow two dual interfaces, two event interfaces and two classes, so they start at
// index 6. Nothing checks these numbers against the table: after a reordering the code would still
// compile and return another type's description.
const TypeDescription& CDDB_QueryItemDescription() { return kTypes[6]; }
const TypeDescription& CDDB_SiteDescription() { return kTypes[7]; }

}  // namespace quor
