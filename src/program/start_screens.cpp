/*
 * Puts up the full-screen questions asked at start-up and on a break, sharing one answer buffer.
 * The port prompt loops on the program's port, which OpenPort fills. Both break confirmations ask
 * through AskToAbort but end differently: ConfirmAbort leaves by exception from inside the
 * handler, while the transfer one sets a flag and returns, so that its caller can unwind before
 * EndAfterConfirmedAbort.
 */
#include "program/start_screens.h"

#include <cctype>
#include <cstdio>

#include "screens/config/setup_menus.h"
#include "program/port_control.h"
#include "program/program.h"
#include "platform/keyboard/keyboard.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "screens/ui/box.h"
#include "screens/ui/key_input.h"
#include "screens/ui/line_input.h"
#include "screens/ui/menu.h"
#include "screens/ui/popup.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

constexpr int kMajorVersion = 0;
constexpr int kMinorVersion = 5;

constexpr const char* kDisclaimer[] = {
    " This software is provided \"as is\", without warranties of any kind, express",
    " or implied, including the implied warranties of merchantability and fitness",
    " for a particular purpose. In no event shall the author be liable for any",
    " damages, contingent, consequential or otherwise, arising from its use or from",
    " the inability to use it. You use this software entirely at your own risk.",
};

constexpr const char* kClosingNotice = "Closing all open communications ports.";

bool g_abortConfirmed = false;

// The question itself, over a cleared terminal window: true on "Y" or "y", with the closing
// notice shown.
bool AskToAbort() {
  BlankTerminalWindow();
  // Emptied so that a "Y" left by an earlier prompt cannot count as consent.
  AnswerBuffer()[0] = '\0';
  DrawBox(10, 3, 14, 45, kBoxAttr, kBoxAttr, 0);
  PromptLine(12, 5, "Are you SURE you want to ABORT (Y/N)", AnswerBuffer(), 1, true);
  if (std::toupper(static_cast<unsigned char>(AnswerBuffer()[0])) != 'Y') return false;
  PutText(12, 5, kClosingNotice, kBoxAttr);
  return true;
}

}  // namespace

void ShowAboutScreen() {
  SetCursorVisible(0);
  ClearScreen(kBoxAttr);
  PutText(3, 20, "         V A R I D A V", kBoxAttr);
  char version[32];
  // The minor number is padded to two digits: 0 and 5 give "0.05b".
  std::snprintf(version, sizeof version, "       Version %d.%02db", kMajorVersion, kMinorVersion);
  PutText(5, 23, version, kBoxAttr);
  PutText(7, 28, "Corvane Terminal", kBoxAttr);
  PutText(9, 27, "*** DISCLAIMER ***", kNoticeAttr);
  int row = 11;
  for (const char* line : kDisclaimer) PutText(row++, 1, line, kBoxAttr);
  // 54 ticks at 18 a second are three seconds. The flush has to follow the wait, or a key typed
  // meanwhile would answer the prompt at once.
  WaitTicks(54);
  SetCursorVisible(1);
  FlushKeys();
  PromptLine(23, 20, "Press any key to continue...", AnswerBuffer(), 1, true);
}

void RunPortPrompt() {
  Program& program = Prog();
  // Tests the port itself, not OpenPort's result: a failed choice leaves it empty and the question
  // comes round again.
  while (!program.port) {
    ClearScreen(kWindowAttr);
    DrawBox(10, 1, 14, 78, kBoxAttr, kBoxAttr, 0);
    PromptLine(12, 3, "Unable to open communications ports, Please check your hardware setup.", AnswerBuffer(), 1,
               true);
    const int16_t chosen = ChooseFromMenu(Menus().comPort, kComPortPlace);
    if (chosen == kMenuEscaped) {
      // RunProgram's ProgramExit handler does not release the timers, so it is done before the
      // throw. No port is open here to be closed.
      ReleaseTimers();
      throw ProgramExit{1};
    }
    // OpenPort makes the chosen index the program's comPort when it opens.
    OpenPort(chosen);
  }
}

void ConfirmAbort() {
  const BreaksIgnored asking;
  if (asking.Nested()) return;
  if (AskToAbort()) EndAfterConfirmedAbort();
  BlankTerminalWindow();
  const Program& program = Prog();
  // Blanking leaves the terminal's position alone, so the cursor goes back to where the emulation
  // will write next.
  SetCursor(program.terminal.row, program.terminal.col);
}

bool ConfirmAbortDuringTransfer() {
  const BreaksIgnored asking;
  if (asking.Nested()) return false;
  const ScreenLayout& l = Prog().layout;
  // Has to exist before AskToAbort blanks the window, as it holds the picture that returns after a
  // "no".
  Popup screen({l.top, l.left, l.bottom, l.right});
  if (!AskToAbort()) return false;
  // The box with its notice is what the user sees until the end.
  screen.Close();
  DrawBox(10, 3, 14, 45, kBoxAttr, kBoxAttr, 0);
  PutText(12, 5, kClosingNotice, kBoxAttr);
  g_abortConfirmed = true;
  // The engine's final display would hold its last state for seconds: a key ends the hold.
  InjectKey(kKeyCtrlBreak);
  return true;
}

bool AbortConfirmed() { return g_abortConfirmed; }

void EndAfterConfirmedAbort() {
  WaitTicks(3);
  // Before the throw, because the ProgramExit handler closes neither the port nor the timers.
  CloseAllForExit();
  throw ProgramExit{0};
}

}  // namespace corvane
