#pragma once
// Connection points: where a client hands an object its event sinks. Each
// published object has two, one for IPropertyNotifySink and one for its
// class's event interface; both take and drop any number of sinks and never
// call them (the event interfaces have no methods, and no property change is
// announced).
#include <cstdint>
#include <vector>

#include "automation/guid.h"
#include "automation/status.h"
#include "automation/unknown.h"

namespace quor {

inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

inline constexpr Guid IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IEnumConnectionPoints{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IPropertyNotifySink{0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IConnectionPoint;
class IConnectionPointContainer;

struct CONNECTDATA {
  ComPtr<IUnknown> pUnk;  // the sink, one reference
  std::uint32_t dwCookie = 0;
};

class IEnumConnections : public IUnknown {
 public:
  // Up to `count` entries into `out`; S_FALSE when fewer were left.
  // `fetched` may be null only when `count` is 1.
  virtual HRESULT Next(std::uint32_t count, CONNECTDATA* out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;
};

class IEnumConnectionPoints : public IUnknown {
 public:
  virtual HRESULT Next(std::uint32_t count, IConnectionPoint** out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(Guid* out) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // Keeps `sink` (which must answer to the connection interface) and gives
  // the cookie that Unadvise takes back.
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;
};

// One connection point, living inside its object: its references are the
// object's, so a client holding the point keeps the object alive.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer& container, const Guid& iid) : container_(container), iid_(iid) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  ~ConnectionPoint() override = default;

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override { return container_.AddRef(); }
  std::uint32_t Release() override { return container_.Release(); }

  HRESULT GetConnectionInterface(Guid* out) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
  HRESULT Unadvise(std::uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  const Guid& Iid() const { return iid_; }

 private:
  IConnectionPointContainer& container_;
  Guid iid_;
  // Cookie k is slot k - 1; a dropped sink leaves an empty slot for the next.
  std::vector<ComPtr<IUnknown>> sinks_;
};

// An enumerator over the given points, holding `owner` while it lives.
HRESULT MakeConnectionPointEnumerator(IUnknown* owner, std::vector<ComPtr<IConnectionPoint>> points,
                                      IEnumConnectionPoints** out);

}  // namespace quor
