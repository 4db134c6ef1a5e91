#pragma once
// The dialing directory screen (Alt-D): dial an entry by its digit, dial a number typed by
// hand, revise an entry or blank one.

#include <string>

#include "screens/config/settings.h"
#include "screens/directory/dial_directory.h"
#include "screens/directory/redial.h"

namespace corvane {

class Port;
struct TerminalContext;

// What the screen acts on. The directory cannot see the program itself, so the program
// hands over its settings, layout and directory and the few operations of its own that
// dialing needs; a missing operation is skipped.
struct DirectoryContext {
  Settings* settings = nullptr;
  ScreenLayout* layout = nullptr;
  DialDirectory* directory = nullptr;
  Port* (*currentPort)() = nullptr;
  void (*restartClock)() = nullptr;  // the on-line clock from zero, for a new call
  void (*drawStatusLine)() = nullptr;
  void (*setTerminalCursor)(int row, int col) = nullptr;  // the emulator's cursor and the screen's
  void (*drawClock)() = nullptr;                          // the status line's clock, brought up to date
  // The terminal the modem's answers to a dial are shown in while the dial is watched; none:
  // a dial is not watched (nor redialed).
  TerminalContext* terminal = nullptr;
  RedialLimits redial;
  // Shown on row 0 while the screen is open: why the directory file was not read and will
  // not be written (empty when it was read or there is none).
  std::string fileNotice;
};

void SetDirectoryContext(DirectoryContext context);
const DirectoryContext& CurrentDirectoryContext();

// Runs the screen until the user dials or leaves it. An entry's dial is then watched in the
// terminal window and made again while the board is busy (dial_watch.h).
void DirectoryScreen();

// The line settings an entry asks for, each taken only when its text gives a value the line
// can have (a speed above 0, 5 to 8 data bits, 1 or 2 stop bits, one of the five parity
// codes); otherwise that setting stays as in `current`.
Settings EntryLineSettings(const DialEntry& entry, const Settings& current);

}  // namespace corvane
