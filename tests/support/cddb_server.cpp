/*
 * Runs a CDDB server on a loopback port for tests, together with the small reference database
 * logic that can answer for it. One background thread takes connections one at a time: it reads a
 * request, picks a scripted reply or an answer computed from the database, records the request,
 * and plays the reply out. Queue, database and request log are shared with the test's thread under
 * one mutex. A pipe carries the stop request, and the server's waits poll it beside the socket so
 * that destruction can end them.
 */
#include "support/cddb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace quor::testing {
namespace {

// How long the server waits for the rest of a request before it takes what
// it has: far beyond what a loopback client needs.
constexpr int kRequestSilenceMs = 5000;

// Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket already
// listens on return, so a client can connect before anything accepts. The caller owns the
// descriptor; failures throw.
int ListenOnLoopback(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on loopback");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// The request is whole when its text says so: a request line with an HTTP
// version is followed by header lines, a blank line and Content-Length
// bytes; a line without a version is the whole request.
bool RequestComplete(std::string_view text) {
  const std::size_t lineEnd = text.find("\r\n");
  if (lineEnd == std::string_view::npos) return false;
  if (text.substr(0, lineEnd).find(" HTTP/") == std::string_view::npos) return true;
  const std::size_t blank = text.find("\r\n\r\n");
  if (blank == std::string_view::npos) return false;
  std::string header(text.substr(0, blank));
  std::transform(header.begin(), header.end(), header.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const std::size_t field = header.find("\r\ncontent-length:");
  // The 17 skips "\r\ncontent-length:", and strtoul passes over the blanks before the number. The
  // header was lowercased for this search, so any spelling of the name matches. Without the field
  // the length is 0 and the request ends at its blank line, as for a GET.
  const std::size_t length = field == std::string::npos ? 0 : std::strtoul(header.c_str() + field + 17, nullptr, 10);
  return text.size() >= blank + 4 + length;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A client may hang up in the middle of a reply. MSG_NOSIGNAL turns that into an error return
    // instead of a SIGPIPE that would kill the test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

CddbReply CddbReply::Of(std::string bytes) {
  CddbReply reply;
  reply.Send(std::move(bytes));
  return reply;
}

// No Content-Length is sent, so the client learns where the body ends from the closing of the
// connection.
std::string HttpReplyText(int status, std::string_view body) {
  std::string text = "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n";
  text += "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n";
  text += body;
  return text;
}

CddbReply CddbReply::Http(int status, std::string_view body) { return Of(HttpReplyText(status, body)); }

CddbReply& CddbReply::Send(std::string bytes) {
  steps_.push_back({std::move(bytes), std::chrono::milliseconds(0)});
  return *this;
}

// Ten bytes with a piece size of 4 become steps of 4, 4 and 2 bytes, the pause following the last
// one too. The piece size must be above zero, or the loop would not advance.
CddbReply& CddbReply::SendInPieces(std::string_view bytes, std::size_t pieceSize, std::chrono::milliseconds pause) {
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    steps_.push_back({std::string(bytes.substr(at, pieceSize)), pause});
  }
  return *this;
}

CddbReply& CddbReply::Pause(std::chrono::milliseconds pause) {
  steps_.push_back({std::string(), pause});
  return *this;
}

CddbReply& CddbReply::KeepOpen() {
  keepOpen_ = true;
  return *this;
}

// The bytes are repeated after all steps have been sent. An empty string means no flood, and a
// flood takes precedence over KeepOpen.
CddbReply& CddbReply::Flood(std::string bytes) {
  flood_ = std::move(bytes);
  return *this;
}

CddbServer::CddbServer() {
  listener_ = ListenOnLoopback(&port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The thread starts last because Run uses the listener and the pipe at once.
  thread_ = std::thread([this] { Run(); });
}

CddbServer::~CddbServer() {
  // The byte is never read, so the pipe stays readable and each later wait sees the stop as well.
  // The join must come before the closes, since the thread still polls these descriptors.
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void CddbServer::AnswerFrom(std::vector<CddbDatabaseEntry> database) {
  std::lock_guard lock(mutex_);
  database_ = std::move(database);
}

// Replies are used up in the order given, one per connection, and go before the database, which
// answers once the queue is empty.
void CddbServer::Answer(CddbReply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::vector<std::string> CddbServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string CddbServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? std::string() : requests_.back();
}

// Waits for `events` on `fd` or for the stop request: true only for the former.
bool CddbServer::Wait(int fd, short events, int milliseconds) {
  pollfd entries[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(entries, 2, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    // A timeout, a poll error and the stop request all give false, and the stop wins even when the
    // descriptor is ready too.
    if (ready <= 0 || (entries[1].revents & POLLIN) != 0) return false;
    // Any event counts, hang-up and error included, so that the caller's next call on the
    // descriptor reports it.
    return entries[0].revents != 0;
  }
}

// Doubles as a pause that the destructor can cut short: true means stop, false means the time has
// passed.
bool CddbServer::StopRequestedWithin(std::chrono::milliseconds pause) {
  pollfd entry{wake_[0], POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(pause.count())) > 0;
}

void CddbServer::Run() {
  while (Wait(listener_, POLLIN, -1)) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    CddbReply reply;
    std::string request = ReadRequest(connection);
    {
      std::lock_guard lock(mutex_);
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      } else if (database_) {
        reply = CddbReply::Http(200, ReferenceCddbAnswer(*database_, request));
      }
      // Recorded before the reply is sent, so a client that has its answer will find its request
      // in the log. The move must stay below the database lookup, which still reads the text.
      requests_.push_back(std::move(request));
    }
    Serve(connection, std::move(reply));
    ::close(connection);
  }
}

// The silence limit applies to each wait, not to the whole request. If the client closes or falls
// silent, the partial text, possibly empty, is returned and still gets a reply.
std::string CddbServer::ReadRequest(int connection) {
  std::string request;
  char block[4096];
  while (!RequestComplete(request) && Wait(connection, POLLIN, kRequestSilenceMs)) {
    const ssize_t received = ::recv(connection, block, sizeof(block), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    request.append(block, static_cast<std::size_t>(received));
  }
  return request;
}

void CddbServer::Serve(int connection, CddbReply reply) {
  for (const CddbReply::Step& step : reply.steps_) {
    if (!step.bytes.empty() && !SendAll(connection, step.bytes)) return;
    if (step.pause.count() > 0 && StopRequestedWithin(step.pause)) return;
  }
  if (!reply.flood_.empty()) {
    // Ends when a send fails, as it does once the client has closed its end.
    while (SendAll(connection, reply.flood_)) {
    }
    return;
  }
  if (!reply.keepOpen_) return;
  // Held open, reading and dropping whatever comes, until the client closes
  // or the server stops.
  char block[256];
  while (Wait(connection, POLLIN, -1)) {
    if (::recv(connection, block, sizeof(block), 0) <= 0) return;
  }
}

std::uint16_t UnusedLoopbackPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(&port);
  ::close(fd);  // nothing listens there now; a connect is refused
  return port;
}

std::string RequestBody(std::string_view request) {
  if (request.starts_with("GET ")) {
    // The query of the target, which ends at the version or the line end.
    const std::size_t query = request.find('?');
    std::size_t end = request.find("\r\n");
    if (query == std::string_view::npos || end == std::string_view::npos || query > end) return {};
    // For "GET /x?cmd=a HTTP/1.0" the space before the version ends the query, giving "cmd=a".
    // Without a version find returns npos, and min keeps the line end.
    end = std::min(end, request.find(' ', query));
    return std::string(request.substr(query + 1, end - query - 1));
  }
  const std::size_t blank = request.find("\r\n\r\n");
  if (blank == std::string_view::npos) return {};
  std::string_view body = request.substr(blank + 4);
  if (body.ends_with("\r\n")) body.remove_suffix(2);
  return std::string(body);
}

// --- The reference server's answers -----------------------------------------

namespace {

std::string FormDecode(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      // Both hex digits must lie inside the value: "%2F" becomes "/", while a cut-off "%2" is
      // copied as it stands. The digit checks also keep stoi from throwing.
      text += ' ';
    } else if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      text += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      text += value[i];
    }
  }
  return text;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while ((from = text.find_first_not_of(" \t", from)) != std::string_view::npos) {
    const std::size_t to = std::min(text.find_first_of(" \t", from), text.size());
    words.emplace_back(text.substr(from, to - from));
    from = to;
  }
  return words;
}

// Below level 6 the server speaks ISO-8859-1 and cannot give what lies
// outside it; this fixture sends '?' for every character beyond ASCII.
std::string AtLevel(std::string_view utf8, int level) {
  if (level >= 6) return std::string(utf8);
  std::string text;
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      // UTF-8 continuation bytes match neither branch and are dropped, so a character of two
      // bytes, C3 A9, yields one '?' rather than two.
      text += ch;
    } else if ((byte & 0xC0) != 0x80) {
      text += '?';
    }
  }
  return text;
}

std::string DiscTitleOf(const CddbDatabaseEntry& entry) {
  std::string title;
  std::string_view lines = entry.lines;
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find("\r\n"), lines.size());
    const std::string_view line = lines.substr(0, end);
    // A title may be spread over several DTITLE lines; their values are joined with nothing
    // between.
    if (line.starts_with("DTITLE=")) title += line.substr(7);
    lines.remove_prefix(std::min(end + 2, lines.size()));
  }
  return title;
}

constexpr const char* kHandshakeError = "500 Command syntax error: incorrect arg count for handshake.\r\n";
constexpr const char* kSyntaxError = "500 Command syntax error: incorrect number of arguments.\r\n";

}  // namespace

std::string ReferenceCddbAnswer(const std::vector<CddbDatabaseEntry>& database, std::string_view request) {
  std::string cmd;
  std::string hello;
  std::string proto;
  bool hasHello = false;
  const std::string body = RequestBody(request);
  std::string_view form = body;
  while (!form.empty()) {
    const std::size_t end = std::min(form.find('&'), form.size());
    const std::string_view field = form.substr(0, end);
    form.remove_prefix(std::min(end + 1, form.size()));
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, equals);
    // Decoding comes after the split at '&' and '=', so an encoded "%26" stays part of its value.
    // If a field is repeated, the last one counts.
    const std::string value = FormDecode(field.substr(equals + 1));
    if (name == "cmd") cmd = value;
    if (name == "hello") {
      hello = value;
      hasHello = true;
    }
    if (name == "proto") proto = value;
  }
  if (!hasHello || Words(hello).size() != 4) return kHandshakeError;
  // A missing level means 1. Text that is no number becomes 0 and is refused below.
  const int level = proto.empty() ? 1 : std::atoi(proto.c_str());
  if (level < 1 || level > 6) return "501 Illegal CDDB protocol level.\r\n";

  const std::vector<std::string> words = Words(cmd);
  if (words.size() >= 2 && words[0] == "cddb" && words[1] == "query") {
    if (words.size() < 5) return kSyntaxError;
    const std::size_t tracks = std::strtoul(words[3].c_str(), nullptr, 10);
    // The words are "cddb query", the disc ID, the track count, one offset per track and the
    // length in seconds: 3 tracks need 4 + 3 + 1 = 8 words. The check above makes reading words[3]
    // possible.
    if (words.size() != 4 + tracks + 1) return kSyntaxError;
    const long length = std::strtol(words.back().c_str(), nullptr, 10);
    std::vector<const CddbDatabaseEntry*> matches;
    for (const CddbDatabaseEntry& entry : database) {
      // The offsets are not compared. The same ID in two categories gives two matches, provided
      // both lengths are within the tolerance, its limit included.
      if (entry.discId == words[2] &&
          std::labs(length - static_cast<long>(entry.lengthSeconds)) <= static_cast<long>(kReferenceLengthTolerance)) {
        matches.push_back(&entry);
      }
    }
    const auto line = [&](const CddbDatabaseEntry& entry) {
      return entry.category + " " + entry.discId + " " + AtLevel(DiscTitleOf(entry), level);
    };
    if (matches.empty()) return "202 No match for disc ID " + words[2] + ".\r\n";
    // Below level 4 the client gets a single line even for several matches: the first in database
    // order.
    if (matches.size() == 1 || level < 4) return "200 " + line(*matches.front()) + "\r\n";
    std::string text = "210 Found exact matches, list follows (until terminating `.')\r\n";
    for (const CddbDatabaseEntry* entry : matches) text += line(*entry) + "\r\n";
    return text + ".\r\n";
  }
  if (words.size() >= 2 && words[0] == "cddb" && words[1] == "read") {
    if (words.size() != 4) return kSyntaxError;
    for (const CddbDatabaseEntry& entry : database) {
      if (entry.category == words[2] && entry.discId == words[3]) {
        // The entry's lines must end in CRLF, so that the closing dot stands on a line of its own.
        return "210 " + entry.category + " " + entry.discId + " CD database entry follows (until terminating `.')\r\n" +
               AtLevel(entry.lines, level) + ".\r\n";
      }
    }
    return "401 " + words[2] + " " + words[3] + " No such CD entry in database.\r\n";
  }
  return "500 Unrecognized command.\r\n";
}

}  // namespace quor::testing
