/*
 * Declares the calls a client makes on the manager, as pure virtual methods on top of IDispatch.
 * Drives, servers and query items each have a count method and an indexed getter. Strings and
 * records are written into storage the caller supplies, while drives are handed out as interface
 * pointers. Results go through out parameters because the return value is taken by the status.
 */
#pragma once
// The manager's interface, in the order of the type library (DISPIDs in the
// comments). Records handed out by reference in the type library
// (GetCDDBServerAt, GetCDDBQueryItemAt) are copied into the caller's record.
#include <cstdint>

#include "automation/bstring.h"
#include "automation/dispatch.h"
#include "automation/cd_rom_interface.h"
#include "automation/cddb_records.h"
#include "automation/status.h"
#include "automation/unknown.h"
#include "automation/variant_bool.h"

namespace quor {

// Declaration order fixes the vtable slots, so a method inserted in the middle would shift the
// later ones for callers already built.
class ICD_Manager : public IDispatch {
 public:
  virtual HRESULT GetNumAdapters(std::int32_t* outNumAdapters) = 0;  // 1
  virtual HRESULT GetCDDBDiskInfo(std::int32_t inMaxLength, BString* outCDDBEntry,
                                  CDDB_QueryItem* outQueryItem) = 0;  // 2
  virtual HRESULT SetCDDBOption(std::int32_t inOptionToSet, const BString& inNewStringValue,
                                std::int32_t inNewIntValue) = 0;  // 3
  virtual HRESULT GetNumCDRomDevices(std::int32_t* outNumDevices) = 0;  // 4
  // By COM's rule the pointer handed out carries a reference, which the caller releases.
  virtual HRESULT GetCDRomDeviceAt(std::int32_t inDeviceIndex, ICD_Rom** outCDRomDevice) = 0;  // 5
  virtual HRESULT GetNumCDDBServers(std::int32_t* outNumCDDBServers) = 0;  // 6
  virtual HRESULT GetCDDBServerAt(std::int32_t inServerIndex, CDDB_Site* outCDDBSite) = 0;  // 7
  // The parameter has the same ICD_Rom** type as the getters' output but is named as an input, so
  // the type alone doesn't show its direction.
  virtual HRESULT CDDBQuery(ICD_Rom** inCDRomDevice) = 0;  // 8
  virtual HRESULT GetNumCDDBQueryItems(std::int32_t* outNumCDDBQueryItems) = 0;  // 9
  virtual HRESULT GetCDDBQueryItemAt(std::int32_t inQueryItemIndex, CDDB_QueryItem* outCDDBQueryItem) = 0;  // 10
  virtual HRESULT GetCDRomDeviceFromDriveLetter(const BString& inDriveLetter, ICD_Rom** outCDRomDevice) = 0;  // 11
  virtual HRESULT InitManager() = 0;  // 12
  virtual HRESULT AreMultipleCDDBResultsPresent(const BString& inDriveLetter, VARIANT_BOOL* outRetVal) = 0;  // 13
  virtual HRESULT QuitSPTIService() = 0;  // 14
};

}  // namespace quor
