#include "program/program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "screens/config/settings_file.h"
#include "screens/config/setup_effects.h"
#include "screens/config/setup_menus.h"
#include "program/command_keys.h"
#include "program/data_screens.h"
#include "program/log_control.h"
#include "program/passing_notice.h"
#include "program/port_control.h"
#include "program/start_screens.h"
#include "program/status_line.h"
#include "program/transfer_keys.h"
#include "platform/keyboard/keyboard.h"
#include "modem/modem_commands.h"
#include "common/dos_files.h"
#include "platform/system/events.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/ansi_terminal.h"
#include "terminal/emulator_run.h"
#include "terminal/tty_terminal.h"
#include "terminal/vt100_terminal.h"
#include "terminal/vt52_terminal.h"
#include "screens/title/title_screen.h"
#include "screens/ui/fatal_error.h"
#include "screens/ui/key_input.h"
#include "screens/ui/line_input.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

void TellPortTerminal(Program& program) {
  if (program.port) SetLineTerminal(*program.port, program.lineTerminal);
}

// The terminal window follows the layout; the built-in modem reports its rows to a telnet host.
void SetWindowFromLayout(Program& program) {
  const ScreenLayout& l = program.layout;
  SetTerminalWindow(program.terminal, l.top, l.left, l.bottom, l.right);
  program.lineTerminal.rows = static_cast<uint16_t>(l.bottom - l.top + 1);
  TellPortTerminal(program);
}

// The terminal type the built-in modem answers a telnet host for each emulation.
std::string_view ModemTerminalType(uint16_t emulation) {
  switch (emulation) {
    case kEmulationAnsi:
      return "ANSI";
    case kEmulationVt100:
      return "VT100";
    case kEmulationVt52:
      return "VT52";
    default:
      return "DUMB";
  }
}

void SaveStartScreen(Program& program) {
  StartScreen saved;
  saved.cursorRow = CursorRow();
  saved.cursorCol = CursorCol();
  saved.cells = Screen().SaveRect(0, 0, program.layout.savedLastRow, TextScreen::kColumns - 1);
  program.startScreen = std::move(saved);
}

void RestoreStartScreen(Program& program) {
  if (!program.startScreen) return;
  const StartScreen& saved = *program.startScreen;
  RestoreRect(saved.cells, 0, 0, program.layout.savedLastRow, TextScreen::kColumns - 1);
  SetCursor(saved.cursorRow, saved.cursorCol);
}

// The command line's values for this run, over those of the settings file: they stay in
// the settings in memory, so Alt-P saves them as it saves a speed a directory entry set.
// A target is COM1 (main has told the port table what COM1 is).
void ApplyStartOptions(const StartOptions& start, Settings& s) {
  if (start.speed) s.baudRate = *start.speed;
  if (start.emulation) s.emulation = *start.emulation;
  if (start.target.kind != StartTarget::Kind::kNone) s.comPort = 0;
}

// A host named on the command line, dialed as the dialing directory dials (the on-line clock
// from zero, "ATDT" and the dial string), on COM1 alone: a port chosen at the port prompt
// instead is not the built-in modem the host was meant for.
void DialStartTarget(const Program& program) {
  if (program.start.target.kind != StartTarget::Kind::kHost || program.settings.comPort != 0) return;
  Port* port = CurrentPort();
  if (port == nullptr) return;
  RestartClock();
  SendModemCommand(*port, "ATDT" + program.start.target.dialString);
}

// --log FILE: the session log on before the terminal runs (and before a target is dialed),
// its notice on row 0; a file that does not open is said there, and the program goes on.
void StartCommandLineLog(const Program& program) {
  if (program.start.logFile) StartSessionLog(program.start.logFile->string());
}

void StartUp(Program& program) {
  Settings& s = program.settings;
  ScreenLayout& layout = program.layout;

  // The scrollback write position.
  SetScrollbackLine(24);
  // The home directory of the data files.
  const char* home = std::getenv("CORVANE");
  program.homeDirectory = home ? home : ".";
  // The title screen, unless --quick. Nothing has been read yet, so a termination signal
  // during it ends the program without the shutdown, which would write the built-in
  // directory over dial.dat.
  if (!program.start.quick) {
    try {
      ShowTitleScreen();
    } catch (const TitleScreenFailed&) {
      throw ProgramExit{1};
    } catch (const TerminationRequested&) {
      throw ProgramExit{0};
    }
  }
  // The scrollback file, created empty at every start. Without it the ring is kept in
  // memory; the terminal works on.
  CreateScrollbackFile(DataFilePath("corvane.sb"));
  // The on-line clock.
  StartClock();
  // The dialing directory; without a file the built-in one stays.
  LoadDirectoryFile();
  // The settings file; without one the defaults stay.
  LoadSettings(s, DataFilePath("corvane.def"));
  ApplyStartOptions(program.start, s);
  // The macros; without a file ten empty ones.
  LoadMacroFile();
  // The answer buffer. From here on running out of memory ends the program, with the port
  // closed and the timers released first.
  SetFatalExitCleanup(CloseAllForExit);
  AllocateAnswerBuffer();

  // The screen found at start, put back at the end.
  layout.savedLastRow = (AdapterClass() != 0 && s.tallScreen == 1) ? LastScreenRow() : 24;
  SaveStartScreen(program);
  // The font: 43/50 lines on EGA/VGA when asked for, else 25.
  LoadTextFont(s.tallScreen == 1 ? 0 : 2);
  ClearScreen(kWindowAttr);
  // The status line lives on the last row; the window ends above it.
  layout.statusRow = LastScreenRow();
  layout.bottom = layout.statusRow - 1;
  DrawStatusLine();
  SetWindowFromLayout(program);
  // The about screen, unless --quick; then clear, build the setup menus and connect their
  // choices to the program.
  if (!program.start.quick) {
    ShowAboutScreen();
    ClearScreen(kWindowAttr);
  }
  BuildSetupMenus();
  ConnectSetupChoices();
  ConnectDirectoryScreen();
  // Keys typed during the about screen are not commands for the terminal; without it they
  // are what the user typed for the line, and wait for it.
  if (!program.start.quick) FlushKeys();
  // The port; while none opens, the port prompt.
  OpenPort(s.comPort);
  RunPortPrompt();
  DrawStatusLine();
  TerminalContext& term = program.terminal;
  term.keyHook = TerminalKeyHook;
  term.typedKeys = TakeTypedKeysForTerminal;
  InstallTransfers();
  SetEmulatorIdleWake(ClockIdleWakeMs);
  term.localEcho = 0;
  term.baseAttr = kWindowAttr;
  SetWindowFromLayout(program);
  // The modem setup string, sent once before the terminal shows anything.
  SetCursorVisible(0);
  PutText(0, 0, "Initializing", kNoticeAttr);
  SendModemCommand(*CurrentPort(), s.modemSetup);
  SetCursorVisible(1);
  BlankTerminalWindow();
  ShowDataFileNotices();
  // A notice of the port's (a refused line speed) went with the blanked window.
  RedrawPassingNotice();
  StartCommandLineLog(program);
  // Ctrl-Break asks whether to end the program: the terminal's hook and the menus at once, a
  // transfer at its next key look (InstallTransfers).
  SetBreakHandler(ConfirmAbort);
  DialStartTarget(program);
}

// The emulator dispatch: runs the chosen emulation until the user leaves the program.
void RunEmulatorDispatch(Program& program) {
  // A command may open another port while a run goes on: the run asks for the current one.
  const PortSource ports(CurrentPort);
  while (program.settings.emulation != kEmulationLeave) {
    if (!CurrentPort()) return;
    program.lineTerminal.type = ModemTerminalType(program.settings.emulation);
    TellPortTerminal(program);
    switch (program.settings.emulation) {
      case kEmulationAnsi:
        AnsiTerminal(program.terminal, ports);
        break;
      case kEmulationVt100:
        Vt100Terminal(program.terminal, ports);
        break;
      case kEmulationVt52:
        Vt52Terminal(program.terminal, ports);
        break;
      default:
        // TTY
        TtyTerminal(program.terminal, ports);
        break;
    }
  }
}

void ShutDown(Program& program) {
  StopSessionLog();
  ClosePort();
  LoadTextFont(2);
  RestoreStartScreen(program);
  FreeAnswerBuffer();
  SaveDirectoryFile();
  ReleaseTimers();
  CloseScrollbackFile();
}

}  // namespace

void ConnectSetupChoices() {
  Program& program = Prog();
  SetupContext context;
  context.settings = &program.settings;
  context.layout = &program.layout;
  context.currentPort = CurrentPort;
  context.openPort = [](int index) { return OpenPort(index); };
  context.drawStatusLine = [] { DrawStatusLine(); };
  context.lineRefused = NoteRefusedLine;
  context.windowChanged = [] { SetWindowFromLayout(Prog()); };
  context.settingsPath = DataFilePath("corvane.def");
  SetSetupContext(std::move(context));
}

Program& Prog() {
  static Program program;
  return program;
}

Port* CurrentPort() { return Prog().port.get(); }

void BlankTerminalWindow() {
  const ScreenLayout& l = Prog().layout;
  ScrollWindow(0, l.top, l.left, l.bottom, l.right, 0, kWindowAttr);
}

std::string DataFilePath(std::string_view name) {
  return FindFileNoCase(Prog().homeDirectory + "/" + std::string(name));
}

void CloseAllForExit() {
  StopSessionLog();
  ClosePort();
  ReleaseTimers();
}

int RunProgram(const StartOptions& start) {
  Program& program = Prog();
  program.start = start;
  try {
    StartUp(program);
    RunEmulatorDispatch(program);
  } catch (const TerminationRequested&) {
    // SIGTERM or SIGHUP: the same orderly way out as Alt-X.
  } catch (const ProgramExit& exit) {
    // The screen that ended the program has closed what it must; nothing is restored.
    SetBreakHandler(nullptr);
    StopSessionLog();
    CloseScrollbackFile();
    return exit.status;
  } catch (const std::exception& error) {
    // A fault nothing else caught: the serial line and the timers are still put back, and
    // the host terminal is given back before the reason is shown.
    SetBreakHandler(nullptr);
    CloseAllForExit();
    CloseScrollbackFile();
    Display().Suspend();
    std::fprintf(stderr, "corvane: %s\n", error.what());
    return 1;
  }
  ShutDown(program);
  return 0;
}

}  // namespace corvane
