#include "program/data_screens.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "program/program.h"
#include "program/status_line.h"
#include "screens/directory/dial_directory.h"
#include "screens/directory/directory_screen.h"
#include "screens/macros/macro_menu.h"
#include "screens/macros/macro_table.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "screens/viewer/scrollback_viewer.h"
#include "screens/ui/key_input.h"
#include "screens/ui/notice.h"

namespace corvane {

namespace {

// Why a data file read at start-up was not: the file exists and is kept as it is.
struct StartNotices {
  std::string directory;
  std::string macros;
};

StartNotices& Notices() {
  static StartNotices notices;
  return notices;
}

std::string NoticeOf(const std::string& path, const DataFileLoad& load) {
  return load.unreadable.empty() ? std::string() : FileNotReadNotice(path, load.unreadable);
}

}  // namespace

void ConnectDirectoryScreen() {
  Program& program = Prog();
  DirectoryContext context;
  context.settings = &program.settings;
  context.layout = &program.layout;
  context.directory = &Directory();
  context.currentPort = CurrentPort;
  context.restartClock = RestartClock;
  context.drawStatusLine = DrawStatusLine;
  context.drawClock = [] {
    UpdateCounters();
    DrawClock();
  };
  context.terminal = &program.terminal;
  context.redial = RedialLimitsFrom(std::getenv("CORVANE_REDIAL_ATTEMPTS"), std::getenv("CORVANE_REDIAL_PAUSE"));
  context.fileNotice = Notices().directory;
  context.setTerminalCursor = [](int row, int col) {
    TerminalContext& term = Prog().terminal;
    term.row = static_cast<int16_t>(row);
    term.col = static_cast<int16_t>(col);
    SetCursor(row, col);
  };
  SetDirectoryContext(std::move(context));
}

void LoadDirectoryFile() {
  const std::string path = DataFilePath("dial.dat");
  Notices().directory = NoticeOf(path, LoadDirectory(path, Directory()));
}

void LoadMacroFile() {
  const std::string path = DataFilePath("corvane.mac");
  Notices().macros = NoticeOf(path, LoadProgramMacros(path));
}

// A directory file that could not be read is not replaced by the directory in memory.
void SaveDirectoryFile() {
  if (!Notices().directory.empty()) return;
  SaveDirectory(DataFilePath("dial.dat"), Directory());
}

void ShowDataFileNotices() {
  int row = Prog().layout.top;
  for (const std::string_view text :
       {ScrollbackNotice(), std::string_view(Notices().directory), std::string_view(Notices().macros)}) {
    if (text.empty()) continue;
    ShowNotice(row++, text);
  }
  if (row == Prog().layout.top) return;
  // The terminal goes on below them, so that the first lines from the line leave them standing.
  TerminalContext& term = Prog().terminal;
  term.row = static_cast<int16_t>(row);
  term.col = static_cast<int16_t>(Prog().layout.left);
  SetCursor(term.row, term.col);
}

void OpenDirectoryScreen() {
  DirectoryScreen();
  // The directory watched its dials and said how they went on the window's first row: why
  // one it read the answer of failed is not shown over that.
  if (Port* port = CurrentPort()) TakeCallFailure(*port);
}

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
  view.savePath = DataFilePath("corvane-scrollback.txt");
  ScrollbackViewer(view);
}

}  // namespace corvane
