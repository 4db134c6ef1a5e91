// The ANSI emulator run on a real port: a pipe plays the line and a scripted hook the
// keyboard, so the order of keys, received bytes and the exit key is under the test's control.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "terminal/ansi_bbs_profile.h"
#include "terminal/ansi_terminal.h"
#include "unit/platform/serial/dropped_call_device.h"
#include "unit/platform/serial/pipe_line.h"

namespace corvane {
namespace {

// The keyboard hook plays steps: each gives its key once its condition holds.
struct HookStep {
  std::function<bool()> ready;
  uint16_t key;
  std::function<void()> after;  // runs once the key has been handed over
};

std::vector<HookStep> g_steps;
size_t g_next = 0;
int g_keysRead = 0;

uint16_t ScriptedHook(uint16_t mode) {
  if (g_next >= g_steps.size()) return 0;
  if (mode == 1) return g_steps[g_next].ready() ? 1 : 0;
  HookStep& step = g_steps[g_next++];
  ++g_keysRead;
  if (step.after) step.after();
  return step.key;
}

class AnsiRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    port_ = CommOpenDevice(test::MakePipeDevice(line_), 1024, 1024);
    ASSERT_TRUE(port_);
    term_.keyHook = ScriptedHook;
    term_.baseAttr = 0x0F;
    SetTerminalWindow(term_, 2, 5, 20, 70);
    g_steps.clear();
    g_next = 0;
    g_keysRead = 0;
  }
  void TearDown() override { g_steps.clear(); }

  // Every byte sent so far has been taken from the receive queue (and so processed).
  std::function<bool()> AllTaken(size_t count) {
    return [this, count] { return line_.delivered == count && RxQueueCount(*port_) == 0; };
  }

  test::PipeLine line_;
  PortHandle port_;
  TerminalContext term_;
};

TEST_F(AnsiRunTest, StartsAtTheWindowsCornerInBaseAttrAndLeavesInGroundAtOnce) {
  line_.Send("Z");
  g_steps.push_back({[] { return true; }, term_.exitKey, nullptr});
  AnsiTerminal(term_, *port_);
  EXPECT_EQ(term_.row, 2);
  EXPECT_EQ(term_.col, 5);
  EXPECT_EQ(term_.curAttr, 0x0F);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorCol(), 5);
  // The exit key ends the pass: the waiting byte was not read.
  EXPECT_NE(CellRef(2, 5).ch, 'Z');
  ASSERT_TRUE(WaitForByte(*port_, 3000));
  EXPECT_EQ(GetByte(*port_), 'Z');
}

TEST_F(AnsiRunTest, TheExitKeyWaitsUntilTheSequenceInProgressIsComplete) {
  term_.row = 10;
  term_.col = 10;
  line_.Send("\x1b[3");
  g_steps.push_back({AllTaken(3), term_.exitKey, nullptr});
  // Keys still go out while the run waits for the final character, which comes after.
  g_steps.push_back({[] { return true; }, 0x1E61, [this] { line_.Send("B"); }});
  AnsiTerminal(term_, *port_);
  EXPECT_EQ(g_keysRead, 2);
  EXPECT_EQ(term_.row, 13);
  EXPECT_EQ(term_.col, 10);
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), "a");
}

TEST_F(AnsiRunTest, LeavingGivesUpASequenceTheLineLeftUnfinished) {
  term_.row = 10;
  term_.col = 10;
  line_.Send("\x1b[3");
  g_steps.push_back({AllTaken(3), term_.exitKey, nullptr});
  AnsiTerminal(term_, *port_);  // returns although the final character never comes

  // The next run starts in ground: "B" is a character, not the end of ESC [ 3.
  line_.Send("B");
  g_steps.push_back({AllTaken(4), term_.exitKey, nullptr});
  AnsiTerminal(term_, *port_);
  EXPECT_EQ(CellRef(10, 10).ch, 'B');
  EXPECT_EQ(term_.row, 10);
}

// The exit key read while a sequence is in progress inside a run: only the rest of that
// sequence is taken; what follows it stays queued.
TEST_F(AnsiRunTest, TheExitKeyMidRunTakesOnlyTheRestOfTheSequence) {
  term_.row = 10;
  term_.col = 10;
  line_.Send("A\x1b[3");
  g_steps.push_back({AllTaken(4), term_.exitKey, [this] { line_.Send("1mBC"); }});
  AnsiTerminal(term_, *port_);
  EXPECT_EQ(CellRef(10, 10).ch, 'A');
  EXPECT_NE(CellRef(10, 11).ch, 'B');
  EXPECT_NE(term_.curAttr, 0x0F) << "ESC [ 3 1 m completed before leaving";
  ASSERT_TRUE(WaitForByte(*port_, 3000));
  EXPECT_EQ(GetByte(*port_), 'B');
  ASSERT_TRUE(WaitForByte(*port_, 3000));
  EXPECT_EQ(GetByte(*port_), 'C');
}

// The host closed in the middle of ESC [ 1 ;: the loss of carrier puts the parser back in
// ground, so the N of NO CARRIER is shown, not taken as the sequence's final character.
TEST_F(AnsiRunTest, ALostCarrierDropsTheSequenceInProgressBeforeTheModemsResult) {
  PortHandle port =
      CommOpenDevice(std::make_unique<test::DroppedCallDevice>("Bye\x1b[1;", "\r\nNO CARRIER\r\n"), 1024, 1024);
  ASSERT_TRUE(port);
  term_.row = 10;
  term_.col = 5;
  Port& dropped = *port;
  // The run ends once the result's last line end has been shown (row 12), whatever the
  // parser made of its N: the carrier reads low before the result has been read from the
  // device, so the queue's being empty then says nothing. A run that never gets there ends
  // after a while, and the rows below say what it showed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  g_steps.push_back(
      {[&] { return term_.row == 12 || std::chrono::steady_clock::now() > deadline; }, term_.exitKey, nullptr});
  AnsiTerminal(term_, dropped);
  std::string row10, row11;
  for (int c = 5; c < 15; ++c) {
    row10.push_back(static_cast<char>(CellRef(10, c).ch));
    row11.push_back(static_cast<char>(CellRef(11, c).ch));
  }
  EXPECT_EQ(row10, "Bye       ");
  EXPECT_EQ(row11, "NO CARRIER");
  EXPECT_EQ(term_.row, 12);
  EXPECT_EQ(term_.col, 5);
  CommClose(std::move(port), 0);
}

// A stream that never pauses, many times the receive queue: a key typed in the middle goes
// out while the bytes still stream (keys are looked at between runs, not only when the line
// is quiet), and every line arrives in order.
TEST_F(AnsiRunTest, AKeyIsSeenWhileBytesStreamAndTheStreamArrivesInOrder) {
  constexpr int kLines = 200000;
  std::string stream;
  for (int i = 0; i < kLines; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d\r\n", i);
    stream += text;
  }
  std::thread writer([&] {
    size_t done = 0;
    while (done < stream.size()) {
      pollfd p{line_.writeEnd, POLLOUT, 0};
      poll(&p, 1, 1000);
      const ssize_t n = write(line_.writeEnd, stream.data() + done, stream.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
  });
  constexpr size_t kKeyAt = 100000;
  size_t deliveredAtKey = 0;
  g_steps.push_back({[this] { return line_.delivered >= kKeyAt; }, 0x1E61, [&] { deliveredAtKey = line_.delivered; }});
  g_steps.push_back({AllTaken(stream.size()), term_.exitKey, nullptr});
  AnsiTerminal(term_, *port_);
  writer.join();
  EXPECT_LT(deliveredAtKey, stream.size() / 2) << "the key waited for the stream to end";
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), "a");
  // The window's last rows hold the last lines, in order; the bottom row is the empty one
  // after the final CR LF.
  for (int back = 0; back < 10; ++back) {
    const int row = 19 - back;
    std::string text;
    for (int c = 5; c < 12; ++c) text.push_back(static_cast<char>(CellRef(row, c).ch));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%07d", kLines - 1 - back);
    EXPECT_EQ(text, expected) << "row " << row;
  }
}

// The loop's sleep within 20 ms of the last present: the changed screen is presented once
// the line has stayed quiet for the rest of the interval, not at the start of the sleep.
TEST_F(AnsiRunTest, TheSleepPresentsAChangedScreenOnceTheLineStaysQuiet) {
  HeadlessDisplay& display = ResetHeadlessVideo(25);
  FlushDisplay();
  const int first = display.Presents();
  PutText(0, 0, "b", 0x07);
  WaitForKeyOrByte(*port_, 60, true);
  EXPECT_EQ(display.Presents(), first + 1);
  // A byte waiting returns at once, presenting nothing.
  PutText(0, 0, "c", 0x07);
  line_.Send("x");
  ASSERT_TRUE(WaitForByte(*port_, 3000));
  FlushDisplay();
  PutText(0, 0, "d", 0x07);
  WaitForKeyOrByte(*port_, 60, true);
  EXPECT_EQ(display.Presents(), first + 2);
}

// Within 20 ms of the last present, with a key already waiting: the sleep of a stream leaves
// the change for a later present (it returns at once for the key), the sleep after a pause
// (an echo after a clock redraw) presents it at once.
TEST_F(AnsiRunTest, OnlyAStreamsSleepHoldsAChangeWithinThePacingInterval) {
  for (const bool paced : {true, false}) {
    HeadlessDisplay& display = ResetHeadlessVideo(25);
    FlushDisplay();
    const int first = display.Presents();
    PutText(0, 0, "e", 0x07);
    InjectKey(0x1E61);
    WaitForKeyOrByte(*port_, 60, paced);
    EXPECT_EQ(display.Presents(), first + (paced ? 0 : 1)) << "paced " << paced;
    FlushKeys();
  }
}

TEST_F(AnsiRunTest, KeysAreTranslatedAndTheRunKeepsItsStateForTheNext) {
  line_.Send("\x1b[1;31m");
  g_steps.push_back({AllTaken(7), 0x4800, nullptr});          // Up
  g_steps.push_back({[] { return true; }, 0x1200, nullptr});  // Alt-E: echo on
  g_steps.push_back({[] { return true; }, 0x1E61, nullptr});  // 'a', echoed
  g_steps.push_back({[] { return true; }, term_.exitKey, nullptr});
  AnsiTerminal(term_, *port_);
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), "\x1b[Aa");
  EXPECT_EQ(term_.localEcho, 1);
  EXPECT_EQ(CellRef(2, 5), (Cell{'a', 0x0C}));
  EXPECT_EQ(term_.curAttr, 0x0C);  // colours stay in force for the next run
  EXPECT_EQ(term_.col, 6);
}

// The ANSI-BBS profile by the kind of line and CORVANE_ANSI_BBS: a board's ANSI detection
// (ESC [ 6 n) is answered only where the profile applies, and the control range drawn with it.
TEST_F(AnsiRunTest, TheProfileFollowsTheLineAndTheVariable) {
  struct Row {
    bool networkLine;
    std::optional<const char*> variable;
    bool profile;
  };
  const Row rows[] = {
      {true, std::nullopt, true}, {false, std::nullopt, false}, {true, "0", false},    {false, "1", true},
      {true, "1", true},          {false, "0", false},          {false, "yes", false}, {true, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "network " << row.networkLine << ", " << kAnsiBbsVariable << "="
                                    << row.variable.value_or("(unset)"));
    if (row.variable) {
      setenv(kAnsiBbsVariable, *row.variable, 1);
    } else {
      unsetenv(kAnsiBbsVariable);
    }
    test::PipeLine line;
    PortHandle port = CommOpenDevice(test::MakePipeDevice(line, row.networkLine), 1024, 1024);
    ASSERT_TRUE(port);
    ASSERT_EQ(IsNetworkLine(*port), row.networkLine);
    EXPECT_EQ(AnsiBbsProfileApplies(port.get()), row.profile);
    term_.row = 4;
    term_.col = 9;
    line.Send("\x03\x1b[6n");
    g_steps.clear();
    g_next = 0;
    g_steps.push_back({[&] { return line.delivered == 5 && RxQueueCount(*port) == 0; }, term_.exitKey, nullptr});
    AnsiTerminal(term_, *port);
    ASSERT_TRUE(WaitTxDrained(*port, 3000));
    EXPECT_EQ(line.Written(), row.profile ? "\x1b[3;6R" : "");
    EXPECT_EQ(term_.col, row.profile ? 10 : 9) << "the glyph of 0x03 drawn or not";
    CommClose(std::move(port), 0);
  }
  unsetenv(kAnsiBbsVariable);
}

// A command that opens another port during the run (System Parameters) changes the profile
// with it.
TEST_F(AnsiRunTest, TheProfileIsDecidedAgainForAnotherPort) {
  unsetenv(kAnsiBbsVariable);
  test::PipeLine network;
  PortHandle networkPort = CommOpenDevice(test::MakePipeDevice(network, true), 1024, 1024);
  ASSERT_TRUE(networkPort);
  term_.row = 4;
  term_.col = 9;
  line_.Send("\x1b[6n");
  Port* current = port_.get();
  g_steps.push_back({AllTaken(4), 0, [&] {
                       current = networkPort.get();
                       network.Send("\x1b[6n");
                     }});
  g_steps.push_back({[&] { return network.delivered == 4 && RxQueueCount(*networkPort) == 0; }, 0,
                     [&] {
                       current = port_.get();
                       line_.Send("\x1b[6n");
                     }});
  g_steps.push_back({AllTaken(8), term_.exitKey, nullptr});
  AnsiTerminal(term_, PortSource([&] { return current; }));
  ASSERT_TRUE(WaitTxDrained(*networkPort, 3000));
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(network.Written(), "\x1b[3;5R");
  EXPECT_EQ(line_.Written(), "");
}

}  // namespace
}  // namespace corvane
