#pragma once
// The built-in modem's Hayes command interpreter: the program's bytes and the time go in;
// echo and result codes come out, and the line it drives is told what to do (dial, answer,
// hang up, listen) and why a dial failed. A/ runs the last command line again at once, ATDL
// dials the last number again. In data mode the program's bytes pass the "+++" escape on
// their way to the remote. It touches no descriptor and reads no clock: the modem device drives it and
// reports how the line's calls go (connected, refused, ended, a caller ringing).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modem/dial_target.h"
#include "modem/escape_detector.h"

namespace corvane {

using ModemClock = std::chrono::steady_clock;

// Result codes: the verbose text and the numeric code (V0).
enum class ModemResult : uint8_t {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialtone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

inline constexpr int kModemRegisterCount = 32;
// Characters after "AT" that a command line may hold.
inline constexpr size_t kModemCommandLineMax = 255;

// What the interpreter drives: its output towards the program and the modem's line. None of
// these calls comes back into the interpreter before it returns.
class HayesLine {
 public:
  virtual ~HayesLine() = default;
  // Echo, result codes and information lines, for the program.
  virtual void ToProgram(std::string_view bytes) = 0;
  // Data mode: the program's bytes for the remote, past the escape detector.
  virtual void ToRemote(std::span<const uint8_t> bytes) = 0;
  // A dial whose call talks with the user (see CallTalksToUser): the program's bytes for the
  // call, past the escape detector.
  virtual void ToCall(std::span<const uint8_t> /*bytes*/) {}
  // The host the phone book gives a telephone number's digits, or none.
  virtual std::optional<DialTarget> LookUpNumber(std::string_view digits) = 0;
  // Places a call, dropping a caller that rings; false when it could not even start. How it
  // goes comes back through CallConnected or CallFailed.
  virtual bool Dial(const DialTarget& target) = 0;
  // A dial failed, and why in words ("connection refused", "no answer in 30 s"): told right
  // after its result code. A dial the user ended is not told.
  virtual void DialFailed(std::string_view /*reason*/) {}
  // True while the caller that rang is still there (it may hang up before it is answered).
  virtual bool CallerWaiting() = 0;
  // Takes the ringing caller as the call, connected at once.
  virtual void Answer() = 0;
  // Ends the call, a dial under way, and a caller that rings.
  virtual void HangUp() = 0;
  // Listens for callers, or stops (dropping a caller that rings); false when it cannot
  // listen. A line with nowhere to listen is not an error.
  virtual bool Listen(bool on) = 0;
};

class HayesInterpreter {
 public:
  // `ringInterval`: from one ring of an incoming call to the next.
  HayesInterpreter(HayesLine& line, ModemClock::duration ringInterval);

  // A byte from the program at `now`. In data mode `keepData` false drops what would go to
  // the remote (a host that stopped reading) while the escape is still watched for.
  void ProgramByte(uint8_t byte, ModemClock::time_point now, bool keepData = true);
  // Time has passed: the escape's last guard time, an unanswered dial (S7), the next ring.
  void Tick(ModemClock::time_point now);
  // When Tick next has something to do, or none.
  std::optional<ModemClock::time_point> Deadline() const;

  // How the line's calls go.
  void CallConnected(ModemClock::time_point now);
  // A dial failed: kBusy (refused) or kNoCarrier, and why in words (empty: not known).
  void CallFailed(ModemResult result, std::string_view reason = {});
  // The call being dialled talks with the user before it connects (an SSH login's
  // questions): from the first of these on, the program's bytes pass the escape detector to
  // the call (HayesLine::ToCall) instead of ending the dial, and "+++" ends it. While
  // `waitingForUser` the wait for carrier (S7) stands still; it starts again when the user
  // has answered.
  void CallTalksToUser(bool waitingForUser, ModemClock::time_point now);
  // The remote hung up, or the connection broke.
  void CallEnded();
  // A caller was taken by the listener and rings now.
  void CallerRings(ModemClock::time_point now);
  // The program dropped DTR: &D says what it does.
  void DtrDropped();

  // The line speed, shown in CONNECT.
  void SetLineSpeed(uint32_t speed) { lineSpeed_ = speed; }

  bool Dialing() const { return dialing_; }
  bool Connected() const { return connected_; }
  // Data mode: the program's bytes go to the remote.
  bool OnLine() const { return onLine_; }
  bool Ringing() const { return ringing_; }
  // The carrier detect line (&C).
  bool Dcd() const { return profile_.dcdMode == 0 || connected_; }
  uint8_t Register(int index) const { return profile_.registers[static_cast<size_t>(index)]; }

 private:
  enum class Input { kIdle, kGotA, kLine };

  // What ATZ and AT&F bring back.
  struct Profile {
    std::array<uint8_t, kModemRegisterCount> registers = DefaultRegisters();
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int resultSet = 4;  // X: which result codes are told apart
    int dcdMode = 1;    // &C: 0 DCD always on, 1 DCD follows the carrier
    int dtrMode = 2;    // &D: what dropping DTR does
    static std::array<uint8_t, kModemRegisterCount> DefaultRegisters();
  };

  void CommandByte(uint8_t byte, ModemClock::time_point now);
  void Execute(std::string_view line, ModemClock::time_point now);
  // Runs the commands of one line; returns the final result, or none when a command
  // (dial, answer, on line) gives its own result.
  std::optional<ModemResult> RunCommands(std::string_view line, ModemClock::time_point now);
  void Dial(std::string_view dialString, ModemClock::time_point now);
  void Answer(ModemClock::time_point now);
  void Ring(ModemClock::time_point now);
  void GoOnLine(ModemClock::time_point now);
  void StartEscape(ModemClock::time_point now);
  void StartDialWait(ModemClock::time_point now);
  // The wait for carrier (S7), one second at least; a dial's bytes never change S7.
  int CarrierWaitSeconds() const;
  void EndDial();
  void AbandonDial();
  void HangUpLine();
  void StopRinging();
  ModemClock::duration GuardTime() const;

  void Emit(std::string_view bytes) { line_.ToProgram(bytes); }
  void EmitByte(uint8_t byte);
  void Result(ModemResult result);
  // A dial that ends here: its result code, then why in words.
  void DialFailedWith(ModemResult result, std::string_view reason);
  void InfoLine(std::string_view text);

  HayesLine& line_;
  ModemClock::duration ringInterval_;
  Profile profile_;
  uint32_t lineSpeed_ = 2400;

  Input input_ = Input::kIdle;
  std::string commandLine_;
  bool lineOverflow_ = false;
  std::optional<std::string> lastLine_;  // what A/ repeats: the last command line run, after its AT
  std::string lastDial_;                 // what ATDL dials: the text after the D of the last number dialled

  bool dialing_ = false;
  ModemClock::time_point dialDeadline_{};
  bool dialTalks_ = false;         // the call being dialled talks with the user
  bool dialWaitsForUser_ = false;  // and waits for an answer: S7 stands still
  bool connected_ = false;
  bool onLine_ = false;
  EscapeDetector escape_{'+', std::chrono::seconds(1)};
  std::vector<uint8_t> passed_;  // bytes the escape detector let go, on their way to the remote
  bool ringing_ = false;
  ModemClock::time_point nextRing_{};
};

}  // namespace corvane
