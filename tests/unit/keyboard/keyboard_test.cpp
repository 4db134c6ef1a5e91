// The keyboard service over a pipe standing in for the host terminal: peeking and reading,
// Ctrl-Break as key code 0 or the break handler, the ESC delay, nothing lost from a paste.

#include "platform/keyboard/keyboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

int g_breaks = 0;
void CountBreak() { ++g_breaks; }

class KeyboardService : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventsForTest();
    ResetHeadlessVideo();
    ResetKeyboardForTest();
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    StartKeyboard(fds_[0]);
    g_breaks = 0;
  }
  void TearDown() override {
    ResetKeyboardForTest();
    ResetEventsForTest();
    close(fds_[0]);
    close(fds_[1]);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int fds_[2] = {-1, -1};
};

TEST_F(KeyboardService, KeyReadyPeeksAndReadKeyRemoves) {
  EXPECT_EQ(KeyReady(), 0);
  Type("a");
  EXPECT_EQ(KeyReady(), 0x1E61);
  EXPECT_EQ(KeyReady(), 0x1E61);
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_EQ(KeyReady(), 0);
}

TEST_F(KeyboardService, CtrlBreakWithoutAHandlerIsKeyCodeZero) {
  Type("\x1C");
  EXPECT_EQ(KeyReady(), 0xFFFF);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(KeyReady(), 0);
}

TEST_F(KeyboardService, CtrlBreakRunsTheHandlerInsteadOfQueueingAKey) {
  SetBreakHandler(CountBreak);
  Type("a\x1C" "b");
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_EQ(ReadKey(), 0x3062);
  EXPECT_EQ(KeyReady(), 0);
  EXPECT_EQ(g_breaks, 1);
}

TEST_F(KeyboardService, SigintIsCtrlBreak) {
  InstallSignalHandlers();
  raise(SIGINT);
  EXPECT_EQ(KeyReady(), 0xFFFF);
  SetBreakHandler(CountBreak);
  EXPECT_EQ(ReadKey(), 0);
  raise(SIGINT);
  EXPECT_EQ(KeyReady(), 0);
  EXPECT_EQ(g_breaks, 1);
}

TEST_F(KeyboardService, ALoneEscArrivesOnceItsDelayHasPassed) {
  Type("\x1B");
  EXPECT_EQ(ReadKey(), 0x011B);  // ReadKey sleeps until the delay is over, then has it
}

TEST_F(KeyboardService, APasteLargerThanTheBufferLosesNothing) {
  std::string paste;
  for (int i = 0; i < 300; ++i) paste += static_cast<char>('a' + i % 26);
  Type(paste);
  for (int i = 0; i < 300; ++i) {
    const KeyCode key = ReadKey();
    ASSERT_EQ(KeyChar(key), static_cast<uint8_t>(paste[static_cast<size_t>(i)])) << "key " << i;
  }
  EXPECT_EQ(KeyReady(), 0);
}

TEST_F(KeyboardService, InjectedKeysAndFlush) {
  InjectKey(0x2D00);
  InjectKey(0x4800);
  EXPECT_EQ(ReadKey(), 0x2D00);
  Type("zz");
  FlushKeys();
  EXPECT_EQ(KeyReady(), 0);
}

}  // namespace
}  // namespace corvane
