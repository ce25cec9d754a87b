#pragma once
// The settings the server and its clients take from the environment: every
// QUORSPTI_ variable, and the values of the environment their defaults are
// made of. A process reads them once, as it starts (FromEnvironment); each
// part that needs one is handed the object, so a test hands it a table
// (From) and never touches the process's environment.
//
// Every value is kept as the environment holds it, nullopt when the variable
// is unset; each reader applies its own rule to an empty one (an empty
// QUORSPTI_DRIVES is a map without drives, an empty QUORSPTI_BOOTSTRAP_HOST
// an empty host, an empty QUORSPTI_BUS as good as unset).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quor::platform {

struct Settings {
  std::optional<std::string> drives;           // QUORSPTI_DRIVES: the drive map
  std::optional<std::string> registry;         // QUORSPTI_REGISTRY: the registry store file
  std::optional<std::string> bus;              // QUORSPTI_BUS: session, system, an address or none
  std::optional<std::string> socket;           // QUORSPTI_SOCKET: the direct socket's path or none
  std::optional<std::string> installRoot;      // QUORSPTI_INSTALL_ROOT: prefix of system paths
  std::optional<std::string> bootstrapHost;    // QUORSPTI_BOOTSTRAP_HOST
  std::optional<std::string> defaultCddbHost;  // QUORSPTI_DEFAULT_CDDB_HOST

  // What the defaults are made of.
  std::optional<std::string> xdgDataHome;        // XDG_DATA_HOME
  std::optional<std::string> xdgRuntimeDir;      // XDG_RUNTIME_DIR
  std::optional<std::string> home;               // HOME
  std::optional<std::string> sessionBusAddress;  // DBUS_SESSION_BUS_ADDRESS

  // `lookup` gives a variable's value, or null when it is unset.
  using Lookup = std::function<const char*(const char* name)>;
  static Settings From(const Lookup& lookup);
  // The process's environment as it is now.
  static Settings FromEnvironment();

  // `value` when it is set and not empty.
  static std::optional<std::string_view> NonEmpty(const std::optional<std::string>& value);
  // The user's data directory: XDG_DATA_HOME when it is an absolute path,
  // else HOME/.local/share; nullopt when neither is there.
  std::optional<std::string> UserDataHome() const;
};

}  // namespace quor::platform
