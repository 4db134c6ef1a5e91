#include "platform/modem/hayes_modem.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

// Write stops taking the program's bytes while this much output waits to be read, so a
// program that writes without reading cannot make the modem grow without bound.
constexpr size_t kOutboxLimit = 16 * 1024;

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

void SignalEventFd(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void DrainEventFd(int fd) {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}

}  // namespace

HayesModem::HayesModem(ModemOptions options)
    : options_(std::move(options)), outboxReady_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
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
    if (result == ModemResult::kConnect && resultSet_ > 0) out += " " + std::to_string(lineSettings_.speed);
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
  const size_t n = std::min(into.size(), PendingOutput());
  if (n == 0) return 0;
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

int HayesModem::AddPollFds(std::vector<pollfd>& fds, bool wantWrite) {
  const bool pending = PendingOutput() > 0;
  const bool writable = wantWrite && PendingOutput() < kOutboxLimit;
  if (!outboxReady_.Valid()) return pending || writable ? 0 : -1;
  short events = 0;
  if (pending) events |= POLLIN;
  // The descriptor is always writable: it wakes the port at once to hand over its bytes.
  if (writable) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{outboxReady_.Get(), events, 0});
  return -1;
}

void HayesModem::AfterPoll(std::span<const pollfd> /*fds*/) {}

size_t HayesModem::Write(std::span<const uint8_t> from) {
  size_t taken = 0;
  for (uint8_t byte : from) {
    if (PendingOutput() >= kOutboxLimit) break;
    CommandByte(byte);
    ++taken;
  }
  return taken;
}

void HayesModem::ApplyLine(const LineSettings& line) { lineSettings_ = line; }

void HayesModem::SetModemControl(bool dtr, bool /*rts*/) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) return;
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
      if (connected_) {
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

void HayesModem::Restore() { HangUpLine(); }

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
  if (std::optional<ModemResult> result = RunCommands(line)) Result(*result);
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
        // Answering: nothing can call this modem yet.
        return ModemResult::kNoCarrier;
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

void HayesModem::Dial(std::string_view /*dialString*/) {
  // Nothing to dial out on yet.
  Result(ModemResult::kNoCarrier);
}

void HayesModem::HangUpLine() {
  connected_ = false;
  onLine_ = false;
}

}  // namespace corvane
