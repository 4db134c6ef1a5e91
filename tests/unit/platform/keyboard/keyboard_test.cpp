// The keyboard service over a pipe standing in for the host terminal: peeking and reading,
// Ctrl-Break as key code 0 or the break handler, the ESC delay, nothing lost from a paste.

#include "platform/keyboard/keyboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// Far more than the key buffer and than one read of the terminal, with cursor keys whose
// sequences straddle the reads: every key arrives, in order, and the sequences stay whole.
TEST_F(KeyboardService, APasteLargerThanTheBufferLosesNothing) {
  std::string paste;
  std::vector<KeyCode> expected;
  for (size_t i = 0; paste.size() < 3000; ++i) {
    // An Up key's ESC [ A ending just after each kilobyte, the rest letters.
    if ((paste.size() + 2) % 1024 == 0) {
      paste += "\x1b[A";
      expected.push_back(0x4800);
      continue;
    }
    paste += static_cast<char>('a' + i % 26);
    expected.push_back(0);
  }
  Type(paste);
  size_t at = 0;
  for (size_t k = 0; k < expected.size(); ++k) {
    const KeyCode key = ReadKey();
    if (expected[k] != 0) {
      ASSERT_EQ(key, expected[k]) << "key " << k;
      at += 3;
    } else {
      ASSERT_EQ(KeyChar(key), static_cast<uint8_t>(paste[at])) << "key " << k;
      ++at;
    }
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
