#include "program/command_keys.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/config/setup_menus.h"
#include "program/log_control.h"
#include "program/passing_notice.h"
#include "program/program.h"
#include "program/start_screens.h"
#include "program/status_line.h"
#include "platform/keyboard/keyboard.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "screens/ui/key_input.h"
#include "screens/ui/line_input.h"

namespace corvane {
namespace {

constexpr KeyCode kEsc = 0x011B;
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kDown = 0x5000;

std::vector<Cell> Snapshot() {
  const std::span<const Cell> cells = Screen().Cells();
  return {cells.begin(), cells.end()};
}

std::string TextIn(const std::vector<Cell>& cells, int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(cells[row * 80 + c].ch);
  return text;
}

std::string RowText(int row, int col, int length) { return TextIn(Snapshot(), row, col, length); }

// A headless screen with the program's layout and menus. Keys the menus and prompts read
// come from a script; each read first records the screen, so a test can see what a command
// showed while it waited.
class CommandKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    ResetCommandKeysForTest();
    Program& p = Prog();
    p.settings = Settings{};
    p.layout = ScreenLayout{};
    SetTerminalWindow(p.terminal, 0, 0, 23, 79);
    p.terminal.row = p.terminal.col = 0;
    Clock().counter.store(kClockStart);
    BuildSetupMenus();
    ConnectSetupChoices();
    SetKeyReaderForTest([this] {
      screens_.push_back(Snapshot());
      if (script_.empty()) {
        ADD_FAILURE() << "the command read more keys than the script holds";
        return kEsc;
      }
      const KeyCode key = script_.front();
      script_.pop_front();
      return key;
    });
  }
  void TearDown() override {
    SetKeyReaderForTest({});
    ResetKeyboardForTest();
  }

  // Types `key` at the terminal, with `script` for the screens it opens.
  uint16_t Press(KeyCode key, std::initializer_list<KeyCode> script = {}) {
    script_.assign(script.begin(), script.end());
    InjectKey(key);
    EXPECT_NE(TerminalKeyHook(1), 0);
    const uint16_t result = TerminalKeyHook(0);
    EXPECT_TRUE(script_.empty()) << "keys left unread";
    return result;
  }

  std::deque<KeyCode> script_;
  std::vector<std::vector<Cell>> screens_;
};

TEST_F(CommandKeys, PeekReportsTheWaitingKeyAndConsumesNothing) {
  EXPECT_EQ(TerminalKeyHook(1), 0);
  InjectKey(0x1E61);
  EXPECT_EQ(TerminalKeyHook(1), 0x1E61);
  EXPECT_EQ(TerminalKeyHook(1), 0x1E61);
  EXPECT_EQ(TerminalKeyHook(0), 0x1E61);
  EXPECT_EQ(TerminalKeyHook(1), 0);
}

TEST_F(CommandKeys, KeysWithoutACommandReachTheEmulatorUnchanged) {
  const KeyCode keys[] = {0x1E61, 0x4800, 0x1200 /* Alt-E */, kEsc, 0x1300 /* Alt-R */, 0x3D00 /* F3, empty */,
                          0x2E03 /* Ctrl-C */};
  for (const KeyCode key : keys) {
    EXPECT_EQ(Press(key), key) << std::hex << key;
    EXPECT_TRUE(screens_.empty()) << "no screen opened for " << std::hex << key;
  }
}

// Ctrl-Break at the terminal asks at once (the terminal holds nothing half done); answered
// "N", the emulator gets 0 and does nothing.
TEST_F(CommandKeys, CtrlBreakAsksAndReadsAsZero) {
  EXPECT_EQ(Press(0x0000, {0x3174 /* n */}), 0);
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(TextIn(screens_[0], 12, 5, 36), "Are you SURE you want to ABORT (Y/N)");
}

TEST_F(CommandKeys, ClockIsRedrawnEvery5002CallsAndWhenItsSecondIsStale) {
  const int row = Prog().layout.statusRow;
  TerminalKeyHook(1);  // the first call shows the clock
  EXPECT_EQ(RowText(row, 38, 8), "00:00:00");

  PutText(row, 38, "XXXXXXXX", kHighlightAttr);
  for (int call = 2; call <= 5001; ++call) TerminalKeyHook(1);
  EXPECT_EQ(RowText(row, 38, 8), "XXXXXXXX") << "redrawn before the 5002nd call";
  TerminalKeyHook(1);
  EXPECT_EQ(RowText(row, 38, 8), "00:00:00");

  // A second passes (18 ticks): the next poll shows it.
  Clock().counter.store(kClockStart - 18);
  TerminalKeyHook(1);
  EXPECT_EQ(RowText(row, 38, 8), "00:00:01");

  // A status-line redraw blanks the field; the next poll fills it again.
  DrawStatusLine();
  EXPECT_EQ(RowText(row, 38, 8), "        ");
  TerminalKeyHook(1);
  EXPECT_EQ(RowText(row, 38, 8), "00:00:01");
}

TEST_F(CommandKeys, IdleWakeLandsJustAfterTheClocksNextSecond) {
  Clock().counter.store(kClockStart);
  EXPECT_EQ(ClockIdleWakeMs(), 18 * 55 + 5);
  Clock().counter.store(kClockStart - 17);
  EXPECT_EQ(ClockIdleWakeMs(), 55 + 5);
}

TEST_F(CommandKeys, HelpScreenShowsItsLinesAndPutsTheScreenBack) {
  TerminalKeyHook(1);  // the clock drawn first, so that only the help screen changes cells
  PutText(10, 10, "terminal text", 0x07);
  SetCursor(5, 7);
  const std::vector<Cell> before = Snapshot();

  EXPECT_EQ(Press(0x6800, {0x2D78}), 0x6800);

  ASSERT_EQ(screens_.size(), 1u);  // the screen while the help waited for its key
  auto text = [&](int row, int col, int length) { return TextIn(screens_[0], row, col, length); };
  EXPECT_EQ(text(3, 8, 17), "Main Menu Options");
  EXPECT_EQ(text(5, 8, 23), "Alt F1      (Main Menu)");
  EXPECT_EQ(text(20, 8, 23), "Alt J       (DOS Shell)");
  EXPECT_EQ(text(19, 8, 28), "Alt F6\t\t (ScrollBack Screen)");
  EXPECT_EQ(text(21, 8, 32), "Alt L       (Session Log On/Off)");
  EXPECT_EQ(text(22, 8, 34), std::string(34, ' ')) << "a blank row above the prompt";
  EXPECT_EQ(text(23, 8, 21), "Press Any Key to eXit");

  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorCol(), 7);
}

TEST_F(CommandKeys, MenuCommandsReturnWhatTheEmulatorMustDo) {
  struct Case {
    const char* what;
    KeyCode key;
    std::initializer_list<KeyCode> script;
    uint16_t returned;
    uint16_t emulationAfter;
  };
  const Case cases[] = {
      {"Alt-T, Esc: the emulator runs on", 0x1400, {kEsc}, 0x1400, kEmulationAnsi},
      {"Alt-T, the same emulation: it restarts", 0x1400, {kDown, kEnter}, kExitKey, kEmulationAnsi},
      {"Alt-T, VT-100", 0x1400, {kDown, kDown, kEnter}, kExitKey, kEmulationVt100},
      {"Alt-X, No", kExitKey, {kEnter}, kExitKey, kEmulationAnsi},
      {"Alt-X, Esc", kExitKey, {kEsc}, kExitKey, kEmulationAnsi},
      {"Alt-X, Yes", kExitKey, {kDown, kEnter}, kExitKey, kEmulationLeave},
  };
  for (const Case& c : cases) {
    Prog().settings.emulation = kEmulationAnsi;
    EXPECT_EQ(Press(c.key, c.script), c.returned) << c.what;
    EXPECT_EQ(Prog().settings.emulation, c.emulationAfter) << c.what;
  }
}

TEST_F(CommandKeys, TransferDisplayMenuSetsTheDisplayType) {
  EXPECT_EQ(Press(0x1F00, {kDown, kDown, kEnter}), 0x1F00);
  EXPECT_EQ(Prog().settings.transferDisplay, 2);
  EXPECT_EQ(Press(0x1F00, {kEsc}), 0x1F00);
  EXPECT_EQ(Prog().settings.transferDisplay, 2);
}

TEST_F(CommandKeys, ClearScreenEmptiesTheWindowAndHomesBothCursors) {
  Program& p = Prog();
  for (int row = 0; row <= 23; ++row) PutText(row, 0, "x", 0x07);
  PutText(24, 0, "status", 0x70);
  p.terminal.row = 12;
  p.terminal.col = 40;

  EXPECT_EQ(Press(0x2E00), 0x2E00);

  for (int row = 0; row <= 23; ++row) {
    EXPECT_EQ(CellRef(row, 0).ch, ' ');
    EXPECT_EQ(CellRef(row, 0).attr, 0x0F);
  }
  EXPECT_EQ(RowText(24, 0, 6), "status");
  EXPECT_EQ(p.terminal.row, 0);
  EXPECT_EQ(p.terminal.col, 0);
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(CursorCol(), 0);
}

TEST_F(CommandKeys, AbortConfirmationNoClearsTheWindowAndYesEndsWithStatusZero) {
  PutText(5, 5, "remote text", 0x07);
  script_ = {0x3174 /* n */};
  ConfirmAbort();
  EXPECT_EQ(RowText(5, 5, 11), "           ");
  EXPECT_EQ(RowText(12, 5, 36), std::string(36, ' ')) << "the box is cleared away";
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_EQ(TextIn(screens_[0], 12, 5, 36), "Are you SURE you want to ABORT (Y/N)");

  script_ = {0x1579 /* y */};
  try {
    ConfirmAbort();
    FAIL() << "a confirmed abort must end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(RowText(12, 5, 38), "Closing all open communications ports.");
}

class SessionLogKey : public CommandKeys {
 protected:
  void SetUp() override {
    CommandKeys::SetUp();
    char dir[] = "/tmp/corvane-logkey.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    Prog().homeDirectory = dir_;
    Prog().sessionLog = SessionLog();           // no file from an earlier test
    PutText(0, 0, std::string(80, '.'), 0x07);  // what the remote left on row 0
  }
  void TearDown() override {
    StopSessionLog();
    TakeDownPassingNotice();
    Prog().homeDirectory = ".";
    Prog().sessionLog = SessionLog();  // no file from an earlier test
    std::filesystem::remove_all(dir_);
    CommandKeys::TearDown();
  }
  // The bytes as the terminal loop hands them over, while a log takes them.
  static void Receive(std::string_view bytes) {
    if (Prog().terminal.receivedRun == nullptr) return;
    Prog().terminal.receivedRun({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  std::string LogText() {
    std::ifstream in(dir_ + "/corvane.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string dir_;
};

// Alt-L on, bytes logged, off (nothing logged), on again (appended); row 0 says each and is
// put back at the next key or after about three seconds.
TEST_F(SessionLogKey, AltLTurnsTheLogOnAndOffWithANoticeOnRowZero) {
  const std::string path = dir_ + "/corvane.log";
  EXPECT_EQ(Press(0x2600), 0x2600);
  EXPECT_EQ(RowText(0, 0, 16 + static_cast<int>(path.size()) + 1), "Session log on: " + path + ".");
  EXPECT_EQ(CellRef(0, 0).attr, 0x1F);
  const std::string received("\x1b[1;31mred\0\xff", 12);
  Receive(received);
  EXPECT_EQ(Press(0x1E61), 0x1E61);  // a key takes the notice down
  EXPECT_EQ(RowText(0, 0, 80), std::string(80, '.'));

  EXPECT_EQ(Press(0x2600), 0x2600);
  EXPECT_EQ(RowText(0, 0, 17 + static_cast<int>(path.size())), "Session log off: " + path);
  EXPECT_EQ(Prog().terminal.receivedRun, nullptr);
  Receive("not logged");
  ExpirePassingNotice(TickCount() + kPassingNoticeTicks);
  EXPECT_EQ(RowText(0, 0, 80), std::string(80, '.')) << "gone after its time";

  EXPECT_EQ(Press(0x2600), 0x2600);
  Receive("again");
  EXPECT_EQ(LogText(), received + "again");
}

// A file that does not open: said on row 0 (blinking) until the next key, however long; the
// remote's text drawn over a notice meanwhile stays.
TEST_F(SessionLogKey, ALogThatDoesNotOpenSaysWhyUntilTheNextKey) {
  EXPECT_FALSE(StartSessionLog(dir_ + "/no-such-dir/x.log"));  // as --log names it
  const std::string notice = "Session log not started (No such file or directory): " + dir_ + "/no-such-dir/x.log";
  ASSERT_GT(notice.size(), 80u);
  EXPECT_EQ(RowText(0, 0, 80), notice.substr(0, 80)) << "cut to the screen's width";
  EXPECT_EQ(CellRef(0, 0).attr, 0x9F);
  EXPECT_EQ(Prog().terminal.receivedRun, nullptr);
  ExpirePassingNotice(TickCount() + 10 * kPassingNoticeTicks);
  EXPECT_EQ(CellRef(0, 0).attr, 0x9F) << "a problem stays until a key";
  PutText(0, 0, "remote", 0x07);
  EXPECT_EQ(Press(0x1E61), 0x1E61);
  EXPECT_EQ(RowText(0, 0, 8), "remoten ") << "what the remote drew stays";

  // Alt-L goes on with the file named at start-up.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/no-such-dir"));
  EXPECT_EQ(Press(0x2600), 0x2600);
  EXPECT_EQ(RowText(0, 0, 16), "Session log on: ");
  Receive("x");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/no-such-dir/x.log"));
}

// A write that fails stops the log and row 0 says so. In a child, whose file-size limit it may
// lower.
TEST_F(SessionLogKey, AFailedWriteStopsTheLogWithANotice) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool started = StartSessionLog(dir_ + "/corvane.log");
    Receive("0123456789abc");
    const std::string expected = "Session log stopped (File too large): " + dir_ + "/corvane.log";
    const bool ok = started && !Prog().sessionLog.IsOn() && Prog().terminal.receivedRun == nullptr &&
                    RowText(0, 0, static_cast<int>(expected.size())) == expected && CellRef(0, 0).attr == 0x9F;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
}  // namespace corvane
