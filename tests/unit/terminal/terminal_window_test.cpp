// The terminal window changing size under a running terminal (the 43/50-line switch).

#include <gtest/gtest.h>

#include "platform/video/video.h"
#include "terminal/terminal_context.h"

namespace corvane {
namespace {

TEST(TerminalWindow, ASmallerWindowBringsTheCursorsInsideIt) {
  ResetHeadlessVideo(50, 50);
  TerminalContext term;
  SetTerminalWindow(term, 0, 0, 48, 79);
  term.row = 40;
  term.col = 12;
  term.savedRow = 45;
  term.savedCol = 3;
  term.curAttr = 0x07;

  LoadTextFont(2);  // back to 25 rows: the status line is row 24
  PutText(24, 0, "status", 0x70);
  SetTerminalWindow(term, 0, 0, 23, 79);

  EXPECT_EQ(term.row, 23);
  EXPECT_EQ(term.col, 12);
  EXPECT_EQ(term.savedRow, 23);
  EXPECT_EQ(term.savedCol, 3);
  for (uint8_t ch : std::string_view("HELLO\r\n")) TerminalPutChar(term, ch);
  EXPECT_EQ(CellRef(22, 12).ch, 'H') << "written on the window's bottom row, which then scrolled";
  EXPECT_EQ(CellRef(24, 0).ch, 's') << "the status line is untouched";
  EXPECT_EQ(term.row, 23);
}

}  // namespace
}  // namespace corvane
