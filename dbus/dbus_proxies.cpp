// The two proxies. Each method body only hands its own name and arguments to
// Forward, which finds the method's type-library row by that name and packs,
// sends and unpacks by the row: the methods' parameter lists come from the
// interfaces they override, everything about the call from the table.
#include "dbus/dbus_proxies.h"

#include <array>
#include <cctype>
#include <type_traits>
#include <string_view>
#include <utility>

#include "automation/type_library.h"

namespace quor::dbus {
namespace {

// --- C++ arguments to and from the values of a call -----------------------

void Pack(const ParamInfo&, DispatchValue& v, std::int32_t a) { v = a; }
void Pack(const ParamInfo&, DispatchValue& v, std::uint32_t a) { v = a; }
void Pack(const ParamInfo&, DispatchValue& v, std::uint16_t a) { v = a; }
// A short and a VARIANT_BOOL are the same C++ type, so overloading cannot tell them apart. The
// row's parameter type decides which alternative the value gets, and with it whether it counts as
// a boolean or a number.
void Pack(const ParamInfo& p, DispatchValue& v, std::int16_t a) {
  if (p.type == ParamType::VariantBool)
    v = VariantBoolValue{a};
  else
    v = a;
}
void Pack(const ParamInfo&, DispatchValue& v, const BString& a) { v = a; }
// Being no template, this overload wins over the pointer template below for an ICD_Rom**, so the
// interface pointer is stored as a ComPtr and not as a raw pointer.
void Pack(const ParamInfo&, DispatchValue& v, ICD_Rom** a) { v = ComPtr<ICD_Rom>(*a); }
// Sends what the pointer points to. The pointer must not be null; Forward has checked that before
// it packs. The `if constexpr` keeps the VariantBoolValue line from being compiled for other
// pointee types, such as BString, for which it makes no sense.
template <class T>
void Pack(const ParamInfo& p, DispatchValue& v, T* a) {
  if (p.type == ParamType::VariantBool) {
    if constexpr (std::is_same_v<T, std::int16_t>) v = VariantBoolValue{*a};
  } else {
    v = *a;
  }
}

// Forward chooses at run time, by the row, what to unpack, so an Unpack must compile for every
// argument type it is given, even for plain values and strings. This one does nothing; pointers go
// to the more specialized overloads below.
template <class T>
void Unpack(DispatchValue&, T) {}  // values that only go in
// Detach hands the reference over to the caller, who then has to release it. std::get throws if
// the slot holds another alternative, so the connection must have filled it with an ICD_Rom
// pointer.
inline void Unpack(DispatchValue& v, ICD_Rom** a) { *a = std::get<ComPtr<ICD_Rom>>(v).Detach(); }
// The mirror of the int16_t Pack: the slot may hold a boolean or a plain short, and both end up in
// the same C++ type.
inline void Unpack(DispatchValue& v, std::int16_t* a) {
  if (const auto* b = std::get_if<VariantBoolValue>(&v))
    *a = b->value;
  else
    *a = std::get<std::int16_t>(v);
}
// T has to be exactly the alternative in the slot, since std::get does not convert: an int32_t in
// the slot does not satisfy a uint32_t pointer. The value is moved out, as the slot is not read
// again.
template <class T>
void Unpack(DispatchValue& v, T* a) {
  *a = std::move(std::get<T>(v));
}

// An argument that is not a pointer is never null, so a string or a number passes whatever its
// value.
template <class T>
bool IsNull(T a) {
  if constexpr (std::is_pointer_v<T>) return a == nullptr;
  return false;
}

// --- the common part of both proxies --------------------------------------

class ObjectProxy {
 public:
  // The description is kept by reference and has to outlive the proxy.
  ObjectProxy(std::shared_ptr<ServerConnection> connection, std::string path, const TypeDescription& iface)
      : connection_(std::move(connection)), path_(std::move(path)), iface_(iface) {}
  // Gives back the reference the server counted when it handed out this path, one per proxy. The
  // shared pointer keeps the connection alive until this body has run, even if the proxy is its
  // last user.
  virtual ~ObjectProxy() { connection_->ReleaseRemote(path_); }

  const std::string& Path() const { return path_; }
  const ServerConnection* Connection() const { return connection_.get(); }

 protected:
  // Calls the row named `method` with the C++ arguments in table order.
  template <class... A>
  HRESULT Forward(std::string_view method, A... a) {
    // The name must match a row exactly and the number of arguments must equal the row's. A method
    // whose C++ parameter list has drifted from the table thus fails here, before `params` is
    // indexed past its end.
    const MethodInfo* row = FindRow(method);
    if (row == nullptr || row->paramCount != sizeof...(A)) return DISP_E_MEMBERNOTFOUND;
    const auto params = row->Params();
    // A null pointer where the row wants a value back (or sends one) cannot
    // be marshalled; nothing is sent.
    bool anyNull = false;
    // `i` pairs each argument with its parameter. In the folds it is stepped after a comma,
    // outside the test, so it moves on even when anyNull is already true or a parameter is
    // skipped.
    std::size_t i = 0;
    ((anyNull = anyNull || (IsNull(a) && (params[i].IsOut() || params[i].ByReference())), ++i), ...);
    // Has to come before packing, because Pack dereferences the pointers.
    if (anyNull) return kRpcNullReference;
    // One slot per parameter in table order. Slots for values that only come back stay
    // default-constructed until the connection fills them.
    std::array<DispatchValue, sizeof...(A)> values;
    // Both branches are compiled for each argument, whichever the row selects, so a new parameter
    // type needs a Pack that compiles even if it is only ever returned. The void() gives both
    // branches the same type.
    i = 0;
    ((params[i].SentByCaller() ? Pack(params[i], values[i], a) : void(), ++i), ...);
    HRESULT status = S_OK;
    // Two results are kept apart: `hr` says whether the call went through, `status` is what the
    // method answered. If the call fails, the caller's out arguments stay untouched; if it goes
    // through, they are written even when `status` is a failure.
    if (const HRESULT hr = connection_->Invoke(path_, iface_, *row, values, &status); Failed(hr)) return hr;
    i = 0;
    ((params[i].ReturnedToCaller() ? Unpack(values[i], a) : void(), ++i), ...);
    return status;
  }

  // A late-bound call: the row by DISPID, the values as they are.
  HRESULT InvokeRemote(DISPID dispid, std::span<DispatchValue> args, HRESULT* methodStatus) {
    // Checked before anything is sent, since the method's own result would have nowhere to go. The
    // return value covers only the call itself.
    if (methodStatus == nullptr) return E_POINTER;
    const MethodInfo* row = iface_.FindMethod(dispid);
    if (row == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != row->paramCount) return DISP_E_BADPARAMCOUNT;
    const auto params = row->Params();
    // Only values that travel to the server are checked for type; a slot that is purely for output
    // may hold anything when the call starts.
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i].SentByCaller() && !Holds(args[i], params[i].type)) return DISP_E_TYPEMISMATCH;
    return connection_->Invoke(path_, iface_, *row, args, methodStatus);
  }

  // The sizes are compared first, so one index serves both strings. The casts are needed because
  // tolower is undefined for negative values, which a plain char can give for bytes above 127 in
  // UTF-8 text.
  static bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }

  // Starts at 1 for the creator's reference, which ComPtr's Adopt takes over. An AddRef on top of
  // that would keep the proxy, and its reference on the server, from ever going away.
  std::uint32_t count_ = 1;

 private:
  // Compares case-sensitively, unlike SameName: the names come from __func__, so a C++ method must
  // be spelled just as its row is.
  const MethodInfo* FindRow(std::string_view method) const {
    for (const MethodInfo& row : iface_.methods)
      if (row.name == method) return &row;
    return nullptr;
  }

  std::shared_ptr<ServerConnection> connection_;
  std::string path_;
  const TypeDescription& iface_;
};

// QueryInterface and the counts, for a proxy of interface I.
template <class I>
class ProxyOf : public I, public ObjectProxy {
 public:
  ProxyOf(std::shared_ptr<ServerConnection> connection, std::string path, const Guid& iid)
      : ObjectProxy(std::move(connection), std::move(path), DescriptionOf<I>()), iid_(iid) {}

  // Answered locally, without asking the server. The three accepted ids give the same pointer, so
  // comparing IUnknown pointers still tells whether two references mean the same proxy.
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // --- IDispatch: late binding through the same table; the type
  // descriptions themselves stay in the server.
  HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, ITypeInfo** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  // The first name is the method, the others are its parameters, whose ids are their positions in
  // the row. For GetCDRomDeviceAt followed by outCDRomDevice, the second parameter of that row,
  // the result is the method's DISPID and then 1.
  HRESULT GetIDsOfNames(const Guid& riid, std::span<const std::u16string_view> names, std::uint32_t,
                        std::span<DISPID> dispids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names.empty() || dispids.size() < names.size()) return E_INVALIDARG;
    // Every requested id is unknown until found, so the caller can see which names failed, even
    // when the method itself is not found.
    for (std::size_t i = 0; i < names.size(); ++i) dispids[i] = DISPID_UNKNOWN;
    const MethodInfo* method = DescriptionOf<I>().FindMethod(Utf16ToUtf8(names[0]));
    if (method == nullptr) return DISP_E_UNKNOWNNAME;
    dispids[0] = method->dispid;
    HRESULT result = S_OK;
    const auto params = method->Params();
    for (std::size_t i = 1; i < names.size(); ++i) {
      for (std::size_t p = 0; p < params.size(); ++p)
        if (SameName(params[p].name, Utf16ToUtf8(names[i]))) dispids[i] = static_cast<DISPID>(p);
      // One unknown parameter makes the whole result a failure but does not stop the loop, so the
      // names after it still get their ids.
      if (dispids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }
  HRESULT Invoke(DISPID dispid, const Guid& riid, std::uint32_t, std::uint16_t flags, std::span<DispatchValue> args,
                 HRESULT* methodStatus) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // Tests one bit, so a caller may combine DISPATCH_METHOD with other flags; a request for a
    // property alone is refused.
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    return InvokeRemote(dispid, args, methodStatus);
  }

  // Counts local references only. However many there are, the server sees one reference for this
  // proxy, given back when the last local one goes.
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override {
    // The new count is copied because `count_` no longer exists after the delete. The delete runs
    // ObjectProxy's virtual destructor and so releases the remote reference.
    const std::uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  Guid iid_;
};

// This has to be a macro: __func__ must expand inside the overriding method to give that method's
// name. In a helper function it would name the helper, and FindRow would not find the right row.
// Methods without arguments call Forward directly, as an empty list would leave a stray comma.
#define QUOR_FORWARD(...) return Forward(__func__, __VA_ARGS__)

class ManagerProxyImpl final : public ProxyOf<ICD_Manager> {
 public:
  ManagerProxyImpl(std::shared_ptr<ServerConnection> c, std::string path)
      : ProxyOf(std::move(c), std::move(path), IID_ICD_Manager) {}

  HRESULT GetNumAdapters(std::int32_t* outNumAdapters) override { QUOR_FORWARD(outNumAdapters); }
  HRESULT GetCDDBDiskInfo(std::int32_t inMaxLength, BString* outCDDBEntry, CDDB_QueryItem* outQueryItem) override { QUOR_FORWARD(inMaxLength, outCDDBEntry, outQueryItem); }
  HRESULT SetCDDBOption(std::int32_t inOptionToSet, const BString& inNewStringValue, std::int32_t inNewIntValue) override { QUOR_FORWARD(inOptionToSet, inNewStringValue, inNewIntValue); }
  HRESULT GetNumCDRomDevices(std::int32_t* outNumDevices) override { QUOR_FORWARD(outNumDevices); }
  // The index travels in slot 0 and the drive comes back in slot 1 as a ComPtr, whose reference
  // Unpack passes on to the caller.
  HRESULT GetCDRomDeviceAt(std::int32_t inDeviceIndex, ICD_Rom** outCDRomDevice) override { QUOR_FORWARD(inDeviceIndex, outCDRomDevice); }
  HRESULT GetNumCDDBServers(std::int32_t* outNumCDDBServers) override { QUOR_FORWARD(outNumCDDBServers); }
  HRESULT GetCDDBServerAt(std::int32_t inServerIndex, CDDB_Site* outCDDBSite) override { QUOR_FORWARD(inServerIndex, outCDDBSite); }
  // The drive is passed through a pointer to a pointer, and Pack reads the inner one. The null
  // test in Forward looks only at the outer pointer.
  HRESULT CDDBQuery(ICD_Rom** inCDRomDevice) override { QUOR_FORWARD(inCDRomDevice); }
  HRESULT GetNumCDDBQueryItems(std::int32_t* outNumCDDBQueryItems) override { QUOR_FORWARD(outNumCDDBQueryItems); }
  HRESULT GetCDDBQueryItemAt(std::int32_t inQueryItemIndex, CDDB_QueryItem* outCDDBQueryItem) override { QUOR_FORWARD(inQueryItemIndex, outCDDBQueryItem); }
  HRESULT GetCDRomDeviceFromDriveLetter(const BString& inDriveLetter, ICD_Rom** outCDRomDevice) override { QUOR_FORWARD(inDriveLetter, outCDRomDevice); }
  // With no arguments the folds expand to nothing and the slot array is empty, so what remains is
  // the row lookup, the call and its status.
  HRESULT InitManager() override { return Forward(__func__); }
  HRESULT AreMultipleCDDBResultsPresent(const BString& inDriveLetter, VARIANT_BOOL* outRetVal) override { QUOR_FORWARD(inDriveLetter, outRetVal); }
  HRESULT QuitSPTIService() override { return Forward(__func__); }
};

class RomProxyImpl final : public ProxyOf<ICD_Rom> {
 public:
  RomProxyImpl(std::shared_ptr<ServerConnection> c, std::string path)
      : ProxyOf(std::move(c), std::move(path), IID_ICD_Rom) {}

  // The results differ in width, and each slot must hold exactly the pointee's type: uint16_t for
  // the length, uint8_t for the two track numbers, a Variant for the array.
  HRESULT ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack, Variant* outTrackArray) override { QUOR_FORWARD(outTOCLen, outFirstTrack, outLastTrack, outTrackArray); }
  HRESULT CanReadCDRMedia(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReadCDEMedia(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReadCDR2Media(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanWriteCDRMedia(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanWriteCDEMedia(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanPlayAudioCD(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanDeliverCompositeStream(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsDIOnPort1(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsDIOnPort2(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReadForm1Sectors(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReadForm2Sectors(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReadMultiSessionCD(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsCDDA(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsStreamIsAccurate(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanRWInfoBeReturnedInSubChannel(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT IsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsC2ErrorPointers(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReturnISRCInfo(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanReturnMediaCatalogNumber(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanPreventAllowLockMediaInCDRom(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT IsCDRomLocked(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT IsPreventJumperSet(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanCDRomEjectMediaViaStartStop(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetDiskLoadingMechanism(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanChannelVolumeBeControlledIndependently(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT CanChannelMuteBeControlledIndependently(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsDiskPresent(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SupportsSoftwareSlotSelection(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetMaxSpeed(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetNumberDiscreteVolumeLevels(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetOutputBufferSize(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetCurrentReadSpeed(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetNumSUnitsPerM(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetNumFUnitsPerS(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetInactivityMultiplier(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetNumOverlapFramesFromCDRom(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetNumJitterFramesFromCDRom(std::int32_t* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT SetNumOverlapFramesFromCDRom(std::int32_t inNumOverlapFrames) override { QUOR_FORWARD(inNumOverlapFrames); }
  HRESULT SetNumJitterFramesFromCDRom(std::int32_t inNumJitterFrames) override { QUOR_FORWARD(inNumJitterFrames); }
  HRESULT SetCurrentReadSpeed(std::int32_t inNewSpeed) override { QUOR_FORWARD(inNewSpeed); }
  // The argument arrives as a plain int16_t; it is sent as a boolean only if the row declares the
  // parameter VariantBool.
  HRESULT SetUseMSF(VARIANT_BOOL inUseMSF) override { QUOR_FORWARD(inUseMSF); }
  HRESULT GetSCSIDeviceType(std::int32_t inDeviceTypeLength, BString* outDeviceTypeString, std::int32_t* outDeviceType) override { QUOR_FORWARD(inDeviceTypeLength, outDeviceTypeString, outDeviceType); }
  HRESULT PauseOrResumeCD(VARIANT_BOOL inPause) override { QUOR_FORWARD(inPause); }
  HRESULT StartOrStopCD(VARIANT_BOOL inEject, VARIANT_BOOL inStart) override { QUOR_FORWARD(inEject, inStart); }
  HRESULT SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL inIsRWInfoDIAndEC) override { QUOR_FORWARD(inIsRWInfoDIAndEC); }
  HRESULT GetHA(std::int32_t* outHA) override { QUOR_FORWARD(outHA); }
  HRESULT InitDevice(std::int32_t inDriveLetter) override { QUOR_FORWARD(inDriveLetter); }
  HRESULT IsUsed(VARIANT_BOOL* pVal) override { QUOR_FORWARD(pVal); }
  HRESULT GetTGT(std::int32_t* outTGT) override { QUOR_FORWARD(outTGT); }
  HRESULT GetLUN(std::int32_t* outLUN) override { QUOR_FORWARD(outLUN); }
  HRESULT GetPad(std::int32_t* outPad) override { QUOR_FORWARD(outPad); }
  HRESULT GetCDId(BString* outID) override { QUOR_FORWARD(outID); }
  HRESULT GetVendor(BString* outVendor) override { QUOR_FORWARD(outVendor); }
  HRESULT GetProductID(BString* outProductID) override { QUOR_FORWARD(outProductID); }
  HRESULT GetRevision(BString* outRevision) override { QUOR_FORWARD(outRevision); }
  HRESULT GetVendorSpec(BString* outVendorSpec) override { QUOR_FORWARD(outVendorSpec); }
  // inReadMode has the same C++ type as a VARIANT_BOOL, so here too the row's parameter type
  // decides how it is packed.
  HRESULT Read(std::int16_t inReadMode, std::int32_t inNumFramesToRead, std::int32_t inStartFrame, Variant* outDataBuffer, Variant* outDataInfo) override { QUOR_FORWARD(inReadMode, inNumFramesToRead, inStartFrame, outDataBuffer, outDataInfo); }
  HRESULT GetDriveLetter(BString* outDriveLetter) override { QUOR_FORWARD(outDriveLetter); }
  // The track number is 32 bits wide here but 16 in GetTrackLength. Changing either width changes
  // the alternative that Pack stores, so the table has to change with it.
  HRESULT GetStartFrameOfTrack(std::uint32_t inTrackNum, std::uint32_t* outStartFrame) override { QUOR_FORWARD(inTrackNum, outStartFrame); }
  HRESULT GetTrackLength(std::uint16_t inTrackNum, std::uint32_t* outLengthInFrames) override { QUOR_FORWARD(inTrackNum, outLengthInFrames); }
  HRESULT AreCDDBResultsCached(VARIANT_BOOL* outRetVal) override { QUOR_FORWARD(outRetVal); }
  HRESULT GetCachedDiskID(std::uint32_t* outCachedDiskID) override { QUOR_FORWARD(outCachedDiskID); }
  HRESULT SetCachedDiskID(std::uint32_t inCachedDiskID) override { QUOR_FORWARD(inCachedDiskID); }
  HRESULT ClearTrackNameCache() override { return Forward(__func__); }
  HRESULT SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) override { QUOR_FORWARD(inTrackIndex, inTrackName); }
  HRESULT GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) override { QUOR_FORWARD(inTrackIndex, outTrackName); }
  HRESULT SetArtistName(const BString& inArtistName) override { QUOR_FORWARD(inArtistName); }
  HRESULT SetAlbumName(const BString& inAlbumName) override { QUOR_FORWARD(inAlbumName); }
  HRESULT GetArtistName(BString* outArtistName) override { QUOR_FORWARD(outArtistName); }
  HRESULT GetAlbumName(BString* outAlbumName) override { QUOR_FORWARD(outAlbumName); }
  HRESULT IsDigitalAudioCD(VARIANT_BOOL* outIsDigitalAudioCD) override { QUOR_FORWARD(outIsDigitalAudioCD); }
  HRESULT IsLastAudioTrack(std::uint16_t inTrackNum, VARIANT_BOOL* outIsLastAudioTrack) override { QUOR_FORWARD(inTrackNum, outIsLastAudioTrack); }
};

#undef QUOR_FORWARD

}  // namespace

// `out` must not be null. It is emptied first, so it holds no manager on any path that fails.
HRESULT ManagerProxy::Create(const std::shared_ptr<ServerConnection>& connection, ComPtr<ICD_Manager>* out) {
  out->Reset();
  std::string path;
  HRESULT status = S_OK;
  if (const HRESULT hr = connection->CreateInstance(true, &path, &status); Failed(hr)) return hr;
  // An object path cannot be empty in D-Bus, so "/" stands for no object. No proxy is made for it,
  // which means a successful status can still come with an empty `out`; callers should test both.
  if (Succeeded(status) && path != "/") *out = ComPtr<ICD_Manager>::Adopt(new ManagerProxyImpl(connection, path));
  return status;
}

HRESULT RomProxy::Create(const std::shared_ptr<ServerConnection>& connection, ComPtr<ICD_Rom>* out) {
  out->Reset();
  std::string path;
  HRESULT status = S_OK;
  // The first argument chooses the class: false asks for a drive object, true in
  // ManagerProxy::Create for the manager.
  if (const HRESULT hr = connection->CreateInstance(false, &path, &status); Failed(hr)) return hr;
  if (Succeeded(status) && path != "/") *out = Adopt(connection, path);
  return status;
}

// Takes over a reference the server has already counted for this connection at `path`, and makes
// no call. Use it once per reference received: each proxy gives one back when it is destroyed, so
// a second proxy on the same reference would release one too many.
ComPtr<ICD_Rom> RomProxy::Adopt(const std::shared_ptr<ServerConnection>& connection, std::string path) {
  return ComPtr<ICD_Rom>::Adopt(new RomProxyImpl(connection, std::move(path)));
}

// Tells a proxy from any other object by a cast across to ObjectProxy. A null object, an object
// that is no proxy, or a proxy of another connection gives an empty string; a null `connection`
// accepts proxies of any connection.
std::string ProxyPath(IUnknown* object, const ServerConnection* connection) {
  const auto* proxy = dynamic_cast<const ObjectProxy*>(object);
  if (proxy == nullptr || (connection != nullptr && proxy->Connection() != connection)) return {};
  return proxy->Path();
}

}  // namespace quor::dbus
