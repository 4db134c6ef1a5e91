#pragma once
// The built-in modem's telephone line: TCP connections made and taken without ever blocking
// the port's I/O thread. A host name is resolved on a thread of its own; connects are
// non-blocking, each resolved address tried in turn; a listening socket takes incoming calls.

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "modem/dial_target.h"
#include "platform/system/unique_fd.h"

namespace corvane {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

class OutgoingCall {
 public:
  enum class Outcome { kPending, kConnected, kRefused, kFailed };

  // Starts at once: an address literal is connected to straight away, a name is resolved
  // first.
  explicit OutgoingCall(const DialTarget& target);
  ~OutgoingCall();
  OutgoingCall(const OutgoingCall&) = delete;
  OutgoingCall& operator=(const OutgoingCall&) = delete;

  // What to wait on while pending: the resolver's descriptor or the connecting socket.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Looks at the resolver and the socket without waiting; moves the call on.
  void Advance();

  Outcome outcome() const { return outcome_; }
  // The connected socket (non-blocking), once; invalid otherwise.
  UniqueFd TakeSocket() { return std::move(socket_); }

 private:
  struct Resolution;

  void StartResolving(const DialTarget& target);
  void TakeResolution();
  void ConnectNext();
  void Failed(int error);

  Outcome outcome_ = Outcome::kPending;
  std::shared_ptr<Resolution> resolution_;  // while a name is being resolved
  std::vector<SocketAddress> addresses_;
  size_t next_ = 0;
  UniqueFd socket_;
  bool refused_ = false;
};

class CallListener {
 public:
  // Listens on the address (an address literal and a port); none when it cannot.
  static std::unique_ptr<CallListener> Open(const DialTarget& address);

  int Fd() const { return socket_.Get(); }
  // A waiting caller's socket (non-blocking), or an invalid descriptor when none waits.
  UniqueFd Accept();

 private:
  explicit CallListener(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

// "port", "address:port" or "[ipv6]:port", with an optional "raw:" prefix. The address is a
// literal or "localhost"; a port alone listens on the loopback address 127.0.0.1.
std::optional<DialTarget> ParseListenAddress(std::string_view text);

// True when a caller that has not been answered yet hung up (end of stream, nothing to read).
bool CallerHungUp(int socket);

// Hangs up a call's socket. Everything sent has left: an orderly close. Bytes the host has
// not taken yet: a reset, so that a host that stopped reading cannot keep the connection up
// behind them after the hang-up.
void EndCall(UniqueFd socket);

}  // namespace corvane
