#pragma once
// A call over TCP, as the built-in modem dials a BBS: telnet (the options negotiated, the
// terminal type and window size answered) or, for a "raw:" target, the bytes as they are.
// Connected at once when answered, or connecting to a host until it connects or fails. A
// remote that hung up leaves what it sent to be read before the call ends.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modem/modem_call.h"
#include "modem/telnet_session.h"
#include "platform/net/tcp_call.h"

namespace corvane {

class TelnetCall final : public ModemCall {
 public:
  // Dials `target` (its host and port; telnet unless raw).
  TelnetCall(const DialTarget& target, const LineTerminal& terminal);
  // A connection already made (an answered caller).
  TelnetCall(UniqueFd socket, bool raw, const LineTerminal& terminal);
  ~TelnetCall() override;
  TelnetCall(const TelnetCall&) = delete;
  TelnetCall& operator=(const TelnetCall&) = delete;

  State state() const override { return state_; }
  void AddPollFds(std::vector<pollfd>& fds, Interest interest) const override;
  void AfterPoll(std::span<const pollfd> fds, Interest interest) override;
  bool Receive(std::vector<uint8_t>& data) override;
  void Send(std::span<const uint8_t> bytes) override;
  size_t Pending() const override { return toNetwork_.size() - toNetworkHead_; }
  bool Flush() override;
  void SetTerminal(const LineTerminal& terminal) override;
  void HangUp() override;

 private:
  void Connected(UniqueFd socket);
  void Ended();

  bool raw_;
  LineTerminal terminal_;
  State state_ = State::kConnecting;
  std::unique_ptr<OutgoingCall> dialing_;  // while connecting
  UniqueFd socket_;                        // once connected
  bool remoteHungUp_ = false;              // the remote is gone; what it sent is still read
  std::optional<TelnetSession> telnet_;    // none on a raw call
  std::vector<uint8_t> toNetwork_;
  size_t toNetworkHead_ = 0;
  std::vector<uint8_t> readBuffer_;
};

}  // namespace corvane
