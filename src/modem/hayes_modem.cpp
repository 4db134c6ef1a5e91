#include "modem/hayes_modem.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "modem/modem_terminal.h"
#include "modem/phone_book.h"

namespace corvane {
namespace {

// Write stops taking the program's bytes while this much output waits to be read, so a
// program that writes without reading cannot make the modem grow without bound.
constexpr size_t kOutboxLimit = 16 * 1024;
// The same for bytes waiting to go to the network: the remote's bytes are read only while
// less than this waits, and the program's are taken while it moves.
constexpr size_t kNetworkLimit = 16 * 1024;
// A network that has taken nothing for this long with its buffer full is blocked (a host
// that stopped reading). The program's bytes are then still taken, watched for the escape
// and dropped, so that "+++" and a hang-up never wait behind data the host will not read.
// Shorter than the program's wait for its queue to drain before "+++".
constexpr auto kNetworkStall = std::chrono::seconds(1);
constexpr size_t kNetworkReadChunk = 4096;

enum Reg : int {
  kRegAutoAnswer = 0,
  kRegRingCount = 1,
  kRegEscapeChar = 2,
  kRegCarriageReturn = 3,
  kRegLineFeed = 4,
  kRegBackspace = 5,
  kRegCarrierWait = 7,
  kRegDtmfDuration = 11,
  kRegGuardTime = 12,
};

constexpr std::array<uint8_t, kModemRegisterCount> kDefaultRegisters = [] {
  std::array<uint8_t, kModemRegisterCount> r{};
  r[0] = 0;     // rings before answering; 0 never answers by itself
  r[1] = 0;     // rings counted
  r[2] = 43;    // escape character "+"
  r[3] = 13;    // command line terminator CR
  r[4] = 10;    // line feed
  r[5] = 8;     // backspace
  r[6] = 2;     // wait for dial tone, seconds
  r[7] = 50;    // wait for carrier, seconds
  r[8] = 2;     // comma pause, seconds
  r[9] = 6;     // carrier detect time, 1/10 s
  r[10] = 14;   // carrier loss time, 1/10 s
  r[11] = 95;   // DTMF tone duration, ms
  r[12] = 50;   // escape guard time, 1/50 s
  return r;
}();

struct ResultText {
  ModemResult code;
  std::string_view text;
};
constexpr std::array kResultTexts = {
    ResultText{ModemResult::kOk, "OK"},           ResultText{ModemResult::kConnect, "CONNECT"},
    ResultText{ModemResult::kRing, "RING"},       ResultText{ModemResult::kNoCarrier, "NO CARRIER"},
    ResultText{ModemResult::kError, "ERROR"},     ResultText{ModemResult::kNoDialtone, "NO DIALTONE"},
    ResultText{ModemResult::kBusy, "BUSY"},       ResultText{ModemResult::kNoAnswer, "NO ANSWER"},
};

std::string_view ResultName(ModemResult code) {
  for (const ResultText& row : kResultTexts) {
    if (row.code == code) return row.text;
  }
  return "ERROR";
}

// Numeric codes of CONNECT with a speed; other speeds answer the plain CONNECT code 1.
struct ConnectCode {
  uint32_t speed;
  int code;
};
constexpr std::array kConnectCodes = {
    ConnectCode{1200, 5},   ConnectCode{2400, 10},  ConnectCode{4800, 11},  ConnectCode{9600, 12},
    ConnectCode{7200, 13},  ConnectCode{14400, 15}, ConnectCode{19200, 16}, ConnectCode{38400, 17},
    ConnectCode{57600, 18}, ConnectCode{115200, 19},
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a command line as the modem does: letters in either case, spaces anywhere ignored.
class CommandCursor {
 public:
  explicit CommandCursor(std::string_view text) : text_(text) {}

  bool AtEnd() {
    SkipSpaces();
    return pos_ >= text_.size();
  }
  // The next command letter, upper case; AtEnd must be false.
  char Next() {
    SkipSpaces();
    return Upper(text_[pos_++]);
  }
  bool Take(char c) {
    if (AtEnd() || Upper(text_[pos_]) != c) return false;
    ++pos_;
    return true;
  }
  // A decimal number, `fallback` when no digit follows; none when it has more than three
  // digits (no command takes a larger one).
  std::optional<unsigned> Number(unsigned fallback) {
    unsigned value = 0;
    int digits = 0;
    while (!AtEnd() && IsDigit(text_[pos_])) {
      if (++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
    }
    return digits == 0 ? fallback : value;
  }
  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

short ReventsOf(std::span<const pollfd> fds, int fd) {
  if (fd < 0) return 0;
  short revents = 0;
  for (const pollfd& entry : fds) {
    if (entry.fd == fd) revents |= entry.revents;
  }
  return revents;
}

}  // namespace

HayesModem::HayesModem(ModemOptions options)
    : options_(std::move(options)), outboxReady_(MakeEventFd()) {
  ResetProfile();
}

HayesModem::~HayesModem() = default;

ModemClock::time_point HayesModem::Now() const { return options_.now ? options_.now() : ModemClock::now(); }

void HayesModem::ResetProfile() {
  registers_ = kDefaultRegisters;
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  resultSet_ = 4;
  dcdMode_ = 1;
  dtrMode_ = 2;
}

ModemClock::duration HayesModem::GuardTime() const {
  // A guard time of 0 would make the escape impossible to tell from data; take the
  // shortest one instead.
  return std::chrono::milliseconds(20 * std::max<int>(1, registers_[kRegGuardTime]));
}

// --- Output.

void HayesModem::Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
  if (!outboxSignaled_ && outboxReady_.Valid()) {
    SignalEventFd(outboxReady_.Get());
    outboxSignaled_ = true;
  }
}

void HayesModem::EmitBytes(std::span<const uint8_t> bytes) {
  Emit(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void HayesModem::EmitByte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  Emit(std::string_view(&c, 1));
}

void HayesModem::InfoLine(std::string_view text) {
  const char cr = static_cast<char>(registers_[kRegCarriageReturn]);
  const char lf = static_cast<char>(registers_[kRegLineFeed]);
  std::string out;
  if (verbose_) out += {cr, lf};
  out += text;
  out += {cr, lf};
  Emit(out);
}

void HayesModem::Result(ModemResult result) {
  if (quiet_) return;
  // Codes the X setting does not tell apart are reported as NO CARRIER.
  const bool shown = result == ModemResult::kNoDialtone   ? resultSet_ == 2 || resultSet_ == 4
                     : result == ModemResult::kBusy        ? resultSet_ >= 3
                     : result == ModemResult::kNoAnswer    ? resultSet_ >= 3
                                                           : true;
  if (!shown) result = ModemResult::kNoCarrier;
  const char cr = static_cast<char>(registers_[kRegCarriageReturn]);
  const char lf = static_cast<char>(registers_[kRegLineFeed]);
  std::string out;
  if (verbose_) {
    out += {cr, lf};
    out += ResultName(result);
    if (result == ModemResult::kConnect && resultSet_ > 0) {
      out += ' ';
      out += std::to_string(lineSettings_.speed);
    }
    out += {cr, lf};
  } else {
    int code = static_cast<int>(result);
    if (result == ModemResult::kConnect && resultSet_ > 0) {
      for (const ConnectCode& row : kConnectCodes) {
        if (row.speed == lineSettings_.speed) code = row.code;
      }
    }
    out += std::to_string(code);
    out += cr;
  }
  Emit(out);
}

size_t HayesModem::Read(std::span<uint8_t> into) {
  size_t n = std::min(into.size(), PendingOutput());
  // A read ends where the carrier was lost, and none goes past it before TakeCarrierLoss has
  // told the port.
  if (!carrierLosses_.empty()) n = static_cast<size_t>(std::min<uint64_t>(n, carrierLosses_.front() - outboxRead_));
  if (n == 0) return 0;
  outboxRead_ += n;
  std::memcpy(into.data(), outbox_.data() + outboxHead_, n);
  outboxHead_ += n;
  if (outboxHead_ == outbox_.size()) {
    outbox_.clear();
    outboxHead_ = 0;
    if (outboxSignaled_) {
      DrainEventFd(outboxReady_.Get());
      outboxSignaled_ = false;
    }
  } else if (outboxHead_ > kOutboxLimit) {
    outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<std::ptrdiff_t>(outboxHead_));
    outboxHead_ = 0;
  }
  return n;
}

// --- The port-device side.

bool HayesModem::NetworkBlocked(ModemClock::time_point now) const {
  return NetworkPending() >= kNetworkLimit && now - networkMoved_ >= kNetworkStall;
}

bool HayesModem::CanReadNetwork() const {
  return onLine_ && PendingOutput() < kOutboxLimit && NetworkPending() < kNetworkLimit;
}

int HayesModem::AddPollFds(std::vector<pollfd>& fds, bool wantWrite) {
  const ModemClock::time_point now = Now();
  const bool pending = PendingOutput() > 0;
  const bool networkFull = NetworkPending() >= kNetworkLimit;
  // Whether Write would take a byte now: while dialing any byte (it ends the dial), on line
  // while the network buffer has room or the network is blocked, in command mode while the
  // outbox has room.
  const bool canTake =
      dialing_ || (onLine_ ? !networkFull || NetworkBlocked(now) : PendingOutput() < kOutboxLimit);
  const bool writable = wantWrite && canTake;

  std::optional<ModemClock::time_point> deadline;
  auto until = [&deadline](ModemClock::time_point t) {
    if (!deadline || t < *deadline) deadline = t;
  };
  // Output held by a full network buffer is taken again once the network counts as blocked.
  if (wantWrite && onLine_ && networkFull && !canTake) until(networkMoved_ + kNetworkStall);
  if (dialing_) {
    dialing_->AddPollFds(fds);
    until(dialDeadline_);
  }
  if (link_.Valid()) {
    short events = NetworkPending() > 0 ? POLLOUT : 0;
    if (onLine_) {
      if (CanReadNetwork() && !linkHungUp_) events |= POLLIN;
      if (std::optional<ModemClock::time_point> escape = escape_.Deadline()) until(*escape);
    } else {
      events |= POLLRDHUP;  // in command mode only the end of the call is of interest
    }
    if (events != 0 || !linkHungUp_) fds.push_back(pollfd{link_.Get(), events, 0});
    if (telnet_ && terminalWatch_ && terminalWatch_->Fd() >= 0) {
      fds.push_back(pollfd{terminalWatch_->Fd(), POLLIN, 0});
    }
  }
  if (listener_) fds.push_back(pollfd{listener_->Fd(), POLLIN, 0});
  if (caller_.Valid()) until(nextRing_);

  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
  }
  if (!outboxReady_.Valid()) return pending || writable ? 0 : timeout;
  short events = 0;
  // With a line in use the descriptor also wakes the I/O thread when the program's thread
  // changes it (DTR dropped): the thread must not go on polling a socket that was closed.
  const bool lineInUse = link_.Valid() || dialing_ || listener_ || caller_.Valid();
  if (pending || lineInUse) events |= POLLIN;
  // The descriptor is always writable: it wakes the port at once to hand over its bytes.
  if (writable) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{outboxReady_.Get(), events, 0});
  return timeout;
}

void HayesModem::AfterPoll(std::span<const pollfd> fds) {
  const ModemClock::time_point now = Now();
  if (outboxSignaled_ && PendingOutput() == 0) {  // a wake-up only
    DrainEventFd(outboxReady_.Get());
    outboxSignaled_ = false;
  }
  if (dialing_) AdvanceDial(now);
  if (link_.Valid()) {
    const short revents = ReventsOf(fds, link_.Get());
    if (revents & POLLERR) {
      LineDropped();
    } else if (!onLine_ && (revents & (POLLRDHUP | POLLHUP))) {
      LineDropped();
    } else {
      if (revents & POLLHUP) linkHungUp_ = true;
      ReceiveFromNetwork();
    }
  }
  if (link_.Valid() && onLine_) {
    scratch_.clear();
    const bool escaped = escape_.Poll(now, scratch_);
    SendToRemote(scratch_);
    if (escaped) {
      onLine_ = false;
      Result(ModemResult::kOk);
    }
  }
  if (link_.Valid() && terminalWatch_ && (ReventsOf(fds, terminalWatch_->Fd()) & POLLIN)) TerminalChanged();
  FlushToNetwork();
  if (listener_ && (ReventsOf(fds, listener_->Fd()) & POLLIN)) TakeIncomingCalls();
  if (caller_.Valid() && now >= nextRing_) Ring(now);
}

size_t HayesModem::Write(std::span<const uint8_t> from) {
  size_t taken = 0;
  const ModemClock::time_point now = Now();
  const uint8_t lf = registers_[kRegLineFeed];
  for (uint8_t byte : from) {
    if (dialing_) {
      // Any key ends a dial in progress; the line feed after the dial's CR does not.
      ++taken;
      if (byte == lf || byte == 0) continue;
      dialing_.reset();
      Result(ModemResult::kNoCarrier);
      continue;
    }
    if (onLine_) {
      // While the network moves, a full buffer holds the program back; once it is blocked,
      // bytes are still watched for the escape but what would go to the host is dropped.
      const bool full = NetworkPending() >= kNetworkLimit;
      if (!full) networkMoved_ = now;
      if (full && !NetworkBlocked(now)) break;
      scratch_.clear();
      escape_.Feed(byte, now, scratch_);
      if (!full) SendToRemote(scratch_);
      ++taken;
      continue;
    }
    if (PendingOutput() >= kOutboxLimit) break;
    CommandByte(byte);
    ++taken;
  }
  FlushToNetwork();
  return taken;
}

void HayesModem::ApplyLine(const LineSettings& line) { lineSettings_ = line; }

void HayesModem::WakeIoThread() {
  if (!outboxSignaled_ && outboxReady_.Valid()) {
    SignalEventFd(outboxReady_.Get());
    outboxSignaled_ = true;
  }
}

void HayesModem::SetModemControl(bool dtr, bool /*rts*/) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) return;
  // Called on the program's thread while the I/O thread may be polling the line.
  WakeIoThread();
  switch (dtrMode_) {
    case 0:
      break;
    case 1:
      if (onLine_) {
        onLine_ = false;
        Result(ModemResult::kOk);
      }
      break;
    default:
      if (connected_ || dialing_) {
        HangUpLine();
        Result(ModemResult::kNoCarrier);
      }
      if (dtrMode_ == 3) ResetProfile();
      break;
  }
}

ModemStatus HayesModem::ReadModemStatus() {
  ModemStatus status;
  status.cts = true;
  status.dcd = dcdMode_ == 0 || connected_;
  return status;
}

void HayesModem::Restore() {
  HangUpLine();
  listener_.reset();
}

bool HayesModem::TakeCarrierLoss() {
  if (carrierLosses_.empty() || carrierLosses_.front() > outboxRead_) return false;
  carrierLosses_.pop_front();
  return true;
}

// --- Command mode.

void HayesModem::CommandByte(uint8_t byte) {
  const uint8_t cr = registers_[kRegCarriageReturn];
  const uint8_t bs = registers_[kRegBackspace];
  const bool printable = byte >= 0x20 && byte < 0x7F;
  const char c = static_cast<char>(byte);
  static constexpr std::string_view kRubOut = "\b \b";

  switch (input_) {
    case Input::kIdle:
      if (echo_ && (printable || byte == cr)) EmitByte(byte);
      if (c == 'A' || c == 'a') input_ = Input::kGotA;
      break;
    case Input::kGotA:
      if (byte == bs) {
        if (echo_) Emit(kRubOut);
        input_ = Input::kIdle;
        break;
      }
      if (echo_ && (printable || byte == cr)) EmitByte(byte);
      if (c == 'T' || c == 't') {
        input_ = Input::kLine;
        line_.clear();
        lineOverflow_ = false;
      } else if (c == '/') {
        input_ = Input::kIdle;
        const std::string again = lastLine_;
        Execute(again);
      } else if (c != 'A' && c != 'a') {
        input_ = Input::kIdle;
      }
      break;
    case Input::kLine:
      if (byte == cr) {
        if (echo_) EmitByte(byte);
        input_ = Input::kIdle;
        if (lineOverflow_) {
          Result(ModemResult::kError);
        } else {
          lastLine_ = line_;
          Execute(line_);
        }
      } else if (byte == bs) {
        if (echo_) Emit(kRubOut);
        if (!line_.empty()) {
          line_.pop_back();
        } else {
          input_ = Input::kGotA;
        }
      } else if (printable) {
        if (echo_) EmitByte(byte);
        if (line_.size() < kModemCommandLineMax) {
          line_ += c;
        } else {
          lineOverflow_ = true;
        }
      }
      break;
  }
}

void HayesModem::Execute(std::string_view line) {
  const uint8_t rings = registers_[kRegAutoAnswer];
  std::optional<ModemResult> result = RunCommands(line);
  // S0 may have changed, or the profile been reset. Turning auto-answer on where nothing
  // can listen is an error; later lines retry quietly.
  const bool listening = UpdateListener();
  if (!listening && rings != registers_[kRegAutoAnswer] && result == ModemResult::kOk) result = ModemResult::kError;
  if (result) Result(*result);
}

std::optional<ModemResult> HayesModem::RunCommands(std::string_view line) {
  CommandCursor cursor(line);
  // A one-digit setting in [0, max]; false when the number is out of range.
  auto setting = [&cursor](int max, int& into) {
    const std::optional<unsigned> value = cursor.Number(0);
    if (!value || *value > static_cast<unsigned>(max)) return false;
    into = static_cast<int>(*value);
    return true;
  };
  int value = 0;
  while (!cursor.AtEnd()) {
    const char command = cursor.Next();
    switch (command) {
      case 'A':
        if (connected_) return ModemResult::kError;
        if (!caller_.Valid()) return ModemResult::kNoCarrier;
        Answer();
        return std::nullopt;
      case 'D':
        Dial(cursor.Rest());
        return std::nullopt;
      case 'E':
        if (!setting(1, value)) return ModemResult::kError;
        echo_ = value == 1;
        break;
      case 'V':
        if (!setting(1, value)) return ModemResult::kError;
        verbose_ = value == 1;
        break;
      case 'Q':
        if (!setting(1, value)) return ModemResult::kError;
        quiet_ = value == 1;
        break;
      case 'H':
        if (!setting(1, value)) return ModemResult::kError;
        if (value == 0) HangUpLine();
        break;
      case 'O':
        if (!setting(1, value)) return ModemResult::kError;
        if (!connected_) return ModemResult::kNoCarrier;
        onLine_ = true;
        escape_ = EscapeDetector(registers_[kRegEscapeChar], GuardTime());
        escape_.Start(Now());
        return ModemResult::kConnect;
      case 'Z':
        if (!setting(1, value)) return ModemResult::kError;
        HangUpLine();
        ResetProfile();
        break;
      case 'X':
        if (!setting(4, resultSet_)) return ModemResult::kError;
        break;
      case 'M':  // speaker, which this modem does not have
      case 'L':
        if (!setting(3, value)) return ModemResult::kError;
        break;
      case 'B':
        if (!setting(1, value)) return ModemResult::kError;
        break;
      case 'P':  // pulse or tone dialling by default: the same here
      case 'T':
        break;
      case 'I':
        if (!setting(9, value)) return ModemResult::kError;
        InfoLine("Corvane built-in modem");
        break;
      case 'S': {
        const std::optional<unsigned> index = cursor.Number(kModemRegisterCount);
        if (!index || *index >= kModemRegisterCount) return ModemResult::kError;
        if (cursor.Take('=')) {
          const std::optional<unsigned> number = cursor.Number(0);
          const bool character = *index >= kRegCarriageReturn && *index <= kRegBackspace;
          if (!number || *number > (character ? 127u : 255u)) return ModemResult::kError;
          registers_[*index] = static_cast<uint8_t>(*number);
        } else if (cursor.Take('?')) {
          char text[4];
          std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(registers_[*index]));
          InfoLine(text);
        }
        break;
      }
      case '&': {
        if (cursor.AtEnd()) return ModemResult::kError;
        const char extended = cursor.Next();
        if (extended == 'F') {
          if (!setting(0, value)) return ModemResult::kError;
          ResetProfile();
        } else if (extended == 'C') {
          if (!setting(1, dcdMode_)) return ModemResult::kError;
        } else if (extended == 'D') {
          if (!setting(3, dtrMode_)) return ModemResult::kError;
        } else {
          return ModemResult::kError;
        }
        break;
      }
      default:
        return ModemResult::kError;
    }
  }
  return ModemResult::kOk;
}

void HayesModem::Dial(std::string_view dialString) {
  if (connected_) {
    Result(ModemResult::kError);
    return;
  }
  const DialRequest request = ParseDialString(dialString);
  DialTarget target;
  switch (request.kind) {
    case DialRequest::Kind::kInvalid:
      Result(ModemResult::kError);
      return;
    case DialRequest::Kind::kEmpty:
      Result(ModemResult::kNoCarrier);
      return;
    case DialRequest::Kind::kNumber: {
      std::optional<DialTarget> entry = LookUpNumberInFile(options_.phoneBookPath, request.digits);
      if (!entry) {
        Result(ModemResult::kNoCarrier);
        return;
      }
      target = std::move(*entry);
      target.raw = target.raw || request.raw;
      break;
    }
    case DialRequest::Kind::kHost:
      target = request.target;
      break;
  }
  // Dialing out takes the line from a call that rings.
  caller_.Reset();
  registers_[kRegRingCount] = 0;
  dialRaw_ = target.raw;
  try {
    dialing_ = std::make_unique<OutgoingCall>(target);
  } catch (const std::bad_alloc&) {
    Result(ModemResult::kNoCarrier);
    return;
  }
  const int waitSeconds = std::max<int>(1, registers_[kRegCarrierWait]);
  dialDeadline_ = Now() + std::chrono::seconds(waitSeconds);
  AdvanceDial(Now());
}

void HayesModem::AdvanceDial(ModemClock::time_point now) {
  dialing_->Advance();
  switch (dialing_->outcome()) {
    case OutgoingCall::Outcome::kPending:
      if (now >= dialDeadline_) {
        dialing_.reset();
        Result(ModemResult::kNoAnswer);
      }
      break;
    case OutgoingCall::Outcome::kConnected: {
      UniqueFd socket = dialing_->TakeSocket();
      dialing_.reset();
      Connected(std::move(socket), dialRaw_);
      break;
    }
    case OutgoingCall::Outcome::kRefused:
      dialing_.reset();
      Result(ModemResult::kBusy);
      break;
    case OutgoingCall::Outcome::kFailed:
      dialing_.reset();
      Result(ModemResult::kNoCarrier);
      break;
  }
}

void HayesModem::Connected(UniqueFd socket, bool raw) {
  link_ = std::move(socket);
  linkHungUp_ = false;
  toNetwork_.clear();
  toNetworkHead_ = 0;
  networkMoved_ = Now();
  telnet_.reset();
  if (!raw) {
    if (!terminalWatch_) terminalWatch_ = std::make_unique<ModemTerminalWatch>();
    terminalWatch_->Clear();  // before reading, so that no later change is missed
    const ModemTerminal terminal = CurrentModemTerminal();
    telnet_.emplace(terminal.type, kModemTerminalColumns, terminal.rows);
    telnet_->Open(toNetwork_);
  }
  connected_ = true;
  onLine_ = true;
  escape_ = EscapeDetector(registers_[kRegEscapeChar], GuardTime());
  escape_.Start(Now());
  Result(ModemResult::kConnect);
}

void HayesModem::TerminalChanged() {
  terminalWatch_->Clear();
  if (!telnet_) return;
  const ModemTerminal terminal = CurrentModemTerminal();
  telnet_->SetTerminalType(terminal.type);
  telnet_->SetWindowSize(kModemTerminalColumns, terminal.rows, toNetwork_);
}

void HayesModem::LineDropped() {
  HangUpLine();
  Result(ModemResult::kNoCarrier);
}

void HayesModem::ReceiveFromNetwork() {
  std::array<uint8_t, kNetworkReadChunk> buffer;
  while (link_.Valid() && CanReadNetwork()) {
    const ssize_t n = ::recv(link_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      const std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(n));
      if (telnet_) {
        scratch_.clear();
        telnet_->Receive(bytes, scratch_, toNetwork_);
        EmitBytes(scratch_);
      } else {
        EmitBytes(bytes);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    LineDropped();  // the remote closed, or the connection broke
    return;
  }
}

void HayesModem::SendToRemote(std::span<const uint8_t> bytes) {
  if (bytes.empty() || !link_.Valid()) return;
  if (telnet_) {
    telnet_->Send(bytes, toNetwork_);
  } else {
    toNetwork_.insert(toNetwork_.end(), bytes.begin(), bytes.end());
  }
}

void HayesModem::FlushToNetwork() {
  bool moved = false;
  while (link_.Valid() && NetworkPending() > 0) {
    const ssize_t n =
        ::send(link_.Get(), toNetwork_.data() + toNetworkHead_, NetworkPending(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      toNetworkHead_ += static_cast<size_t>(n);
      moved = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    LineDropped();
    return;
  }
  if (moved || NetworkPending() < kNetworkLimit) networkMoved_ = Now();
  if (toNetworkHead_ == toNetwork_.size()) {
    toNetwork_.clear();
    toNetworkHead_ = 0;
  } else if (toNetworkHead_ > kNetworkLimit) {
    toNetwork_.erase(toNetwork_.begin(), toNetwork_.begin() + static_cast<std::ptrdiff_t>(toNetworkHead_));
    toNetworkHead_ = 0;
  }
}

bool HayesModem::UpdateListener() {
  if (!options_.listenAddress || registers_[kRegAutoAnswer] == 0) {
    listener_.reset();
    if (caller_.Valid()) {
      caller_.Reset();
      registers_[kRegRingCount] = 0;
    }
    return true;
  }
  if (!listener_) listener_ = CallListener::Open(*options_.listenAddress);
  return listener_ != nullptr;
}

void HayesModem::TakeIncomingCalls() {
  for (;;) {
    UniqueFd call = listener_->Accept();
    if (!call.Valid()) return;
    // One call at a time: a second caller finds the line busy.
    if (connected_ || dialing_ || caller_.Valid()) continue;
    caller_ = std::move(call);
    registers_[kRegRingCount] = 0;
    Ring(Now());
    if (!listener_) return;
  }
}

void HayesModem::Ring(ModemClock::time_point now) {
  if (CallerHungUp(caller_.Get())) {
    caller_.Reset();
    registers_[kRegRingCount] = 0;
    return;
  }
  if (registers_[kRegRingCount] < 255) ++registers_[kRegRingCount];
  Result(ModemResult::kRing);
  const uint8_t rings = registers_[kRegAutoAnswer];
  if (rings > 0 && registers_[kRegRingCount] >= rings) {
    Answer();
  } else {
    nextRing_ = now + options_.ringInterval;
  }
}

void HayesModem::Answer() {
  UniqueFd call = std::move(caller_);
  registers_[kRegRingCount] = 0;
  Connected(std::move(call), options_.listenAddress && options_.listenAddress->raw);
}

void HayesModem::HangUpLine() {
  // What the modem says from here on came after the carrier; a handful of losses not yet
  // read is plenty (each needs a whole call).
  if (connected_ && carrierLosses_.size() < 16) carrierLosses_.push_back(outboxRead_ + PendingOutput());
  dialing_.reset();
  EndCall(std::move(link_));
  linkHungUp_ = false;
  telnet_.reset();
  toNetwork_.clear();
  toNetworkHead_ = 0;
  if (caller_.Valid()) {
    caller_.Reset();
    registers_[kRegRingCount] = 0;
  }
  connected_ = false;
  onLine_ = false;
}

}  // namespace corvane
