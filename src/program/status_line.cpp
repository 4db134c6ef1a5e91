/*
 * Draws the status row from the settings and keeps the on-line clock shown in it. The row is
 * painted as a template first and the fields are laid over it at fixed columns. The clock is a
 * tick counter that runs down from kClockStart; DrawClock turns the difference into hours, minutes
 * and seconds. StartClock registers the counter once, and RestartClock refills the same one.
 */
#include "program/status_line.h"

#include <cstdio>

#include "screens/config/setting_values.h"
#include "program/program.h"
#include "platform/timer/timer.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

// Columns must fall between the template's bars. Parity, data bits and stop bits sit side by side
// at 49 to 51, so 8 and 1 read as "81" after the parity letter.
constexpr int kPortColumn = 18;
constexpr int kBaudColumn = 28;
constexpr int kClockColumn = 38;
constexpr int kParityColumn = 49;
constexpr int kDataBitsColumn = 50;
constexpr int kStopBitsColumn = 51;
constexpr int kEmulationColumn = 73;

// A thin vertical bar at columns 13, 21, 36, 47, 53 and 71.
std::string StatusTemplate() {
  const std::string bar(1, static_cast<char>(kCp437VerticalLine));
  return " Alt F1 Help " + bar + " COM   " + bar + " BAUD         " + bar + std::string(10, ' ') + bar +
         std::string(5, ' ') + bar + std::string(17, ' ') + bar + std::string(8, ' ');
}

const char* EmulationName(uint16_t emulation) {
  switch (emulation) {
    case 0:
      return "TTY";
    case 1:
      return "ANSI";
    case 2:
      return "VT-100";
    case 3:
      return "VT-52";
    default:
      // An unknown emulation leaves the template's blanks in the field.
      return "";
  }
}

}  // namespace

void DrawStatusLineFor(const Settings& s, int row) {
  const int savedRow = CursorRow();
  const int savedCol = CursorCol();
  char field[16];
  // The template comes first because it overwrites all 80 columns. That blanks the clock too,
  // until the next DrawClock.
  PutText(row, 0, StatusTemplate(), kHighlightAttr);
  std::snprintf(field, sizeof field, "%d", s.comPort + 1);
  PutText(row, kPortColumn, field, kHighlightAttr);
  std::snprintf(field, sizeof field, "%lu", static_cast<unsigned long>(s.baudRate));
  PutText(row, kBaudColumn, field, kHighlightAttr);
  PutChar(row, kParityColumn, static_cast<uint8_t>(ParityLetter(s.parity)), kHighlightAttr);
  std::snprintf(field, sizeof field, "%d", s.dataBits);
  PutText(row, kDataBitsColumn, field, kHighlightAttr);
  std::snprintf(field, sizeof field, "%d", s.stopBits);
  PutText(row, kStopBitsColumn, field, kHighlightAttr);
  PutText(row, kEmulationColumn, EmulationName(s.emulation), kHighlightAttr);
  SetCursor(savedRow, savedCol);
}

void DrawStatusLine() { DrawStatusLineFor(Prog().settings, Prog().layout.statusRow); }

std::string FormatClock(uint32_t elapsedTicks) {
  uint32_t t = elapsedTicks;
  // 18 ticks make a second, 1080 a minute and 64800 an hour. 70000 ticks: 1 hour leaves 5200, 4
  // minutes leave 880, 48 seconds leave 16, which are dropped, giving "01:04:48".
  const uint32_t hours = t / 64800;
  t %= 64800;
  const uint32_t minutes = t / 1080;
  t %= 1080;
  const uint32_t seconds = t / 18;
  char text[32];
  std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu", static_cast<unsigned long>(hours),
                static_cast<unsigned long>(minutes), static_cast<unsigned long>(seconds));
  return text;
}

void DrawClock() {
  SetCursorVisible(0);
  const int savedRow = CursorRow();
  const int savedCol = CursorCol();
  // One atomic load: the tick thread's decrement can never be seen half done.
  const uint32_t elapsed = kClockStart - Clock().counter.load();
  PutText(Prog().layout.statusRow, kClockColumn, FormatClock(elapsed), kHighlightAttr);
  SetCursor(savedRow, savedCol);
  // The cursor ends up visible even if it was hidden before the call.
  SetCursorVisible(1);
}

OnlineClock& Clock() {
  static OnlineClock clock;
  return clock;
}

void StartClock() {
  OnlineClock& clock = Clock();
  // Filled before it is registered, so that the first tick counts down from the full value.
  clock.counter.store(kClockStart);
  clock.registration = RegisterCounter(clock.counter);
}

void RestartClock() {
  OnlineClock& clock = Clock();
  clock.counter.store(kClockStart);
  // Without a registration only the counter is reset; with one, the same registration is made
  // active again.
  if (clock.registration) clock.registration->active.store(1);
}

}  // namespace corvane
