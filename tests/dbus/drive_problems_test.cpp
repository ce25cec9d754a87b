// The server's open failures over D-Bus: quorSPTIService.Diagnostics on the
// manager object, outside the type library, with the same reply a client
// reads (FetchDriveProblems), its place in the manager's introspection, and
// the errors of a wrong call.
#include <gtest/gtest.h>

#include "dbus/dbus_errors.h"
#include "dbus/dbus_proxies.h"
#include "dbus/drive_problems.h"
#include "drives/open_failure.h"
#include "in_process_server.h"

namespace quor::testing {
namespace {

using dbus::ProxyPath;
using dbus::ServerConnection;

// Open failures are process-wide: none from before, none left behind.
class DriveProblemsTest : public ManagerOverDirectSocket {
 protected:
  // The base constructor has already started the server when this body runs, so the list is
  // emptied after start-up and the test begins from zero failures.
  DriveProblemsTest() { drives::ClearOpenFailures(); }
  ~DriveProblemsTest() override {
    // The base destructor does the same resets, but only after this body. Doing them here ends the
    // server thread first, so nothing it records while stopping can outlive the clear below.
    manager_.Reset();
    connection_.reset();
    server_.reset();
    drives::ClearOpenFailures();
  }
};

TEST_F(DriveProblemsTest, ClientReadsWhatTheServerCouldNotOpen) {
  auto none = dbus::FetchDriveProblems(*connection_, ProxyPath(manager_.Get()));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Nothing creates this node in the test's folder, so the open fails. The server runs in this
  // same process, so a failure recorded by this direct call is one it can report.
  const std::string node = (folder_.Path() / "sr7").string();
  EXPECT_EQ(drives::OpenDeviceNode('G', node, false), nullptr);
  auto problems = dbus::FetchDriveProblems(*connection_, ProxyPath(manager_.Get()));
  ASSERT_TRUE(problems);
  ASSERT_EQ(problems->size(), 1u);
  EXPECT_EQ((*problems)[0].letter, "G");
  EXPECT_EQ((*problems)[0].device, node);
  EXPECT_EQ((*problems)[0].reason, drives::OpenFailures().at(0).reason);
}

TEST_F(DriveProblemsTest, ManagerIntrospectionShowsTheInterfaceAndWrongCallsAreRefused) {
  const std::string manager = ProxyPath(manager_.Get());
  // A null destination suits the direct socket, where no bus daemon routes by name.
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(RawCall(connection_->Bus(), nullptr, manager.c_str(), "org.freedesktop.DBus.Introspectable", "Introspect",
                    {}, &reply),
            "");
  const char* xml = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
  // The string read from the message points into it, so the text is copied before the reference is
  // dropped.
  const std::string text = xml;
  sd_bus_message_unref(reply);
  // The text includes the line break and indentation, so DriveProblems must also be the
  // interface's first member.
  EXPECT_NE(text.find("<interface name=\"quorSPTIService.Diagnostics\">\n  <method name=\"DriveProblems\">"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<interface name=\"quorSPTIService.ICD_Manager\">"), std::string::npos);

  EXPECT_EQ(RawCall(connection_->Bus(), nullptr, manager.c_str(), dbus::kDiagnosticsInterface, "Other"),
            dbus::kDBusErrorUnknownMethod);
  // DriveProblems takes no arguments, so one appended integer makes the signature wrong.
  EXPECT_EQ(RawCall(connection_->Bus(), nullptr, manager.c_str(), dbus::kDiagnosticsInterface, "DriveProblems",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 1); }),
            dbus::kDBusErrorInvalidArgs);
  ASSERT_EQ(manager_->InitManager(), S_OK);
  // A drive's object gets the same interface and method as the manager did, so only the path can
  // cause the refusal.
  ComPtr<ICD_Rom> rom;
  ASSERT_EQ(manager_->GetCDRomDeviceAt(0, rom.Put()), S_OK);
  EXPECT_EQ(
      RawCall(connection_->Bus(), nullptr, ProxyPath(rom.Get()).c_str(), dbus::kDiagnosticsInterface, "DriveProblems"),
      dbus::kDBusErrorUnknownInterface)
      << "only the manager answers it";
}

}  // namespace
}  // namespace quor::testing
