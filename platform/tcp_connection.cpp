#include "platform/tcp_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quor::platform {
namespace {

struct PeerAddress {
  int family = 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
};

std::vector<PeerAddress> LookUp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  std::vector<PeerAddress> addresses;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    PeerAddress address;
    address.family = entry->ai_family;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// getaddrinfo cannot be given a time limit, so it runs on a thread of its own
// and the caller waits for it no longer than its deadline. A lookup that is
// still running then finishes on its own and frees its state; nobody waits
// for it any more.
std::vector<PeerAddress> LookUpWithin(const std::string& host, std::uint16_t port,
                                      NetworkClock::time_point deadline) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<std::vector<PeerAddress>> addresses;
  };
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, port] {
      std::vector<PeerAddress> addresses = LookUp(host, port);
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return LookUp(host, port);  // no thread to be had: look up on this one
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->addresses.has_value(); })) return {};
  return std::move(*lookup->addresses);
}

// What poll may wait: the shorter of the silence limit and the time left,
// rounded up to whole milliseconds; -1 when the deadline has passed.
int WaitMilliseconds(std::chrono::milliseconds silenceLimit, NetworkClock::time_point deadline) {
  const auto left = deadline - NetworkClock::now();
  if (left <= NetworkClock::duration::zero()) return -1;
  const auto wait = std::min<NetworkClock::duration>(silenceLimit, left);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// Waits for `events` on `fd`: true when they came, false on a time-out.
bool WaitFor(int fd, short events, std::chrono::milliseconds silenceLimit, NetworkClock::time_point deadline) {
  for (;;) {
    const int wait = WaitMilliseconds(silenceLimit, deadline);
    if (wait < 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

UniqueFd ConnectTo(const PeerAddress& address, NetworkClock::time_point deadline) {
  UniqueFd fd(::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return fd;
  if (errno != EINPROGRESS && errno != EINTR) return {};
  const auto wholeWait = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetworkClock::now());
  if (!WaitFor(fd.Get(), POLLOUT, wholeWait, deadline)) return {};
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  return fd;
}

}  // namespace

TcpConnection TcpConnection::Open(const std::string& host, std::uint16_t port, std::chrono::milliseconds lookupLimit,
                                  std::chrono::milliseconds connectLimit, NetworkClock::time_point deadline,
                                  TcpOpenOutcome* outcome) {
  const std::vector<PeerAddress> addresses =
      LookUpWithin(host, port, std::min(deadline, NetworkClock::now() + lookupLimit));
  if (addresses.empty()) {
    *outcome = TcpOpenOutcome::kNameNotResolved;
    return {};
  }
  const auto connectDeadline = std::min(deadline, NetworkClock::now() + connectLimit);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto now = NetworkClock::now();
    if (now >= connectDeadline) break;
    // Each address gets an equal share of what is left, so that one which
    // silently drops the attempt (an IPv6 route to nowhere) cannot keep the
    // others from being tried; the last one gets all the rest.
    const auto share = (connectDeadline - now) / static_cast<long>(addresses.size() - i);
    UniqueFd fd = ConnectTo(addresses[i], now + share);
    if (fd) {
      *outcome = TcpOpenOutcome::kConnected;
      return TcpConnection(std::move(fd));
    }
  }
  *outcome = TcpOpenOutcome::kNotConnected;
  return {};
}

bool TcpConnection::SendAll(std::span<const char> bytes, std::chrono::milliseconds silenceLimit,
                            NetworkClock::time_point deadline) {
  if (!fd_) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone is an error of this call, not a
    // signal that ends the process.
    const ssize_t sent = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd_.Get(), POLLOUT, silenceLimit, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::size_t TcpConnection::Receive(std::span<char> buffer, std::chrono::milliseconds silenceLimit,
                                   NetworkClock::time_point deadline) {
  if (!fd_ || buffer.empty()) return 0;
  for (;;) {
    const ssize_t received = ::recv(fd_.Get(), buffer.data(), buffer.size(), 0);
    if (received > 0) return static_cast<std::size_t>(received);
    if (received == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    if (!WaitFor(fd_.Get(), POLLIN, silenceLimit, deadline)) return 0;
  }
}

}  // namespace quor::platform
