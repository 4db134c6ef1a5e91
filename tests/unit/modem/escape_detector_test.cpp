#include "modem/escape_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Clock = EscapeDetector::Clock;
using std::chrono::milliseconds;

struct Keystroke {
  char byte;
  int atMs;
};

struct EscapeRow {
  const char* name;
  std::vector<Keystroke> keys;
  int guardMs;
  bool escapes;
  std::string passed;  // what reaches the remote, in order
};

// Data mode starts at 0 ms; the detector is polled at each of its deadlines, as the modem's
// timer does, and finally long after the last key.
const std::vector<EscapeRow> kEscapeRows = {
    {"guard before and after", {{'+', 1000}, {'+', 1100}, {'+', 1200}}, 1000, true, ""},
    {"silence since data mode began counts", {{'+', 1000}, {'+', 1001}, {'+', 1002}}, 1000, true, ""},
    {"too soon after data", {{'x', 0}, {'+', 900}, {'+', 950}, {'+', 990}}, 1000, false, "x+++"},
    {"data right after", {{'+', 1000}, {'+', 1100}, {'+', 1200}, {'y', 2100}}, 1000, false, "+++y"},
    {"four escape characters", {{'+', 1000}, {'+', 1100}, {'+', 1200}, {'+', 1300}}, 1000, false, "++++"},
    {"pause between the characters too long", {{'+', 1000}, {'+', 2100}, {'+', 2200}}, 1000, false, "+++"},
    {"an abandoned try leaves a later escape possible",
     {{'+', 1000}, {'+', 1100}, {'+', 3200}, {'+', 3300}, {'+', 3400}},
     1000,
     true,
     "++"},
    {"two characters only", {{'+', 1000}, {'+', 1100}}, 1000, false, "++"},
    {"other data passes at once", {{'a', 10}, {'b', 20}}, 1000, false, "ab"},
    {"a shorter guard time", {{'x', 0}, {'+', 300}, {'+', 350}, {'+', 400}}, 200, true, "x"},
};

TEST(EscapeDetector, Sequences) {
  for (const EscapeRow& row : kEscapeRows) {
    SCOPED_TRACE(row.name);
    const Clock::time_point start{};
    EscapeDetector detector('+', milliseconds(row.guardMs));
    detector.Start(start);
    std::vector<uint8_t> passed;
    bool escaped = false;
    auto pollUntil = [&](Clock::time_point t) {
      while (std::optional<Clock::time_point> deadline = detector.Deadline()) {
        if (*deadline > t) break;
        escaped = detector.Poll(*deadline, passed) || escaped;
      }
    };
    for (const Keystroke& key : row.keys) {
      pollUntil(start + milliseconds(key.atMs));
      detector.Feed(static_cast<uint8_t>(key.byte), start + milliseconds(key.atMs), passed);
    }
    pollUntil(start + milliseconds(100000));
    EXPECT_EQ(escaped, row.escapes);
    EXPECT_EQ(std::string(passed.begin(), passed.end()), row.passed);
    EXPECT_FALSE(detector.Deadline().has_value());
  }
}

TEST(EscapeDetector, EscapeCharacterAbove127TurnsItOff) {
  EscapeDetector detector(200, milliseconds(1000));
  const Clock::time_point start{};
  detector.Start(start);
  std::vector<uint8_t> passed;
  for (int i = 0; i < 3; ++i) detector.Feed(200, start + milliseconds(2000 + i), passed);
  EXPECT_FALSE(detector.Poll(start + milliseconds(5000), passed));
  EXPECT_EQ(passed, std::vector<uint8_t>(3, 200));
}

}  // namespace
}  // namespace corvane
