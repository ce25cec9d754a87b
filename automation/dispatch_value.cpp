/*
 * Ties each ParamType to its printed name, to a test on a DispatchValue and to a start value.
 * InvokeMethod uses the last two: it refuses an [in] argument that Holds rejects and resets an
 * [out] argument of another kind to DefaultValue.
 */
#include "automation/dispatch_value.h"

#include "automation/cd_rom_interface.h"

namespace quor {

std::string_view TypeName(ParamType type) {
  switch (type) {
    case ParamType::I4: return "I4";
    case ParamType::I2: return "I2";
    case ParamType::UI4: return "UI4";
    case ParamType::UI2: return "UI2";
    case ParamType::UI1: return "UI1";
    case ParamType::VariantBool: return "VARIANT_BOOL";
    case ParamType::BStr: return "BSTR";
    case ParamType::Variant: return "VARIANT";
    case ParamType::ICD_RomRef: return "ICD_Rom*";
    case ParamType::QueryItem: return "CDDB_QueryItem";
    case ParamType::Site: return "CDDB_Site";
  }
  return "";
}

bool Holds(const DispatchValue& value, ParamType type) {
  // The enum starts at 1 because index 0 is the monostate, so an empty value matches no type; I2
  // is 2 and so is the index of the int16_t alternative.
  return value.index() == static_cast<std::size_t>(type);
}

DispatchValue DefaultValue(ParamType type) {
  switch (type) {
    case ParamType::I4: return std::int32_t{0};
    case ParamType::I2: return std::int16_t{0};
    case ParamType::UI4: return std::uint32_t{0};
    case ParamType::UI2: return std::uint16_t{0};
    case ParamType::UI1: return std::uint8_t{0};
    case ParamType::VariantBool: return VariantBoolValue{};
    case ParamType::BStr: return BString();
    case ParamType::Variant: return Variant();
    case ParamType::ICD_RomRef: return ComPtr<ICD_Rom>();
    case ParamType::QueryItem: return CDDB_QueryItem{};
    case ParamType::Site: return CDDB_Site{};
  }
  return std::monostate{};
}

}  // namespace quor
