#pragma once
// The drive object: one per CD-ROM drive. It opens its device, identifies it,
// and sends every SCSI command through ExecutePassThrough. Each concern lives in
// its own file and each section below holds its fields (see the section
// comments); the capability pages, the read method and the disc names are
// value classes of their own files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/cd_rom_interface.h"
#include "automation/published_object.h"
#include "cdrom/capability_cache.h"
#include "cdrom/disc_name_cache.h"
#include "cdrom/read_method_state.h"
#include "platform/scsi_device.h"
#include "platform/scsi_pass_through_request.h"

namespace quor {

class CData_Buffer;
struct TableOfContents;
struct TrackDescriptor;

class CCD_Rom : public PublishedObject<ICD_Rom> {
 public:
  // Makes a new drive object and hands out `iid` of it (one reference).
  static HRESULT CreateInstance(const Guid& iid, void** out);
  static ComPtr<ICD_Rom> Create();

  // IUnknown, IDispatch, connection points and class information come from
  // PublishedObject; construction and teardown are in cd_rom.cpp.

  // Identity, address and speed (device_identity.cpp, read_speed.cpp)
  HRESULT InitDevice(std::int32_t inDriveLetter) override;
  HRESULT IsUsed(VARIANT_BOOL* pVal) override;
  HRESULT GetHA(std::int32_t* outHA) override;
  HRESULT GetTGT(std::int32_t* outTGT) override;
  HRESULT GetLUN(std::int32_t* outLUN) override;
  HRESULT GetPad(std::int32_t* outPad) override;
  HRESULT GetCDId(BString* outID) override;
  HRESULT GetVendor(BString* outVendor) override;
  HRESULT GetProductID(BString* outProductID) override;
  HRESULT GetRevision(BString* outRevision) override;
  HRESULT GetVendorSpec(BString* outVendorSpec) override;
  HRESULT GetDriveLetter(BString* outDriveLetter) override;
  HRESULT SetCurrentReadSpeed(std::int32_t inNewSpeed) override;

  // Table of contents (table_of_contents.cpp)
  HRESULT ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack,
                              Variant* outTrackArray) override;
  HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) override;
  HRESULT SetUseMSF(VARIANT_BOOL inUseMSF) override;
  HRESULT GetStartFrameOfTrack(std::uint32_t inTrackNum, std::uint32_t* outStartFrame) override;
  HRESULT GetTrackLength(std::uint16_t inTrackNum, std::uint32_t* outLengthInFrames) override;
  HRESULT IsDigitalAudioCD(VARIANT_BOOL* outIsDigitalAudioCD) override;
  HRESULT IsLastAudioTrack(std::uint16_t inTrackNum, VARIANT_BOOL* outIsLastAudioTrack) override;

  // Capabilities (capabilities.cpp)
  HRESULT CanReadCDRMedia(VARIANT_BOOL* pVal) override;
  HRESULT CanReadCDEMedia(VARIANT_BOOL* pVal) override;
  HRESULT CanReadCDR2Media(VARIANT_BOOL* pVal) override;
  HRESULT CanWriteCDRMedia(VARIANT_BOOL* pVal) override;
  HRESULT CanWriteCDEMedia(VARIANT_BOOL* pVal) override;
  HRESULT CanPlayAudioCD(VARIANT_BOOL* pVal) override;
  HRESULT CanDeliverCompositeStream(VARIANT_BOOL* pVal) override;
  HRESULT SupportsDIOnPort1(VARIANT_BOOL* pVal) override;
  HRESULT SupportsDIOnPort2(VARIANT_BOOL* pVal) override;
  HRESULT CanReadForm1Sectors(VARIANT_BOOL* pVal) override;
  HRESULT CanReadForm2Sectors(VARIANT_BOOL* pVal) override;
  HRESULT CanReadMultiSessionCD(VARIANT_BOOL* pVal) override;
  HRESULT SupportsCDDA(VARIANT_BOOL* pVal) override;
  HRESULT SupportsStreamIsAccurate(VARIANT_BOOL* pVal) override;
  HRESULT CanRWInfoBeReturnedInSubChannel(VARIANT_BOOL* pVal) override;
  HRESULT IsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL* pVal) override;
  HRESULT SupportsC2ErrorPointers(VARIANT_BOOL* pVal) override;
  HRESULT CanReturnISRCInfo(VARIANT_BOOL* pVal) override;
  HRESULT CanReturnMediaCatalogNumber(VARIANT_BOOL* pVal) override;
  HRESULT CanPreventAllowLockMediaInCDRom(VARIANT_BOOL* pVal) override;
  HRESULT IsCDRomLocked(VARIANT_BOOL* pVal) override;
  HRESULT IsPreventJumperSet(VARIANT_BOOL* pVal) override;
  HRESULT CanCDRomEjectMediaViaStartStop(VARIANT_BOOL* pVal) override;
  HRESULT GetDiskLoadingMechanism(std::int32_t* pVal) override;
  HRESULT CanChannelVolumeBeControlledIndependently(VARIANT_BOOL* pVal) override;
  HRESULT CanChannelMuteBeControlledIndependently(VARIANT_BOOL* pVal) override;
  HRESULT SupportsDiskPresent(VARIANT_BOOL* pVal) override;
  HRESULT SupportsSoftwareSlotSelection(VARIANT_BOOL* pVal) override;
  HRESULT GetMaxSpeed(std::int32_t* pVal) override;
  HRESULT GetNumberDiscreteVolumeLevels(std::int32_t* pVal) override;
  HRESULT GetOutputBufferSize(std::int32_t* pVal) override;
  HRESULT GetCurrentReadSpeed(std::int32_t* pVal) override;
  HRESULT GetNumSUnitsPerM(std::int32_t* pVal) override;
  HRESULT GetNumFUnitsPerS(std::int32_t* pVal) override;
  HRESULT GetInactivityMultiplier(std::int32_t* pVal) override;
  HRESULT GetSCSIDeviceType(std::int32_t inDeviceTypeLength, BString* outDeviceTypeString,
                            std::int32_t* outDeviceType) override;
  HRESULT SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL inIsRWInfoDIAndEC) override;

  // Control (drive_control.cpp)
  HRESULT PauseOrResumeCD(VARIANT_BOOL inPause) override;
  HRESULT StartOrStopCD(VARIANT_BOOL inEject, VARIANT_BOOL inStart) override;

  // Audio reads (audio_read.cpp)
  HRESULT Read(std::int16_t inReadMode, std::int32_t inNumFramesToRead, std::int32_t inStartFrame,
               Variant* outDataBuffer, Variant* outDataInfo) override;
  HRESULT GetNumOverlapFramesFromCDRom(std::int32_t* pVal) override;
  HRESULT GetNumJitterFramesFromCDRom(std::int32_t* pVal) override;
  HRESULT SetNumOverlapFramesFromCDRom(std::int32_t inNumOverlapFrames) override;
  HRESULT SetNumJitterFramesFromCDRom(std::int32_t inNumJitterFrames) override;

  // Disc-name cache (disc_names.cpp)
  HRESULT AreCDDBResultsCached(VARIANT_BOOL* outRetVal) override;
  HRESULT GetCachedDiskID(std::uint32_t* outCachedDiskID) override;
  HRESULT SetCachedDiskID(std::uint32_t inCachedDiskID) override;
  HRESULT ClearTrackNameCache() override;
  HRESULT SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) override;
  HRESULT GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) override;
  HRESULT SetArtistName(const BString& inArtistName) override;
  HRESULT SetAlbumName(const BString& inAlbumName) override;
  HRESULT GetArtistName(BString* outArtistName) override;
  HRESULT GetAlbumName(BString* outAlbumName) override;

  // Sends one request to the drive with the recovery from a media change or a
  // lost handle, the retries after a unit attention and the wait for a drive
  // becoming ready (pass_through.cpp). `data` is the buffer the request's
  // DataBuffer stands for. Returns 0 or the platform's error code; 0 alone
  // does not mean the command did its work (see SendCommand).
  std::uint32_t ExecutePassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data,
                                   std::uint32_t requestSize = platform::kScsiPassThroughRequestSize,
                                   bool noRetry = false);
  // ExecutePassThrough, then whether the command completed GOOD: the drive
  // did what it was asked and its data is in `data`.
  bool SendCommand(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data);

 protected:
  CCD_Rom();
  virtual ~CCD_Rom();
  CCD_Rom(const CCD_Rom&) = delete;
  CCD_Rom& operator=(const CCD_Rom&) = delete;

 private:
  // --- construction (cd_rom.cpp) ---
  // The final construction step: read state and name cache to their start.
  void FinalConstruct();

  // --- identity and device (device_identity.cpp, read_speed.cpp) ---
  void OpenDevice();
  void CloseDevice();
  std::int32_t m_HA = 0;
  std::int32_t m_TGT = 0;
  std::int32_t m_LUN = 0;
  std::int32_t m_Pad = 0;
  std::uint8_t m_DriveIndex = 0;
  bool m_DriveIndexSet = false;  // m_DriveIndex holds a value only after InitDevice
  bool m_IsInitialized = false;
  std::string m_Description;
  std::string m_Vendor;
  std::string m_ProductID;
  std::string m_Revision;
  std::string m_VendorSpec;
  std::unique_ptr<platform::ScsiDevice> m_DeviceHandle;

  // --- recovery (pass_through.cpp) ---
  // Recoveries in progress in ExecutePassThrough (bounds their nesting).
  int m_RecoveryDepth = 0;
  // The drive reported no medium: the next medium it reads is a new disc.
  bool m_MediumChangePending = false;
  // Counts the medium changes noticed; a Read during which it moves fails.
  std::uint32_t m_MediumGeneration = 0;
  // Waits between polls of a drive becoming ready; null sleeps. Tests put a
  // clock of their own here.
  std::function<void(std::chrono::milliseconds)> m_WaitForDrive;
  void WaitForDrive(std::chrono::milliseconds interval);
  // The re-initialisation after a media change (`closeFirst`) or a lost handle.
  void RecoverFromMediumChange(bool closeFirst);
  // What a new disc resets: the method's preparation, the frames kept for
  // joining reads; counts the change.
  void NoteNewMedium();
  // Asks the platform whether it saw the medium change (a change whose unit
  // attention the kernel's own polling took); notes a new medium if so.
  bool NoticePlatformMediumChange();

  // --- table of contents (table_of_contents.cpp) ---
  // Whether READ TOC asks for MSF addresses, as the client set it.
  bool m_UseMSF = false;
  // Fills `table` with the drive's READ TOC answer in the form m_UseMSF asks
  // for. 4 when the drive is not initialised, else 1 whatever the command did.
  HRESULT ReadTOC(TableOfContents& table);
  // ReadTOC in the form a method needs, leaving m_UseMSF as the client set it.
  HRESULT ReadTOCInBlockForm(TableOfContents& table);
  HRESULT ReadTOCInMSFForm(TableOfContents& table);
  // READ TOC format 1 (session information), in block form: the first track
  // of the disc's last session, when the disc has more than one session and
  // the drive answered GOOD; nullopt otherwise.
  std::optional<TrackDescriptor> LastSessionFirstTrack();

  // --- capabilities (capabilities.cpp, capability_cache.cpp; drive_control.cpp keeps no state) ---
  // MODE SENSE(10) of every page; keeps pages 0Dh and 2Ah. A drive that
  // refuses the all-pages request is asked for page 2Ah and page 0Dh alone.
  void FetchCapabilityPages();
  // One MODE SENSE(10) of `pageCode` (3Fh for all); stores the pages of
  // `wanted` it finds. False when the command did not complete GOOD.
  bool FetchModePages(std::uint8_t pageCode, std::initializer_list<std::uint8_t> wanted);
  // The stored pages, fetched on first use; null when the drive is not
  // initialised.
  const CapabilityPages* CapabilityPagesInUse();
  // The pages once fetched.
  CapabilityCache m_CapabilityCache;

  // --- read commands and detection (read_commands.cpp, read_method_state.cpp) ---
  // Puts the drive's block length back when the chosen read method changed it.
  void RestoreBlockLength();
  // Reads the buffer's frames with the chosen method, choosing one first when
  // none is. Each returns a read status: 1 done, 4 failed.
  std::int32_t ReadFrames(CData_Buffer& buffer);
  std::int32_t DetectReadMethod(CData_Buffer& buffer);
  std::int32_t TrialRead(CData_Buffer& buffer);
  // The read-command routine of m_ReadCommandType (one table row per family).
  std::int32_t RunReadCommand(CData_Buffer& buffer);
  // The chosen method's one-time preparation (pause, mode selects).
  std::int32_t PrepareReadMethod();
  // The chosen method and whether the drive is prepared for it.
  ReadMethodState m_ReadMethodState;
  // Lets the read tests put a drive object on a given method, including the
  // one detection never tries (3).
  friend struct ReadPathTestPeer;

  // --- audio reads (audio_read.cpp) ---
  // The overlap and jitter frame counts of mode-1 reads, as the client set
  // them (checked by Read, used by ReadWithOverlap).
  std::int32_t m_NumOverlapFrames = 3;
  std::int32_t m_NumJitterFrames = 1;
  // One mode-1 read attempt: moves the read back over the frames already
  // delivered, finds them in the new data and keeps the new tail.
  std::int32_t ReadWithOverlap(CData_Buffer& buffer, CData_Buffer& overlap);
  // The overlap buffer for the current overlap count, rebuilt when it changed;
  // false when memory runs out.
  bool PrepareOverlapBuffer();
  // Deletes a data buffer where its class is complete, so that this header
  // needs only its name.
  struct DataBufferDeleter {
    void operator()(CData_Buffer* buffer) const noexcept;
  };
  // The last m_NumJitterFrames frames that mode-1 reads delivered, kept from
  // one Read to the next so that a client reading consecutive ranges gets them
  // joined exactly where the previous read ended.
  std::unique_ptr<CData_Buffer, DataBufferDeleter> m_OverlapBuffer;

  // --- disc-name cache (disc_name_cache.cpp, disc_names.cpp) ---
  // The names a client stored for the disc in the drive.
  DiscNameCache m_DiscNameCache;
};

}  // namespace quor
