#pragma once
// Redialing a directory entry: what the modem's answer to a dial says, and whether the
// number is dialed again. No clock and no port: the modem's text and the user's key in,
// the decision and the attempt count out.
//
// A board that is busy (BUSY), that did not answer (NO ANSWER) or whose line gave no
// carrier (NO CARRIER) is dialed again after a pause, up to a number of attempts in all.
// Every other answer ends the dialing: CONNECT; NO DIALTONE (the line at this end is not
// there, so dialing again only repeats it); ERROR (the dial command itself is refused);
// VOICE (a person answered); OK (the dial string asked for command mode back).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class DialAnswer {
  kNone,  // not an answer to a dial: the command's echo, a blank line, RING
  kConnect,
  kBusy,
  kNoCarrier,
  kNoAnswer,
  kNoDialtone,
  kError,
  kVoice,
  kOk,
};

// One line of the modem's text, as verbose words ("BUSY", "CONNECT 14400/ARQ") or as a
// numeric result code ("7"); spaces around it do not count.
DialAnswer ReadDialAnswer(std::string_view line);

// Splits the modem's bytes into lines (ended by CR or LF) and reads each as an answer.
class ModemAnswerReader {
 public:
  // The answer the byte completes, if it ends a line that is one.
  std::optional<DialAnswer> Feed(char byte);

 private:
  static constexpr size_t kLineLimit = 80;  // a longer line is no answer of a modem
  std::string line_;
  bool overlong_ = false;
};

struct RedialLimits {
  int attempts = 10;      // dials in all, the first one included
  int pauseSeconds = 15;  // from an answer to the next dial
};
inline constexpr int kMaxRedialAttempts = 99;
inline constexpr int kMinRedialPauseSeconds = 1;  // the modem is back in command mode and settled
inline constexpr int kMaxRedialPauseSeconds = 3600;

// The limits from their texts (the environment's CORVANE_REDIAL_ATTEMPTS and
// CORVANE_REDIAL_PAUSE; null when unset): a whole decimal number within its range, else the
// default. One attempt dials once and never again.
RedialLimits RedialLimitsFrom(const char* attempts, const char* pauseSeconds);

enum class RedialStep {
  kConnected,  // the call is made
  kRedial,     // wait the pause, then dial again
  kGiveUp,     // the board stayed busy through every attempt
  kStopped,    // an answer that dialing again cannot mend, or the user's key
};

// The dialing of one entry, from its first attempt.
class Redial {
 public:
  explicit Redial(RedialLimits limits) : limits_(limits) {}

  // The dial under way ended with `answer`. On kRedial the next attempt is counted.
  RedialStep AfterAnswer(DialAnswer answer);
  // The user pressed a key while waiting to dial again.
  RedialStep AfterKey();

  int Attempt() const { return attempt_; }  // 1 for the first dial
  const RedialLimits& Limits() const { return limits_; }
  bool Ended() const { return ended_; }

 private:
  RedialLimits limits_;
  int attempt_ = 1;
  bool ended_ = false;
};

// What the window's first row says while the dialing goes on.
std::string RedialCountdownText(int attempt, int attempts, int seconds);  // before the next dial
std::string RedialAttemptText(int attempt, int attempts);                 // while it is made
std::string RedialGiveUpText(int attempts);
inline constexpr std::string_view kRedialStoppedText = "Redialing stopped";

}  // namespace corvane
