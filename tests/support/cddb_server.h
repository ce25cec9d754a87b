#pragma once
// A CDDB server (or HTTP proxy, or address-document web server) on loopback
// for tests. It takes one connection at a time, reads the request whole,
// keeps it byte for byte, then plays the next scripted reply: bytes in
// pieces of any size, pauses, NUL bytes, a connection closed at once, one it
// never closes, or one it floods without end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quor::testing {

class CddbReply {
 public:
  // The bytes in one piece, then the connection is closed.
  static CddbReply Of(std::string bytes);
  // The status line and header of an HTTP/1.0 reply with `status`, then `body`.
  static CddbReply Http(int status, std::string_view body);
  // Nothing at all: the connection is closed as soon as the request is in.
  static CddbReply Nothing() { return {}; }

  CddbReply& Send(std::string bytes);
  // `bytes` in pieces of `pieceSize`, with `pause` after each piece.
  CddbReply& SendInPieces(std::string_view bytes, std::size_t pieceSize, std::chrono::milliseconds pause);
  CddbReply& Pause(std::chrono::milliseconds pause);
  // After the steps, the connection is held open until the client closes it.
  CddbReply& KeepOpen();
  // After the steps, `bytes` again and again until the client closes.
  CddbReply& Flood(std::string bytes);

 private:
  friend class CddbServer;
  struct Step {
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };
  std::vector<Step> steps_;
  bool keepOpen_ = false;
  std::string flood_;
};

// The usual HTTP/1.0 text of a reply: status line and one header line.
std::string HttpReplyText(int status, std::string_view body);

class CddbServer {
 public:
  CddbServer();  // listens on 127.0.0.1, on a port of its own
  ~CddbServer();
  CddbServer(const CddbServer&) = delete;
  CddbServer& operator=(const CddbServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // The reply for the next connection that has none yet; a connection with
  // no reply queued gets Nothing().
  void Answer(CddbReply reply);

  // Every request received, in order, byte for byte.
  std::vector<std::string> Requests() const;
  std::string LastRequest() const;

 private:
  void Run();
  void Serve(int connection, CddbReply reply);
  std::string ReadRequest(int connection);
  bool Wait(int fd, short events, int milliseconds);
  bool StopRequestedWithin(std::chrono::milliseconds pause);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::deque<CddbReply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (a connection to it is refused).
std::uint16_t UnusedLoopbackPort();

// The body of a POST request, or the text after "?" of the GET line.
std::string RequestBody(std::string_view request);

}  // namespace quor::testing
