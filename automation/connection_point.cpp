/*
 * Lets a client register event sinks with an object and list them again. Advise turns a sink into
 * a cookie, Unadvise takes the cookie back, and the enumerators walk a copy of the list, so later
 * changes don't disturb a walk in progress. A connection point has no count of its own: its
 * references go to the containing object. The enumerators are separate heap objects with their own
 * count and a reference on their owner.
 */
#include "automation/connection_point.h"

#include <new>
#include <utility>

namespace quor {
namespace {

void CopyOut(CONNECTDATA& slot, const CONNECTDATA& item) { slot = item; }
// The copied ComPtr gives the raw slot a reference of its own. Whatever the slot held before is
// overwritten, not released.
void CopyOut(IConnectionPoint*& slot, const ComPtr<IConnectionPoint>& item) {
  slot = ComPtr<IConnectionPoint>(item).Detach();
}

// An enumerator over a snapshot taken when it was made. `Out` is what Next
// writes, `Item` what the snapshot holds.
template <class Interface, const Guid& Iid, class Out, class Item>
class Enumerator final : public Interface {
 public:
  Enumerator(ComPtr<IUnknown> owner, std::vector<Item> items, std::size_t position)
      : owner_(std::move(owner)), items_(std::move(items)), position_(position) {}

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == Iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refCount_; }
  std::uint32_t Release() override {
    const std::uint32_t count = --refCount_;
    if (count == 0) delete this;
    return count;
  }

  HRESULT Next(std::uint32_t count, Out* out, std::uint32_t* fetched) override {
    if (out == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    std::uint32_t n = 0;
    // With three items and position 2, Next(5) fills one entry, reports 1 and returns S_FALSE.
    for (; n < count && position_ < items_.size(); ++n, ++position_) CopyOut(out[n], items_[position_]);
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(std::uint32_t count) override {
    // Comparing with what is left keeps the position from passing the end. With three items at
    // position 1, Skip(2) and Skip(3) both end at 3, the first with S_OK, the second with S_FALSE.
    if (count > items_.size() - position_) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** out) override {
    if (out == nullptr) return E_POINTER;
    // The clone gets its own copy of the snapshot and starts at the current position, not at the
    // beginning.
    return Make(owner_, items_, position_, out);
  }

  static HRESULT Make(ComPtr<IUnknown> owner, std::vector<Item> items, std::size_t position, Interface** out) {
    auto* made = new (std::nothrow) Enumerator(std::move(owner), std::move(items), position);
    *out = made;
    if (made == nullptr) return E_OUTOFMEMORY;
    // The count starts at 0, so this is the caller's one reference.
    made->AddRef();
    return S_OK;
  }

 private:
  ~Enumerator() override = default;

  ComPtr<IUnknown> owner_;
  std::vector<Item> items_;
  std::size_t position_;
  std::uint32_t refCount_ = 0;
};

using ConnectionEnumerator = Enumerator<IEnumConnections, IID_IEnumConnections, CONNECTDATA, CONNECTDATA>;
using PointEnumerator =
    Enumerator<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>>;

}  // namespace

HRESULT ConnectionPoint::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(Guid* out) {
  if (out == nullptr) return E_POINTER;
  *out = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  return container_.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
}

// Sinks aren't compared: advising the same one twice gives two cookies, each to be dropped on its
// own. The first empty slot is reused, so if cookie 2 of three is dropped, the next sink gets
// cookie 2 again.
HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // The sink is kept as the interface it must implement.
  IUnknown* asEvents = nullptr;
  if (Failed(sink->QueryInterface(iid_, reinterpret_cast<void**>(&asEvents))) || asEvents == nullptr) {
    return CONNECT_E_CANNOTCONNECT;
  }
  // QueryInterface has already taken the reference, so it is adopted; counting it again would keep
  // the sink alive for good.
  auto held = ComPtr<IUnknown>::Adopt(asEvents);
  std::size_t slot = 0;
  while (slot < sinks_.size() && sinks_[slot]) ++slot;
  if (slot == sinks_.size()) {
    sinks_.push_back(std::move(held));
  } else {
    sinks_[slot] = std::move(held);
  }
  *cookie = static_cast<std::uint32_t>(slot + 1);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  // Zero is tested first because cookie - 1 would wrap around. The last test catches a cookie that
  // was already dropped.
  if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
  // Moved out first: releasing the sink may call back into this object.
  ComPtr<IUnknown> dropped = std::move(sinks_[cookie - 1]);
  sinks_[cookie - 1].Reset();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<CONNECTDATA> connections;
  for (std::size_t i = 0; i < sinks_.size(); ++i) {
    // The cookie comes from the slot, not from the place in the list: with the middle one of three
    // slots empty, the cookies are 1 and 3.
    if (sinks_[i]) connections.push_back({sinks_[i], static_cast<std::uint32_t>(i + 1)});
  }
  // The point is passed as owner, and since its AddRef goes to the container, the enumerator keeps
  // the whole object alive.
  return ConnectionEnumerator::Make(ComPtr<IUnknown>(static_cast<IConnectionPoint*>(this)), std::move(connections),
                                    0, out);
}

HRESULT MakeConnectionPointEnumerator(IUnknown* owner, std::vector<ComPtr<IConnectionPoint>> points,
                                      IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return PointEnumerator::Make(ComPtr<IUnknown>(owner), std::move(points), 0, out);
}

}  // namespace quor
