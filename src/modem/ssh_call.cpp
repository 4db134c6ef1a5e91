#include "modem/ssh_call.h"

#include "modem/ssh_host_key_check.h"

namespace corvane {
namespace {

// The user's keys, in the order OpenSSH's client tries them.
constexpr std::string_view kKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

}  // namespace

SshCall::SshCall(UniqueFd socket, const DialTarget& target, const SshTerminal& terminal) : terminal_(terminal) {
  endpoint_.host = target.host;
  endpoint_.port = target.port;
  endpoint_.user = target.user.empty() ? UserLoginName() : target.user;
  endpoint_.sshDirectory = UserSshDirectory();
  agentAvailable_ = SshAgentAvailable();
  for (std::string_view name : kKeyFiles) {
    const std::string path = endpoint_.sshDirectory + "/" + std::string(name);
    if (KeyFilePresent(path) && KeyFilePresent(path + ".pub")) keys_.push_back(path);
  }
  connection_ = SshConnection::Start(std::move(socket), endpoint_);
}

SshCall::~SshCall() = default;

void SshCall::AddPollFds(std::vector<pollfd>& fds) const {
  if (phase_ != Phase::kEnded && connection_) fds.push_back(connection_->PollFd());
}

void SshCall::StartLine(std::string& shown) const {
  const char last = shown.empty() ? lastShown_ : shown.back();
  if (last != '\n') shown += "\r\n";
}

void SshCall::Fail(std::string_view why, std::string& shown) {
  StartLine(shown);
  shown += why;
  shown += "\r\n";
  answer_.Wipe();
  answering_ = false;
  if (connection_) connection_->HangUp();
  connection_.reset();
  phase_ = Phase::kEnded;
}

void SshCall::Advance(std::string& shown) {
  if (phase_ != Phase::kSettingUp) return;
  if (!connection_) {
    Fail("The SSH connection could not be set up.", shown);
    return;
  }
  // Each step's libssh call sends what it must and takes in what the socket holds itself.
  while (phase_ == Phase::kSettingUp && RunStep(shown)) {
  }
  if (!shown.empty()) lastShown_ = shown.back();
}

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
      Fail("Host key refused.", shown);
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
      Fail("Permission denied: the host took none of the ways of logging in.", shown);
      break;
  }
}

void SshCall::AuthResult(SshStep result, std::string& shown) {
  switch (result) {
    case SshStep::kDone:
      step_ = Step::kShell;
      break;
    case SshStep::kFailed:
      // A method that fails on our side (an agent that does not answer, a key libssh cannot
      // use) leaves the connection up: the next method is tried.
      if (!connection_->Alive()) {
        Fail("The SSH connection failed: " + connection_->Error(), shown);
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

bool SshCall::RunStep(std::string& shown) {
  SshStep result = SshStep::kAgain;
  switch (step_) {
    case Step::kHandshake:
      result = connection_->Handshake();
      if (result == SshStep::kAgain) return false;
      if (result != SshStep::kDone) {
        Fail("The SSH connection failed: " + connection_->Error(), shown);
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
    case Step::kOfferKey:
      result = connection_->OfferKey(currentKey_);
      if (result == SshStep::kAgain) return false;
      if (result == SshStep::kFailed && !connection_->Alive()) {
        Fail("The SSH connection failed: " + connection_->Error(), shown);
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
      if (result == SshStep::kAgain) return false;
      answer_.Wipe();
      answering_ = false;
      if (result == SshStep::kDenied) shown += "Permission denied, please try again.\r\n";
      break;
    case Step::kShell:
      result = connection_->OpenShell(terminal_.type, terminal_.columns, terminal_.rows);
      if (result == SshStep::kAgain) return false;
      if (result != SshStep::kDone) {
        Fail("The host gave no shell: " + connection_->Error(), shown);
        return false;
      }
      step_ = Step::kDone;
      phase_ = Phase::kOpen;
      return false;
    case Step::kDone:
      return false;
  }
  if (result == SshStep::kAgain) return false;
  AuthResult(result, shown);
  return true;
}

void SshCall::Typed(std::span<const uint8_t> bytes, std::string& shown) {
  for (uint8_t byte : bytes) {
    if (phase_ != Phase::kSettingUp) return;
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
          Fail("Host key not trusted.", shown);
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
  Advance(shown);
}

long SshCall::Read(std::span<uint8_t> into) { return connection_ ? connection_->Read(into) : -1; }

long SshCall::Write(std::span<const uint8_t> from) { return connection_ ? connection_->Write(from) : -1; }

bool SshCall::DataBuffered() const { return connection_ && connection_->DataBuffered(); }

bool SshCall::RemoteClosed() { return !connection_ || connection_->PumpAndCheckClosed(); }

bool SshCall::CanWrite() const { return connection_ && connection_->CanWrite(); }

bool SshCall::OutputWaiting() const { return connection_ && connection_->OutputWaiting(); }

void SshCall::Flush() {
  if (connection_) connection_->Flush();
}

void SshCall::Resize(int columns, int rows) {
  terminal_.columns = columns;
  terminal_.rows = rows;
  if (connection_ && phase_ == Phase::kOpen) connection_->ResizeTerminal(columns, rows);
}

void SshCall::HangUp() {
  answer_.Wipe();
  answering_ = false;
  if (connection_) connection_->HangUp();
  connection_.reset();
  phase_ = Phase::kEnded;
}

}  // namespace corvane
