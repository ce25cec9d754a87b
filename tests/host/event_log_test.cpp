/*
 * Checks the text that event logging and message boxes write to a stream, captured in string
 * streams.
 */
#include "host/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quor::host {
namespace {

TEST(EventLog, EchoesOutsideServiceModeAndCutsAt255Characters) {
  std::ostringstream out;
  EventLog log("quorSPTIService", out);
  log.LogEvent(kServiceStarted);
  // The limit applies to the message alone; the newline comes on top of the 255 characters.
  log.LogEvent(std::string(300, 'x'));
  EXPECT_EQ(out.str(), "Service started\n" + std::string(255, 'x') + "\n");
  // Earlier lines stay in the stream.
  log.SetEcho(false);
  log.LogEvent(kServiceStopped);
  EXPECT_EQ(out.str().find("Service stopped"), std::string::npos);
}

TEST(EventLog, AMessageBoxIsOneLineWithItsCaption) {
  std::ostringstream err;
  ShowMessageBox(err, "quorSPTIService", "Could not open Service Manager");
  EXPECT_EQ(err.str(), "quorSPTIService: Could not open Service Manager\n");
}

}  // namespace
}  // namespace quor::host
