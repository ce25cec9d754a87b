#pragma once
// A CDDB server (or HTTP proxy, or address-document web server) on loopback
// for tests. It takes one connection at a time, reads the request whole,
// keeps it byte for byte, then plays the next scripted reply: bytes in
// pieces of any size, pauses, NUL bytes, a connection closed at once, one it
// never closes, or one it floods without end. Given a small database, it
// answers the requests that have no scripted reply as the reference CDDB
// server does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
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

// One disc entry of the database the reference answers come from.
struct CddbDatabaseEntry {
  std::string category;
  std::string discId;               // eight lowercase hexadecimal figures
  std::uint32_t lengthSeconds = 0;  // the entry's "# Disc length": lead-out / 75
  std::string lines;                // the entry's lines, each ending in CR LF, without the "." line
};

// The body the reference server answers a request with (its POST body, or
// the query of its GET target), from `database`:
// - the form is split at '&', each value decoded ('+' a space, %XX its
//   byte); a hello that is not four words after that, a missing command, or a
//   protocol level outside 1 to 6 is answered 500 or 501, as the server does;
// - "cddb query": the entries under the disc ID whose length lies within
//   kReferenceLengthTolerance seconds of the query's: 202 for none, 200 for
//   one, and for several a 210 list (level 4 and up) or the first one in a
//   200 line (below); a count of frame offsets other than the track count is
//   a syntax error (500);
// - "cddb read": 210 with the entry and its "." line, or 401;
// - below level 6, every character outside ASCII of a name goes out as '?'.
std::string ReferenceCddbAnswer(const std::vector<CddbDatabaseEntry>& database, std::string_view request);
inline constexpr std::uint32_t kReferenceLengthTolerance = 4;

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

  // Requests with no scripted reply queued are answered from `database` as
  // the reference server answers them, in an HTTP/1.0 200 reply.
  void AnswerFrom(std::vector<CddbDatabaseEntry> database);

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
  std::optional<std::vector<CddbDatabaseEntry>> database_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (a connection to it is refused).
std::uint16_t UnusedLoopbackPort();

// The body of a POST request, or the text after "?" of the GET line.
std::string RequestBody(std::string_view request);

}  // namespace quor::testing
