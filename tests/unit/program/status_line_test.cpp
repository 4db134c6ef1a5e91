/*
 * Draws the status line and the session clock on a headless text screen and reads the cells back
 * to check them. Most checks change the shared settings, layout or clock counter, call
 * DrawStatusLine or DrawClock, and compare a whole 80-column row with the one Expected builds. The
 * clock shows the ticks elapsed as kClockStart minus the counter, so a session of a given length
 * is set up by storing a smaller counter. DrawStatusLine blanks the clock field, so DrawClock has
 * to come after it.
 */
#include "program/status_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screens/config/settings_file.h"
#include "program/program.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

// Casts each cell's character code to char, so a bar reads back as the same '\xB3' that Expected
// writes.
std::string RowText(int row) {
  std::string text;
  for (int c = 0; c < TextScreen::kColumns; ++c) text += static_cast<char>(CellRef(row, c).ch);
  return text;
}

// The line with the bars (0xB3) at 13, 21, 36, 47, 53 and 71 and `fields` written over it.
std::string Expected(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string line(80, ' ');
  line.replace(0, 13, " Alt F1 Help ");
  line.replace(14, 4, " COM");
  line.replace(22, 5, " BAUD");
  // The bars go in after the labels and before the fields, so a field placed over a bar column
  // would replace the bar in the expected row too.
  for (int bar : {13, 21, 36, 47, 53, 71}) line[static_cast<size_t>(bar)] = '\xB3';
  for (const auto& [col, text] : fields) line.replace(static_cast<size_t>(col), text.size(), text);
  return line;
}

class StatusLine : public ::testing::Test {
 protected:
  // The settings, layout and counter outlive a test, so each one starts from defaults here. With
  // the counter at kClockStart no time has elapsed and the clock reads 00:00:00.
  void SetUp() override {
    ResetHeadlessVideo(25);
    Prog().settings = Settings{};
    Prog().layout = ScreenLayout{};
    Clock().counter.store(kClockStart);
  }
  void TearDown() override { Prog().settings = Settings{}; }
};

// The port setting counts from zero, so 1 is shown as COM2. Drawing must also leave the cursor
// where the caller had it.
TEST_F(StatusLine, DefaultsOnComTwo) {
  Prog().settings.comPort = 1;
  SetCursor(5, 6);
  DrawStatusLine();
  EXPECT_EQ(RowText(24), Expected({{18, "2"}, {28, "2400"}, {49, "N81"}, {73, "ANSI"}}));
  for (int c = 0; c < 80; ++c) EXPECT_EQ(CellRef(24, c).attr, kHighlightAttr) << "col " << c;
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorCol(), 6);
}

// Today's speeds fill the field up to its eight digits; the bar after it stays.
TEST_F(StatusLine, FastSpeedsFitTheField) {
  // The field starts at column 28 and the next bar stands at 36, so 99999999 fills columns 28 to
  // 35 exactly.
  for (const uint32_t speed : {921600u, 4000000u, 12000000u, 99999999u}) {
    SCOPED_TRACE(speed);
    Prog().settings.baudRate = speed;
    DrawStatusLine();
    EXPECT_EQ(RowText(24), Expected({{18, "1"}, {28, std::to_string(speed)}, {49, "N81"}, {73, "ANSI"}}));
  }
}

TEST_F(StatusLine, EvenParityFromTheSettingsFileShowsE) {
  char dir[] = "/tmp/corvane-status-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/corvane.def";
  {
    // 9600 bps, even parity, 2 stop bits, 7 data bits, COM1, TTY, "ATZ", 25 lines.
    const unsigned char bytes[] = {0x80, 0x25, 0, 0, 0x18, 0, 2, 0, 7, 0, 0, 0, 0, 0, 'A', 'T', 'Z', 0, 0, 0};
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // LoadSettings reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  LoadSettings(Prog().settings, path);
  std::filesystem::remove_all(dir);
  DrawStatusLine();
  EXPECT_EQ(CellRef(24, 49).ch, 'E');
  // The field reads parity, data bits, stop bits: E, 7, 2.
  EXPECT_EQ(RowText(24), Expected({{18, "1"}, {28, "9600"}, {49, "E72"}, {73, "TTY"}}));
}

// Goes from longer texts to shorter ones: without blanking, 300 over 115200 would read 300200 and
// VT-52 over VT-100 would read VT-520. The second expected row has no time in it because the
// redraw clears that field.
TEST_F(StatusLine, ARedrawLeavesNoStaleDigitsAndABlankClock) {
  Settings& s = Prog().settings;
  s.baudRate = 115200;
  s.emulation = kEmulationVt100;
  DrawStatusLine();
  DrawClock();
  EXPECT_EQ(RowText(24), Expected({{18, "1"}, {28, "115200"}, {38, "00:00:00"}, {49, "N81"}, {73, "VT-100"}}));
  s.baudRate = 300;
  s.emulation = kEmulationVt52;
  s.parity = 0x28;
  DrawStatusLine();
  EXPECT_EQ(RowText(24), Expected({{18, "1"}, {28, "300"}, {49, "M81"}, {73, "VT-52"}}));
}

// Parity 0x10 has no letter, so column 49 stays blank while the 81 keeps its place at column 50.
// Row 24 must stay empty, which shows that the row comes from the layout and is not fixed.
TEST_F(StatusLine, LivesOnTheLayoutsStatusRowAndShowsNoNameForOtherCodes) {
  ResetHeadlessVideo(50);
  Prog().layout.statusRow = 49;
  Prog().settings.emulation = kEmulationLeave;
  Prog().settings.parity = 0x10;
  DrawStatusLine();
  EXPECT_EQ(RowText(49), Expected({{18, "1"}, {28, "2400"}, {50, "81"}}));
  EXPECT_EQ(RowText(24), std::string(80, ' '));
}

struct ClockCase {
  uint32_t ticks;
  const char* text;
};

class ClockFormat : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFormat, EighteenTicksASecond) { EXPECT_EQ(FormatClock(GetParam().ticks), GetParam().text); }

// An hour is 64800 ticks and a minute 1080. So 65543 leaves 743 ticks after the hour, which is 41
// whole seconds with the remainder cut off. The hours have at least two digits and grow as needed.
INSTANTIATE_TEST_SUITE_P(Ticks, ClockFormat,
                         ::testing::Values(ClockCase{0, "00:00:00"}, ClockCase{17, "00:00:00"},
                                           ClockCase{18, "00:00:01"}, ClockCase{1080, "00:01:00"},
                                           ClockCase{64800, "01:00:00"}, ClockCase{65543, "01:00:41"},
                                           ClockCase{99 * 64800 + 59 * 1080 + 59 * 18 + 17, "99:59:59"},
                                           ClockCase{100 * 64800, "100:00:00"}, ClockCase{kClockStart, "66274:09:18"}));

TEST_F(StatusLine, DrawClockShowsTheCounterAndPutsTheCursorBack) {
  DrawStatusLine();
  Clock().counter.store(kClockStart - 65543);
  SetCursor(3, 4);
  SetCursorVisible(0);
  DrawClock();
  EXPECT_EQ(RowText(24).substr(38, 8), "01:00:41");
  EXPECT_EQ(CellRef(24, 38).attr, kHighlightAttr);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorCol(), 4);
  // The cursor is visible after the draw although it was set to 0 before; only its position is put
  // back.
  EXPECT_TRUE(Screen().CursorVisible());
}

// 100:00:00 has nine characters and takes columns 38 to 46, still short of the bar at 47.
TEST_F(StatusLine, MoreThan99HoursRunIntoColumn46) {
  DrawStatusLine();
  Clock().counter.store(kClockStart - 100u * 64800u);
  DrawClock();
  EXPECT_EQ(RowText(24), Expected({{18, "1"}, {28, "2400"}, {38, "100:00:00"}, {49, "N81"}, {73, "ANSI"}}));
}

TEST_F(StatusLine, StartingTheClockRegistersItsCounterOnce) {
  StartClock();
  TimerRegistration* registration = Clock().registration;
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->counter, &Clock().counter);
  EXPECT_EQ(registration->active.load(), 1);
  // A dial of a directory entry starts it again from zero on the same registration.
  Clock().counter.store(kClockStart - 5000);
  // Cleared by hand so that the 1 checked below shows RestartClock turned the registration on
  // again.
  registration->active.store(0);
  RestartClock();
  EXPECT_EQ(Clock().registration, registration);
  EXPECT_EQ(registration->active.load(), 1);
  ReleaseTimers();
  // Clears the pointer so that the released registration is not carried into a later test.
  Clock().registration = nullptr;
}

}  // namespace
}  // namespace corvane
