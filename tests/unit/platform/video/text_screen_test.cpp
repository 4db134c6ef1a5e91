// The text screen as video memory: writing, wrapping, rectangles, scrolling, clearing.

#include "platform/video/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Row `row` as text, trailing blanks cut.
std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  for (int c = 0; c < TextScreen::kColumns; ++c) text += static_cast<char>(screen.CellRef(row, c).ch);
  // On a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the result is an
  // empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Every cell different: character from the position, attribute from the row.
void FillDistinct(TextScreen& screen) {
  // The character wraps at 256, but the 80 in one row are consecutive and so differ, and the
  // attribute r + 1 tells the rows apart. A cell copied to the wrong place therefore shows.
  for (int r = 0; r < screen.Rows(); ++r) {
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      screen.CellRef(r, c) = Cell{static_cast<uint8_t>(r * 7 + c), static_cast<uint8_t>(r + 1)};
    }
  }
}

// One call of PutText on a fresh screen: where it starts, the count it should return and where it
// should leave the cursor.
struct PutTextCase {
  const char* name;
  int row, col;
  std::string text;
  int written;
  int cursorRow, cursorCol;
  // Cells expected afterwards: (row, col, character).
  std::vector<std::tuple<int, int, char>> cells;
};

TEST(TextScreen, PutTextWritesAndMovesTheCursor) {
  // Text runs on through memory: four characters from row 0, column 78 end at 78 + 4 = 82, which
  // is row 1, column 2. At the end of memory it stops, and the cursor stays on the last cell (24,
  // 79) instead of moving to a row that does not exist. The NUL case gives its length of 5
  // explicitly, as the literal alone would be cut at the NUL.
  const PutTextCase cases[] = {
      {"plain text", 3, 10, "Hello", 5, 3, 15, {{3, 10, 'H'}, {3, 14, 'o'}}},
      {"past column 79 goes on at column 0 of the next row",
       0,
       78,
       "ABCD",
       4,
       1,
       2,
       {{0, 78, 'A'}, {0, 79, 'B'}, {1, 0, 'C'}, {1, 1, 'D'}}},
      {"the 80th character leaves the cursor on the next row",
       5,
       0,
       std::string(80, 'x'),
       80,
       6,
       0,
       {{5, 79, 'x'}, {6, 0, ' '}}},
      {"a NUL byte ends the text", 2, 0, std::string("ab\0cd", 5), 2, 2, 2, {{2, 1, 'b'}, {2, 2, ' '}}},
      {"the end of video memory ends it", 24, 78, "ABCD", 2, 24, 79, {{24, 78, 'A'}, {24, 79, 'B'}}},
      {"empty text writes nothing", 7, 7, "", 0, 7, 7, {{7, 7, ' '}}},
  };
  for (const PutTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen(25);
    EXPECT_EQ(screen.PutText(c.row, c.col, c.text, 0x1F), c.written);
    EXPECT_EQ(screen.CursorRow(), c.cursorRow);
    EXPECT_EQ(screen.CursorCol(), c.cursorCol);
    for (const auto& [r, col, ch] : c.cells) {
      EXPECT_EQ(screen.CellRef(r, col).ch, static_cast<uint8_t>(ch)) << "cell " << r << "," << col;
      // A blank stands for a cell the text must not have reached, so the attribute of the text is
      // expected only on the others.
      if (ch != ' ') {
        EXPECT_EQ(screen.CellRef(r, col).attr, 0x1F);
      }
    }
  }
}

TEST(TextScreen, PutCharAtColumn79PutsTheCursorOnTheNextRow) {
  TextScreen screen(25);
  // The cell has index 4 * 80 + 79 = 399, and the cursor goes to 400, which is row 5, column 0.
  screen.PutChar(4, 79, 0xC9, 0x70);
  EXPECT_EQ(screen.CellRef(4, 79), (Cell{0xC9, 0x70}));
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorCol(), 0);
}

TEST(TextScreen, PutCharAddressesVideoMemoryAsOneArray) {
  TextScreen screen(25);
  const TextScreen& view = screen;
  screen.PutChar(0, 80, 'Z', 0x07);  // column 80 of row 0 is column 0 of row 1
  EXPECT_EQ(view.CellRef(1, 0), (Cell{'Z', 0x07}));
  EXPECT_NE(view.CellRef(0, 79).ch, 'Z');
  // A copy of its own, so the writes below cannot change what they are compared with.
  const std::vector<Cell> before(view.Cells().begin(), view.Cells().end());
  // Index 25 * 80 = 2000 is one past the last cell, 1999; row -1, column 5 gives -75. Both are
  // dropped, not clamped as CellRef does.
  screen.PutChar(25, 0, 'Q', 0x07);  // past the last row: nothing is written
  screen.PutChar(-1, 5, 'Q', 0x07);
  EXPECT_EQ(std::vector<Cell>(view.Cells().begin(), view.Cells().end()), before);
}

TEST(TextScreen, RestoreRectPutsBackExactlyWhatSaveRectTook) {
  struct RectCase {
    const char* name;
    int top, left, bottom, right;
  };
  // The last rectangle reaches beyond the screen; only rows 20-24 and columns 70-79 of it exist,
  // 50 cells.
  const RectCase cases[] = {
      {"a box in the middle", 5, 10, 12, 45},
      {"one cell", 0, 0, 0, 0},
      {"the whole screen", 0, 0, 24, 79},
      {"a rectangle hanging off the right and bottom", 20, 70, 30, 90},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen(25);
    FillDistinct(screen);
    const std::vector<Cell> before(screen.Cells().begin(), screen.Cells().end());
    std::vector<Cell> saved = screen.SaveRect(c.top, c.left, c.bottom, c.right);
    ASSERT_EQ(saved.size(), TextScreen::RectCells(c.top, c.left, c.bottom, c.right));
    // A count of 0 blanks the whole rectangle, so RestoreRect has something to undo. The same
    // corners go to all the calls, since the saved cells are a flat list without a shape of their
    // own.
    screen.ScrollWindow(0, c.top, c.left, c.bottom, c.right, 0, 0x1F);  // draw over it
    screen.RestoreRect(saved, c.top, c.left, c.bottom, c.right);
    // The whole screen is compared, which also catches a restore that writes outside the
    // rectangle.
    EXPECT_TRUE(std::ranges::equal(screen.Cells(), before));
  }
}

TEST(TextScreen, ScrollWindowMovesRowsAndBlanksTheFreedOnes) {
  // Rows 2..6, columns 5..9 of a screen whose row r reads "r" repeated; expected rows of the
  // rectangle after the scroll, '.' for a blank in the new attribute.
  struct ScrollCase {
    const char* name;
    int dir, lines;
    std::vector<std::string> rows;
  };
  // Direction 0 moves rows up and 1 moves them down. Up one, row 2 takes the 3s of row 3 and row 6
  // is freed; the rectangle is five rows high, so a count of 9 leaves nothing to keep.
  const ScrollCase cases[] = {
      {"up one", 0, 1, {"33333", "44444", "55555", "66666", "....."}},
      {"up two", 0, 2, {"44444", "55555", "66666", ".....", "....."}},
      {"down one", 1, 1, {".....", "22222", "33333", "44444", "55555"}},
      {"down three", 1, 3, {".....", ".....", ".....", "22222", "33333"}},
      {"count 0 blanks the whole rectangle", 0, 0, {".....", ".....", ".....", ".....", "....."}},
      {"count 0 downwards too", 1, 0, {".....", ".....", ".....", ".....", "....."}},
      {"a count of the height or more blanks it", 0, 9, {".....", ".....", ".....", ".....", "....."}},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen(25);
    for (int r = 0; r < 25; ++r) screen.PutText(r, 0, std::string(80, static_cast<char>('0' + r % 10)), 0x07);
    screen.ScrollWindow(c.dir, 2, 5, 6, 9, c.lines, 0x4E);
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        const Cell cell = screen.CellRef(r, col);
        // Every cell of the screen is visited, because a scroll must leave the columns beside the
        // rectangle alone as well as the rows above and below it.
        const bool inside = r >= 2 && r <= 6 && col >= 5 && col <= 9;
        if (!inside) {
          ASSERT_EQ(cell, (Cell{static_cast<uint8_t>('0' + r % 10), 0x07})) << "outside cell " << r << "," << col;
          continue;
        }
        const char want = c.rows[static_cast<size_t>(r - 2)][static_cast<size_t>(col - 5)];
        if (want == '.') {
          ASSERT_EQ(cell, (Cell{' ', 0x4E})) << "cell " << r << "," << col;
        } else {
          // A moved cell brings its old attribute 0x07 along; only the freed cells take 0x4E.
          ASSERT_EQ(cell, (Cell{static_cast<uint8_t>(want), 0x07})) << "cell " << r << "," << col;
        }
      }
    }
  }
}

TEST(TextScreen, ClearScreenBlanksEveryRowAndHomesTheCursor) {
  // Fifty rows, so that a clear that stopped after 25 would be noticed. The cursor is moved away
  // first, or its return to 0, 0 would prove nothing.
  TextScreen screen(50);
  FillDistinct(screen);
  screen.SetCursor(30, 40);
  screen.ClearScreen(0x0F);
  for (const Cell& cell : screen.Cells()) ASSERT_EQ(cell, (Cell{' ', 0x0F}));
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 0);
  EXPECT_EQ(RowText(screen, 49), "");
}

TEST(TextScreen, PositionsOutsideTheScreenAreClamped) {
  TextScreen screen(25);
  screen.SetCursor(99, -3);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorCol(), 0);
  // Row and column are clamped separately: -1 becomes 0 and 200 becomes 79. PutChar differs, as it
  // carries a column past 79 into the next row.
  screen.CellRef(-1, 200) = Cell{'Z', 0x07};
  EXPECT_EQ(screen.CellRef(0, 79).ch, 'Z');
}

}  // namespace
}  // namespace corvane
