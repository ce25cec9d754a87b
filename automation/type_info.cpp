/*
 * Keeps one permanent ITypeInfo object for each type in the library and remembers whether the
 * registered library counts as loaded. The registration check runs under the mutex until it first
 * succeeds; afterwards the atomic flag answers alone.
 */
#include "automation/type_info.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace quor {
namespace {

class StaticTypeInfo final : public ITypeInfo {
 public:
  explicit StaticTypeInfo(const TypeDescription& description) : description_(&description) {}
  StaticTypeInfo(const StaticTypeInfo&) = default;
  ~StaticTypeInfo() override = default;

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *out = static_cast<ITypeInfo*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  const TypeDescription& Description() const override { return *description_; }

 private:
  const TypeDescription* description_;
};

std::mutex g_mutex;
std::function<bool()> g_check;
std::atomic<bool> g_loaded{false};

}  // namespace

void SetTypeLibraryRegistrationCheck(std::function<bool()> check) {
  std::lock_guard lock(g_mutex);
  g_check = std::move(check);
}

HRESULT LoadRegisteredTypeLibrary() {
  if (g_loaded.load()) return S_OK;
  std::lock_guard lock(g_mutex);
  // Tested again because another thread may have finished loading while this one waited for the
  // lock.
  if (g_loaded.load()) return S_OK;
  // A failure is not remembered, so the next call asks again. The check runs with g_mutex held and
  // must not call back into this function.
  if (!g_check || !g_check()) return TYPE_E_LIBNOTREGISTERED;
  g_loaded = true;
  return S_OK;
}

void UnloadTypeLibraryForTesting() { g_loaded = false; }

ITypeInfo* TypeInfoFor(const TypeDescription& type) {
  static std::vector<StaticTypeInfo> infos = [] {
    std::vector<StaticTypeInfo> all;
    for (const TypeDescription& t : TypeLibrary().types) all.emplace_back(t);
    return all;
  }();
  const auto types = TypeLibrary().types;
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Compared by address: a copy of a description gets null.
    if (&types[i] == &type) return &infos[i];
  }
  return nullptr;
}

}  // namespace quor
