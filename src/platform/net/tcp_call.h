#pragma once
// TCP calls made and taken without ever blocking the thread that drives them (the port's I/O
// thread): a host name is resolved on a thread of its own; connects are non-blocking, each
// resolved address tried in turn; a listening socket takes incoming calls; reads and writes
// never wait.

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/system/unique_fd.h"

namespace corvane {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

class OutgoingCall {
 public:
  enum class Outcome { kPending, kConnected, kRefused, kFailed };
  // Why a call that ended without a connection did.
  enum class Error {
    kNone,
    kNoSuchHost,        // the name does not resolve (or to no address a call can use)
    kNameLookupFailed,  // the resolver could not answer now
    kRefused,           // nothing listens there
    kNetworkUnreachable,
    kHostUnreachable,
    kReset,
    kTimedOut,     // the network gave up (before the modem's own wait)
    kNoResources,  // no descriptor or thread to make the call with
    kOther,
  };

  // Starts at once: an address literal (IPv6 without brackets) is connected to straight
  // away, a name is resolved first.
  OutgoingCall(const std::string& host, uint16_t port);
  ~OutgoingCall();
  OutgoingCall(const OutgoingCall&) = delete;
  OutgoingCall& operator=(const OutgoingCall&) = delete;

  // What to wait on while pending: the resolver's descriptor or the connecting socket.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Looks at the resolver and the socket without waiting; moves the call on.
  void Advance();

  Outcome outcome() const { return outcome_; }
  // Once the outcome is kRefused or kFailed; kNone before.
  Error error() const { return error_; }
  // The host as the caller gave it.
  const std::string& host() const { return host_; }
  // The connected socket (non-blocking), once; invalid otherwise.
  UniqueFd TakeSocket() { return std::move(socket_); }

 private:
  struct Resolution;

  void StartResolving(const std::string& host, uint16_t port);
  void TakeResolution();
  void ConnectNext();
  void Failed(int error);
  void Failed(Error error);

  std::string host_;
  Outcome outcome_ = Outcome::kPending;
  Error error_ = Error::kNone;
  std::shared_ptr<Resolution> resolution_;  // while a name is being resolved
  std::vector<SocketAddress> addresses_;
  size_t next_ = 0;
  UniqueFd socket_;
  bool refused_ = false;
};

class CallListener {
 public:
  // Listens on an address literal and a port; none when it cannot.
  static std::unique_ptr<CallListener> Open(const std::string& address, uint16_t port);

  int Fd() const { return socket_.Get(); }
  // A waiting caller's socket (non-blocking), or an invalid descriptor when none waits.
  UniqueFd Accept();

 private:
  explicit CallListener(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

// True when a caller that has not been answered yet hung up (end of stream, nothing to read).
bool CallerHungUp(int socket);

// Hangs up a call's socket. Everything sent has left: an orderly close. Bytes the host has
// not taken yet: a reset, so that a host that stopped reading cannot keep the connection up
// behind them after the hang-up.
void EndCall(UniqueFd socket);

// What a non-blocking read or write of a call's socket did.
struct SocketTransfer {
  size_t bytes = 0;    // moved
  bool ended = false;  // the remote closed (a read of 0), or the connection broke
};
// Reads what the socket has now, up to `into.size()`; 0 bytes and not ended: nothing waits.
SocketTransfer ReadSocket(int socket, std::span<uint8_t> into);
// Sends what the socket takes now.
SocketTransfer WriteSocket(int socket, std::span<const uint8_t> from);

}  // namespace corvane
