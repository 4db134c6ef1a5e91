// Corvane: a terminal program for calling bulletin-board systems.

#include <unistd.h>

#include "program/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "platform/video/curses_display.h"
#include "platform/video/video.h"

int main() {
  using namespace corvane;
  InstallSignalHandlers();
  std::unique_ptr<DisplayBackend> display = CreateCursesDisplay();
  if (!display && LastCursesFailure() == CursesFailure::kTerminalType) {
    // A terminal that cannot address its cursor shows nothing; the title's graphics start
    // is the first to need it, and ends the program with its own message and status 1.
    auto blind = std::make_unique<HeadlessDisplay>();
    blind->SetCanShowCanvas(false);
    display = std::move(blind);
  }
  if (!display) return 1;  // it has said why
  InstallDisplay(std::move(display), 25);
  StartKeyboard(STDIN_FILENO);
  const int status = RunProgram();
  InstallDisplay(std::make_unique<HeadlessDisplay>(), 25);  // gives the host terminal back
  return status;
}
