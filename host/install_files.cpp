/*
 * Works out where the bus's files go and builds their text and that of the systemd unit, without
 * writing any of them. The activation files and the policy must agree on kBusName, and the system
 * file's SystemdService line must name the unit that is installed as kServiceName. Each of the two
 * quoting functions fits one reader, so they cannot stand in for each other.
 */
#include "host/install_files.h"

#include <unistd.h>

#include "automation/registration.h"
#include "platform/atomic_file.h"

namespace quor::host {
InstallPaths InstallPaths::For(std::string_view installRoot, const platform::Settings& settings) {
  const std::string file = std::string(kBusName) + ".service";
  const std::string sessionDir =
      ::geteuid() == 0 ? "/usr/share/dbus-1/services" : settings.UserDataHome().value_or("/tmp") + "/dbus-1/services";
  return InstallPaths{
      platform::UnderRoot(installRoot, sessionDir + "/" + file),
      platform::UnderRoot(installRoot, "/usr/share/dbus-1/system-services/" + file),
      platform::UnderRoot(installRoot, "/usr/share/dbus-1/system.d/" + std::string(kServiceName) + ".conf"),
  };
}

std::string UnitQuotedPath(std::string_view modulePath) {
  std::string quoted = "\"";
  for (const char c : modulePath) {
    if (c == '\\' || c == '"') quoted += '\\';
    // In ExecStart= a single '%' would begin a specifier and a single '$' a variable, even within
    // quotes: /opt/50%/q becomes "/opt/50%%/q".
    if (c == '%' || c == '$') quoted += c;
    quoted += c;
  }
  return quoted + '"';
}

std::string BusQuotedPath(std::string_view modulePath) {
  std::string quoted = "\"";
  for (const char c : modulePath) {
    // Exec= is split much as a shell would split it, so '$' and '`' need a backslash even within
    // quotes, while '%' stays single: /opt/a$b becomes "/opt/a\$b".
    if (c == '\\' || c == '"' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string UnitFileText(std::string_view modulePath) {
  // Started on demand only (no [Install] section); the bus stands where the
  // remote-procedure-call service stood as the one dependency.
  return "[Unit]\n"
         "Description=" + std::string(kServiceName) + "\n"
         "Requires=dbus.service\n"
         "After=dbus.service\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + UnitQuotedPath(modulePath) + "\n";
}

std::string SessionActivationText(std::string_view modulePath) {
  return "[D-BUS Service]\n"
         "Name=" + std::string(kBusName) + "\n"
         "Exec=" + BusQuotedPath(modulePath) + "\n";
}

std::string SystemActivationText(std::string_view modulePath) {
  return "[D-BUS Service]\n"
         "Name=" + std::string(kBusName) + "\n"
         "Exec=" + BusQuotedPath(modulePath) + "\n"
         "User=root\n"
         "SystemdService=" + std::string(kServiceName) + ".service\n";
}

std::string SystemPolicyText() {
  const std::string name(kBusName);
  std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <policy user=\"root\">\n"
      "    <allow own=\"" + name + "\"/>\n"
      "    <allow send_destination=\"" + name + "\"/>\n"
      "  </policy>\n";
  // These groups may only send to the name; owning it stays with root's policy above.
  for (const char* group : {"sudo", "wheel", "cdrom"}) {
    text += "  <policy group=\"" + std::string(group) + "\">\n";
    text += "    <allow send_destination=\"" + name + "\"/>\n";
    text += "  </policy>\n";
  }
  text += "</busconfig>\n";
  return text;
}

}  // namespace quor::host
