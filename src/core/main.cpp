// Corvane: a terminal program for calling bulletin-board systems.

#include <unistd.h>

#include "core/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "platform/video/curses_display.h"
#include "platform/video/video.h"

int main() {
  using namespace corvane;
  InstallSignalHandlers();
  auto display = CreateCursesDisplay();
  if (!display) return 1;  // it has said why
  InstallDisplay(std::move(display), 25);
  StartKeyboard(STDIN_FILENO);
  const int status = RunProgram();
  InstallDisplay(std::make_unique<HeadlessDisplay>(), 25);  // gives the host terminal back
  return status;
}
