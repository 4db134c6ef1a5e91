// The keyboard service over a pipe standing in for the host terminal: peeking and reading,
// Ctrl-Break (typed or SIGINT) as key code 0 in its place, a look that only looks, the host
// terminal's end as a hang-up, the ESC delay, nothing lost from a paste.

#include "platform/keyboard/keyboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

class KeyboardService : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventsForTest();
    ResetHeadlessVideo();
    ResetKeyboardForTest();
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    StartKeyboard(fds_[0]);
  }
  void TearDown() override {
    ResetKeyboardForTest();
    ResetEventsForTest();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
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

// Ctrl-Break is a key like any other, in the place it was typed or signalled: what it does is
// for the loop that reads it, at a point of its own choosing.
TEST_F(KeyboardService, CtrlBreakTypedOrSignalledIsKeyCodeZeroInItsPlace) {
  Type(
      "a\x1C"
      "b");
  EXPECT_EQ(ReadKey(), 0x1E61);
  EXPECT_EQ(KeyReady(), 0xFFFF);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x3062);
  EXPECT_EQ(KeyReady(), 0);

  InstallSignalHandlers();
  raise(SIGINT);
  EXPECT_EQ(KeyReady(), 0xFFFF);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(KeyReady(), 0) << "one SIGINT is one key";
}

// A look at the keyboard does nothing else: no signal is processed (a pending SIGTERM does
// not throw from it) and nothing is presented; the wait for a key is where signals count.
TEST_F(KeyboardService, KeyReadyOnlyLooks) {
  HeadlessDisplay& display = ResetHeadlessVideo(25);
  FlushDisplay();
  const int presents = display.Presents();
  PutText(0, 0, "changed", 0x07);
  InstallSignalHandlers();
  raise(SIGTERM);
  Type("a");
  EXPECT_EQ(KeyReady(), 0x1E61);
  EXPECT_EQ(display.Presents(), presents);
  try {
    ReadKey();
    FAIL() << "the wait for a key processes the pending SIGTERM";
  } catch (const TerminationRequested& request) {
    EXPECT_EQ(request.signal, SIGTERM);
  }
  EXPECT_EQ(ReadKey(), 0x1E61);
}

// The host terminal's input ending (its window closed while the program was not reading it)
// is a hang-up: the next wait ends the program as SIGHUP does, instead of waiting for good.
TEST_F(KeyboardService, TheHostTerminalsEndIsAHangUp) {
  Type("a");
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(ReadKey(), 0x1E61) << "what was typed before the end is still read";
  try {
    ReadKey();
    FAIL() << "an ended host terminal must end the program";
  } catch (const TerminationRequested& request) {
    EXPECT_EQ(request.signal, SIGHUP);
  }
}

// A command key typed after far more than the buffer holds (a paste waiting for a held line)
// is found by reading ahead and taken out of turn; what its command reads is what was typed
// after it, and the keys before it then wait again in front, in order. Dropped instead (a
// hung-up call), they are gone and what follows stays.
TEST_F(KeyboardService, AKeyTakenOutOfTurnLeavesTheOthersInOrder) {
  const auto isAltX = [](KeyCode key) { return key == 0x2D00; };
  Type(std::string(3000, 'a') + "\x1bx" + "b");
  EXPECT_EQ(TakeFirstKey(isAltX), std::optional<KeyCode>(0x2D00));
  EXPECT_EQ(ReadKey(), 0x3062) << "the command reads what was typed after its key";
  EXPECT_EQ(TakeFirstKey(isAltX), std::nullopt);
  ReturnKeysSetAside();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(ReadKey(), 0x1E61) << "key " << i;
  EXPECT_EQ(KeyReady(), 0);

  Type(std::string(100, 'a') + "\x1bx" + "b");
  EXPECT_EQ(TakeFirstKey(isAltX), std::optional<KeyCode>(0x2D00));
  DropKeysSetAside();
  ReturnKeysSetAside();
  EXPECT_EQ(ReadKey(), 0x3062);
  EXPECT_EQ(KeyReady(), 0);
}

// A paste's keys taken in runs: in order, past the buffer's size (the host terminal read as
// the buffer empties), each run ending at the first key refused (it stays first) or when
// the run is full; nothing waiting, nothing taken.
TEST_F(KeyboardService, TypedKeysAreTakenInRunsUpToAKeyRefused) {
  const auto notAltX = [](KeyCode key) { return key != 0x2D00; };
  std::vector<KeyCode> run(500);
  EXPECT_EQ(TakeTypedKeys(run, notAltX), 0u);
  Type(std::string(300, 'a') + "\x1bx" + "bc");
  EXPECT_EQ(TakeTypedKeys(std::span(run).first(10), notAltX), 10u);
  EXPECT_EQ(TakeTypedKeys(run, notAltX), 290u);
  for (size_t i = 0; i < 290; ++i) ASSERT_EQ(run[i], 0x1E61) << "key " << i;
  EXPECT_EQ(TakeTypedKeys(run, notAltX), 0u) << "the refused key stays first";
  EXPECT_EQ(ReadKey(), 0x2D00);
  EXPECT_EQ(TakeTypedKeys(run, notAltX), 2u);
  EXPECT_EQ(run[0], 0x3062);
  EXPECT_EQ(run[1], 0x2E63);
  EXPECT_EQ(KeyReady(), 0);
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
