/*
 * Turns the program's bytes and the passing of time into modem behaviour through a few state
 * flags. ProgramByte routes each byte by them: to a dial in progress, to data mode, or else to the
 * command reader, which collects the text after AT for Execute and RunCommands. The line's events
 * move the same flags: a dial gives way to a connected call in data mode, and the escape clears
 * only onLine_, so the call lives on in command mode. Tick acts on the timers, and Deadline names
 * the earliest of them.
 */
#include "modem/hayes_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "modem/dial_failure.h"

namespace corvane {
namespace {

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
  r[0] = 0;    // rings before answering; 0 never answers by itself
  r[1] = 0;    // rings counted
  r[2] = 43;   // escape character "+"
  r[3] = 13;   // command line terminator CR
  r[4] = 10;   // line feed
  r[5] = 8;    // backspace
  r[6] = 2;    // wait for dial tone, seconds
  r[7] = 50;   // wait for carrier, seconds
  r[8] = 2;    // comma pause, seconds
  r[9] = 6;    // carrier detect time, 1/10 s
  r[10] = 14;  // carrier loss time, 1/10 s
  r[11] = 95;  // DTMF tone duration, ms
  r[12] = 50;  // escape guard time, 1/50 s
  return r;
}();

struct ResultText {
  ModemResult code;
  std::string_view text;
};
constexpr std::array kResultTexts = {
    ResultText{ModemResult::kOk, "OK"},       ResultText{ModemResult::kConnect, "CONNECT"},
    ResultText{ModemResult::kRing, "RING"},   ResultText{ModemResult::kNoCarrier, "NO CARRIER"},
    ResultText{ModemResult::kError, "ERROR"}, ResultText{ModemResult::kNoDialtone, "NO DIALTONE"},
    ResultText{ModemResult::kBusy, "BUSY"},   ResultText{ModemResult::kNoAnswer, "NO ANSWER"},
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
    ConnectCode{1200, 5},   ConnectCode{2400, 10},   ConnectCode{4800, 11},  ConnectCode{9600, 12},
    ConnectCode{7200, 13},  ConnectCode{14400, 15},  ConnectCode{19200, 16}, ConnectCode{38400, 17},
    ConnectCode{57600, 18}, ConnectCode{115200, 19},
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a command line as the modem does: letters in either case, spaces anywhere ignored.
class CommandCursor {
 public:
  // Keeps only a view, so the text must outlive the cursor.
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
    // Spaces are skipped between digits too, so "1 2" reads as 12. Leading zeros count as digits:
    // "0001" is refused although its value is 1.
    unsigned value = 0;
    int digits = 0;
    while (!AtEnd() && IsDigit(text_[pos_])) {
      if (++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
    }
    return digits == 0 ? fallback : value;
  }
  // Case and spaces are left as typed, unlike what Next returns; a dial string goes on in this
  // form.
  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  void SkipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::array<uint8_t, kModemRegisterCount> HayesInterpreter::Profile::DefaultRegisters() { return kDefaultRegisters; }

HayesInterpreter::HayesInterpreter(HayesLine& line, ModemClock::duration ringInterval)
    : line_(line), ringInterval_(ringInterval) {}

// S12 counts steps of 20 ms: the default 50 gives 1000 ms, and 0 is raised to 1, which gives 20
// ms.
ModemClock::duration HayesInterpreter::GuardTime() const {
  // A guard time of 0 would make the escape impossible to tell from data; take the
  // shortest one instead.
  return std::chrono::milliseconds(20 * std::max<int>(1, profile_.registers[kRegGuardTime]));
}

// --- Output.

void HayesInterpreter::EmitByte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  Emit(std::string_view(&c, 1));
}

// Q1 does not silence these lines, as only Result looks at quiet. V0 drops the leading CR LF but
// keeps the closing pair, while a numeric result ends in CR alone.
void HayesInterpreter::InfoLine(std::string_view text) {
  const char cr = static_cast<char>(profile_.registers[kRegCarriageReturn]);
  const char lf = static_cast<char>(profile_.registers[kRegLineFeed]);
  std::string out;
  if (profile_.verbose) out += {cr, lf};
  out += text;
  out += {cr, lf};
  Emit(out);
}

void HayesInterpreter::Result(ModemResult result) {
  if (profile_.quiet) return;
  // X2 shows NO DIALTONE but not BUSY or NO ANSWER, X3 the reverse, X4 all three. The code is
  // replaced before the text or number is chosen, so under X2 a busy line reads NO CARRIER with V1
  // and 3 with V0.
  const int resultSet = profile_.resultSet;
  // Codes the X setting does not tell apart are reported as NO CARRIER.
  const bool shown = result == ModemResult::kNoDialtone ? resultSet == 2 || resultSet == 4
                     : result == ModemResult::kBusy     ? resultSet >= 3
                     : result == ModemResult::kNoAnswer ? resultSet >= 3
                                                        : true;
  if (!shown) result = ModemResult::kNoCarrier;
  const char cr = static_cast<char>(profile_.registers[kRegCarriageReturn]);
  const char lf = static_cast<char>(profile_.registers[kRegLineFeed]);
  std::string out;
  if (profile_.verbose) {
    out += {cr, lf};
    out += ResultName(result);
    if (result == ModemResult::kConnect && resultSet > 0) {
      out += ' ';
      out += std::to_string(lineSpeed_);
    }
    out += {cr, lf};
  } else {
    int code = static_cast<int>(result);
    if (result == ModemResult::kConnect && resultSet > 0) {
      // At 9600 code 1 becomes 12; a speed without a row, such as 300, keeps 1, as does every
      // speed under X0.
      for (const ConnectCode& row : kConnectCodes) {
        if (row.speed == lineSpeed_) code = row.code;
      }
    }
    out += std::to_string(code);
    out += cr;
  }
  Emit(out);
}

// --- Input.

void HayesInterpreter::ProgramByte(uint8_t byte, ModemClock::time_point now, bool keepData) {
  if (dialing_ && dialTalks_) {
    // The buffer is a member reused for each byte, so it must be emptied first. If it is still
    // empty after Feed, the byte is being held as part of a possible escape and there is nothing
    // to send.
    passed_.clear();
    escape_.Feed(byte, now, passed_);
    if (!passed_.empty()) line_.ToCall(passed_);
    return;
  }
  if (dialing_) {
    // Any key ends a dial in progress; the line feed after the dial's CR does not.
    if (byte == profile_.registers[kRegLineFeed] || byte == 0) return;
    // The byte that ends the dial is used up here and does not become the start of a command.
    AbandonDial();
    Result(ModemResult::kNoCarrier);
    return;
  }
  if (onLine_) {
    passed_.clear();
    escape_.Feed(byte, now, passed_);
    if (keepData && !passed_.empty()) line_.ToRemote(passed_);
    return;
  }
  CommandByte(byte, now);
}

// Each step reads the flags again because an earlier one may have cleared them. An escape during a
// talking dial clears dialing_ through AbandonDial, so the timeout check after it cannot report a
// second failure for the same dial.
void HayesInterpreter::Tick(ModemClock::time_point now) {
  if (dialing_ && dialTalks_) {
    passed_.clear();
    const bool escaped = escape_.Poll(now, passed_);
    if (!passed_.empty()) line_.ToCall(passed_);
    if (escaped) {  // no call yet to keep: the escape ends the dial
      AbandonDial();
      Result(ModemResult::kNoCarrier);
    }
  }
  if (dialing_ && !dialWaitsForUser_ && now >= dialDeadline_) {
    AbandonDial();
    DialFailedWith(ModemResult::kNoAnswer, "no answer in " + std::to_string(CarrierWaitSeconds()) + " s");
  }
  if (onLine_) {
    passed_.clear();
    const bool escaped = escape_.Poll(now, passed_);
    if (!passed_.empty()) line_.ToRemote(passed_);
    if (escaped) {
      // connected_ stays set, which is what lets ATO go back to the call.
      onLine_ = false;
      Result(ModemResult::kOk);
    }
  }
  if (ringing_ && now >= nextRing_) Ring(now);
}

// The conditions here mirror those Tick acts on. A timer added to one must be added to the other,
// or a caller that sleeps until this time would miss it. With a dial due to time out in 50 s and
// held escape characters due in 1 s, the answer is 1 s from now.
std::optional<ModemClock::time_point> HayesInterpreter::Deadline() const {
  std::optional<ModemClock::time_point> deadline;
  auto until = [&deadline](ModemClock::time_point t) {
    if (!deadline || t < *deadline) deadline = t;
  };
  if (dialing_ && !dialWaitsForUser_) until(dialDeadline_);
  if (onLine_ || (dialing_ && dialTalks_)) {
    if (const std::optional<ModemClock::time_point> escape = escape_.Deadline()) until(*escape);
  }
  if (ringing_) until(nextRing_);
  return deadline;
}

// --- The line's events.

void HayesInterpreter::CallConnected(ModemClock::time_point now) {
  // The dial flags go first because ProgramByte tests them ahead of onLine_ and would take data
  // for keys pressed during a dial. An answered call comes through here too, with no dial to end.
  EndDial();
  connected_ = true;
  GoOnLine(now);
  Result(ModemResult::kConnect);
}

void HayesInterpreter::CallFailed(ModemResult result, std::string_view reason) {
  // A failure that arrives after a key or the S7 timeout has ended the dial is ignored, so one
  // dial does not give two results.
  if (!dialing_) return;
  const std::string why(reason);  // the call that holds it goes with the hang-up
  AbandonDial();
  DialFailedWith(result, why);
}

// The result goes out before the reason because HayesModem stamps the reason with the output
// position at that moment: it can be taken only once the program has read the result code.
void HayesInterpreter::DialFailedWith(ModemResult result, std::string_view reason) {
  Result(result);
  if (!reason.empty()) line_.DialFailed(reason);
}

void HayesInterpreter::CallTalksToUser(bool waitingForUser, ModemClock::time_point now) {
  if (!dialing_) return;
  // The first report restarts the S7 wait and begins an escape watch. Later ones restart the wait
  // only on the change from waiting to not waiting, so repeated reports cannot stretch it. With S7
  // at 50, a question answered 70 s into the dial moves the deadline to 120 s.
  if (!dialTalks_) {
    dialTalks_ = true;
    StartDialWait(now);
    StartEscape(now);
  } else if (dialWaitsForUser_ && !waitingForUser) {
    StartDialWait(now);
  }
  dialWaitsForUser_ = waitingForUser;
}

int HayesInterpreter::CarrierWaitSeconds() const { return std::max<int>(1, profile_.registers[kRegCarrierWait]); }

void HayesInterpreter::StartDialWait(ModemClock::time_point now) {
  dialDeadline_ = now + std::chrono::seconds(CarrierWaitSeconds());
}

void HayesInterpreter::EndDial() {
  dialing_ = false;
  dialTalks_ = false;
  dialWaitsForUser_ = false;
}

// A dial given up before its call was made: the call hung up and the dial ended.
void HayesInterpreter::AbandonDial() {
  // connected_ is false during a dial, so HayesModem::HangUp records no loss of carrier here.
  line_.HangUp();
  EndDial();
}

void HayesInterpreter::CallEnded() {
  // The hang-up comes before the result: HayesModem marks the loss of carrier at the current end
  // of its output, and NO CARRIER has to land behind that mark.
  HangUpLine();
  Result(ModemResult::kNoCarrier);
}

void HayesInterpreter::CallerRings(ModemClock::time_point now) {
  ringing_ = true;
  // A new caller counts from zero, and its first ring comes at once instead of one interval later.
  profile_.registers[kRegRingCount] = 0;
  Ring(now);
}

void HayesInterpreter::DtrDropped() {
  // Mode 1 leaves data mode but keeps the call. Modes 2 and 3 hang up, and 3 also restores the
  // defaults, even with no call to end. The result goes out before that reset, so it still follows
  // the program's own V, Q and X settings.
  switch (profile_.dtrMode) {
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
      if (profile_.dtrMode == 3) profile_ = Profile{};
      break;
  }
}

void HayesInterpreter::GoOnLine(ModemClock::time_point now) {
  onLine_ = true;
  StartEscape(now);
}

// A fresh "+++" watch with the escape character and guard time the registers hold now.
void HayesInterpreter::StartEscape(ModemClock::time_point now) {
  // The detector gets its own copies of both values, so a change to S2 or S12 in command mode
  // counts from the next time this runs.
  escape_ = EscapeDetector(profile_.registers[kRegEscapeChar], GuardTime());
  escape_.Start(now);
}

// Clears only the interpreter's side of ringing; the waiting caller is dropped by the line, in
// HangUp, Dial or Listen. nextRing_ may stay stale, since it is read only while ringing_ is set.
void HayesInterpreter::StopRinging() {
  if (!ringing_) return;
  ringing_ = false;
  profile_.registers[kRegRingCount] = 0;
}

void HayesInterpreter::HangUpLine() {
  // This must run while connected_ is still set: HayesModem::HangUp asks Connected() whether a
  // carrier is being lost, and would record nothing if the flag were cleared first.
  line_.HangUp();
  StopRinging();
  EndDial();
  connected_ = false;
  onLine_ = false;
}

// --- Command mode.

void HayesInterpreter::CommandByte(uint8_t byte, ModemClock::time_point now) {
  // Both are read anew for each byte, so a change applies from the next line on: ATS3=33 is itself
  // ended by CR, and the line after it by "!".
  const uint8_t cr = profile_.registers[kRegCarriageReturn];
  const uint8_t bs = profile_.registers[kRegBackspace];
  const bool printable = byte >= 0x20 && byte < 0x7F;
  const char c = static_cast<char>(byte);
  static constexpr std::string_view kRubOut = "\b \b";

  // Idle waits for an A, kGotA for T or "/", and kLine collects text up to the CR. A second A
  // keeps kGotA, so "AAT" starts a line, while "AXT" falls back to idle.
  switch (input_) {
    case Input::kIdle:
      if (profile_.echo && (printable || byte == cr)) EmitByte(byte);
      if (c == 'A' || c == 'a') input_ = Input::kGotA;
      break;
    case Input::kGotA:
      if (byte == bs) {
        if (profile_.echo) Emit(kRubOut);
        input_ = Input::kIdle;
        break;
      }
      if (profile_.echo && (printable || byte == cr)) EmitByte(byte);
      if (c == 'T' || c == 't') {
        input_ = Input::kLine;
        commandLine_.clear();
        lineOverflow_ = false;
      } else if (c == '/') {
        // A/ runs the last command line again at once, without AT and without CR; with no
        // line run yet there is nothing to repeat.
        input_ = Input::kIdle;
        if (!lastLine_) {
          Result(ModemResult::kError);
        } else {
          const std::string again = *lastLine_;
          Execute(again, now);
        }
      } else if (c != 'A' && c != 'a') {
        input_ = Input::kIdle;
      }
      break;
    case Input::kLine:
      if (byte == cr) {
        if (profile_.echo) EmitByte(byte);
        input_ = Input::kIdle;
        if (lineOverflow_) {
          Result(ModemResult::kError);
        } else {
          // Stored before it runs, so A/ also repeats a line that ended in ERROR. An overlong line
          // never gets here and leaves the earlier one in place.
          lastLine_ = commandLine_;
          Execute(commandLine_, now);
        }
      } else if (byte == bs) {
        if (profile_.echo) Emit(kRubOut);
        if (!commandLine_.empty()) {
          commandLine_.pop_back();
        } else {
          // Rubbing out past the start takes away the T of AT and leaves the A: a new T opens a
          // line again, and one more backspace goes back to idle.
          input_ = Input::kGotA;
        }
      } else if (printable) {
        if (profile_.echo) EmitByte(byte);
        if (commandLine_.size() < kModemCommandLineMax) {
          commandLine_ += c;
        } else {
          // Stays set until a T opens a new line. Rubbing out characters afterwards does not clear
          // it, because the one that did not fit is already lost.
          lineOverflow_ = true;
        }
      }
      break;
  }
}

void HayesInterpreter::Execute(std::string_view line, ModemClock::time_point now) {
  // The old S0 tells a line that changed it from one that did not. If listening fails, ATS0=1
  // answers ERROR, but a plain AT after it finds S0 still 1 and answers OK.
  const uint8_t rings = profile_.registers[kRegAutoAnswer];
  std::optional<ModemResult> result = RunCommands(line, now);
  // S0 may have changed, or the profile been reset. Turning auto-answer on where nothing
  // can listen is an error; later lines retry quietly.
  const bool listening = line_.Listen(profile_.registers[kRegAutoAnswer] > 0);
  // With S0 at 0 the line has just been told to stop listening and drop its caller. The ring state
  // must follow, or a later ATA would try to answer a caller that is gone.
  if (profile_.registers[kRegAutoAnswer] == 0) StopRinging();
  if (!listening && rings != profile_.registers[kRegAutoAnswer] && result == ModemResult::kOk)
    result = ModemResult::kError;
  if (result) Result(*result);
}

// Commands take effect one by one from the left, and an error stops the line without undoing what
// ran before: ATE0V9 turns echo off and then answers ERROR. A, D and O end the line, so nothing
// after them runs as a command.
std::optional<ModemResult> HayesInterpreter::RunCommands(std::string_view line, ModemClock::time_point now) {
  CommandCursor cursor(line);
  // A one-digit setting in [0, max]; false when the number is out of range.
  auto setting = [&cursor](int max, int& into) {
    // A missing number counts as 0, so ATH is ATH0. On failure the target keeps its old value,
    // which lets X, &C and &D write straight into the profile.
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
        if (!ringing_) return ModemResult::kNoCarrier;
        Answer(now);
        return std::nullopt;
      case 'D':
        Dial(cursor.Rest(), now);
        return std::nullopt;
      case 'E':
        if (!setting(1, value)) return ModemResult::kError;
        profile_.echo = value == 1;
        break;
      case 'V':
        if (!setting(1, value)) return ModemResult::kError;
        profile_.verbose = value == 1;
        break;
      case 'Q':
        if (!setting(1, value)) return ModemResult::kError;
        profile_.quiet = value == 1;
        break;
      case 'H':
        if (!setting(1, value)) return ModemResult::kError;
        // ATH1 is accepted and changes nothing.
        if (value == 0) HangUpLine();
        break;
      case 'O':
        if (!setting(1, value)) return ModemResult::kError;
        if (!connected_) return ModemResult::kNoCarrier;
        GoOnLine(now);
        return ModemResult::kConnect;
      case 'Z':
        if (!setting(1, value)) return ModemResult::kError;
        // Z ends the call before it restores the defaults; &F restores the same profile but leaves
        // a connected call up.
        HangUpLine();
        profile_ = Profile{};
        break;
      case 'X':
        if (!setting(4, profile_.resultSet)) return ModemResult::kError;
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
        // A missing index falls back to 32, one past the last register, so a bare S fails the
        // range check.
        const std::optional<unsigned> index = cursor.Number(kModemRegisterCount);
        if (!index || *index >= kModemRegisterCount) return ModemResult::kError;
        if (cursor.Take('=')) {
          const std::optional<unsigned> number = cursor.Number(0);
          // S3, S4 and S5 hold characters and stop at 127, the others at 255: ATS3=200 is an
          // error, ATS7=200 is stored. With no number after "=", 0 is stored.
          const bool character = *index >= kRegCarriageReturn && *index <= kRegBackspace;
          if (!number || *number > (character ? 127u : 255u)) return ModemResult::kError;
          profile_.registers[*index] = static_cast<uint8_t>(*number);
        } else if (cursor.Take('?')) {
          char text[4];
          std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(profile_.registers[*index]));
          InfoLine(text);
        }
        break;
      }
      case '&': {
        if (cursor.AtEnd()) return ModemResult::kError;
        const char extended = cursor.Next();
        if (extended == 'F') {
          if (!setting(0, value)) return ModemResult::kError;
          profile_ = Profile{};
        } else if (extended == 'C') {
          if (!setting(1, profile_.dcdMode)) return ModemResult::kError;
        } else if (extended == 'D') {
          if (!setting(3, profile_.dtrMode)) return ModemResult::kError;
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

void HayesInterpreter::Dial(std::string_view dialString, ModemClock::time_point now) {
  if (connected_) {
    Result(ModemResult::kError);
    return;
  }
  DialRequest request = ParseDialString(dialString);
  if (request.kind == DialRequest::Kind::kLast) {
    // ATDL: the last number dialled, as it was written (T, P, raw:), looked up anew.
    if (lastDial_.empty()) {
      Result(ModemResult::kError);
      return;
    }
    request = ParseDialString(lastDial_);
  } else if (request.kind == DialRequest::Kind::kHost || request.kind == DialRequest::Kind::kNumber) {
    // Kept before the lookup and the call, so ATDL also repeats a dial that failed. Empty and
    // invalid strings leave the earlier number in place.
    lastDial_ = dialString;
  }
  DialTarget target;
  switch (request.kind) {
    case DialRequest::Kind::kInvalid:
    case DialRequest::Kind::kLast:  // never kept as the last number
      Result(ModemResult::kError);
      return;
    case DialRequest::Kind::kEmpty:
      Result(ModemResult::kNoCarrier);
      return;
    case DialRequest::Kind::kNumber: {
      std::optional<DialTarget> entry = line_.LookUpNumber(request.digits);
      if (!entry) {
        DialFailedWith(ModemResult::kNoCarrier, ShownDialName(request.digits) + ": not in the phone book");
        return;
      }
      target = std::move(*entry);
      // Either the phone book entry or the dial string can ask for raw, and neither can switch off
      // the other's request.
      target.raw = target.raw || request.raw;
      break;
    }
    case DialRequest::Kind::kHost:
      target = request.target;
      break;
  }
  // Dialing out takes the line from a call that rings.
  StopRinging();
  if (!line_.Dial(target)) {
    Result(ModemResult::kNoCarrier);
    return;
  }
  // Set only once the call has started. CallFailed ignores reports without this flag, so the line
  // must deliver the outcome after this returns, even for a call that was settled at once.
  dialing_ = true;
  StartDialWait(now);
}

void HayesInterpreter::Ring(ModemClock::time_point now) {
  // The caller may have left since the last ring. Checking first avoids a RING for nobody and
  // keeps auto-answer from taking an empty line.
  if (!line_.CallerWaiting()) {
    StopRinging();
    return;
  }
  uint8_t& count = profile_.registers[kRegRingCount];
  // Stops at 255, as one more would wrap the register to 0 and restart the count.
  if (count < 255) ++count;
  Result(ModemResult::kRing);
  const uint8_t rings = profile_.registers[kRegAutoAnswer];
  // With S0=2 the first ring makes the count 1 and schedules another; the second makes it 2 and
  // answers. The test is not for equality because S0 can be lowered between rings to less than the
  // count already reached.
  if (rings > 0 && count >= rings) {
    Answer(now);
  } else {
    // Counted from now, not from the time that was due, so a late Tick gives one ring instead of a
    // burst.
    nextRing_ = now + ringInterval_;
  }
}

void HayesInterpreter::Answer(ModemClock::time_point now) {
  ringing_ = false;
  profile_.registers[kRegRingCount] = 0;
  // The line takes the caller as its call before CallConnected opens data mode, so the bytes that
  // follow have a call to go to.
  line_.Answer();
  CallConnected(now);
}

}  // namespace corvane
