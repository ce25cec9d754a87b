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
  const std::size_t length = field == std::string::npos ? 0 : std::strtoul(header.c_str() + field + 17, nullptr, 10);
  return text.size() >= blank + 4 + length;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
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

CddbReply& CddbReply::Flood(std::string bytes) {
  flood_ = std::move(bytes);
  return *this;
}

CddbServer::CddbServer() {
  listener_ = ListenOnLoopback(&port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] { Run(); });
}

CddbServer::~CddbServer() {
  const char stop = 's';
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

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
    if (ready <= 0 || (entries[1].revents & POLLIN) != 0) return false;
    return entries[0].revents != 0;
  }
}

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
      requests_.push_back(std::move(request));
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    Serve(connection, std::move(reply));
    ::close(connection);
  }
}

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
  if (request.starts_with("GET ") && request.find(" HTTP/") == std::string_view::npos) {
    const std::size_t query = request.find('?');
    const std::size_t end = request.find("\r\n");
    if (query == std::string_view::npos || end == std::string_view::npos || query > end) return {};
    return std::string(request.substr(query + 1, end - query - 1));
  }
  const std::size_t blank = request.find("\r\n\r\n");
  if (blank == std::string_view::npos) return {};
  std::string_view body = request.substr(blank + 4);
  if (body.ends_with("\r\n")) body.remove_suffix(2);
  return std::string(body);
}

}  // namespace quor::testing
