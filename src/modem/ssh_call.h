#pragma once
// One SSH call of the built-in modem, from the connected TCP socket to the open shell: the
// handshake, the host key checked against known_hosts (an unknown host asked about, a
// changed key refused), the logins tried in turn (the agent, the user's keys in ~/.ssh with
// their passphrases, keyboard-interactive, password) with every question and prompt written
// into the terminal window and answered by what the user types, then a pseudo-terminal of
// the running emulation's type and the window's size, and the shell. Once open, the call
// carries the session's bytes both ways unchanged. Nothing here waits: each step runs as far
// as the socket lets it and the modem calls again when the socket moves.

#include <poll.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "modem/dial_target.h"
#include "modem/ssh_auth_order.h"
#include "modem/ssh_typed_answer.h"
#include "platform/net/ssh_connection.h"
#include "platform/system/unique_fd.h"

namespace corvane {

struct SshTerminal {
  std::string type = "ansi";  // the pseudo-terminal's type, lower case
  int columns = 80;
  int rows = 24;
};

class SshCall {
 public:
  enum class Phase { kSettingUp, kOpen, kEnded };

  // `target.user` empty: the caller's login name.
  SshCall(UniqueFd socket, const DialTarget& target, const SshTerminal& terminal);
  ~SshCall();
  SshCall(const SshCall&) = delete;
  SshCall& operator=(const SshCall&) = delete;

  Phase phase() const { return phase_; }
  // Setting up and waiting for the user's answer rather than for the host.
  bool WaitingForUser() const { return phase_ == Phase::kSettingUp && answering_; }
  void AddPollFds(std::vector<pollfd>& fds) const;

  // Moves the setting-up on as far as it goes; what the terminal window is to show (the
  // questions, prompts and notices) is appended to `shown`.
  void Advance(std::string& shown);
  // What the user typed while the call is set up: the answers.
  void Typed(std::span<const uint8_t> bytes, std::string& shown);

  // While open: the session's bytes, as SshConnection::Read and Write.
  long Read(std::span<uint8_t> into);
  long Write(std::span<const uint8_t> from);
  bool DataBuffered() const;
  // In command mode: the socket's packets taken in, the channel's data left; true once the
  // remote has closed.
  bool RemoteClosed();
  void TakeInPackets() { RemoteClosed(); }
  bool OutputWaiting() const;
  bool CanWrite() const;
  // Moves output that waits on to the socket. It may take in packets (data, window changes,
  // the remote's close) as it does, which the modem then looks at without waiting for the
  // socket: DataBuffered, CanWrite, RemoteClosed.
  void Flush();
  void Resize(int columns, int rows);
  void HangUp();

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

  // One step; false when it waits (for the socket or the user).
  bool RunStep(std::string& shown);
  void CheckHostKey(std::string& shown);
  void ChooseAuth(std::string& shown);
  void AuthResult(SshStep result, std::string& shown);
  void AskKeyboardPrompt(std::string& shown);
  void Fail(std::string_view why, std::string& shown);
  // Starts a new line of the terminal window unless the text shown so far ends one.
  void StartLine(std::string& shown) const;

  std::unique_ptr<SshConnection> connection_;
  SshEndpoint endpoint_;
  SshTerminal terminal_;
  Phase phase_ = Phase::kSettingUp;
  Step step_ = Step::kHandshake;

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
