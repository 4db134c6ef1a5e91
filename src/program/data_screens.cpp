#include "program/data_screens.h"

#include <string>
#include <utility>

#include "program/program.h"
#include "program/status_line.h"
#include "screens/directory/dial_directory.h"
#include "screens/directory/directory_screen.h"
#include "screens/macros/macro_menu.h"
#include "screens/macros/macro_table.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "screens/viewer/scrollback_viewer.h"
#include "screens/ui/attributes.h"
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

void ShowDataFileNotices() {
  std::string text(ScrollbackNotice());
  if (text.empty()) return;
  if (text.size() > static_cast<size_t>(TextScreen::kColumns)) text.resize(TextScreen::kColumns);
  PutText(0, 0, text, kNoticeAttr);
  // The terminal goes on below it, so that the first lines from the line leave it standing.
  TerminalContext& term = Prog().terminal;
  term.row = static_cast<int16_t>(Prog().layout.top + 1);
  term.col = static_cast<int16_t>(Prog().layout.left);
  SetCursor(term.row, term.col);
}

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
