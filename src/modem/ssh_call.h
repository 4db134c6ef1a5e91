#pragma once
// One SSH call of the built-in modem: the TCP connection, the handshake, the host key checked
// against known_hosts (an unknown host asked about, a changed key refused), the logins tried
// in turn (the agent, the user's keys in ~/.ssh with their passphrases, keyboard-interactive,
// password) with every question and prompt written into the terminal window and answered by
// what the user types, then a pseudo-terminal of the running emulation's type and the
// window's size, and the shell: connected from then on, carrying the session's bytes both
// ways unchanged. Nothing here waits: each step runs as far as the socket lets it and the
// modem calls again when the socket moves.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "modem/dial_target.h"
#include "modem/modem_call.h"
#include "modem/ssh_auth_order.h"
#include "modem/ssh_typed_answer.h"
#include "platform/net/ssh_connection.h"
#include "platform/net/tcp_call.h"

namespace corvane {

class SshCall final : public ModemCall {
 public:
  // Dials `target`; `target.user` empty: the caller's login name.
  SshCall(const DialTarget& target, const LineTerminal& terminal);
  ~SshCall() override;
  SshCall(const SshCall&) = delete;
  SshCall& operator=(const SshCall&) = delete;

  State state() const override { return state_; }
  void AddPollFds(std::vector<pollfd>& fds, Interest interest) const override;
  void AfterPoll(std::span<const pollfd> fds, Interest interest) override;
  bool ReadyNow(Interest interest) override;
  bool Receive(std::vector<uint8_t>& data) override;
  void Send(std::span<const uint8_t> bytes) override;
  size_t Pending() const override { return toNetwork_.size() - toNetworkHead_; }
  bool Flush() override;
  void SetTerminal(const LineTerminal& terminal) override;
  void HangUp() override;

  // The login's talk with the user, while it connects.
  bool TalksToUser() const override { return state_ == State::kConnecting && connection_ != nullptr; }
  bool WaitingForUser() const override { return TalksToUser() && answering_; }
  void TakeUserText(std::string& text) override;
  void FromUser(std::span<const uint8_t> bytes) override;

 private:
  enum class Step {
    kHandshake,
    kTrustQuestion,
    kChooseAuth,
    kAuthNone,
    kAgent,
    kOfferKey,
    kPassphrase,
    kKeyAuth,
    kKeyboard,
    kKeyboardAnswers,
    kPasswordPrompt,
    kPassword,
    kShell,
    kDone,
  };

  // Moves the setting-up on as far as it goes; what the terminal window is to show (the
  // questions, prompts and notices) is appended to `shown`.
  void Advance(std::string& shown);
  // What the user typed while the call is set up: the answers.
  void Typed(std::span<const uint8_t> bytes, std::string& shown);
  // One step; false when it waits (for the socket or the user).
  bool RunStep(std::string& shown);
  void CheckHostKey(std::string& shown);
  void ChooseAuth(std::string& shown);
  void AuthResult(SshStep result, std::string& shown);
  void AskKeyboardPrompt(std::string& shown);
  // Ends the dial: `why` for the terminal window, `reason` the few words of FailureReason.
  void Fail(std::string_view why, std::string_view reason, std::string& shown);
  // Starts a new line of the terminal window unless the text shown so far ends one.
  void StartLine(std::string& shown) const;

  void Ended();

  State state_ = State::kConnecting;
  std::unique_ptr<OutgoingCall> dialing_;      // the TCP connection, while it is made
  std::unique_ptr<SshConnection> connection_;  // from then on
  SshEndpoint endpoint_;
  LineTerminal terminal_;
  Step step_ = Step::kHandshake;
  std::string text_;  // for the terminal window, not yet taken
  std::vector<uint8_t> toNetwork_;
  size_t toNetworkHead_ = 0;
  std::vector<uint8_t> readBuffer_;

  SshAuthProgress progress_;
  SshAuthMethods allowed_;
  bool agentAvailable_ = false;
  std::vector<std::string> keys_;  // private key files found in ~/.ssh
  std::string currentKey_;
  int passphraseTries_ = 0;
  std::vector<SshPrompt> prompts_;
  size_t promptIndex_ = 0;
  TypedAnswer answer_;
  bool answering_ = false;  // typed bytes go to answer_
  char lastShown_ = '\r';   // the dial's echo ended with its CR, on the dial's line
};

}  // namespace corvane
