/*
 * Makes one allocation fail in each of three places and checks that the process then shows the
 * error box, closes its port and exits. Everything runs in a death-test child: it opens the port,
 * installs the reporting cleanup, then calls the parameter function. The child reports on stderr,
 * and the pattern in the test matches those reports in order.
 */
#include "screens/ui/fatal_error.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "screens/config/setup_menus.h"
#include "program/port_control.h"
#include "program/program.h"
#include "screens/ui/line_input.h"
#include "screens/ui/menu.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::ScreenText;

// Runs where the program would close its port and release the timers: reports what the
// screen shows, does the program's own cleanup and reports the port.
void ReportAndCloseAll() {
  // The expected message is 63 characters long, so it fills columns 5 to 67 exactly.
  std::fprintf(stderr, "row12=[%s]\n", ScreenText(12, 5, 63).c_str());
  const bool box = CellRef(10, 3).ch == 0xDB && CellRef(14, 70).ch == 0xDB && CellRef(10, 40).ch == 0xDF &&
                   CellRef(14, 40).ch == 0xDC && CellRef(12, 4).ch == ' ';
  std::fprintf(stderr, "box %s\n", box ? "drawn" : "missing");
  CloseAllForExit();
  // Read after CloseAllForExit, so it tells what the cleanup did to the port.
  std::fprintf(stderr, "port %s\n", Prog().port ? "open" : "closed");
}

// COM1 is one end of a pseudo-terminal; the program has it open when memory runs out.
void OpenComOneOnAPty() {
  int master = -1;
  int slave = -1;
  // An abort ends the child by a signal, not an exit status, so a failed setup cannot pass as the
  // expected exit.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  setenv("CORVANE_COM1", ttyname(slave), 1);
  if (!OpenPort(0)) std::abort();
  std::fprintf(stderr, "port opened\n");
}

void RunAMenu() {
  Menu menu = MenuCreate("Menu");
  MenuAddItem(menu, "Item", 0, 0x1F);
  WindowStack stack = WindowStackCreate();
  // Armed after the menu and the stack are built, so that the failure falls inside MenuRun.
  FailNextAllocationForTest();
  MenuRun(menu, 2, 2, 0x1F, 0x1F, stack);
}

void BuildTheMenus() {
  FailNextAllocationForTest();
  BuildSetupMenus();
}

void AllocateTheAnswerBuffer() {
  FreeAnswerBuffer();
  FailNextAllocationForTest();
  AllocateAnswerBuffer();
}

class FatalMemoryErrorTest : public ::testing::TestWithParam<void (*)()> {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test program afresh for the child, which therefore runs this
    // SetUp too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ResetHeadlessVideo(25);
  }
};

TEST_P(FatalMemoryErrorTest, ShowsTheBoxClosesThePortAndEndsWith157) {
  EXPECT_EXIT(
      {
        OpenComOneOnAPty();
        SetFatalExitCleanup(ReportAndCloseAll);
        GetParam()();
        std::fprintf(stderr, "returned\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(kMemoryErrorExitStatus),
      "port opened.*row12=\\[Memory Allocation Error, Closing all open communications ports\\.\\].*box drawn.*"
      "port closed");
}

INSTANTIATE_TEST_SUITE_P(Allocations, FatalMemoryErrorTest,
                         ::testing::Values(RunAMenu, BuildTheMenus, AllocateTheAnswerBuffer), [](const auto& info) {
                           // The names go by position and must follow the order of the Values
                           // list.
                           return std::string(info.index == 0   ? "MenuWindow"
                                              : info.index == 1 ? "BuildingTheSetupMenus"
                                                                : "AnswerBuffer");
                         });

}  // namespace
}  // namespace corvane
