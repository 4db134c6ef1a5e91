// Keys while the transmit queue is full (a line held by XOFF): ordinary keys and a macro's
// bytes wait their turn, in order, and arrive whole once the line goes on; received bytes are
// shown meanwhile; a key the program acts on without sending (the exit key) acts at once; a
// paste's keys taken in runs keep their order around a command key.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "terminal/emulation.h"
#include "terminal/tty_terminal.h"
#include "terminal/vt100_terminal.h"
#include "unit/platform/serial/pipe_line.h"

namespace corvane {
namespace {

constexpr uint32_t kTxQueue = 32;
constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;

// The keyboard as the program's hook serves it: the exit key is the one key the program acts
// on without sending anything, and it is taken out of turn.
uint16_t KeyboardHook(uint16_t mode) {
  if (mode == kKeyHookPeek) return KeyReady();
  if (mode == kKeyHookReadProgramKey) {
    const std::optional<KeyCode> key = TakeFirstKey([](KeyCode k) { return k == kKeyAltX; });
    ReturnKeysSetAside();
    return key.value_or(0);
  }
  return ReadKey();
}

// The same keyboard with no key the program acts on out of turn: the exit key is read in its
// place, after the keys before it.
uint16_t InTurnHook(uint16_t mode) { return mode == kKeyHookReadProgramKey ? 0 : KeyboardHook(mode); }

template <class Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class HeldKeys : public testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    port_ = CommOpenDevice(test::MakePipeDevice(line_), 1024, kTxQueue);
    ASSERT_TRUE(port_);
    SetXonXoff(*port_, 1);
    line_.Send(std::string(1, kXoff));
    ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port_).txHeldByXoff; }));
    term_.keyHook = KeyboardHook;
    term_.baseAttr = 0x0F;
    SetTerminalWindow(term_, 0, 0, 23, 79);
  }
  void TearDown() override {
    CommClose(std::move(port_), 0);
    ResetKeyboardForTest();
  }

  std::string ScreenRow(int row, int length) {
    std::string text;
    for (int c = 0; c < length; ++c) text += static_cast<char>(CellRef(row, c).ch);
    return text;
  }

  test::PipeLine line_;
  PortHandle port_;
  TerminalContext term_;
};

TEST_F(HeldKeys, KeysAndAMacroWaitForRoomAndArriveWholeInOrder) {
  const std::string macro(40, 'M');  // more than the whole queue
  term_.pendingToHost = macro;
  std::string typed;
  for (int i = 0; i < 50; ++i) {
    const char ch = static_cast<char>('a' + i % 26);
    typed += ch;
    InjectKey(static_cast<KeyCode>(0x1E00 | static_cast<uint8_t>(ch)));  // the character is what is sent
  }
  InjectKey(kKeyAltX);
  term_.keyHook = InTurnHook;
  // The remote: once the queue is full and keys wait, it sends text (shown meanwhile), then
  // lets the line go on.
  std::thread remote([&] {
    ASSERT_TRUE(WaitUntil([&] { return TxQueueRoom(*port_) == 0; }));
    line_.Send("hello");
    ASSERT_TRUE(WaitUntil([&] { return line_.delivered == 6 && RxQueueCount(*port_) == 0; }));
    line_.Send(std::string(1, kXon));
  });
  TtyTerminal(term_, *port_);
  remote.join();
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), macro + typed);
  EXPECT_EQ(ScreenRow(0, 5), "hello");
  EXPECT_TRUE(term_.pendingToHost.empty());
}

// The exit key typed after keys that wait for room acts at once, out of turn; the keys
// typed before it wait on, in their order, and so does the one after it.
TEST_F(HeldKeys, TheExitKeyActsOutOfTurnWhileKeysWait) {
  const size_t taken = kTxQueue - kKeyRoomBytes + 1;  // then a key may need more room than is left
  for (size_t i = 0; i < taken + 20; ++i) InjectKey(static_cast<KeyCode>(0x1E00 | ('a' + i % 26)));
  InjectKey(kKeyAltX);
  InjectKey(0x3062);
  TtyTerminal(term_, *port_);  // ends although the line stays held
  EXPECT_EQ(TxQueueCount(*port_), taken);
  for (size_t i = taken; i < taken + 20; ++i) {
    ASSERT_EQ(ReadKey(), static_cast<KeyCode>(0x1E00 | ('a' + i % 26))) << "key " << i;
  }
  EXPECT_EQ(ReadKey(), 0x3062);
  EXPECT_EQ(KeyReady(), 0);
}

// A command that leaves bytes for the host (F1's macro) goes before what its key sends itself
// (the VT-100's PF1), also when the queue could take both at once.
TerminalContext* g_term = nullptr;
uint16_t MacroHook(uint16_t mode) {
  if (mode != kKeyHookRead) return InTurnHook(mode);
  const KeyCode key = ReadKey();
  if (key == kKeyF1) g_term->pendingToHost += "MACRO";
  return key;
}

TEST_F(HeldKeys, AMacroGoesBeforeItsKeysOwnString) {
  line_.Send(std::string(1, kXon));
  ASSERT_TRUE(WaitUntil([&] { return !GetFlowState(*port_).txHeldByXoff; }));
  g_term = &term_;
  term_.keyHook = MacroHook;
  InjectKey(kKeyF1);
  InjectKey(kKeyAltX);
  Vt100Terminal(term_, *port_);
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), "MACRO\x1bOP");
}

// A paste taken in runs (the program's TypedKeysHook): the keys go in order across runs
// of several keys each, and a command key in the middle stops a run
// and acts in its place: its macro, then its own string, then the keys after it.
size_t TypedKeys(std::span<uint16_t> into) {
  return TakeTypedKeys(into, [](KeyCode key) { return key != kKeyF1 && key != kKeyAltX; });
}

TEST_F(HeldKeys, APastesKeysGoInRunsInOrderAroundACommandKey) {
  CommClose(std::move(port_), 0);
  port_ = CommOpenDevice(test::MakePipeDevice(line_), 1024, 16 * kKeyRoomBytes);  // runs of up to 16 keys
  ASSERT_TRUE(port_);
  g_term = &term_;
  term_.keyHook = MacroHook;
  term_.typedKeys = TypedKeys;
  std::string before;
  std::string after;
  for (int i = 0; i < 60; ++i) {  // with F1 and Alt-X, within the key buffer
    const char ch = static_cast<char>('a' + i % 26);
    (i < 40 ? before : after) += ch;
    if (i == 40) InjectKey(kKeyF1);
    InjectKey(static_cast<KeyCode>(0x1E00 | static_cast<uint8_t>(ch)));
  }
  InjectKey(kKeyAltX);
  Vt100Terminal(term_, *port_);
  ASSERT_TRUE(WaitTxDrained(*port_, 3000));
  EXPECT_EQ(line_.Written(), before + "MACRO\x1bOP" + after);
}

}  // namespace
}  // namespace corvane
