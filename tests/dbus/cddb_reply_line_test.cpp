// The CDDB server's last line over D-Bus: quorSPTIService.Diagnostics.CDDBReplyLine
// on the manager object, as a client reads it (FetchCDDBReplyLine).
#include <gtest/gtest.h>

#include "cddb/reply_line.h"
#include "dbus/dbus_errors.h"
#include "dbus/dbus_proxies.h"
#include "dbus/drive_problems.h"
#include "in_process_server.h"

namespace quor::testing {
namespace {

using dbus::ProxyPath;
using dbus::ServerConnection;

class CDDBReplyLineTest : public ManagerOverDirectSocket {
 protected:
  ~CDDBReplyLineTest() override {
    manager_.Reset();
    connection_.reset();
    server_.reset();
    RecordCDDBReplyLine("");
  }

  std::optional<std::string> Fetch() { return dbus::FetchCDDBReplyLine(*connection_, ProxyPath(manager_.Get())); }
};

TEST_F(CDDBReplyLineTest, ClientReadsTheLastLineAsUtf8) {
  RecordCDDBReplyLine("");
  EXPECT_EQ(Fetch(), "");
  RecordCDDBReplyLine("HTTP/1.0 200 OK\r\n\r\n500 Command syntax error\r\n");
  EXPECT_EQ(Fetch(), "500 Command syntax error");
  // A D-Bus string is UTF-8: a byte that is none of it is sent as '?'.
  RecordCDDBReplyLine("403 Caf\xe9 \xc5\x81\xc3\xb3\x64\xc5\xba\r\n");
  EXPECT_EQ(Fetch(), "403 Caf? \xc5\x81\xc3\xb3\x64\xc5\xba");
}

TEST_F(CDDBReplyLineTest, TakesNoArguments) {
  EXPECT_EQ(RawCall(connection_->Bus(), nullptr, ProxyPath(manager_.Get()).c_str(), dbus::kDiagnosticsInterface,
                    "CDDBReplyLine", [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 1); }),
            dbus::kDBusErrorInvalidArgs);
}

}  // namespace
}  // namespace quor::testing
