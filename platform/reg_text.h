#pragma once
// The text form of a registry export, which the registry store keeps on
// disk: a header line, then one section per key,
//
//   [HKEY_CLASSES_ROOT\CLSID\{E63B922E-3965-4BEF-A616-7843ED24DE24}]
//   @="CCD_Rom Object"
//   "AppID"="{F5C95C1B-A5BE-4739-97FB-647FE057CD2C}"
//
// parents before children, strings with '\' and '"' escaped by '\'. The text
// is UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_tree.h"

namespace quor::platform {

inline constexpr std::string_view kRegTextHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";

// Nullopt when a key or value holds a line break or other control
// character, which the text form cannot carry.
std::optional<std::string> FormatRegText(const RegistryTree& tree);

// Nullopt when the text is not in the form above (or names another root).
// Blank lines and lines starting with ';' are skipped.
// With `badLine`, the refused line's number (from 1) is stored there.
std::optional<RegistryTree> ParseRegText(std::string_view text, std::size_t* badLine = nullptr);

}  // namespace quor::platform
