/*
 * Keeps one process-wide list of class objects, searched by CLSID under a single mutex.
 * Registering stores a counted reference, lookup hands out another, and revoking gives up only the
 * list's own, so a client that already holds a class object can go on using it.
 */
#include "automation/class_registry.h"

#include <mutex>
#include <vector>

namespace quor {
namespace {

struct Entry {
  Guid clsid;
  ComPtr<IClassFactory> factory;
};

std::mutex g_mutex;
std::vector<Entry> g_entries;

}  // namespace

HRESULT RegisterClassObject(const Guid& clsid, IClassFactory* factory) {
  if (factory == nullptr) return E_POINTER;
  std::lock_guard lock(g_mutex);
  for (const Entry& entry : g_entries) {
    if (entry.clsid == clsid) return CO_E_OBJISREG;
  }
  g_entries.push_back({clsid, ComPtr<IClassFactory>(factory)});
  return S_OK;
}

HRESULT RevokeClassObject(const Guid& clsid) {
  ComPtr<IClassFactory> released;  // let go outside the lock: it may destroy the manager
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
      if (it->clsid == clsid) {
        released = std::move(it->factory);
        g_entries.erase(it);
        break;
      }
    }
  }
  return released ? S_OK : CO_E_OBJNOTREG;
}

HRESULT GetClassObject(const Guid& clsid, IClassFactory** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The new reference is taken while the lock is held, so a revoke on another thread can't free
  // the class object first.
  std::lock_guard lock(g_mutex);
  for (const Entry& entry : g_entries) {
    if (entry.clsid == clsid) {
      *out = ComPtr<IClassFactory>(entry.factory).Detach();
      return S_OK;
    }
  }
  return REGDB_E_CLASSNOTREG;
}

}  // namespace quor
