#include "program/command_keys.h"

#include <array>
#include <string>
#include <string_view>

#include "screens/config/setup_effects.h"
#include "screens/config/setup_menus.h"
#include "program/data_screens.h"
#include "program/log_control.h"
#include "program/passing_notice.h"
#include "program/port_control.h"
#include "program/program.h"
#include "program/start_screens.h"
#include "program/status_line.h"
#include "program/transfer_keys.h"
#include "screens/macros/macro_table.h"
#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/keyboard.h"
#include "modem/modem_commands.h"
#include "platform/system/host_shell.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "screens/ui/box.h"
#include "screens/ui/line_input.h"
#include "screens/ui/menu.h"
#include "screens/ui/popup.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

constexpr int kClockColumn = 38;  // first character of the status line's clock field
constexpr uint32_t kTicksPerSecond = 18;

struct ClockRedraw {
  uint16_t counter = 0;
  bool shown = false;
  uint32_t shownSecond = 0;
};
ClockRedraw g_clock;

uint32_t ElapsedTicks() { return kClockStart - Clock().counter.load(); }

// The clock is redrawn every 5002 calls of the hook, and also whenever the second it shows
// is out of date or a status-line redraw has blanked it: the terminal loop sleeps while
// idle, so the call count alone would leave the clock standing.
void KeepClockCurrent() {
  bool redraw = false;
  if (g_clock.counter > 5000) {
    g_clock.counter = 0;
    redraw = true;
  } else {
    ++g_clock.counter;
  }
  const uint32_t second = ElapsedTicks() / kTicksPerSecond;
  const int statusRow = Prog().layout.statusRow;
  // Read through the const screen, so that looking does not count as a change to present.
  const TextScreen& screen = Screen();
  if (!g_clock.shown || second != g_clock.shownSecond || screen.CellRef(statusRow, kClockColumn).ch == ' ')
    redraw = true;
  if (!redraw) return;
  DrawClock();
  g_clock.shown = true;
  g_clock.shownSecond = second;
}

// What every call of the hook keeps current on the status line and row 0: the clock, and the
// notices of a lost line and of a failed call, and the passing notice's time.
void KeepStatusCurrent() {
  KeepClockCurrent();
  ShowLostLineNotice();
  ShowCallFailureNotice();
  if (PassingNoticeShown()) ExpirePassingNotice(TickCount());
}

// A prompt that waits for one key: printable, Enter or Esc.
void WaitForAnyKey(int row, int col, std::string_view label) { PromptLine(row, col, label, AnswerBuffer(), 1, true); }

void ShowHelpScreen();  // drawn from the command table below

// Shows `text` over the start of row 0 while `work` runs, then puts row 0 back. A command
// whose screen cannot be saved does nothing.
template <class Work>
void WithRowZeroNotice(Work&& work) {
  SetCursorVisible(0);
  {
    Popup notice({0, 0, 0, 23});
    if (notice.Saved()) work();
  }
  SetCursorVisible(1);
}

void ToggleAutoAnswer() {
  WithRowZeroNotice([] {
    Settings& s = Prog().settings;
    PutText(0, 0, "Turning Auto Answer ", kBoxAttr);
    const bool turnOff = s.autoAnswer == 1;
    PutText(0, 20, turnOff ? "OFF" : "ON", kBoxAttr);
    s.autoAnswer = turnOff ? 0 : 1;
    if (Port* port = CurrentPort()) SetAutoAnswer(*port, turnOff ? "0" : "1");
  });
}

void HangUpLine() {
  // What was typed for the call and still waits for room is not sent after it.
  DropKeysSetAside();
  Prog().terminal.pendingToHost.clear();
  WithRowZeroNotice([] {
    PutText(0, 0, "Disconnecting", kNoticeAttr);
    if (Port* port = CurrentPort()) {
      EscapeToCommand(*port);
      HangUp(*port, "0");
    }
  });
}

void EditModemSetup() {
  Popup box({10, 3, 17, 76});
  if (!box.Saved()) return;
  Program& program = Prog();
  Settings& s = program.settings;
  DrawBox(10, 3, 17, 76, kBoxAttr, kBoxAttr, 3);
  PutText(12, 5, "Current Setup String = ", kBoxAttr);
  PutText(12, 28, std::string_view(s.modemSetup), kBoxAttr);
  PromptLine(15, 5, "Enter Modem Setup String=>", std::span(s.modemSetup), kModemSetupSize - 1, true);
  SetCursorVisible(0);
  PutText(15, 5, "Setting modem with new setup string", kBoxAttr);
  if (Port* port = CurrentPort()) SendModemCommand(*port, std::string_view(s.modemSetup));
  box.Close();
  SetCursorVisible(1);
  SetCursor(program.terminal.row, program.terminal.col);
}

// Alt-C: the cursor's row handed to the scrollback and a new page started there, the window
// blanked and the cursor at its top left.
void ClearScreenKeepingScrollback() {
  Program& program = Prog();
  const ScreenLayout& l = program.layout;
  TerminalContext& term = program.terminal;
  CaptureLine(term.row, l.bottom);
  SkipPage(l.bottom);
  ScrollWindow(0, l.top, l.left, l.bottom, l.right, 0, kWindowAttr);
  SetCursor(l.top, l.left);
  term.row = static_cast<int16_t>(l.top);
  term.col = static_cast<int16_t>(l.left);
}

void ShellToHost() {
  Program& program = Prog();
  const ScreenLayout& l = program.layout;
  Popup window({0, 0, l.bottom, l.right});
  if (!window.Saved()) return;
  ScrollWindow(0, l.top, l.left, l.bottom + 1, l.right, 0, kWindowAttr);
  // The shell gets the host terminal as the program found it; the port stays open and its
  // receive queue keeps filling meanwhile.
  FlushDisplay();
  Display().Suspend();
  RunHostShell("Type EXIT to return to Corvane\n\n");
  Display().Resume();
  ScrollWindow(0, l.top, l.left, l.bottom, l.right, 0, kWindowAttr);
  window.Close();
  SetCursor(0, 0);
  DrawStatusLine();
  SetCursor(window.CursorRowAtOpen(), window.CursorColAtOpen());
  SetCursorVisible(1);
}

// --- The command-key table.

// What a command does to the emulator run that read its key.
enum class RunEffect {
  kKeepsRun,         // the emulator goes on
  kEndsRun,          // the emulator ends, whatever the command did
  kEndsRunOnChoice,  // the emulator ends when the command's menu got a choice
};

// A command returns whether its menu got a choice (only kEndsRunOnChoice rows look at it).
using Command = bool (*)(KeyCode key);

struct CommandKey {
  KeyCode key = 0;
  std::string_view help;  // its line on the help screen; empty for keys the help does not list
  Command run = nullptr;  // null: listed on the help screen, but an ordinary key as yet
  RunEffect effect = RunEffect::kKeepsRun;
  bool sendsToHost = false;  // its command sends bytes (a macro): it waits for room like typing
};

bool ChooseTerminalMode(KeyCode) { return ChooseEmulation(ChooseFromMenu(Menus().terminal, kTerminalPlace)); }
bool ChooseLineMode(KeyCode) {
  ChooseScreenLines(ChooseFromMenu(Menus().screenLines, kScreenLinesPlace));
  return false;
}
bool ChooseDisplayType(KeyCode) {
  ChooseTransferDisplay(ChooseFromMenu(Menus().transferDisplay, kTransferDisplayPlace));
  return false;
}
bool AskExitToDos(KeyCode) {
  ChooseExitToDos(ChooseFromMenu(Menus().exitToDos, kExitToDosPlace));
  return false;
}
bool SystemParameters(KeyCode) {
  RunPortParameters();
  return false;
}
// The macro's bytes wait in the terminal for room in the transmit queue, so that a held line
// neither loses them nor keeps the program from reading its keys.
bool SendMacroOfKey(KeyCode key) {
  const std::span<const uint8_t> bytes = MacroBytes((key - kKeyF1) >> 8);
  if (CurrentPort()) Prog().terminal.pendingToHost.append(bytes.begin(), bytes.end());
  return false;
}
bool Upload(KeyCode) {
  RunTransferKey(kTransferUpload);
  return false;
}
bool Download(KeyCode) {
  RunTransferKey(kTransferDownload);
  return false;
}
template <void (*Action)()>
bool Plain(KeyCode) {
  Action();
  return false;
}

// F1 to F10 after the named rows: each sends its macro.
template <size_t N>
consteval std::array<CommandKey, N + 10> WithMacroKeys(const std::array<CommandKey, N>& named) {
  std::array<CommandKey, N + 10> all{};
  for (size_t i = 0; i < N; ++i) all[i] = named[i];
  for (size_t k = 0; k < 10; ++k) {
    all[N + k] = CommandKey{static_cast<KeyCode>(kKeyF1 + (k << 8)), {}, SendMacroOfKey, RunEffect::kKeepsRun, true};
  }
  return all;
}

// The help screen lists the rows that have a help line, in the table's order.
constexpr auto kCommandKeys = WithMacroKeys(std::array{
    CommandKey{kKeyAltF1, "Alt F1      (Main Menu)", Plain<ShowHelpScreen>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltD, "Alt D       (Dialing Directory)", Plain<OpenDirectoryScreen>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltP, "Alt P       (System Parameters)", SystemParameters, RunEffect::kKeepsRun},
    CommandKey{kKeyPgUp, "PgUp        (Upload File)", Upload, RunEffect::kKeepsRun},
    CommandKey{kKeyPgDn, "PgDn        (Download File)", Download, RunEffect::kKeepsRun},
    CommandKey{kKeyAltT, "Alt T       (Terminal Mode)", ChooseTerminalMode, RunEffect::kEndsRunOnChoice},
    CommandKey{kKeyAltH, "Alt H       (Hang-Up Phone)", Plain<HangUpLine>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltY, "Alt Y       (Toggle Auto Answer)", Plain<ToggleAutoAnswer>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltC, "Alt C       (Clear Screen)", Plain<ClearScreenKeepingScrollback>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltI, "Alt I       (Modem Setup String)", Plain<EditModemSetup>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltS, "Alt S       (Transfer Status Type)", ChooseDisplayType, RunEffect::kKeepsRun},
    CommandKey{kKeyAltX, "Alt X       (eXit Program)", AskExitToDos, RunEffect::kEndsRun},
    CommandKey{kKeyAltM, "Alt M       (Macro Menu)", Plain<OpenMacroMenu>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltO, "Alt O       (Ega/Vga 50/25 Line)", ChooseLineMode, RunEffect::kKeepsRun},
    CommandKey{kKeyAltF6, "Alt F6\t\t (ScrollBack Screen)", Plain<OpenScrollbackViewer>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltJ, "Alt J       (DOS Shell)", Plain<ShellToHost>, RunEffect::kKeepsRun},
    CommandKey{kKeyAltL, "Alt L       (Session Log On/Off)", Plain<ToggleSessionLog>, RunEffect::kKeepsRun},
});

consteval bool EveryKeyOnce() {
  for (size_t i = 0; i < kCommandKeys.size(); ++i)
    for (size_t j = i + 1; j < kCommandKeys.size(); ++j)
      if (kCommandKeys[i].key == kCommandKeys[j].key) return false;
  return true;
}
static_assert(EveryKeyOnce(), "a key appears twice in the command table");
static_assert(kCommandKeys[kCommandKeys.size() - 1].key == kKeyF10 && kKeyF10 - kKeyF1 == 9 * 0x100);

consteval size_t HelpLineCount() {
  size_t count = 0;
  for (const CommandKey& row : kCommandKeys) count += row.help.empty() ? 0 : 1;
  return count;
}
// The help box fills rows 2 to 24 of a 25-row screen: its lines from row 5 on, a blank row,
// and the prompt on row 23.
constexpr int kHelpFirstLineRow = 5;
constexpr int kHelpPromptRow = 23;
static_assert(kHelpFirstLineRow + static_cast<int>(HelpLineCount()) < kHelpPromptRow,
              "the help lines must end above the prompt's blank row");

void ShowHelpScreen() {
  Popup box({2, 6, 24, 43});
  if (!box.Saved()) return;
  DrawBox(2, 6, 24, 43, kBoxAttr, kBoxAttr, 2);
  PutText(3, 8, "Main Menu Options", kBoxAttr);
  int row = kHelpFirstLineRow;
  for (const CommandKey& command : kCommandKeys) {
    if (!command.help.empty()) PutText(row++, 8, command.help, kBoxAttr);
  }
  WaitForAnyKey(kHelpPromptRow, 8, "Press Any Key to eXit");
}

// The table's row of `key`; none for a key without a command.
constexpr const CommandKey* FindCommand(KeyCode key) {
  for (const CommandKey& row : kCommandKeys) {
    if (row.key == key) return &row;
  }
  return nullptr;
}
static_assert(
    [] {
      for (const CommandKey& row : kCommandKeys) {
        if (row.key == kExitKey) return true;
      }
      return false;
    }(),
    "the exit key is a command key");

// Ctrl-Break and the command keys that send nothing: the program acts on them at once, also
// while typed keys wait for room in the transmit queue.
bool ActsWithoutSending(KeyCode key) {
  if (key == kKeyCtrlBreak) return true;
  const CommandKey* row = FindCommand(key);
  return row != nullptr && row->run != nullptr && !row->sendsToHost;
}

// The keys that only go to the line (what a paste holds): no command key (the exit key is
// one), no Ctrl-Break.
bool OnlyGoesToLine(KeyCode key) { return key != kKeyCtrlBreak && FindCommand(key) == nullptr; }

// Runs the command of `key`; returns what the hook hands the emulation.
uint16_t RunCommand(KeyCode key) {
  const CommandKey* row = FindCommand(key);
  if (row == nullptr || row->run == nullptr) return key;
  const bool chose = row->run(key);
  const bool ends = row->effect == RunEffect::kEndsRun || (row->effect == RunEffect::kEndsRunOnChoice && chose);
  return ends ? kExitKey : key;
}

}  // namespace

uint16_t TerminalKeyHook(uint16_t mode) {
  // The counters are brought up to date once a call (the clock below reads them), and not at
  // all by a peek that finds a key: the read that follows it brings them up to date. A paste
  // makes a peek and a read for every key, and each update reads the clock.
  if (mode == kKeyHookPeek) {
    const uint16_t ready = KeyReady();
    if (ready == 0) UpdateCounters();
    KeepStatusCurrent();
    return ready;
  }
  KeyCode key = 0;
  if (mode == kKeyHookReadProgramKey) {
    UpdateCounters();
    KeepStatusCurrent();
    const std::optional<KeyCode> taken = TakeFirstKey(ActsWithoutSending);
    if (!taken) return 0;
    key = *taken;
  } else {
    key = ReadKey();  // brings the counters up to date
    KeepStatusCurrent();
  }
  // The key that takes the notices away acts as it always does.
  TakeDownCallFailureNotice();
  TakeDownPassingNotice();
  // The keys typed before one taken out of turn wait again, in front, once its command is done.
  struct SetAsideReturned {
    ~SetAsideReturned() { ReturnKeysSetAside(); }
  } returned;
  if (key == kKeyCtrlBreak) {
    // The terminal holds nothing half done between two keys: the confirmation may end the
    // program here.
    ConfirmAbort();
    return 0;
  }
  return RunCommand(key);
}

size_t TakeTypedKeysForTerminal(std::span<uint16_t> into) { return TakeTypedKeys(into, OnlyGoesToLine); }

int ClockIdleWakeMs() {
  const uint32_t intoSecond = ElapsedTicks() % kTicksPerSecond;
  const uint32_t ticksLeft = kTicksPerSecond - intoSecond;
  // 54.9 ms a tick; a few ms more so the wake lands after the tick, not just before it.
  return static_cast<int>(ticksLeft * 55 + 5);
}

void ResetCommandKeysForTest() { g_clock = {}; }

}  // namespace corvane
