/*
 * Carries one SSH call from dial to shell and then moves its bytes. AfterPoll takes the socket
 * from the dial, starts the connection and lets Advance repeat RunStep, which acts on step_, until
 * a step has to wait for the socket or the user. FromUser feeds typed bytes to answer_ through
 * Typed, which sets the next step and calls Advance again. Text for the window gathers in text_
 * until TakeUserText drains it. Once state_ is kConnected, Receive reads the channel, while Send
 * only queues and Flush writes. Fail, Ended and HangUp drop connection_, so code must not use it
 * after them.
 */
#include "modem/ssh_call.h"

#include "modem/ssh_host_key_check.h"

namespace corvane {
namespace {

// The user's keys, in the order OpenSSH's client tries them.
constexpr std::string_view kKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};
constexpr size_t kReadChunk = 4096;

// The pseudo-terminal's type: the emulation's name in lower case ("ansi", "vt100").
std::string PtyType(std::string_view type) {
  std::string lower;
  for (char c : type) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

}  // namespace

SshCall::SshCall(const DialTarget& target, const LineTerminal& terminal)
    : dialing_(std::make_unique<OutgoingCall>(target.host, target.port)), terminal_(terminal) {
  endpoint_.host = target.host;
  endpoint_.port = target.port;
  endpoint_.user = target.user.empty() ? UserLoginName() : target.user;
  endpoint_.sshDirectory = UserSshDirectory();
  agentAvailable_ = SshAgentAvailable();
  // A key is used only when the private file and its .pub are both there; the order kept here is
  // the order in which ChooseAuth goes through them.
  for (std::string_view name : kKeyFiles) {
    const std::string path = endpoint_.sshDirectory + "/" + std::string(name);
    if (KeyFilePresent(path) && KeyFilePresent(path + ".pub")) keys_.push_back(path);
  }
  AfterPoll({}, Interest::kNone);  // an address that failed or connected at once
}

SshCall::~SshCall() { HangUp(); }

void SshCall::AddPollFds(std::vector<pollfd>& fds, Interest /*interest*/) const {
  if (dialing_) {
    dialing_->AddPollFds(fds);
    return;
  }
  // The socket is always read, whatever the modem wants to hear: window changes and the
  // remote's close come through it, and the channel's data waits in libssh's window.
  if (connection_ && (state_ == State::kConnecting || state_ == State::kConnected))
    fds.push_back(connection_->PollFd());
}

// A dial that completes falls through to Advance in the same call, so the handshake starts without
// another poll. A null connection_ from Start is left for Advance to report.
void SshCall::AfterPoll(std::span<const pollfd> /*fds*/, Interest interest) {
  if (dialing_) {
    UniqueFd socket = AdvanceDial(dialing_, state_, failure_);
    if (!socket.Valid()) return;
    connection_ = SshConnection::Start(std::move(socket), endpoint_);
  }
  if (state_ == State::kConnecting) {
    Advance(text_);
    return;
  }
  if (state_ != State::kConnected) return;
  // The modem reads no data now (command mode, or its outbox is full): the socket's packets
  // are taken in all the same, so that it does not stay readable, and in command mode the
  // remote's close ends the call.
  if (interest != Interest::kData && connection_->PumpAndCheckClosed() && interest == Interest::kEndOnly) Ended();
}

bool SshCall::ReadyNow(Interest interest) {
  // A flush may have taken in data, a window change or the remote's close that the socket
  // will not tell of again.
  if (state_ != State::kConnected) return false;
  if (interest == Interest::kData && connection_->DataBuffered()) return true;
  if (Pending() > 0 && connection_->CanWrite()) return true;
  return interest == Interest::kEndOnly && connection_->PumpAndCheckClosed();
}

bool SshCall::Receive(std::vector<uint8_t>& data) {
  if (state_ != State::kConnected) return false;
  readBuffer_.resize(kReadChunk);
  const long n = connection_->Read(readBuffer_);
  if (n < 0) {
    Ended();  // the remote closed, or the connection broke
    return false;
  }
  if (n == 0) return false;
  data.insert(data.end(), readBuffer_.begin(), readBuffer_.begin() + n);
  return true;
}

void SshCall::Send(std::span<const uint8_t> bytes) {
  if (state_ == State::kConnected) toNetwork_.insert(toNetwork_.end(), bytes.begin(), bytes.end());
}

// Returns whether any bytes left the queue. With 10 bytes queued and a Write that takes 6 and then
// 0, toNetworkHead_ goes up by 6, 4 bytes stay pending and the result is true.
bool SshCall::Flush() {
  if (state_ != State::kConnected) return false;
  bool moved = false;
  while (Pending() > 0) {
    const long n = connection_->Write(std::span(toNetwork_).subspan(toNetworkHead_));
    if (n < 0) {
      // Ended has reset connection_ and emptied the queue, so the lines after the loop must not
      // run.
      Ended();
      return moved;
    }
    if (n == 0) break;
    toNetworkHead_ += static_cast<size_t>(n);
    moved = true;
  }
  connection_->Flush();
  DropSentBytes(toNetwork_, toNetworkHead_);
  return moved;
}

// Before the shell is open the values are only stored; OpenShell takes them from terminal_ when
// its step comes.
void SshCall::SetTerminal(const LineTerminal& terminal) {
  terminal_ = terminal;
  if (state_ == State::kConnected) connection_->ResizeTerminal(terminal.columns, terminal.rows);
}

void SshCall::TakeUserText(std::string& text) {
  text += text_;
  text_.clear();
}

void SshCall::FromUser(std::span<const uint8_t> bytes) {
  if (TalksToUser()) Typed(bytes, text_);
}

void SshCall::Ended() {
  HangUp();
  state_ = State::kEnded;
}

// When nothing is waiting in `shown`, lastShown_ stands in for text the window has already taken.
// At the start it is '\r', so the first prompt gets a CR LF; after text that ended in '\n' nothing
// is added.
void SshCall::StartLine(std::string& shown) const {
  const char last = shown.empty() ? lastShown_ : shown.back();
  if (last != '\n') shown += "\r\n";
}

// Callers that quote connection_->Error() build `why` before this runs, so the message survives
// the reset of connection_. Afterwards state_ is kFailed, which stops the loop in Advance.
void SshCall::Fail(std::string_view why, std::string_view reason, std::string& shown) {
  failure_ = reason;
  StartLine(shown);
  shown += why;
  shown += "\r\n";
  answer_.Wipe();
  answering_ = false;
  if (connection_) connection_->HangUp();
  connection_.reset();
  state_ = State::kFailed;
}

void SshCall::Advance(std::string& shown) {
  if (state_ != State::kConnecting) return;
  if (!connection_) {
    Fail("The SSH connection could not be set up.", "SSH connection failed", shown);
    return;
  }
  // Each step's libssh call sends what it must and takes in what the socket holds itself.
  while (state_ == State::kConnecting && RunStep(shown)) {
  }
  if (!shown.empty()) lastShown_ = shown.back();
}

// Runs right after the handshake. No login step can start until this method or the user's answer
// sets kChooseAuth, so no password or key is offered to a host whose key was not accepted.
void SshCall::CheckHostKey(std::string& shown) {
  const SshKnownHost status = connection_->CheckKnownHost();
  switch (DecideHostKey(status)) {
    case HostKeyAction::kAccept:
      step_ = Step::kChooseAuth;
      break;
    case HostKeyAction::kAsk:
      shown += HostKeyQuestion(endpoint_.host, endpoint_.port, connection_->ServerKey());
      answer_.Begin(true);
      answering_ = true;
      step_ = Step::kTrustQuestion;
      break;
    case HostKeyAction::kRefuse:
      shown += HostKeyRefusal(endpoint_.host, endpoint_.port, connection_->ServerKey(), status);
      Fail("Host key refused.", "host key refused", shown);
      break;
  }
}

void SshCall::ChooseAuth(std::string& shown) {
  switch (NextSshAuthMethod(allowed_, agentAvailable_, keys_.size(), progress_)) {
    case SshAuthMethod::kNone:
      step_ = Step::kAuthNone;
      break;
    case SshAuthMethod::kAgent:
      step_ = Step::kAgent;
      break;
    case SshAuthMethod::kKey:
      // NextSshAuthMethod has already counted this key, so the first one gives keysTried 1 and
      // index 0.
      currentKey_ = keys_[progress_.keysTried - 1];
      step_ = Step::kOfferKey;
      break;
    case SshAuthMethod::kKeyboardInteractive:
      step_ = Step::kKeyboard;
      break;
    case SshAuthMethod::kPassword:
      StartLine(shown);
      shown += endpoint_.user + "@" + endpoint_.host + "'s password: ";
      answer_.Begin(false);
      answering_ = true;
      step_ = Step::kPasswordPrompt;
      break;
    case SshAuthMethod::kGiveUp:
      Fail("Permission denied: the host took none of the ways of logging in.", "SSH login failed", shown);
      break;
  }
}

// progress_ is kept across results, so a method the server still offers after a refusal is not
// repeated beyond its limit. The result of the `none` attempt also comes here, and that fills
// allowed_ for the first time.
void SshCall::AuthResult(SshStep result, std::string& shown) {
  switch (result) {
    case SshStep::kDone:
      step_ = Step::kShell;
      break;
    case SshStep::kFailed:
      // A method that fails on our side (an agent that does not answer, a key libssh cannot
      // use) leaves the connection up: the next method is tried.
      if (!connection_->Alive()) {
        Fail("The SSH connection failed: " + connection_->Error(), "SSH connection failed", shown);
        break;
      }
      [[fallthrough]];
    default:  // denied, or partly accepted: what the server still offers decides
      allowed_ = connection_->AllowedMethods();
      step_ = Step::kChooseAuth;
      break;
  }
}

void SshCall::AskKeyboardPrompt(std::string& shown) {
  const SshPrompt& prompt = prompts_[promptIndex_];
  shown += prompt.text;
  answer_.Begin(prompt.echo);
  answering_ = true;
}

// True means step_ can be run again at once, false that Advance must stop. On kAgain step_ stays
// as it is, so the same connection call is repeated at the next Advance. Steps that leave the
// switch by `break` hand any other result to AuthResult.
bool SshCall::RunStep(std::string& shown) {
  SshStep result = SshStep::kAgain;
  switch (step_) {
    case Step::kHandshake:
      result = connection_->Handshake();
      if (result == SshStep::kAgain) return false;
      if (result != SshStep::kDone) {
        Fail("The SSH connection failed: " + connection_->Error(), "SSH connection failed", shown);
        return false;
      }
      CheckHostKey(shown);
      return true;
    case Step::kTrustQuestion:
    case Step::kPassphrase:
    case Step::kKeyboardAnswers:
    case Step::kPasswordPrompt:
      return false;  // the user's answer moves these on
    case Step::kChooseAuth:
      ChooseAuth(shown);
      return true;
    case Step::kAuthNone:
      result = connection_->AuthNone();
      break;
    case Step::kAgent:
      result = connection_->AuthAgent();
      break;
    // The key is offered before it is loaded, so a passphrase is asked for only when the server
    // would take the key. A refused key goes straight to the next choice and leaves allowed_
    // unchanged.
    case Step::kOfferKey:
      result = connection_->OfferKey(currentKey_);
      if (result == SshStep::kAgain) return false;
      if (result == SshStep::kFailed && !connection_->Alive()) {
        Fail("The SSH connection failed: " + connection_->Error(), "SSH connection failed", shown);
        return false;
      }
      if (result != SshStep::kDone) {
        step_ = Step::kChooseAuth;
        return true;
      }
      switch (connection_->LoadKey(currentKey_, nullptr)) {
        case SshKeyLoad::kLoaded:
          step_ = Step::kKeyAuth;
          break;
        case SshKeyLoad::kNeedsPassphrase:
          passphraseTries_ = 0;
          StartLine(shown);
          shown += "Enter passphrase for key '" + currentKey_ + "': ";
          answer_.Begin(false);
          answering_ = true;
          step_ = Step::kPassphrase;
          break;
        case SshKeyLoad::kUnusable:
          step_ = Step::kChooseAuth;
          break;
      }
      return true;
    case Step::kKeyAuth:
      result = connection_->AuthKey();
      break;
    // One login may take several rounds: each set of prompts is answered through Typed, which sets
    // step_ back to kKeyboard so that this call goes on with the answers.
    case Step::kKeyboard:
      result = connection_->AuthKeyboardInteractive();
      if (result == SshStep::kPrompts) {
        prompts_ = connection_->KeyboardPrompts();
        promptIndex_ = 0;
        if (prompts_.empty()) return true;  // an empty round: answer it at once
        StartLine(shown);
        for (const std::string& text : {connection_->KeyboardName(), connection_->KeyboardInstruction()}) {
          if (text.empty()) continue;
          shown += text;
          StartLine(shown);
        }
        AskKeyboardPrompt(shown);
        step_ = Step::kKeyboardAnswers;
        return false;
      }
      if (result == SshStep::kDenied) {
        StartLine(shown);
        shown += "Permission denied, please try again.\r\n";
      }
      break;
    case Step::kPassword:
      result = connection_->AuthPassword(answer_.CString());
      // The password has to outlast every kAgain, because the retry passes it again; it is wiped
      // only once a result is in.
      if (result == SshStep::kAgain) return false;
      answer_.Wipe();
      answering_ = false;
      if (result == SshStep::kDenied) shown += "Permission denied, please try again.\r\n";
      break;
    case Step::kShell:
      result = connection_->OpenShell(PtyType(terminal_.type), terminal_.columns, terminal_.rows);
      if (result == SshStep::kAgain) return false;
      if (result != SshStep::kDone) {
        Fail("The host gave no shell: " + connection_->Error(), "no shell from the host", shown);
        return false;
      }
      step_ = Step::kDone;
      state_ = State::kConnected;
      return false;
    case Step::kDone:
      return false;
  }
  if (result == SshStep::kAgain) return false;
  AuthResult(result, shown);
  return true;
}

// Bytes after a finished answer count only if a new prompt begins inside this loop. With two
// keyboard prompts, "a", CR, "b", CR in one call answers both; bytes typed ahead of a prompt that
// only Advance raises are dropped.
void SshCall::Typed(std::span<const uint8_t> bytes, std::string& shown) {
  for (uint8_t byte : bytes) {
    if (state_ != State::kConnecting) return;
    if (!answering_ || !answer_.Feed(byte, shown)) continue;
    answering_ = false;
    switch (step_) {
      case Step::kTrustQuestion: {
        const TrustAnswer trust = ReadTrustAnswer(answer_.Text());
        answer_.Wipe();
        if (trust == TrustAnswer::kUndecided) {
          shown += "Please answer O (once), A (always) or N (no), then Enter: ";
          answer_.Begin(true);
          answering_ = true;
        } else if (trust == TrustAnswer::kNo) {
          Fail("Host key not trusted.", "host key not trusted", shown);
          return;
        } else if (trust == TrustAnswer::kOnce) {
          shown += "Trusted for this call only.\r\n";
          step_ = Step::kChooseAuth;
        } else {
          shown += connection_->RememberHost()
                       ? "Saved in ~/.ssh/known_hosts.\r\n"
                       : "~/.ssh/known_hosts cannot be written: trusted for this call only.\r\n";
          step_ = Step::kChooseAuth;
        }
        break;
      }
      case Step::kPassphrase:
        if (answer_.Text().empty()) {  // Enter alone: go on without this key
          answer_.Wipe();
          step_ = Step::kChooseAuth;
          break;
        }
        {
          // Any result but kLoaded counts as a wrong passphrase. With kSshTypedTries at 3 the
          // first and second ask again, and the third goes on to the next login method.
          const SshKeyLoad load = connection_->LoadKey(currentKey_, answer_.CString());
          answer_.Wipe();
          if (load == SshKeyLoad::kLoaded) {
            step_ = Step::kKeyAuth;
          } else if (++passphraseTries_ < kSshTypedTries) {
            shown += "Bad passphrase, try again for '" + currentKey_ + "': ";
            answer_.Begin(false);
            answering_ = true;
          } else {
            step_ = Step::kChooseAuth;
          }
        }
        break;
      case Step::kKeyboardAnswers:
        connection_->AnswerKeyboardPrompt(static_cast<unsigned>(promptIndex_), answer_.CString());
        answer_.Wipe();
        if (++promptIndex_ < prompts_.size()) {
          AskKeyboardPrompt(shown);
        } else {
          step_ = Step::kKeyboard;
        }
        break;
      case Step::kPasswordPrompt:
        step_ = Step::kPassword;  // the answer stays until the server has it
        break;
      default:
        answer_.Wipe();
        break;
    }
  }
  // The answer itself moves no socket, so the next step is run here instead of waiting for a poll.
  Advance(shown);
}

// May be called more than once. A call in kFailed keeps that state; one still connecting or
// connected becomes kEnded.
void SshCall::HangUp() {
  answer_.Wipe();
  answering_ = false;
  dialing_.reset();
  if (connection_) connection_->HangUp();
  connection_.reset();
  toNetwork_.clear();
  // Must go back to 0 with the queue: Pending subtracts it from the size, and 0 minus a leftover 6
  // would wrap to a huge size_t.
  toNetworkHead_ = 0;
  if (state_ == State::kConnecting || state_ == State::kConnected) state_ = State::kEnded;
}

}  // namespace corvane
