#pragma once
// The program's own state for the whole run, and its start-up, run and shutdown. One
// Program exists; the command keys and screens reach it through Prog().

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "program/session_log.h"
#include "screens/config/settings.h"
#include "platform/serial/port.h"
#include "platform/video/text_screen.h"
#include "screens/ui/notice.h"
#include "terminal/terminal_context.h"

namespace corvane {

struct StartScreen {
  std::vector<Cell> cells;  // rows 0 to savedLastRow as the program found them
  int cursorRow = 0;
  int cursorCol = 0;
};

struct Program {
  Settings settings;
  ScreenLayout layout;
  std::string homeDirectory = ".";
  // What the command line asked of this run (target, speed, emulation, downloads, log, quick).
  StartOptions start;
  // The open port, owned here and changed only by OpenPort and ClosePort. Everything else,
  // the running emulation included, asks CurrentPort().
  PortHandle port;
  TerminalContext terminal;
  std::optional<StartScreen> startScreen;
  // What the port is told of the terminal (type after the emulation, window rows), for the
  // built-in modem's telnet host; set on every port opened.
  LineTerminal lineTerminal;
  // The "Line lost" notice shown on row 0 for the port's lost line.
  RowNotice lostLineNotice;
  // Why the last dial failed, on row 0 until the next key.
  RowNotice callFailureNotice;
  // The session log (Alt-L); its Path is the file it goes to (empty until it first starts:
  // corvane.log in the home directory).
  SessionLog sessionLog;
};

Program& Prog();

// The program's open port, or none while no port is open.
Port* CurrentPort();

// Ends the program at once with `status` (the port prompt's Esc, a confirmed abort): thrown
// by the screen that decides it, after it has done its own cleanup, and caught by
// RunProgram, which then skips the orderly shutdown.
struct ProgramExit {
  int status;
};

// The home directory followed by "/" and the file name (the home directory is taken as it
// stands, so a trailing "/" gives a doubled one); an existing file whose name differs only
// in letter case or trailing spaces ("CORVANE.DEF" from a DOS disk) is the one used.
std::string DataFilePath(std::string_view name);

// Blanks the terminal window of the program's layout to the window attribute; the cursor,
// the terminal's position and the scrollback stay as they are.
void BlankTerminalWindow();

// Hands the setup menus' choices the program's settings, layout, port and redraws.
void ConnectSetupChoices();

// Start-up, the emulator dispatch and the shutdown, with what the command line asked.
// Returns the exit status.
int RunProgram(const StartOptions& start = {});

// Every way out: closes the session log and an open port, and releases the timer service.
void CloseAllForExit();

}  // namespace corvane
