#pragma once
// Globally unique identifiers of interfaces, classes and the type library.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor {

struct Guid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, as the registry shows it.
  std::string ToString() const;
  // Accepts the form above, with or without braces; nullopt when malformed.
  static std::optional<Guid> Parse(std::string_view text);
};

inline constexpr Guid kZeroGuid{};

inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_ICD_Manager{0xBDFB5896, 0x6098, 0x49EE, {0x9E, 0x16, 0x20, 0x10, 0x18, 0x9E, 0x2D, 0xC3}};
inline constexpr Guid IID_ICD_Rom{0xBA8B3A86, 0x6475, 0x4006, {0xB2, 0x72, 0xCE, 0x65, 0x8E, 0xC2, 0x7F, 0x07}};
inline constexpr Guid CLSID_CD_Manager{0x6D6FDB57, 0x1A25, 0x4714, {0x87, 0x87, 0x53, 0x58, 0xD1, 0xC9, 0x35, 0xC8}};
inline constexpr Guid CLSID_CD_Rom{0xE63B922E, 0x3965, 0x4BEF, {0xA6, 0x16, 0x78, 0x43, 0xED, 0x24, 0xDE, 0x24}};
// The type library's identifier, which is also the application identifier
// (AppID) under which the program registers itself.
inline constexpr Guid LIBID_quorSPTIService{0xF5C95C1B, 0xA5BE, 0x4739, {0x97, 0xFB, 0x64, 0x7F, 0xE0, 0x57, 0xCD, 0x2C}};
inline constexpr Guid APPID_quorSPTIService = LIBID_quorSPTIService;
// The event interfaces (pure dispatch interfaces without members).
inline constexpr Guid DIID__ICD_ManagerEvents{0xBCAD01B5, 0xF252, 0x4738, {0xA0, 0x93, 0xBC, 0x4E, 0x8B, 0x02, 0x58, 0x14}};
inline constexpr Guid DIID__ICD_RomEvents{0xC7BBD8AC, 0x33B0, 0x4C6D, {0x81, 0xF0, 0xBB, 0x9B, 0xD6, 0x50, 0x51, 0x29}};
// The records: the library's GUID with its first group lowered by 1 and by 2.
inline constexpr Guid GUID_CDDB_QueryItem{0xF5C95C1A, 0xA5BE, 0x4739, {0x97, 0xFB, 0x64, 0x7F, 0xE0, 0x57, 0xCD, 0x2C}};
inline constexpr Guid GUID_CDDB_Site{0xF5C95C19, 0xA5BE, 0x4739, {0x97, 0xFB, 0x64, 0x7F, 0xE0, 0x57, 0xCD, 0x2C}};

}  // namespace quor
