#pragma once
// The values a late-bound call carries: one per declared parameter, of the
// kind its type-library type names. The same form serves the in-process
// dispatch and the bus, so a call is converted once, at the edge.
#include <cstdint>
#include <string_view>
#include <variant>

#include "automation/bstring.h"
#include "automation/cddb_records.h"
#include "automation/unknown.h"
#include "automation/variant.h"
#include "automation/variant_bool.h"

namespace quor {

class ICD_Rom;

using DISPID = std::int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// The parameter and field types of the type library. The numeric value is
// also the index of the matching alternative of DispatchValue.
enum class ParamType : std::uint8_t {
  I4 = 1,
  I2,
  UI4,
  UI2,
  UI1,
  VariantBool,
  BStr,
  Variant,
  ICD_RomRef,  // an interface reference, ICD_Rom* (null allowed)
  QueryItem,   // the record CDDB_QueryItem
  Site,        // the record CDDB_Site
};

// A VARIANT_BOOL has the same 16 bits as an I2; the wrapper keeps the two
// apart inside DispatchValue.
struct VariantBoolValue {
  VARIANT_BOOL value = kFalse;
  friend bool operator==(const VariantBoolValue&, const VariantBoolValue&) = default;
};

using DispatchValue = std::variant<std::monostate,     // no value
                                   std::int32_t,        // I4
                                   std::int16_t,        // I2
                                   std::uint32_t,       // UI4
                                   std::uint16_t,       // UI2
                                   std::uint8_t,        // UI1
                                   VariantBoolValue,    // VARIANT_BOOL
                                   BString,             // BSTR
                                   Variant,             // VARIANT
                                   ComPtr<ICD_Rom>,     // ICD_Rom*
                                   CDDB_QueryItem,      // CDDB_QueryItem
                                   CDDB_Site>;          // CDDB_Site

// The type's name as the type library writes it ("I4", "VARIANT_BOOL",
// "ICD_Rom*", "CDDB_Site", ...).
std::string_view TypeName(ParamType type);

// True when `value` holds the alternative of `type`.
bool Holds(const DispatchValue& value, ParamType type);

// The start value of `type`: 0, false, a null string, an empty variant, a
// null reference, a record of null strings and zeros.
DispatchValue DefaultValue(ParamType type);

}  // namespace quor
