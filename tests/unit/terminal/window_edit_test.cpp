// The shared window editing operations called directly, and the parameter reader.

#include "terminal/window_edit.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace corvane {
namespace {

struct NextParamRow {
  const char* name;
  std::string_view text;
  int expectedValue;  // the value after the call (the default 77 when left alone)
  std::string_view expectedRest;
};

const NextParamRow kNextParamRows[] = {
    {"empty text leaves the default", "", 77, ""},
    {"one number", "24", 24, ""},
    {"semicolon then 5 reads 0 first", ";5", 0, "5"},
    {"two numbers", "1;24", 1, "24"},
    {"trailing semicolon ends the list", "5;", 5, ""},
    {"leading blanks", " \t\n7;1", 7, "1"},
    {"plus sign", "+3", 3, ""},
    {"minus sign", "-4;2", -4, "2"},
    {"no digits gives 0", "?1;2", 0, "2"},
    {"junk after the digits is skipped to the semicolon", "3x9;4", 3, "4"},
    {"digits after a blank are not read", "1 2;3", 1, "3"},
    {"a huge number saturates", "99999999999999999999", kMaxParamValue, ""},
    {"a huge negative number saturates", "-99999999999999999999", -kMaxParamValue, ""},
    {"sign without digits", "-;8", 0, "8"},
};

TEST(NextParam, Rows) {
  for (const NextParamRow& row : kNextParamRows) {
    SCOPED_TRACE(row.name);
    int value = 77;
    const std::string_view rest = NextParam(row.text, value);
    EXPECT_EQ(value, row.expectedValue);
    EXPECT_EQ(rest, row.expectedRest);
  }
}

TEST(NextParam, ReadsAListUntilNoneIsLeft) {
  std::vector<int> values;
  std::string_view text = "1;;3;";
  while (!text.empty()) {
    int value = -1;
    text = NextParam(text, value);
    values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 0, 3}));
}

class WindowEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    term.baseAttr = 0x0F;
    term.curAttr = 0x1E;
    SetTerminalWindow(term, 0, 0, 23, 79);
  }
  void Cursor(int row, int col) {
    term.row = static_cast<int16_t>(row);
    term.col = static_cast<int16_t>(col);
  }
  TerminalContext term;
};

struct MoveRow {
  const char* name;
  void (*move)(TerminalContext&, int);
  int fromRow, fromCol, n;
  int toRow, toCol;
};

const MoveRow kMoveRows[] = {
    {"down 5 from two rows above the bottom stops on it", MoveCursorDown, 21, 4, 5, 23, 4},
    {"down 2", MoveCursorDown, 3, 4, 2, 5, 4},
    {"down 0 stays", MoveCursorDown, 3, 4, 0, 3, 4},
    {"down by a negative count stays", MoveCursorDown, 3, 4, -5, 3, 4},
    {"up past the top stops on it", MoveCursorUp, 2, 4, 5, 0, 4},
    {"up by INT_MIN stays", MoveCursorUp, 2, 4, INT_MIN, 2, 4},
    {"right past the edge", MoveCursorRight, 2, 70, 50, 2, 79},
    {"right by INT_MAX stops at the edge", MoveCursorRight, 2, 70, INT_MAX, 2, 79},
    {"left past the edge", MoveCursorLeft, 2, 3, 9, 2, 0},
    {"left by a negative count stays", MoveCursorLeft, 2, 3, -9, 2, 3},
};

TEST_F(WindowEditTest, RelativeMoves) {
  for (const MoveRow& row : kMoveRows) {
    SCOPED_TRACE(row.name);
    Cursor(row.fromRow, row.fromCol);
    row.move(term, row.n);
    EXPECT_EQ(term.row, row.toRow);
    EXPECT_EQ(term.col, row.toCol);
    EXPECT_EQ(CursorRow(), row.toRow);
    EXPECT_EQ(CursorCol(), row.toCol);
  }
}

TEST_F(WindowEditTest, AMoveOffThePhysicalScreenIsRefused) {
  // A window taller than the screen (the rows were changed under it): the move stays put.
  SetTerminalWindow(term, 0, 0, 40, 79);
  Cursor(10, 0);
  MoveCursorDown(term, 30);
  EXPECT_EQ(term.row, 10);
}

TEST_F(WindowEditTest, PositionCursorLimitsToTheWindow) {
  SetTerminalWindow(term, 2, 5, 20, 70);
  PositionCursor(term, -100, 1000);
  EXPECT_EQ(term.row, 2);
  EXPECT_EQ(term.col, 70);
  PositionCursor(term, 1000, -100);
  EXPECT_EQ(term.row, 20);
  EXPECT_EQ(term.col, 5);
}

TEST_F(WindowEditTest, EraseToColumnStopsAtTheWindowsRightEdge) {
  SetTerminalWindow(term, 0, 0, 23, 60);
  for (int c = 0; c < 80; ++c) CellRef(3, c) = Cell{'#', 0x07};
  Cursor(3, 50);
  EraseToColumn(term, 0x1E, 79);
  EXPECT_EQ(CellRef(3, 49), (Cell{'#', 0x07}));
  EXPECT_EQ(CellRef(3, 50), (Cell{' ', 0x1E}));
  EXPECT_EQ(CellRef(3, 60), (Cell{' ', 0x1E}));
  EXPECT_EQ(CellRef(3, 61), (Cell{'#', 0x07}));
  EXPECT_EQ(term.col, 50);
}

TEST_F(WindowEditTest, EraseToColumnLeftOfTheCursorDoesNothing) {
  CellRef(3, 10) = Cell{'#', 0x07};
  Cursor(3, 10);
  EraseToColumn(term, 0x1E, 9);
  EXPECT_EQ(CellRef(3, 10), (Cell{'#', 0x07}));
}

struct EditRow {
  const char* name;
  void (*edit)(TerminalContext&, int);
  int n;
  std::string_view rowAfter;  // the first 12 cells of the cursor's row (cursor at column 2)
};

const EditRow kCharEditRows[] = {
    {"insert 0 changes nothing", InsertChars, 0, "ABCDEFGHIJKL"},
    {"insert -1 changes nothing", InsertChars, -1, "ABCDEFGHIJKL"},
    {"insert INT_MIN changes nothing", InsertChars, INT_MIN, "ABCDEFGHIJKL"},
    {"insert 2", InsertChars, 2, "AB  CDEFGHIJ"},
    {"insert INT_MAX blanks to the edge", InsertChars, INT_MAX, "AB          "},
    {"delete 0 changes nothing", DeleteChars, 0, "ABCDEFGHIJKL"},
    {"delete -1 changes nothing", DeleteChars, -1, "ABCDEFGHIJKL"},
    {"delete 2", DeleteChars, 2, "ABEFGHIJKLMN"},
    {"delete INT_MAX blanks to the edge", DeleteChars, INT_MAX, "AB          "},
};

TEST_F(WindowEditTest, CharacterEditing) {
  for (const EditRow& row : kCharEditRows) {
    SCOPED_TRACE(row.name);
    for (int c = 0; c < 80; ++c) CellRef(4, c) = Cell{static_cast<uint8_t>('A' + c % 26), 0x07};
    Cursor(4, 2);
    row.edit(term, row.n);
    std::string actual;
    for (int c = 0; c < 12; ++c) actual += static_cast<char>(CellRef(4, c).ch);
    EXPECT_EQ(actual, row.rowAfter);
    EXPECT_EQ(term.col, 2);
  }
}

const EditRow kLineEditRows[] = {
    // rowAfter: the first character of rows 0 to 11 (cursor on row 2; bottom row 11).
    {"insert 0 blanks from the cursor's row down", InsertLines, 0, "AB          "},
    {"insert -1 changes nothing", InsertLines, -1, "ABCDEFGHIJKL"},
    {"insert 2", InsertLines, 2, "AB  CDEFGHIJ"},
    {"insert INT_MAX blanks to the bottom", InsertLines, INT_MAX, "AB          "},
    {"delete 0 blanks from the cursor's row down", DeleteLines, 0, "AB          "},
    {"delete INT_MIN changes nothing", DeleteLines, INT_MIN, "ABCDEFGHIJKL"},
    {"delete 2", DeleteLines, 2, "ABEFGHIJKL  "},
    {"delete INT_MAX blanks to the bottom", DeleteLines, INT_MAX, "AB          "},
};

TEST_F(WindowEditTest, LineEditingFillsWithBaseAttr) {
  SetTerminalWindow(term, 0, 0, 11, 79);
  for (const EditRow& row : kLineEditRows) {
    SCOPED_TRACE(row.name);
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) CellRef(r, c) = Cell{static_cast<uint8_t>('A' + r), 0x07};
    Cursor(2, 5);
    row.edit(term, row.n);
    std::string actual;
    for (int r = 0; r < 12; ++r) actual += static_cast<char>(CellRef(r, 0).ch);
    EXPECT_EQ(actual, row.rowAfter);
    for (int r = 0; r < 12; ++r) {
      if (CellRef(r, 0).ch == ' ') {
        EXPECT_EQ(CellRef(r, 0).attr, 0x0F) << "row " << r;
      }
    }
    EXPECT_EQ(CellRef(12, 0).ch, 'M') << "the row below the window moved";
    EXPECT_EQ(term.row, 2);
  }
}

}  // namespace
}  // namespace corvane
