#pragma once
// How a type-library row calls its C++ method: each C++ parameter takes its
// value from the DispatchValue in its position, and the rows are checked at
// compile time against the methods' C++ signatures, so the table and the
// interface can never disagree. Only type_library.cpp includes this.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "automation/cd_rom_interface.h"
#include "automation/dispatch_value.h"
#include "automation/type_library.h"

namespace quor::thunk {

template <class Fn>
struct MemberFunction;
template <class I, class... A>
struct MemberFunction<HRESULT (I::*)(A...)> {
  using Interface = I;
  using Args = std::tuple<A...>;
};

// Whether a row's parameter may stand for a C++ parameter of type T.
template <class T>
struct Accepts {
  static constexpr bool Check(const ParamInfo&) { return false; }
};
template <class T, ParamType... Types>
struct AcceptsValue {
  static constexpr bool Check(const ParamInfo& p) {
    return p.IsIn() && p.indirection == 0 && ((p.type == Types) || ...);
  }
};
template <class T, std::uint8_t MaxIndirection, ParamType... Types>
struct AcceptsPointer {
  static constexpr bool Check(const ParamInfo& p) {
    return p.indirection >= 1 && p.indirection <= MaxIndirection && ((p.type == Types) || ...);
  }
};
template <> struct Accepts<std::int32_t> : AcceptsValue<std::int32_t, ParamType::I4> {};
template <> struct Accepts<std::int16_t> : AcceptsValue<std::int16_t, ParamType::I2, ParamType::VariantBool> {};
template <> struct Accepts<std::uint32_t> : AcceptsValue<std::uint32_t, ParamType::UI4> {};
template <> struct Accepts<std::uint16_t> : AcceptsValue<std::uint16_t, ParamType::UI2> {};
template <> struct Accepts<std::uint8_t> : AcceptsValue<std::uint8_t, ParamType::UI1> {};
template <> struct Accepts<const BString&> : AcceptsValue<BString, ParamType::BStr> {};
template <> struct Accepts<std::int32_t*> : AcceptsPointer<std::int32_t, 1, ParamType::I4> {};
template <> struct Accepts<std::int16_t*> : AcceptsPointer<std::int16_t, 1, ParamType::I2, ParamType::VariantBool> {};
template <> struct Accepts<std::uint32_t*> : AcceptsPointer<std::uint32_t, 1, ParamType::UI4> {};
template <> struct Accepts<std::uint16_t*> : AcceptsPointer<std::uint16_t, 1, ParamType::UI2> {};
template <> struct Accepts<std::uint8_t*> : AcceptsPointer<std::uint8_t, 1, ParamType::UI1> {};
template <> struct Accepts<BString*> : AcceptsPointer<BString, 1, ParamType::BStr> {};
template <> struct Accepts<Variant*> : AcceptsPointer<Variant, 1, ParamType::Variant> {};
// A record reference by reference (CDDB_Site**) is filled in place as well.
template <> struct Accepts<CDDB_QueryItem*> : AcceptsPointer<CDDB_QueryItem, 2, ParamType::QueryItem> {};
template <> struct Accepts<CDDB_Site*> : AcceptsPointer<CDDB_Site, 2, ParamType::Site> {};
template <> struct Accepts<ICD_Rom**> : AcceptsPointer<ICD_Rom*, 1, ParamType::ICD_RomRef> {};

// The argument a C++ parameter of type T gets, taken from its DispatchValue,
// which InvokeMethod has already checked or reset to the row's type.
template <class T>
class Slot;
template <class T>
class ValueSlot {
 public:
  explicit ValueSlot(DispatchValue& v) : v_(v) {}
  T Arg() const { return std::get<T>(v_); }

 private:
  DispatchValue& v_;
};
template <class T>
class PointerSlot {
 public:
  explicit PointerSlot(DispatchValue& v) : v_(v) {}
  T* Arg() const { return &std::get<T>(v_); }

 private:
  DispatchValue& v_;
};
template <> class Slot<std::int32_t> : public ValueSlot<std::int32_t> { using ValueSlot::ValueSlot; };
template <> class Slot<std::uint32_t> : public ValueSlot<std::uint32_t> { using ValueSlot::ValueSlot; };
template <> class Slot<std::uint16_t> : public ValueSlot<std::uint16_t> { using ValueSlot::ValueSlot; };
template <> class Slot<std::uint8_t> : public ValueSlot<std::uint8_t> { using ValueSlot::ValueSlot; };
template <> class Slot<std::int32_t*> : public PointerSlot<std::int32_t> { using PointerSlot::PointerSlot; };
template <> class Slot<std::uint32_t*> : public PointerSlot<std::uint32_t> { using PointerSlot::PointerSlot; };
template <> class Slot<std::uint16_t*> : public PointerSlot<std::uint16_t> { using PointerSlot::PointerSlot; };
template <> class Slot<std::uint8_t*> : public PointerSlot<std::uint8_t> { using PointerSlot::PointerSlot; };
template <> class Slot<BString*> : public PointerSlot<BString> { using PointerSlot::PointerSlot; };
template <> class Slot<Variant*> : public PointerSlot<Variant> { using PointerSlot::PointerSlot; };
template <> class Slot<CDDB_QueryItem*> : public PointerSlot<CDDB_QueryItem> { using PointerSlot::PointerSlot; };
template <> class Slot<CDDB_Site*> : public PointerSlot<CDDB_Site> { using PointerSlot::PointerSlot; };

template <>
class Slot<const BString&> {
 public:
  explicit Slot(DispatchValue& v) : v_(v) {}
  const BString& Arg() const { return std::get<BString>(v_); }

 private:
  DispatchValue& v_;
};

// I2 and VARIANT_BOOL share the C++ type; the value's alternative tells them apart.
template <>
class Slot<std::int16_t> {
 public:
  explicit Slot(DispatchValue& v) : v_(v) {}
  std::int16_t Arg() const {
    if (const auto* b = std::get_if<VariantBoolValue>(&v_)) return b->value;
    return std::get<std::int16_t>(v_);
  }

 private:
  DispatchValue& v_;
};
template <>
class Slot<std::int16_t*> {
 public:
  explicit Slot(DispatchValue& v) : v_(v) {}
  std::int16_t* Arg() const {
    if (auto* b = std::get_if<VariantBoolValue>(&v_)) return &b->value;
    return &std::get<std::int16_t>(v_);
  }

 private:
  DispatchValue& v_;
};

// A reference to an interface reference: the method sees a plain pointer;
// when it puts a new reference there (an [out]), the value adopts it and
// lets go of the one it held. An [in] is left as it was.
template <>
class Slot<ICD_Rom**> {
 public:
  explicit Slot(DispatchValue& v) : held_(std::get<ComPtr<ICD_Rom>>(v)), raw_(held_.Get()) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (raw_ != held_.Get()) held_ = ComPtr<ICD_Rom>::Adopt(raw_);
  }
  ICD_Rom** Arg() { return &raw_; }

 private:
  ComPtr<ICD_Rom>& held_;
  ICD_Rom* raw_;
};

template <auto Method, class... A, std::size_t... I>
HRESULT CallWith(void* object, [[maybe_unused]] std::span<DispatchValue> args, std::tuple<A...>*,
                 std::index_sequence<I...>) {
  using Interface = typename MemberFunction<decltype(Method)>::Interface;
  auto* target = static_cast<Interface*>(object);
  [[maybe_unused]] std::tuple<Slot<A>...> slots(args[I]...);
  return (target->*Method)(std::get<I>(slots).Arg()...);
}

template <auto Method>
HRESULT Call(void* object, std::span<DispatchValue> args) {
  using Args = typename MemberFunction<decltype(Method)>::Args;
  return CallWith<Method>(object, args, static_cast<Args*>(nullptr),
                          std::make_index_sequence<std::tuple_size_v<Args>>());
}

template <class... A, std::size_t... I>
consteval bool Matches(const MethodInfo& row, std::tuple<A...>*, std::index_sequence<I...>) {
  return row.paramCount == sizeof...(A) && (Accepts<A>::Check(row.paramStorage[I]) && ...);
}

// Row constructors. A row whose parameters do not fit the method's C++
// signature stops the compilation here.
template <auto Method, class... P>
consteval MethodInfo Row(DISPID dispid, std::string_view name, P... params) {
  static_assert(sizeof...(P) <= kMaxParams);
  using Args = typename MemberFunction<decltype(Method)>::Args;
  MethodInfo row{};
  row.dispid = dispid;
  row.name = name;
  row.paramCount = static_cast<std::uint8_t>(sizeof...(P));
  std::size_t i = 0;
  ((row.paramStorage[i++] = params), ...);
  row.thunk = &Call<Method>;
  if (!Matches(row, static_cast<Args*>(nullptr), std::make_index_sequence<std::tuple_size_v<Args>>())) {
    throw "type-library row does not match the method's C++ signature";
  }
  return row;
}

consteval MethodInfo WithHelpName(MethodInfo row, std::string_view helpName) {
  row.helpName = helpName;
  return row;
}

consteval ParamInfo In(std::string_view name, ParamType type) { return {name, type, ParamDirection::In, 0}; }
consteval ParamInfo InRef(std::string_view name, ParamType type) { return {name, type, ParamDirection::In, 1}; }
consteval ParamInfo Out(std::string_view name, ParamType type) { return {name, type, ParamDirection::Out, 1}; }
consteval ParamInfo Retval(std::string_view name, ParamType type, std::uint8_t indirection = 1) {
  return {name, type, ParamDirection::OutRetval, indirection};
}

// An [out, retval] whose incoming value the method reads as well.
consteval ParamInfo RetvalReadIn(std::string_view name, ParamType type) {
  ParamInfo p = Retval(name, type);
  p.readsIncomingValue = true;
  return p;
}

}  // namespace quor::thunk
