/*
 * Carries one TCP call from dialing or answering to its end, with telnet coding unless the call is
 * raw. The owner's loop asks AddPollFds what to watch, polls, then hands the result to AfterPoll,
 * which advances the dial or notes a hang-up. Receive reads the socket directly, while Send and
 * the telnet answers only queue bytes in toNetwork_ until Flush writes them.
 */
#include "modem/telnet_call.h"

namespace corvane {
namespace {

constexpr size_t kNetworkReadChunk = 4096;

}  // namespace

TelnetCall::TelnetCall(const DialTarget& target, const LineTerminal& terminal)
    : raw_(target.raw), terminal_(terminal), dialing_(std::make_unique<OutgoingCall>(target.host, target.port)) {
  AfterPoll({}, Interest::kNone);  // an address that failed or connected at once
}

TelnetCall::TelnetCall(UniqueFd socket, bool raw, const LineTerminal& terminal) : raw_(raw), terminal_(terminal) {
  Connected(std::move(socket));
}

TelnetCall::~TelnetCall() { HangUp(); }

void TelnetCall::Connected(UniqueFd socket) {
  socket_ = std::move(socket);
  state_ = State::kConnected;
  if (!raw_) {
    // The session's opening requests are queued first, so they go out ahead of any data sent
    // later.
    telnet_.emplace(terminal_.type, terminal_.columns, terminal_.rows);
    telnet_->Open(toNetwork_);
  }
}

void TelnetCall::Ended() {
  HangUp();
  state_ = State::kEnded;
}

void TelnetCall::AddPollFds(std::vector<pollfd>& fds, Interest interest) const {
  if (state_ == State::kConnecting) {
    dialing_->AddPollFds(fds);
    return;
  }
  if (state_ != State::kConnected) return;
  short events = Pending() > 0 ? POLLOUT : 0;
  if (interest == Interest::kData && !remoteHungUp_) events |= POLLIN;
  if (interest == Interest::kEndOnly) events |= POLLRDHUP;
  // A poll reports POLLHUP even with no events asked for, so a hung-up socket with nothing to
  // write is left out; otherwise each poll would wake at once.
  if (events != 0 || !remoteHungUp_) fds.push_back(pollfd{socket_.Get(), events, 0});
}

void TelnetCall::AfterPoll(std::span<const pollfd> fds, Interest interest) {
  if (state_ == State::kConnecting) {
    UniqueFd socket = AdvanceDial(dialing_, state_, failure_);
    if (socket.Valid()) Connected(std::move(socket));
    return;
  }
  if (state_ != State::kConnected) return;
  const short revents = ReventsOf(fds, socket_.Get());
  if (revents & POLLERR) {
    // With kEndOnly the caller is not reading, so a hang-up ends the call here; with other
    // interests it is only noted, and Receive ends the call after the last bytes.
    Ended();
  } else if (interest == Interest::kEndOnly && (revents & (POLLRDHUP | POLLHUP))) {
    Ended();
  } else if (revents & POLLHUP) {
    remoteHungUp_ = true;
  }
}

bool TelnetCall::Receive(std::vector<uint8_t>& data) {
  if (state_ != State::kConnected) return false;
  readBuffer_.resize(kNetworkReadChunk);
  const SocketTransfer read = ReadSocket(socket_.Get(), readBuffer_);
  if (read.ended) {
    Ended();  // the remote closed, or the connection broke
    return false;
  }
  if (read.bytes == 0) return false;
  const std::span<const uint8_t> bytes(readBuffer_.data(), read.bytes);
  if (telnet_) {
    telnet_->Receive(bytes, data, toNetwork_);
  } else {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  // True means bytes arrived, even if all were telnet commands and data did not grow; answers may
  // then be waiting for Flush.
  return true;
}

void TelnetCall::Send(std::span<const uint8_t> bytes) {
  if (bytes.empty() || state_ != State::kConnected) return;
  if (telnet_) {
    telnet_->Send(bytes, toNetwork_);
  } else {
    toNetwork_.insert(toNetwork_.end(), bytes.begin(), bytes.end());
  }
}

bool TelnetCall::Flush() {
  bool moved = false;
  while (state_ == State::kConnected && Pending() > 0) {
    const SocketTransfer sent = WriteSocket(socket_.Get(), std::span(toNetwork_).subspan(toNetworkHead_));
    if (sent.ended) {
      // Ended has already cleared the queue and its head, so the loop's clean-up below is skipped.
      Ended();
      return moved;
    }
    if (sent.bytes == 0) break;
    toNetworkHead_ += sent.bytes;
    moved = true;
  }
  DropSentBytes(toNetwork_, toNetworkHead_);
  return moved;
}

void TelnetCall::SetTerminal(const LineTerminal& terminal) {
  // Kept even while connecting, because Connected builds the session from it.
  terminal_ = terminal;
  if (!telnet_) return;
  telnet_->SetTerminalType(terminal.type);
  telnet_->SetWindowSize(terminal.columns, terminal.rows, toNetwork_);
}

void TelnetCall::HangUp() {
  dialing_.reset();
  EndCall(std::move(socket_));
  telnet_.reset();
  toNetwork_.clear();
  toNetworkHead_ = 0;
  remoteHungUp_ = false;
  // A state other than these two, such as a failed dial, is left as it is.
  if (state_ == State::kConnecting || state_ == State::kConnected) state_ = State::kEnded;
}

}  // namespace corvane
