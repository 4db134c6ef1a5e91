#include "program/data_screens.h"

#include <utility>

#include "program/program.h"
#include "program/status_line.h"
#include "screens/directory/dial_directory.h"
#include "screens/directory/directory_screen.h"
#include "screens/macros/macro_menu.h"
#include "screens/macros/macro_table.h"
#include "platform/video/video.h"
#include "screens/viewer/scrollback_viewer.h"
#include "screens/ui/key_input.h"

namespace corvane {

void ConnectDirectoryScreen() {
  Program& program = Prog();
  DirectoryContext context;
  context.settings = &program.settings;
  context.layout = &program.layout;
  context.directory = &Directory();
  context.currentPort = CurrentPort;
  context.restartClock = RestartClock;
  context.drawStatusLine = DrawStatusLine;
  context.setTerminalCursor = [](int row, int col) {
    TerminalContext& term = Prog().terminal;
    term.row = static_cast<int16_t>(row);
    term.col = static_cast<int16_t>(col);
    SetCursor(row, col);
  };
  SetDirectoryContext(std::move(context));
}

void LoadDirectoryFile() { LoadDirectory(DataFilePath("dial.dat"), Directory()); }
void LoadMacroFile() { LoadMacros(DataFilePath("corvane.mac"), Macros()); }
void SaveDirectoryFile() { SaveDirectory(DataFilePath("dial.dat"), Directory()); }

void OpenDirectoryScreen() { DirectoryScreen(); }

void OpenMacroMenu() { MacroMenu(Prog().layout.bottom, Prog().homeDirectory); }

void OpenScrollbackViewer() {
  const Program& program = Prog();
  ScrollbackView view;
  view.statusRow = program.layout.statusRow;
  view.top = program.layout.top;
  view.left = program.layout.left;
  view.bottom = program.terminal.winBottom;
  view.right = program.terminal.winRight;
  view.drawStatusLine = DrawStatusLine;
  view.readKey = NextKey;
  ScrollbackViewer(view);
}

}  // namespace corvane
