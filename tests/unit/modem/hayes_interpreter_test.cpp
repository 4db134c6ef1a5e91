// The Hayes interpreter alone, on a line of the test's own: what the program types and the
// time go in; the program's output, the remote's bytes and what the line was told come out.
// No socket, no clock.

#include "modem/hayes_interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct ScriptLine final : HayesLine {
  std::string program;  // echo and results
  std::string remote;   // data-mode bytes
  std::string actions;  // what the line was told, one word each, space separated
  std::string reasons;  // why dials failed, as the line was told, one a line
  bool dialStarts = true;
  bool canListen = true;
  bool callerThere = false;
  bool listening = false;

  void ToProgram(std::string_view bytes) override { program += bytes; }
  void ToRemote(std::span<const uint8_t> bytes) override { remote.append(bytes.begin(), bytes.end()); }
  std::optional<DialTarget> LookUpNumber(std::string_view digits) override {
    if (digits == "5551234") return DialTarget{"bbs.example.org", 2323, false};
    return std::nullopt;
  }
  bool Dial(const DialTarget& target) override {
    Note("dial:" + std::string(target.raw ? "raw:" : "") + target.host + ":" + std::to_string(target.port));
    return dialStarts;
  }
  bool CallerWaiting() override { return callerThere; }
  void Answer() override {
    Note("answer");
    callerThere = false;
  }
  void DialFailed(std::string_view reason) override { reasons += std::string(reason) + "\n"; }
  void HangUp() override { Note("hangup"); }
  // Asked after every command line; noted when it changes.
  bool Listen(bool on) override {
    if (on && !canListen) return false;
    if (on != listening) Note(on ? "listen" : "quiet");
    listening = on;
    return true;
  }
  void Note(const std::string& action) { actions += (actions.empty() ? "" : " ") + action; }
};

// A script step: the program types (at the time reached so far), time passes, or the line
// reports something.
struct Step {
  enum class Kind { kType, kWait, kConnected, kRefused, kFailed, kEnded, kCallerRings, kCallerGone, kDtrDropped };
  Kind kind;
  std::string text;                   // kType; kRefused, kFailed: the call's reason
  std::chrono::milliseconds wait{0};  // kWait
};
Step Type(std::string text) { return {Step::Kind::kType, std::move(text)}; }
Step Wait(std::chrono::milliseconds ms) { return {Step::Kind::kWait, {}, ms}; }
Step Event(Step::Kind kind, std::string reason = {}) { return {kind, std::move(reason)}; }

struct Row {
  const char* name;
  std::vector<Step> steps;
  std::string program;
  std::string remote;
  std::string actions;
  bool onLine = false;
  bool dcd = false;
};

ScriptLine RunScript(const Row& row) {
  ScriptLine line;
  HayesInterpreter modem(line, 2s);
  ModemClock::time_point now = ModemClock::time_point() + 1h;
  for (const Step& step : row.steps) {
    switch (step.kind) {
      case Step::Kind::kType:
        for (char c : step.text) modem.ProgramByte(static_cast<uint8_t>(c), now);
        break;
      case Step::Kind::kWait: {
        // Time passes as the device lets it: to each deadline in turn, then to the end.
        const ModemClock::time_point end = now + step.wait;
        while (std::optional<ModemClock::time_point> deadline = modem.Deadline()) {
          if (*deadline > end) break;
          now = std::max(now, *deadline);
          modem.Tick(now);
        }
        now = end;
        modem.Tick(now);
        break;
      }
      case Step::Kind::kConnected:
        modem.CallConnected(now);
        break;
      case Step::Kind::kRefused:
        modem.CallFailed(ModemResult::kBusy, step.text);
        break;
      case Step::Kind::kFailed:
        modem.CallFailed(ModemResult::kNoCarrier, step.text);
        break;
      case Step::Kind::kEnded:
        modem.CallEnded();
        break;
      case Step::Kind::kCallerRings:
        line.callerThere = true;
        modem.CallerRings(now);
        break;
      case Step::Kind::kCallerGone:
        line.callerThere = false;
        break;
      case Step::Kind::kDtrDropped:
        modem.DtrDropped();
        break;
    }
  }
  EXPECT_EQ(line.program, row.program);
  EXPECT_EQ(line.remote, row.remote);
  EXPECT_EQ(line.actions, row.actions);
  EXPECT_EQ(modem.OnLine(), row.onLine);
  EXPECT_EQ(modem.Dcd(), row.dcd);
  return line;
}

using K = Step::Kind;

TEST(HayesInterpreter, Calls) {
  const Row rows[] = {
      {"a dial that connects goes on line",
       {Type("ATDT bbs:23\r"), Event(K::kConnected), Type("hi")},
       "ATDT bbs:23\r\r\nCONNECT 2400\r\n",
       "hi",
       "dial:bbs:23",
       true,
       true},
      {"a number from the book, raw: kept",
       {Type("ATDT raw:555-1234\r")},
       "ATDT raw:555-1234\r",
       "",
       "dial:raw:bbs.example.org:2323",
       false,
       false},
      {"a number not in the book", {Type("ATDT5550000\r")}, "ATDT5550000\r\r\nNO CARRIER\r\n", "", "", false, false},
      {"refused: BUSY", {Type("ATDT bbs\r"), Event(K::kRefused)}, "ATDT bbs\r\r\nBUSY\r\n", "", "dial:bbs:23 hangup"},
      {"refused under X0: NO CARRIER",
       {Type("ATX0\r"), Type("ATDT bbs\r"), Event(K::kRefused)},
       "ATX0\r\r\nOK\r\nATDT bbs\r\r\nNO CARRIER\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"unanswered: NO ANSWER after S7",
       {Type("ATS7=3\r"), Type("ATDT bbs\r"), Wait(2999ms), Type("\n"), Wait(1ms)},
       "ATS7=3\r\r\nOK\r\nATDT bbs\r\r\nNO ANSWER\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"a key ends the dial, its line feed does not",
       {Type("ATDT bbs\r\nx")},
       "ATDT bbs\r\r\nNO CARRIER\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"the remote hangs up: NO CARRIER",
       {Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kEnded)},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nNO CARRIER\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"a second dial while connected is an error",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++"), Wait(1s), Type("ATDT other\r")},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nOK\r\nATDT other\r\r\nERROR\r\n",
       "",
       "dial:bbs:23",
       false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunScript(row);
  }
}

TEST(HayesInterpreter, Escape) {
  const Row rows[] = {
      {"guard, +++, guard: command mode, the call kept",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++"), Wait(1s), Type("AT\r")},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nOK\r\nAT\r\r\nOK\r\n",
       "",
       "dial:bbs:23",
       false,
       true},
      {"+++ without the silence before is data",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("a+++"), Wait(2s)},
       "ATDT bbs\r\r\nCONNECT 2400\r\n",
       "a+++",
       "dial:bbs:23",
       true,
       true},
      {"a byte after +++ within the guard makes it data",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++b"), Wait(2s)},
       "ATDT bbs\r\r\nCONNECT 2400\r\n",
       "+++b",
       "dial:bbs:23",
       true,
       true},
      {"two + then silence: both sent",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("++"), Wait(2s)},
       "ATDT bbs\r\r\nCONNECT 2400\r\n",
       "++",
       "dial:bbs:23",
       true,
       true},
      {"ATO goes back on line, ATH hangs up",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++"), Wait(1s), Type("ATO\r"), Type("x"), Wait(1s),
        Type("+++"), Wait(1s), Type("ATH\r")},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nOK\r\nATO\r\r\nCONNECT 2400\r\n\r\nOK\r\nATH\r\r\nOK\r\n",
       "x",
       "dial:bbs:23 hangup"},
      {"S2 above 127 turns the escape off",
       {Type("ATS2=200\r"), Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++"), Wait(1s)},
       "ATS2=200\r\r\nOK\r\nATDT bbs\r\r\nCONNECT 2400\r\n",
       "+++",
       "dial:bbs:23",
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunScript(row);
  }
}

TEST(HayesInterpreter, IncomingCallsAndDtr) {
  const Row rows[] = {
      {"answers after S0 rings",
       {Type("ATS0=2\r"), Event(K::kCallerRings), Wait(2s)},
       "ATS0=2\r\r\nOK\r\n\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n",
       "",
       "listen answer",
       true,
       true},
      {"ATA answers a ringing call",
       {Type("ATS0=9\r"), Event(K::kCallerRings), Type("ATA\r")},
       "ATS0=9\r\r\nOK\r\n\r\nRING\r\nATA\r\r\nCONNECT 2400\r\n",
       "",
       "listen answer",
       true,
       true},
      {"a caller that hangs up before the next ring is gone",
       {Type("ATS0=3\r"), Event(K::kCallerRings), Event(K::kCallerGone), Wait(5s), Type("ATA\r")},
       "ATS0=3\r\r\nOK\r\n\r\nRING\r\nATA\r\r\nNO CARRIER\r\n",
       "",
       "listen"},
      {"S0 back to 0 stops listening",
       {Type("ATS0=1\r"), Type("ATS0=0\r")},
       "ATS0=1\r\r\nOK\r\nATS0=0\r\r\nOK\r\n",
       "",
       "listen quiet"},
      {"&D2: dropping DTR hangs up",
       {Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kDtrDropped)},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nNO CARRIER\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"&D1: dropping DTR goes to command mode, the call kept",
       {Type("AT&D1\r"), Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kDtrDropped)},
       "AT&D1\r\r\nOK\r\nATDT bbs\r\r\nCONNECT 2400\r\n\r\nOK\r\n",
       "",
       "dial:bbs:23",
       false,
       true},
      {"&D0: dropping DTR does nothing",
       {Type("AT&D0\r"), Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kDtrDropped)},
       "AT&D0\r\r\nOK\r\nATDT bbs\r\r\nCONNECT 2400\r\n",
       "",
       "dial:bbs:23",
       true,
       true},
      {"&D3: hangs up and resets the profile",
       {Type("AT&D3E0\r"), Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kDtrDropped), Type("AT\r")},
       "AT&D3E0\r\r\nOK\r\n\r\nCONNECT 2400\r\n\r\nNO CARRIER\r\nAT\r\r\nOK\r\n",
       "",
       "dial:bbs:23 hangup"},
      {"&C0: DCD on without a call", {Type("AT&C0\r")}, "AT&C0\r\r\nOK\r\n", "", "", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunScript(row);
  }
}

// A/ (the last line again, at once) and ATDL (the last number again).
TEST(HayesInterpreter, RepeatAndRedial) {
  const Row rows[] = {
      {"A/ with nothing to repeat", {Type("A/")}, "A/\r\nERROR\r\n", "", ""},
      {"A/ redials a dial that failed",
       {Type("ATDT bbs:2323\r"), Event(K::kFailed), Type("A/")},
       "ATDT bbs:2323\r\r\nNO CARRIER\r\nA/",
       "",
       "dial:bbs:2323 hangup dial:bbs:2323"},
      {"A/ is no line itself: A/ A/ repeats the line before twice",
       {Type("ATS7=20\rA/A/")},
       "ATS7=20\r\r\nOK\r\nA/\r\nOK\r\nA/\r\nOK\r\n",
       "",
       ""},
      {"A/ without echo shows only the result", {Type("ATE0\rA/")}, "ATE0\r\r\nOK\r\n\r\nOK\r\n", "", ""},
      {"ATDL with no last number", {Type("ATDL\r")}, "ATDL\r\r\nERROR\r\n", "", ""},
      {"ATDL dials the last number again",
       {Type("ATDT bbs:2323\r"), Event(K::kRefused), Type("ATDL\r"), Event(K::kConnected)},
       "ATDT bbs:2323\r\r\nBUSY\r\nATDL\r\r\nCONNECT 2400\r\n",
       "",
       "dial:bbs:2323 hangup dial:bbs:2323",
       true,
       true},
      {"ATDL looks a number up again, raw: kept",
       {Type("ATDT raw:555-1234\r"), Event(K::kFailed), Type("ATD L\r")},
       "ATDT raw:555-1234\r\r\nNO CARRIER\r\nATD L\r",
       "",
       "dial:raw:bbs.example.org:2323 hangup dial:raw:bbs.example.org:2323"},
      {"A/ after ATDL dials the last number once more",
       {Type("ATDT bbs\r"), Event(K::kFailed), Type("ATDL\r"), Event(K::kFailed), Type("A/")},
       "ATDT bbs\r\r\nNO CARRIER\r\nATDL\r\r\nNO CARRIER\r\nA/",
       "",
       "dial:bbs:23 hangup dial:bbs:23 hangup dial:bbs:23"},
      {"a malformed or empty dial is no last number",
       {Type("ATDT bbs\r"), Event(K::kFailed), Type("ATDT bad_host\rATDT\rATDL\r")},
       "ATDT bbs\r\r\nNO CARRIER\r\nATDT bad_host\r\r\nERROR\r\nATDT\r\r\nNO CARRIER\r\nATDL\r",
       "",
       "dial:bbs:23 hangup dial:bbs:23"},
      {"ATDL while connected is an error",
       {Type("ATDT bbs\r"), Event(K::kConnected), Wait(1s), Type("+++"), Wait(1s), Type("ATDL\r")},
       "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nOK\r\nATDL\r\r\nERROR\r\n",
       "",
       "dial:bbs:23",
       false,
       true},
      {"ATZ keeps the last number",
       {Type("ATDT bbs\r"), Event(K::kFailed), Type("ATZ\rATDL\r")},
       "ATDT bbs\r\r\nNO CARRIER\r\nATZ\r\r\nOK\r\nATDL\r",
       "",
       "dial:bbs:23 hangup hangup dial:bbs:23"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunScript(row);
  }
}

// Why a dial failed, told to the line after its result code: the call's own reason, the
// wait for carrier that ran out, a number not in the book; nothing for a dial the user ended.
TEST(HayesInterpreter, DialFailureReasons) {
  struct ReasonRow {
    Row script;
    std::string reasons;
  };
  const ReasonRow rows[] = {
      {{"refused",
        {Type("ATDT bbs\r"), Event(K::kRefused, "connection refused")},
        "ATDT bbs\r\r\nBUSY\r\n",
        "",
        "dial:bbs:23 hangup"},
       "connection refused\n"},
      {{"failed, quiet",
        {Type("ATQ1DT bbs\r"), Event(K::kFailed, "bbs: no such host")},
        "ATQ1DT bbs\r",
        "",
        "dial:bbs:23 hangup"},
       "bbs: no such host\n"},
      {{"failed, no reason known",
        {Type("ATDT bbs\r"), Event(K::kFailed)},
        "ATDT bbs\r\r\nNO CARRIER\r\n",
        "",
        "dial:bbs:23 hangup"},
       ""},
      {{"S7 ran out", {Type("ATS7=3DT bbs\r"), Wait(3s)}, "ATS7=3DT bbs\r\r\nNO ANSWER\r\n", "", "dial:bbs:23 hangup"},
       "no answer in 3 s\n"},
      {{"S7 of 0 waits a second",
        {Type("ATS7=0DT bbs\r"), Wait(1s)},
        "ATS7=0DT bbs\r\r\nNO ANSWER\r\n",
        "",
        "dial:bbs:23 hangup"},
       "no answer in 1 s\n"},
      {{"a number not in the book", {Type("ATDT555-0000\r")}, "ATDT555-0000\r\r\nNO CARRIER\r\n", "", ""},
       "5550000: not in the phone book\n"},
      {{"a key ends the dial", {Type("ATDT bbs\rx")}, "ATDT bbs\r\r\nNO CARRIER\r\n", "", "dial:bbs:23 hangup"}, ""},
      {{"a call that ended after CONNECT",
        {Type("ATDT bbs\r"), Event(K::kConnected), Event(K::kEnded)},
        "ATDT bbs\r\r\nCONNECT 2400\r\n\r\nNO CARRIER\r\n",
        "",
        "dial:bbs:23 hangup"},
       ""},
  };
  for (const ReasonRow& row : rows) {
    SCOPED_TRACE(row.script.name);
    EXPECT_EQ(RunScript(row.script).reasons, row.reasons);
  }
}

TEST(HayesInterpreter, AutoAnswerWhereNothingCanListenIsAnError) {
  ScriptLine line;
  line.canListen = false;
  HayesInterpreter modem(line, 2s);
  const ModemClock::time_point now{};
  for (char c : std::string("ATS0=1\rAT\r")) modem.ProgramByte(static_cast<uint8_t>(c), now);
  EXPECT_EQ(line.program, "ATS0=1\r\r\nERROR\r\nAT\r\r\nOK\r\n") << "later lines are not blamed";
}

}  // namespace
}  // namespace corvane
