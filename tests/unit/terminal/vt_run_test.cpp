// The VT-100 and VT-52 emulator runs on a real port: a pipe plays the line and a scripted
// hook the keyboard, so replies and key strings are read from what the port wrote. And the
// scrolling region as the index operations read it, for regions the host cannot set through
// ESC [ r (above the window, left behind by a change of the window).

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "terminal/vt100_terminal.h"
#include "terminal/vt52_terminal.h"
#include "terminal/window_edit.h"
#include "unit/platform/serial/pipe_line.h"

namespace corvane {
namespace {

// The hook gives its keys once every byte the remote sent has been taken from the queue,
// then the exit key.
std::vector<uint16_t> g_keys;
size_t g_next = 0;
Port* g_port = nullptr;

uint16_t AfterTheLineHook(uint16_t mode) {
  const bool ready = RxQueueCount(*g_port) == 0;
  if (mode == 1) return ready && g_next < g_keys.size() ? 1 : 0;
  return g_keys[g_next++];
}

class VtRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    ASSERT_TRUE(line_.Open());
    port_ = CommOpenDevice(test::MakePipeDevice(line_), 1024, 1024);
    ASSERT_TRUE(port_);
    g_port = port_.get();
    term_.keyHook = AfterTheLineHook;
    term_.baseAttr = 0x0F;
    SetTerminalWindow(term_, 0, 0, 23, 79);
    g_keys.clear();
    g_next = 0;
  }
  void TearDown() override { port_.reset(); }

  // The remote sends `line`; once it has all been taken, the keys are typed, then the exit key.
  void Play(std::string_view line, std::vector<uint16_t> keys) {
    line_.Send(line);
    // The hook reads the queue, so it must not see it empty before the bytes arrived.
    for (int i = 0; i < 300 && RxQueueCount(*port_) < line.size(); ++i) usleep(10000);
    g_keys = std::move(keys);
    g_keys.push_back(term_.exitKey);
    g_next = 0;
  }
  std::string Written() {
    EXPECT_TRUE(WaitTxDrained(*port_, 3000));
    return line_.Written();
  }

  test::PipeLine line_;
  PortHandle port_;
  TerminalContext term_;
};

TEST_F(VtRunTest, Vt100AnswersOnTheLineAndTheArrowsFollowOnlyMode1) {
  Play("\x1bZ\x1b[c", {0x4800});
  Vt100Terminal(term_, *port_);
  Play("\x1b[?1049h", {0x4800});
  Vt100Terminal(term_, *port_);
  Play("\x1b[?1h\x1b=", {0x4800, 0x3B00, 0x4C35});
  Vt100Terminal(term_, *port_);
  EXPECT_EQ(Written(), "\x1b[?1;2c\x1b[?1;2c\x1b[A\x1b[A\x1bOA\x1bOP\x1bOu");
  EXPECT_EQ(term_.cursorKeyMode, 1);  // kept for the next run
  EXPECT_EQ(term_.curAttr, 0x0F);
}

TEST_F(VtRunTest, Vt52AnswersOnTheLineAndSharesTheKeypadModeWithVt100) {
  Play("\x1bZ", {0x4800});
  Vt52Terminal(term_, *port_);
  EXPECT_EQ(term_.curAttr, -1);  // set by the first character only
  Play("\x1b[?1h", {});
  Vt100Terminal(term_, *port_);
  Play("", {0x4800});
  Vt52Terminal(term_, *port_);
  EXPECT_EQ(Written(),
            "\x1b/Z\x1bOA\x1b"
            "A");
}

TEST_F(VtRunTest, AUtf8HostsTextShowsItsGlyphsAndTypedKeysGoOutAsUtf8) {
  ::setenv("CORVANE_HOST_CHARSET", "utf-8", 1);
  // e acute, a box line, a check mark the PC lacks, a stray continuation byte, then ASCII;
  // typed: e acute (CP437 0x82) and a plain a.
  Play("\xC3\xA9\xE2\x94\x80\xE2\x9C\x93\x80Z\x1b[6n", {0x0082, 0x1E61});
  Vt100Terminal(term_, *port_);
  Play("\xC3\xA9", {0x0082});
  Vt52Terminal(term_, *port_);
  ::unsetenv("CORVANE_HOST_CHARSET");
  EXPECT_EQ(Written(),
            "\x1b[1;6R\xC3\xA9"
            "a\xC3\xA9");
  const uint8_t shown[] = {0x82, 0xC4, 0xFE, 0xFE, 'Z', 0x82};
  for (int col = 0; col < 6; ++col) EXPECT_EQ(CellRef(0, col).ch, shown[col]) << "column " << col;
}

TEST_F(VtRunTest, Vt52LeavingGivesUpAnAddressTheLineLeftUnfinished) {
  Play("\x1bY\x25", {});
  Vt52Terminal(term_, *port_);  // the line stays silent: the address is given up
  Play("\x2A", {});
  Vt52Terminal(term_, *port_);  // so the next byte is a character
  EXPECT_EQ(CellRef(0, 0).ch, '*');
}

struct RegionCase {
  int winTop, winBottom, scrollTop, scrollBottom;
  int top, bottom;
};

TEST(ScrollRegionRows, AreAlwaysInsideTheWindow) {
  const RegionCase cases[] = {
      {0, 23, 0, 23, 0, 23},    // the window itself
      {0, 23, 4, 9, 4, 9},      // inside
      {2, 20, 0, 10, 2, 10},    // above the top: limited
      {2, 20, 10, 40, 10, 20},  // below the bottom: limited
      {2, 20, 0, 1, 2, 20},     // wholly above: the window
      {2, 20, 21, 30, 2, 20},   // wholly below: the window
      {0, 23, 9, 4, 0, 23},     // upside down: the window
      {0, 48, 0, 48, 0, 48},    // a 50-line window back to 25 lines leaves it below:
      {0, 23, 30, 48, 0, 23},   //   the window
  };
  for (const RegionCase& c : cases) {
    TerminalContext term;
    SetTerminalWindow(term, c.winTop, 0, c.winBottom, 79);
    term.scrollTop = static_cast<int16_t>(c.scrollTop);
    term.scrollBottom = static_cast<int16_t>(c.scrollBottom);
    const RegionRows rows = ScrollRegionRows(term);
    EXPECT_EQ(rows.top, c.top) << c.scrollTop << ".." << c.scrollBottom;
    EXPECT_EQ(rows.bottom, c.bottom) << c.scrollTop << ".." << c.scrollBottom;
  }
}

}  // namespace
}  // namespace corvane
