#pragma once
// Class objects: what a client asks to create an object of a published class.
// The drive class makes a new object for every request; the manager class
// makes its one object at the first request and hands out that object ever
// after. Class objects may be reached from any thread: their counts are
// atomic, and the singleton is made under the class object's own lock.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "automation/guid.h"
#include "automation/lock_count.h"
#include "automation/status.h"
#include "automation/unknown.h"

namespace quor {

inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IClassFactory : public IUnknown {
 public:
  // `outer` non-null asks for aggregation, which both classes refuse.
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  // Counted in the host's lock count while held.
  virtual HRESULT LockServer(bool lock) = 0;
};

// What both class objects share: reference counting, the interfaces a class
// object answers to, and LockServer.
template <class Derived>
class ClassFactoryBase : public IClassFactory {
 public:
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++m_RefCount; }
  std::uint32_t Release() override {
    const std::uint32_t count = --m_RefCount;
    if (count == 0) delete static_cast<Derived*>(this);
    return count;
  }

  // An unlock without a lock of this class object is refused: it would take
  // a lock someone else holds and could end the server under its clients.
  HRESULT LockServer(bool lock) override {
    if (lock) {
      ++m_Locks;
      LockModule();
      return S_OK;
    }
    std::int32_t held = m_Locks.load();
    do {
      if (held <= 0) return E_UNEXPECTED;
    } while (!m_Locks.compare_exchange_weak(held, held - 1));
    UnlockModule();
    return S_OK;
  }

  // Makes a class object with one reference.
  static ComPtr<IClassFactory> Make() { return ComPtr<IClassFactory>::Adopt(new Derived()); }

 protected:
  ClassFactoryBase() = default;
  ~ClassFactoryBase() override {
    // Locks still outstanding when the class object goes (a client that
    // never unlocked) are given back, so that the count stays true.
    for (std::int32_t i = m_Locks.exchange(0); i > 0; --i) UnlockModule();
  }

 private:
  std::atomic<std::uint32_t> m_RefCount{1};
  std::atomic<std::int32_t> m_Locks{0};
};

// A new object for every creation request. `T::CreateInstance(iid, out)`
// makes the object and hands out `iid` of it.
template <class T>
class ClassFactory final : public ClassFactoryBase<ClassFactory<T>> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return T::CreateInstance(iid, out);
  }
};

// One object for every request: made at the first, under the class object's
// lock, and held by the class object until the class object goes. A failure
// to make it is remembered and returned to every later request.
template <class T>
class SingletonClassFactory final : public ClassFactoryBase<SingletonClassFactory<T>> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    {
      std::lock_guard lock(m_Mutex);
      if (!m_Created) {
        m_Created = true;
        m_CreateResult = T::CreateInstance(IID_IUnknown, reinterpret_cast<void**>(m_Object.Put()));
      }
    }
    if (Failed(m_CreateResult)) return m_CreateResult;
    return m_Object->QueryInterface(iid, out);
  }

 private:
  std::mutex m_Mutex;
  bool m_Created = false;
  HRESULT m_CreateResult = S_OK;
  ComPtr<IUnknown> m_Object;
};

}  // namespace quor
