#include "platform/net/tcp_call.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace corvane {
namespace {

// Whatever the resolver gives, a call tries this many addresses at most.
constexpr size_t kMaxAddresses = 16;

std::vector<SocketAddress> AddressesOf(const addrinfo* list) {
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr && addresses.size() < kMaxAddresses; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

// `status`, when given, gets getaddrinfo's result (0, EAI_NONAME...).
std::vector<SocketAddress> Resolve(const std::string& host, uint16_t port, int flags, int* status = nullptr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (status != nullptr) *status = result;
  if (result != 0) return {};
  std::vector<SocketAddress> addresses = AddressesOf(list);
  freeaddrinfo(list);
  return addresses;
}

// A resolver failure: a name the DNS says does not exist, or has no address, is no host; a
// resolver that could not answer (no server reachable, a time-out) is a failed lookup.
// `systemError`: errno as getaddrinfo left it, on the thread that called it.
OutgoingCall::Error LookUpError(int status, int systemError) {
  switch (status) {
    case EAI_AGAIN:
    case EAI_FAIL:
      return OutgoingCall::Error::kNameLookupFailed;
    case EAI_MEMORY:
      return OutgoingCall::Error::kNoResources;
    case EAI_SYSTEM:
      return systemError == EMFILE || systemError == ENFILE ? OutgoingCall::Error::kNoResources
                                                            : OutgoingCall::Error::kNameLookupFailed;
    default:  // EAI_NONAME, EAI_NODATA, EAI_ADDRFAMILY, and a name with no address of ours
      return OutgoingCall::Error::kNoSuchHost;
  }
}

OutgoingCall::Error ConnectError(int error) {
  switch (error) {
    case ECONNREFUSED:
      return OutgoingCall::Error::kRefused;
    case ENETUNREACH:
    case ENETDOWN:
      return OutgoingCall::Error::kNetworkUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return OutgoingCall::Error::kHostUnreachable;
    case ECONNRESET:
    case ECONNABORTED:
      return OutgoingCall::Error::kReset;
    case ETIMEDOUT:
      return OutgoingCall::Error::kTimedOut;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
      return OutgoingCall::Error::kNoResources;
    default:
      return OutgoingCall::Error::kOther;
  }
}

bool IsAddressLiteral(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

void TuneConnectedSocket(int fd) {
  const int on = 1;
  // Keystrokes go out at once; a dead peer is noticed in time.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // Urgent data stays in the stream: a telnet host's Synch sends its IAC urgent, and read
  // out of band that IAC would leave the DM after it to be shown as a character.
  setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

}  // namespace

// A name being resolved on its own thread. The thread and the call share it; a call that is
// abandoned (hung up, timed out) simply lets go, and the thread finishes on its own.
struct OutgoingCall::Resolution {
  std::mutex mutex;
  bool done = false;
  int status = 0;       // getaddrinfo's
  int systemError = 0;  // errno on the resolving thread, for EAI_SYSTEM
  std::vector<SocketAddress> addresses;
  UniqueFd ready = MakeEventFd();
};

OutgoingCall::OutgoingCall(const std::string& host, uint16_t port) : host_(host) {
  if (IsAddressLiteral(host)) {
    addresses_ = Resolve(host, port, AI_NUMERICHOST);
    ConnectNext();
  } else {
    StartResolving(host, port);
  }
}

OutgoingCall::~OutgoingCall() = default;

void OutgoingCall::StartResolving(const std::string& host, uint16_t port) {
  auto resolution = std::make_shared<Resolution>();
  if (!resolution->ready.Valid()) {
    Failed(EMFILE);
    return;
  }
  try {
    std::thread([resolution, host, port] {
      int status = 0;
      std::vector<SocketAddress> addresses = Resolve(host, port, 0, &status);
      const int systemError = errno;  // errno is this thread's: the call reads it on another
      std::lock_guard lock(resolution->mutex);
      resolution->status = status;
      resolution->systemError = systemError;
      resolution->addresses = std::move(addresses);
      resolution->done = true;
      SignalEventFd(resolution->ready.Get());
    }).detach();
  } catch (const std::system_error&) {
    Failed(EAGAIN);
    return;
  }
  resolution_ = std::move(resolution);
}

void OutgoingCall::TakeResolution() {
  int status = 0;
  int systemError = 0;
  {
    std::lock_guard lock(resolution_->mutex);
    if (!resolution_->done) return;
    addresses_ = std::move(resolution_->addresses);
    status = resolution_->status;
    systemError = resolution_->systemError;
  }
  resolution_.reset();
  if (addresses_.empty()) {
    Failed(LookUpError(status, systemError));
    return;
  }
  ConnectNext();
}

void OutgoingCall::Failed(int error) {
  if (error == ECONNREFUSED) refused_ = true;
  // Of several addresses tried, one that refused says most: a host is there.
  Failed(refused_ ? Error::kRefused : ConnectError(error));
}

void OutgoingCall::Failed(Error error) {
  socket_.Reset();
  error_ = error;
  outcome_ = error == Error::kRefused ? Outcome::kRefused : Outcome::kFailed;
}

// Starts connecting to the next address; fails the call when none is left.
void OutgoingCall::ConnectNext() {
  int lastError = EHOSTUNREACH;
  while (next_ < addresses_.size()) {
    const SocketAddress& address = addresses_[next_++];
    UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.Valid()) {
      lastError = errno;
      continue;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
      socket_ = std::move(fd);
      TuneConnectedSocket(socket_.Get());
      outcome_ = Outcome::kConnected;
      return;
    }
    if (errno == EINPROGRESS) {
      socket_ = std::move(fd);
      return;
    }
    lastError = errno;
    if (lastError == ECONNREFUSED) refused_ = true;
  }
  Failed(lastError);
}

void OutgoingCall::AddPollFds(std::vector<pollfd>& fds) const {
  if (outcome_ != Outcome::kPending) return;
  if (resolution_) {
    fds.push_back(pollfd{resolution_->ready.Get(), POLLIN, 0});
  } else if (socket_.Valid()) {
    fds.push_back(pollfd{socket_.Get(), POLLOUT, 0});
  }
}

void OutgoingCall::Advance() {
  if (outcome_ != Outcome::kPending) return;
  if (resolution_) {
    TakeResolution();
    return;
  }
  if (!socket_.Valid()) return;
  pollfd entry{socket_.Get(), POLLOUT, 0};
  if (::poll(&entry, 1, 0) <= 0) return;  // still connecting
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) {
    TuneConnectedSocket(socket_.Get());
    outcome_ = Outcome::kConnected;
    return;
  }
  if (error == ECONNREFUSED) refused_ = true;
  socket_.Reset();
  ConnectNext();
}

std::unique_ptr<CallListener> CallListener::Open(const std::string& address, uint16_t port) {
  const std::vector<SocketAddress> addresses = Resolve(address, port, AI_NUMERICHOST | AI_PASSIVE);
  if (addresses.empty()) return nullptr;
  const SocketAddress& local = addresses.front();
  UniqueFd fd(::socket(local.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.Valid()) return nullptr;
  const int on = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local.storage), local.length) != 0) return nullptr;
  if (::listen(fd.Get(), 4) != 0) return nullptr;
  return std::unique_ptr<CallListener>(new CallListener(std::move(fd)));
}

UniqueFd CallListener::Accept() {
  UniqueFd fd(::accept4(socket_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (fd.Valid()) TuneConnectedSocket(fd.Get());
  return fd;
}

bool CallerHungUp(int socket) {
  uint8_t byte = 0;
  const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void EndCall(UniqueFd socket) {
  if (!socket.Valid()) return;
  int unsent = 0;
  if (::ioctl(socket.Get(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0) {
    const linger abort{1, 0};
    setsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  socket.Reset();
}

SocketTransfer ReadSocket(int socket, std::span<uint8_t> into) {
  if (into.empty()) return {};
  for (;;) {
    const ssize_t n = ::recv(socket, into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) return SocketTransfer{static_cast<size_t>(n), false};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    return SocketTransfer{0, true};
  }
}

SocketTransfer WriteSocket(int socket, std::span<const uint8_t> from) {
  if (from.empty()) return {};
  for (;;) {
    const ssize_t n = ::send(socket, from.data(), from.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return SocketTransfer{static_cast<size_t>(n), false};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    return SocketTransfer{0, true};
  }
}

}  // namespace corvane
