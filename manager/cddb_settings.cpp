// The manager's CDDB options, set one at a time by the client, and the server
// list, which nothing fills.
#include <new>
#include <string>
#include <vector>

#include "automation/string_conversion.h"
#include "cddb/protocol_text.h"
#include "cddb/server_bootstrap.h"
#include "manager/cd_manager.h"
#include "manager/process_state.h"

namespace quor {
namespace {

enum CDDBOption : std::int32_t {
  kOptionServerHost = 0,
  kOptionProxyHost = 1,
  kOptionUseProxy = 2,
  kOptionClientName = 3,
  kOptionUserEmail = 4,
  kOptionProxyPort = 5,
  kOptionCgiPath = 6,
  kOptionServerPort = 7,
  kOptionUnused = 8,  // accepted; changes nothing any operation uses
  kOptionUsePost = 9,
};

// Process-wide and always empty: no operation of the system adds a server.
std::vector<CDDB_Site>& ServerList() { return ProcessState::Current().Servers(); }

// The string options go into the request line and headers as they stand; a
// control character (CR and LF above all) would let a client end a line and
// write headers or a second request of its own.
bool TakesString(std::int32_t option) {
  return option == kOptionServerHost || option == kOptionProxyHost || option == kOptionCgiPath ||
         option == kOptionClientName || option == kOptionUserEmail;
}

bool IsHelloValue(std::int32_t option) { return option == kOptionClientName || option == kOptionUserEmail; }

}  // namespace

std::string CCD_Manager::DefaultUserEmail() { return quor::DefaultUserEmail(); }

HRESULT CCD_Manager::SetCDDBOption(std::int32_t inOptionToSet, const BString& inNewStringValue,
                                   std::int32_t inNewIntValue) {
  std::string text;
  try {
    // The hello values are UTF-8, the text of the protocol level asked for;
    // the others go into the request line and headers in the ANSI code page.
    text = IsHelloValue(inOptionToSet) ? inNewStringValue.ToUtf8() : ConvertToNarrow(inNewStringValue);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (TakesString(inOptionToSet) && HoldsControlCharacter(text)) return kStatusFailed;
  // A hello the server could not split into its four words would fail every
  // lookup after it; such a value is refused here, where the client can see it.
  if (inOptionToSet == kOptionClientName && !HelloFrom(m_UserEmail, text)) return kStatusFailed;
  if (inOptionToSet == kOptionUserEmail && !HelloFrom(text, m_ClientName)) return kStatusFailed;
  switch (inOptionToSet) {
    case kOptionServerHost: m_ServerHost.swap(text); break;
    case kOptionProxyHost: m_ProxyHost.swap(text); break;
    case kOptionCgiPath: m_CgiPath.swap(text); break;
    case kOptionClientName: m_ClientName.swap(text); break;
    case kOptionUserEmail: m_UserEmail.swap(text); break;
    case kOptionProxyPort: m_ProxyPort = inNewIntValue; break;
    case kOptionServerPort: m_ServerPort = inNewIntValue; break;
    case kOptionUseProxy: m_UseProxy = inNewIntValue != 0; break;
    case kOptionUsePost: m_UsePost = inNewIntValue != 0; break;
    case kOptionUnused:
    default: break;
  }
  return S_OK;
}

HRESULT CCD_Manager::GetNumCDDBServers(std::int32_t* outNumCDDBServers) {
  if (outNumCDDBServers == nullptr) return E_POINTER;
  *outNumCDDBServers = static_cast<std::int32_t>(ServerList().size());
  return S_OK;
}

HRESULT CCD_Manager::GetCDDBServerAt(std::int32_t inServerIndex, CDDB_Site* outCDDBSite) {
  if (outCDDBSite == nullptr) return E_POINTER;
  const auto& list = ServerList();
  if (inServerIndex < 0 || static_cast<std::size_t>(inServerIndex) >= list.size()) {
    *outCDDBSite = CDDB_Site{};  // the null record
    return kStatusFailed;
  }
  *outCDDBSite = list[static_cast<std::size_t>(inServerIndex)];
  return S_OK;
}

}  // namespace quor
