/*
 * Checks the redial logic without a modem or a clock. Bytes go through ModemAnswerReader, which
 * gives an answer at a line end; Redial turns each answer into the next step and counts the
 * attempts up to its limit. Once a Redial has ended it stays ended, so a new dialing needs a new
 * object. The remaining tests cover how the limits are read from text and whether the messages fit
 * their row.
 */
#include "screens/directory/redial.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

// Spaces around the line are dropped and the case has to match. CONNECT may be followed by a space
// or a slash and more text; the other words must be the whole line, so "NO CARRIER DETECTED BY" is
// no answer. Numbers must match as a whole too: "5551234" starts with a 5 but is not a code.
TEST(ReadDialAnswer, WordsAndNumericCodes) {
  struct Case {
    std::string_view line;
    DialAnswer want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"CONNECT", DialAnswer::kConnect},
           {"CONNECT 14400", DialAnswer::kConnect},
           {"CONNECT 14400/ARQ/V42BIS", DialAnswer::kConnect},
           {"CONNECT/ARQ", DialAnswer::kConnect},
           {"  BUSY ", DialAnswer::kBusy},
           {"NO CARRIER", DialAnswer::kNoCarrier},
           {"NO ANSWER", DialAnswer::kNoAnswer},
           {"NO DIALTONE", DialAnswer::kNoDialtone},
           {"NO DIAL TONE", DialAnswer::kNoDialtone},
           {"ERROR", DialAnswer::kError},
           {"VOICE", DialAnswer::kVoice},
           {"OK", DialAnswer::kOk},
           {"0", DialAnswer::kOk},
           {"1", DialAnswer::kConnect},
           {"3", DialAnswer::kNoCarrier},
           {"4", DialAnswer::kError},
           {"6", DialAnswer::kNoDialtone},
           {"7", DialAnswer::kBusy},
           {"8", DialAnswer::kNoAnswer},
           {"10", DialAnswer::kConnect},
           // Not answers: the echo, blank lines, an incoming call, look-alikes, a long number.
           {"ATDT7145550101", DialAnswer::kNone},
           {"", DialAnswer::kNone},
           {"   ", DialAnswer::kNone},
           {"RING", DialAnswer::kNone},
           {"2", DialAnswer::kNone},
           {"BUSYBOX", DialAnswer::kNone},
           {"CONNECTED", DialAnswer::kNone},
           {"NO CARRIER DETECTED BY", DialAnswer::kNone},
           {"busy", DialAnswer::kNone},
           {"5551234", DialAnswer::kNone},
       }) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(ReadDialAnswer(c.line), c.want);
  }
}

// Every answer the reader gives for `bytes`, fed one at a time.
std::vector<DialAnswer> AnswersIn(std::string_view bytes) {
  ModemAnswerReader reader;
  std::vector<DialAnswer> answers;
  for (const char b : bytes) {
    if (const auto a = reader.Feed(b)) answers.push_back(*a);
  }
  return answers;
}

TEST(ModemAnswerReader, AnswersEndAtTheLineEndWhateverTheLineEndsWith) {
  using A = std::vector<DialAnswer>;
  // The echo, then the verbose answer between CR LF pairs: one answer, at its CR.
  EXPECT_EQ(AnswersIn("ATDT5551234\r\r\nBUSY\r\n"), A{DialAnswer::kBusy});
  EXPECT_EQ(AnswersIn("\r\nBUSY"), A{});  // not ended yet
  EXPECT_EQ(AnswersIn("7\r"), A{DialAnswer::kBusy});
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(AnswersIn("\nNO CARRIER\n\nCONNECT 2400\n"), (A{DialAnswer::kNoCarrier, DialAnswer::kConnect}));
  // A line longer than any answer is none, even when it starts like one; the next line counts.
  EXPECT_EQ(AnswersIn("BUSY" + std::string(200, ' ') + "\r\nBUSY\r\n"), A{DialAnswer::kBusy});
}

TEST(Redial, WhichAnswersDialAgain) {
  struct Case {
    DialAnswer answer;
    RedialStep first;  // after the first of three attempts
    RedialStep last;   // after the third
  };
  for (const Case& c : std::initializer_list<Case>{
           {DialAnswer::kBusy, RedialStep::kRedial, RedialStep::kGiveUp},
           {DialAnswer::kNoCarrier, RedialStep::kRedial, RedialStep::kGiveUp},
           {DialAnswer::kNoAnswer, RedialStep::kRedial, RedialStep::kGiveUp},
           {DialAnswer::kConnect, RedialStep::kConnected, RedialStep::kConnected},
           {DialAnswer::kNoDialtone, RedialStep::kStopped, RedialStep::kStopped},
           {DialAnswer::kError, RedialStep::kStopped, RedialStep::kStopped},
           {DialAnswer::kVoice, RedialStep::kStopped, RedialStep::kStopped},
           {DialAnswer::kOk, RedialStep::kStopped, RedialStep::kStopped},
       }) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // Three attempts with a pause of 1 second. Redial does not wait by itself; the pause is for
    // its caller.
    Redial first({3, 1});
    EXPECT_EQ(first.AfterAnswer(c.answer), c.first);
    // kRedial is the one step that leaves the object open for more answers.
    EXPECT_EQ(first.Ended(), c.first != RedialStep::kRedial);

    Redial last({3, 1});
    // Two answers that dial again move the count from 1 to 3. The answer under test then meets the
    // last attempt, where kRedial has to turn into kGiveUp and the other steps stay as they were.
    ASSERT_EQ(last.AfterAnswer(DialAnswer::kBusy), RedialStep::kRedial);
    ASSERT_EQ(last.AfterAnswer(DialAnswer::kNoAnswer), RedialStep::kRedial);
    EXPECT_EQ(last.Attempt(), 3);
    EXPECT_EQ(last.AfterAnswer(c.answer), c.last);
    EXPECT_EQ(last.Attempt(), 3);  // never past the limit
    EXPECT_TRUE(last.Ended());
  }
}

TEST(Redial, CountsAttemptsToTheLimitAndConnectsOnTheThird) {
  Redial redial({10, 15});
  // The count starts at 1, for the call already being made, and goes up with each kRedial.
  EXPECT_EQ(redial.Attempt(), 1);
  EXPECT_EQ(redial.AfterAnswer(DialAnswer::kBusy), RedialStep::kRedial);
  EXPECT_EQ(redial.Attempt(), 2);
  EXPECT_EQ(redial.AfterAnswer(DialAnswer::kBusy), RedialStep::kRedial);
  EXPECT_EQ(redial.Attempt(), 3);
  EXPECT_EQ(redial.AfterAnswer(DialAnswer::kConnect), RedialStep::kConnected);
  // Connecting does not count as a new attempt.
  EXPECT_EQ(redial.Attempt(), 3);

  // One attempt: the first answer that would redial gives up instead.
  Redial once({1, 15});
  EXPECT_EQ(once.AfterAnswer(DialAnswer::kNoCarrier), RedialStep::kGiveUp);
}

TEST(Redial, AKeyStopsItAndNothingGoesOnAfterTheEnd) {
  Redial redial({10, 15});
  ASSERT_EQ(redial.AfterAnswer(DialAnswer::kBusy), RedialStep::kRedial);
  EXPECT_EQ(redial.AfterKey(), RedialStep::kStopped);
  EXPECT_TRUE(redial.Ended());
  // After the end an answer gives kStopped whatever it says, and the count stays at the attempt
  // that was stopped.
  EXPECT_EQ(redial.AfterAnswer(DialAnswer::kBusy), RedialStep::kStopped);
  EXPECT_EQ(redial.Attempt(), 2);

  Redial connected({10, 15});
  ASSERT_EQ(connected.AfterAnswer(DialAnswer::kConnect), RedialStep::kConnected);
  EXPECT_EQ(connected.AfterAnswer(DialAnswer::kBusy), RedialStep::kStopped);  // a hang-up later is no redial
}

// Null stands for a value that is not set. The ranges are 1 to 99 attempts and 1 to 3600 seconds,
// with one row at each edge and one just past it. The number must fill the text: "5x", "2 " and
// even " 2" are refused, though strtol would skip a leading space. "99999999999" does not fit in
// 32 bits and must fall back instead of wrapping.
TEST(RedialLimitsFrom, WholeNumbersInRangeElseTheDefaults) {
  struct Case {
    const char* attempts;
    const char* pause;
    int wantAttempts, wantPause;
  };
  for (const Case& c : std::initializer_list<Case>{{nullptr, nullptr, 10, 15},
                                                   {"3", "1", 3, 1},
                                                   {"1", "3600", 1, 3600},
                                                   {"99", "60", 99, 60},
                                                   {"0", "0", 10, 15},
                                                   {"100", "3601", 10, 15},
                                                   {"-2", "-1", 10, 15},
                                                   {"", "", 10, 15},
                                                   {"5x", "2 ", 10, 15},
                                                   {"99999999999", " 2", 10, 15}}) {
    SCOPED_TRACE(std::string(c.attempts ? c.attempts : "(unset)") + " " + (c.pause ? c.pause : "(unset)"));
    const RedialLimits limits = RedialLimitsFrom(c.attempts, c.pause);
    EXPECT_EQ(limits.attempts, c.wantAttempts);
    EXPECT_EQ(limits.pauseSeconds, c.wantPause);
  }
}

TEST(RedialTexts, FitTheFirstRowAfterTheName) {
  EXPECT_EQ(RedialCountdownText(2, 10, 15), "Attempt 2 of 10 in 15 s, any key stops");
  EXPECT_EQ(RedialAttemptText(3, 10), "Attempt 3 of 10");
  EXPECT_EQ(RedialGiveUpText(10), "No connection after 10 attempts");
  // One attempt takes the singular.
  EXPECT_EQ(RedialGiveUpText(1), "No connection after 1 attempt");
  // The longest the limits allow, from column 35 to the last column.
  EXPECT_LE(RedialCountdownText(kMaxRedialAttempts, kMaxRedialAttempts, kMaxRedialPauseSeconds).size(), 45u);
}

}  // namespace
}  // namespace corvane
