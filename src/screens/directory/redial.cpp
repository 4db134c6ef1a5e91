/*
 * Turns modem text into answers and answers into a decision whether to dial again.
 * ModemAnswerReader collects bytes into a line and hands it to ReadDialAnswer, which knows both
 * verbose and numeric results; the caller passes the answer to Redial, which counts attempts and
 * latches once the dialing has ended. The remaining functions parse the two limits and build the
 * texts shown to the user. Waiting and dialing are left to the caller.
 */
#include "screens/directory/redial.h"

#include <array>
#include <charconv>
#include <cstring>

namespace corvane {
namespace {

struct AnswerWords {
  std::string_view words;
  DialAnswer answer;
};
// NO DIAL TONE is how some modems spell it.
constexpr std::array<AnswerWords, 9> kAnswerWords{{{"CONNECT", DialAnswer::kConnect},
                                                   {"BUSY", DialAnswer::kBusy},
                                                   {"NO CARRIER", DialAnswer::kNoCarrier},
                                                   {"NO ANSWER", DialAnswer::kNoAnswer},
                                                   {"NO DIALTONE", DialAnswer::kNoDialtone},
                                                   {"NO DIAL TONE", DialAnswer::kNoDialtone},
                                                   {"ERROR", DialAnswer::kError},
                                                   {"VOICE", DialAnswer::kVoice},
                                                   {"OK", DialAnswer::kOk}}};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The Hayes numeric codes: 0 OK, 1 CONNECT, 2 RING, 3 NO CARRIER, 4 ERROR, 5 CONNECT 1200,
// 6 NO DIALTONE, 7 BUSY, 8 NO ANSWER, and from 9 on CONNECT at other speeds.
constexpr std::array<DialAnswer, 9> kNumericAnswers{DialAnswer::kOk,         DialAnswer::kConnect,
                                                    DialAnswer::kNone,       DialAnswer::kNoCarrier,
                                                    DialAnswer::kError,      DialAnswer::kConnect,
                                                    DialAnswer::kNoDialtone, DialAnswer::kBusy,
                                                    DialAnswer::kNoAnswer};

// A whole decimal number from `low` to `high`, or none.
std::optional<int> NumberIn(const char* text, int low, int high) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  // The whole text must be the number: "15" passes, while "15s", " 15", "+15" and "" give none, as
  // do values outside the range or too large for an int.
  if (error != std::errc() || stop != end || stop == text || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

DialAnswer ReadDialAnswer(std::string_view line) {
  line = Trimmed(line);
  if (line.empty()) return DialAnswer::kNone;
  if (line.find_first_not_of("0123456789") == std::string_view::npos) {
    // At most three digits count as a code, so an echoed number such as "5551234" is not taken for
    // CONNECT. It also keeps the value at 999 or below, so the conversion cannot overflow.
    if (line.size() > 3) return DialAnswer::kNone;
    unsigned code = 0;
    std::from_chars(line.data(), line.data() + line.size(), code);
    // "7" gives kBusy, "2" gives kNone, and "12" lies past the table and gives kConnect.
    return code < kNumericAnswers.size() ? kNumericAnswers[code] : DialAnswer::kConnect;
  }
  for (const AnswerWords& w : kAnswerWords) {
    // The match is by upper-case prefix, and what follows then decides: "OKAY" starts with "OK"
    // but leaves "AY", so the search goes on and ends in kNone.
    if (!line.starts_with(w.words)) continue;
    const std::string_view rest = line.substr(w.words.size());
    // CONNECT goes on with the speed and the protocol ("CONNECT 14400/ARQ"); the others stand alone.
    if (rest.empty()) return w.answer;
    if (w.answer == DialAnswer::kConnect && (rest.front() == ' ' || rest.front() == '/')) return w.answer;
  }
  return DialAnswer::kNone;
}

std::optional<DialAnswer> ModemAnswerReader::Feed(char byte) {
  if (byte != '\r' && byte != '\n') {
    // Bytes past the limit are dropped but remembered through the flag. Otherwise the first 80
    // bytes of a long line starting with "CONNECT " would pass for an answer.
    if (line_.size() < kLineLimit) {
      line_ += byte;
    } else {
      overlong_ = true;
    }
    return std::nullopt;
  }
  // The flag is saved before both members are reset for the next line. With CR LF, the CR
  // completes the answer and the LF then ends an empty line, which reads as kNone and reports
  // nothing.
  const bool overlong = overlong_;
  const DialAnswer answer = ReadDialAnswer(line_);
  line_.clear();
  overlong_ = false;
  if (overlong || answer == DialAnswer::kNone) return std::nullopt;
  return answer;
}

RedialLimits RedialLimitsFrom(const char* attempts, const char* pauseSeconds) {
  // The limits are checked separately: one bad text falls back to its own default and leaves the
  // other value in place.
  RedialLimits limits;
  if (const auto n = NumberIn(attempts, 1, kMaxRedialAttempts)) limits.attempts = *n;
  if (const auto s = NumberIn(pauseSeconds, kMinRedialPauseSeconds, kMaxRedialPauseSeconds)) {
    limits.pauseSeconds = *s;
  }
  return limits;
}

RedialStep Redial::AfterAnswer(DialAnswer answer) {
  // Once ended, the object stays ended; dialing anew takes a new Redial.
  if (ended_) return RedialStep::kStopped;
  switch (answer) {
    case DialAnswer::kBusy:
    case DialAnswer::kNoCarrier:
    case DialAnswer::kNoAnswer:
      // attempt_ counts the dial that has just failed. With a limit of 3, the first two busy
      // answers raise it to 2 and 3, and the third gives up without raising it further.
      if (attempt_ >= limits_.attempts) {
        ended_ = true;
        return RedialStep::kGiveUp;
      }
      ++attempt_;
      return RedialStep::kRedial;
    case DialAnswer::kConnect:
      ended_ = true;
      return RedialStep::kConnected;
    // kNone would end the dialing here too, so pass on just the answers Feed returns; it filters
    // kNone out.
    default:
      ended_ = true;
      return RedialStep::kStopped;
  }
}

RedialStep Redial::AfterKey() {
  ended_ = true;
  return RedialStep::kStopped;
}

std::string RedialCountdownText(int attempt, int attempts, int seconds) {
  // Reads, for example, "Attempt 2 of 10 in 15 s, any key stops".
  return RedialAttemptText(attempt, attempts) + " in " + std::to_string(seconds) + " s, any key stops";
}

std::string RedialAttemptText(int attempt, int attempts) {
  return "Attempt " + std::to_string(attempt) + " of " + std::to_string(attempts);
}

std::string RedialGiveUpText(int attempts) {
  return "No connection after " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

}  // namespace corvane
