#pragma once
// TCP client connections for the network exchanges. Every step is bounded in
// time by its caller (the name lookup, the connect, each wait for the peer),
// so that neither a name service nor a peer that goes silent can hold the
// calling thread longer than the caller allows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace quor::platform {

using NetworkClock = std::chrono::steady_clock;

enum class TcpOpenOutcome {
  kConnected,
  kNameNotResolved,  // no address for the name, or the lookup outlasted its limit
  kNotConnected,     // addresses found, but none accepted before the limit
};

class TcpConnection {
 public:
  TcpConnection() = default;

  // Looks `host` up (IPv4 and IPv6, in the order the name service gives) and
  // connects on `port` to the first address that accepts. A lookup still
  // running after `lookupLimit` counts as failed; connecting, over all the
  // addresses, gives up `connectLimit` after the lookup ended. Neither goes
  // past `deadline`. The name is handed to the name service as it stands.
  static TcpConnection Open(const std::string& host, std::uint16_t port, std::chrono::milliseconds lookupLimit,
                            std::chrono::milliseconds connectLimit, NetworkClock::time_point deadline,
                            TcpOpenOutcome* outcome);

  bool IsOpen() const { return fd_.Valid(); }

  // Sends every byte, in as many pieces as the socket takes. False when the
  // connection is not open, on an error (the peer has gone), or when the
  // socket takes nothing for `silenceLimit` or the deadline passes.
  bool SendAll(std::span<const char> bytes, std::chrono::milliseconds silenceLimit,
               NetworkClock::time_point deadline);

  // Receives at most buffer.size() bytes and gives their count. 0 when the
  // peer has closed, on an error, when nothing arrived within `silenceLimit`,
  // or when the deadline has passed.
  std::size_t Receive(std::span<char> buffer, std::chrono::milliseconds silenceLimit,
                      NetworkClock::time_point deadline);

 private:
  explicit TcpConnection(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace quor::platform
