/*
 * Copies a fixed set of variables out of a lookup function into a Settings object, and works out
 * the user data directory from the copies.
 */
#include "platform/settings.h"

#include <cstdlib>

namespace quor::platform {
namespace {

std::optional<std::string> Value(const Settings::Lookup& lookup, const char* name) {
  const char* value = lookup(name);
  // The text is copied, since a later setenv or putenv may invalidate the pointer getenv returned.
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

Settings Settings::From(const Lookup& lookup) {
  Settings settings;
  settings.drives = Value(lookup, "QUORSPTI_DRIVES");
  settings.registry = Value(lookup, "QUORSPTI_REGISTRY");
  settings.bus = Value(lookup, "QUORSPTI_BUS");
  settings.socket = Value(lookup, "QUORSPTI_SOCKET");
  settings.installRoot = Value(lookup, "QUORSPTI_INSTALL_ROOT");
  settings.bootstrapHost = Value(lookup, "QUORSPTI_BOOTSTRAP_HOST");
  settings.defaultCddbHost = Value(lookup, "QUORSPTI_DEFAULT_CDDB_HOST");
  settings.xdgDataHome = Value(lookup, "XDG_DATA_HOME");
  settings.xdgRuntimeDir = Value(lookup, "XDG_RUNTIME_DIR");
  settings.home = Value(lookup, "HOME");
  settings.sessionBusAddress = Value(lookup, "DBUS_SESSION_BUS_ADDRESS");
  return settings;
}

Settings Settings::FromEnvironment() {
  return From([](const char* name) -> const char* { return std::getenv(name); });
}

std::optional<std::string_view> Settings::NonEmpty(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  // The view points into the caller's string, so `value` must outlive it and stay unmodified.
  return std::string_view(*value);
}

std::optional<std::string> Settings::UserDataHome() const {
  // An empty or relative value fails this test too and falls through to HOME, where /home/u gives
  // /home/u/.local/share.
  if (xdgDataHome && xdgDataHome->starts_with('/')) return *xdgDataHome;
  if (const auto base = NonEmpty(home)) return std::string(*base) + "/.local/share";
  return std::nullopt;
}

}  // namespace quor::platform
