#pragma once
// The manager: the client's entry point. It finds the CD-ROM drives once per
// process, hands out drive objects, holds the CDDB settings and talks to CDDB
// servers. One per process (the class object makes it a singleton).
#include <cstdint>
#include <string>
#include <vector>

#include "automation/cd_manager_interface.h"
#include "automation/cddb_records.h"
#include "automation/published_object.h"

namespace quor {

// The process-wide lists of the process state in force
// (manager/process_state.h): the drives found by InitManager, in ascending
// drive-letter order with one reference on each, and the matches of the last
// CDDB query that reached the server.
std::vector<ComPtr<ICD_Rom>>& DeviceList();
std::vector<CDDB_QueryItem>& QueryItemList();

class CCD_Manager : public PublishedObject<ICD_Manager> {
 public:
  static HRESULT CreateInstance(const Guid& iid, void** out);
  static ComPtr<ICD_Manager> Create();

  // IUnknown, IDispatch, connection points and class information come from
  // PublishedObject; construction and teardown are in cd_manager.cpp.

  // Drives (device_list.cpp)
  HRESULT InitManager() override;
  HRESULT GetNumAdapters(std::int32_t* outNumAdapters) override;
  HRESULT GetNumCDRomDevices(std::int32_t* outNumDevices) override;
  HRESULT GetCDRomDeviceAt(std::int32_t inDeviceIndex, ICD_Rom** outCDRomDevice) override;
  HRESULT GetCDRomDeviceFromDriveLetter(const BString& inDriveLetter, ICD_Rom** outCDRomDevice) override;
  HRESULT QuitSPTIService() override;

  // CDDB settings and server list (cddb_settings.cpp)
  HRESULT SetCDDBOption(std::int32_t inOptionToSet, const BString& inNewStringValue,
                        std::int32_t inNewIntValue) override;
  HRESULT GetNumCDDBServers(std::int32_t* outNumCDDBServers) override;
  HRESULT GetCDDBServerAt(std::int32_t inServerIndex, CDDB_Site* outCDDBSite) override;

  // CDDB query and entries (cddb_operations.cpp)
  HRESULT GetCDDBDiskInfo(std::int32_t inMaxLength, BString* outCDDBEntry, CDDB_QueryItem* outQueryItem) override;
  HRESULT CDDBQuery(ICD_Rom** inCDRomDevice) override;
  HRESULT GetNumCDDBQueryItems(std::int32_t* outNumCDDBQueryItems) override;
  HRESULT GetCDDBQueryItemAt(std::int32_t inQueryItemIndex, CDDB_QueryItem* outCDDBQueryItem) override;
  HRESULT AreMultipleCDDBResultsPresent(const BString& inDriveLetter, VARIANT_BOOL* outRetVal) override;

  // The start-up fetch of the CDDB server address (cddb_operations.cpp).
  void RetrieveCDDBServerAddress();

 protected:
  CCD_Manager();
  virtual ~CCD_Manager();
  CCD_Manager(const CCD_Manager&) = delete;
  CCD_Manager& operator=(const CCD_Manager&) = delete;

 private:
  void FindCDRomDevices();
  void ReleaseDeviceList();


  // --- drives (device_list.cpp) ---
  // No adapter count is computed before InitManager; 1 is what a machine
  // without drives reports, so a client asking early sees that.
  std::int32_t m_NumAdapters = 1;

  // --- CDDB settings and server list (cddb_settings.cpp) ---
  // Written only by SetCDDBOption (and the server host, port and CGI path by the bootstrap); read by
  // each exchange when it starts. The hello values (options 3 and 4) are UTF-8, the other strings narrow
  // Windows-1252 text.
  static std::string DefaultUserEmail();
  std::string m_ProxyHost;
  std::int32_t m_ProxyPort = 0;
  std::string m_ServerHost;
  bool m_UseProxy = false;
  std::string m_ClientName = "Harmovex v7.4";  // stored as written (UTF-8); encoded words on the wire
  std::string m_UserEmail = DefaultUserEmail();
  std::string m_CgiPath = "/~cddb/cddb.cgi";
  std::int32_t m_ServerPort = 80;
  bool m_UsePost = true;

  // --- CDDB query results (cddb_operations.cpp) ---
  // Sends a CDDB command through the proxy when m_UseProxy is set, else
  // straight to the server, and hands back the reply without its HTTP header.
  std::string SendCDDBCommand(const std::string& command) const;
};

// Only for tests that need a fresh start in one test program: empties
// DeviceList and clears ManagerInitialized of the process state in force.
void ResetManagerStateForTesting();

}  // namespace quor
