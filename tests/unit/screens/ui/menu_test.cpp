/*
 * Runs menus over a patterned screen with scripted keys and checks the drawing, the movement of
 * the bar, the returned value and the restoring of what lay beneath. MenuRun leaves its window on
 * the stack when it returns, whether by Enter or by Esc, and the caller takes it off with
 * WindowCloseTop. The tests rely on that pairing: one close for each run, the newest window first.
 * What the menu looked like while waiting comes from the screens KeyScript records at each read.
 */
#include "screens/ui/menu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "screens/ui/box.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CellIn;
using test::FillPattern;
using test::KeyScript;
using test::Snapshot;
using test::TextIn;

constexpr uint8_t kAttr = 0x1F;
constexpr KeyCode kLetterA = 0x1E61;
constexpr KeyCode kDigit5 = 0x0635;

// Three items whose values are not their indexes; the title is the widest text (5).
Menu SampleMenu() {
  Menu menu = MenuCreate("Speed");
  MenuAddItem(menu, "Low", 10, kAttr);
  MenuAddItem(menu, "Mid", 20, kAttr);
  MenuAddItem(menu, "High", 30, kAttr);
  return menu;
}

// The item rows whose W + 2 inner cells carry the bar attribute.
std::vector<int> BarRows(const std::vector<Cell>& cells, int row, int col, const Menu& menu) {
  // Gives a list rather than one index, so a missing bar or a second one left behind also fails
  // the comparison.
  std::vector<int> rows;
  for (const MenuItem& item : menu.items) {
    // Items start three rows below the top, after the frame, the title and the divider.
    const int r = row + 3 + item.index;
    bool bar = true;
    // For width 5 at column 30 these are columns 31 to 37, everything between the two side walls.
    for (int c = col + 1; c <= col + menu.width + 2; ++c) bar = bar && CellIn(cells, r, c).attr == kHighlightAttr;
    if (bar) rows.push_back(item.index);
  }
  return rows;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    FillPattern();
    pattern_ = Snapshot();
  }
  KeyScript keys_;
  WindowStack stack_ = WindowStackCreate();
  std::vector<Cell> pattern_;
};

// The title sets the width to 8 at first; "A" leaves it alone and the 11 letters of "Much longer"
// raise it.
TEST_F(MenuTest, ItemsAreNumberedInOrderAndTheWidestTextSetsTheWidth) {
  Menu menu = MenuCreate("Pick one");
  EXPECT_EQ(menu.width, 8);
  MenuAddItem(menu, "A", 5, kAttr);
  MenuAddItem(menu, "Much longer", -3, kAttr);
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_EQ(menu.items[0].index, 0);
  EXPECT_EQ(menu.items[1].index, 1);
  EXPECT_EQ(menu.items[1].value, -3);
  EXPECT_EQ(menu.width, 11);
}

TEST_F(MenuTest, DrawsFrameTitleItemsAndBarAtTheGivenCorner) {
  const Menu menu = SampleMenu();
  keys_.Type({kKeyEsc});
  EXPECT_EQ(MenuRun(menu, 3, 5, kAttr, kAttr, stack_), kMenuEscaped);
  const std::vector<Cell> shown = keys_.Reads().screens.at(0);
  // Box rows 3 to 9 (3 items + 3), columns 5 to 13 (width 5 + 3).
  const BoxRect box{3, 5, 9, 13};
  EXPECT_EQ(MenuBox(menu, 3, 5), box);
  // Works out the expected character in layers: frame and divider first, then the title and item
  // texts over the blank interior.
  for (int r = box.top; r <= box.bottom; ++r) {
    for (int c = box.left; c <= box.right; ++c) {
      const Cell& cell = CellIn(shown, r, c);
      const bool corner = (r == box.top || r == box.bottom) && (c == box.left || c == box.right);
      uint8_t ch = ' ';
      // The side columns come first in this chain, so the corners are full blocks and not the half
      // blocks of the top and bottom edges.
      if (corner || c == box.left || c == box.right) ch = 0xDB;
      else if (r == box.top) ch = 0xDF;
      else if (r == box.bottom) ch = 0xDC;
      else if (r == box.top + 2 && c >= box.left + 2 && c <= box.right - 2) ch = 0xC4;
      if (r == 4 && c >= 7 && c < 12) ch = static_cast<uint8_t>("Speed"[c - 7]);
      // Item rows 6 to 8 map to indexes 0 to 2, and text starts two columns inside the box, at
      // column 7.
      if (r >= 6 && r <= 8) {
        const std::string_view text = menu.items[static_cast<size_t>(r - 6)].text;
        if (c >= 7 && c < 7 + static_cast<int>(text.size()))
          ch = static_cast<uint8_t>(text[static_cast<size_t>(c - 7)]);
      }
      // The bar starts on the first item and covers seven cells, the width of 5 and one blank on
      // either side.
      const bool barCell = r == 6 && c >= 6 && c <= 12;
      EXPECT_EQ(cell.ch, ch) << "row " << r << " col " << c;
      EXPECT_EQ(cell.attr, barCell ? kHighlightAttr : kAttr) << "row " << r << " col " << c;
    }
  }
  // Just outside the box the pattern is untouched.
  const std::vector<Cell>& before = pattern_;
  for (int r = 2; r <= 10; ++r) {
    EXPECT_EQ(CellIn(shown, r, 4), CellIn(before, r, 4));
    EXPECT_EQ(CellIn(shown, r, 14), CellIn(before, r, 14));
  }
  // Taken from the record at the read, since MenuRun has made the cursor visible again by the time
  // it returns.
  EXPECT_FALSE(keys_.Reads().cursorVisible.at(0)) << "the cursor is hidden while the menu waits";
  EXPECT_TRUE(Screen().CursorVisible());
  WindowCloseTop(stack_);
}

// A read is recorded before its key acts, so barAtReads has one entry per key and starts with 0.
// The last entry is the item the bar was on when Enter or Esc came.
struct MoveCase {
  const char* name;
  std::vector<KeyCode> keys;    // ends with Enter or Esc
  std::vector<int> barAtReads;  // the bar's item at each key read
  int16_t result;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MenuMoves : public MenuTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MenuMoves, BarFollowsTheKeysAndWraps) {
  const MoveCase& tc = GetParam();
  const Menu menu = SampleMenu();
  keys_.Type(tc.keys);
  EXPECT_EQ(MenuRun(menu, 2, 30, kAttr, kAttr, stack_), tc.result);
  const auto& screens = keys_.Reads().screens;
  // Fatal on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(screens.size(), tc.barAtReads.size());
  for (size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(BarRows(screens[i], 2, 30, menu), std::vector<int>{tc.barAtReads[i]}) << "at read " << i;
    // Only attributes change: the texts stay.
    EXPECT_EQ(TextIn(screens[i], 2 + 3 + tc.barAtReads[i], 32, 4),
              (menu.items[static_cast<size_t>(tc.barAtReads[i])].text + "    ").substr(0, 4));
  }
  WindowCloseTop(stack_);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuMoves,
    ::testing::Values(
        MoveCase{"EnterAtOnceGivesTheFirstValue", {kKeyEnter}, {0}, 10},
        MoveCase{"Down", {kKeyDown, kKeyEnter}, {0, 1}, 20},
        MoveCase{"RightIsDown", {kKeyRight, kKeyEnter}, {0, 1}, 20},
        MoveCase{"UpFromTheFirstWrapsToTheLast", {kKeyUp, kKeyEnter}, {0, 2}, 30},
        MoveCase{"LeftIsUp", {kKeyLeft, kKeyEnter}, {0, 2}, 30},
        MoveCase{"DownFromTheLastWrapsToTheFirst", {kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, {0, 1, 2, 0}, 10},
        MoveCase{"EndAndHome", {kKeyEnd, kKeyHome, kKeyEnd, kKeyEnter}, {0, 2, 0, 2}, 30},
        MoveCase{"EscAfterMovingGivesMinusOne", {kKeyDown, kKeyEsc}, {0, 1}, kMenuEscaped}),
    [](const auto& info) { return std::string(info.param.name); });

// Read 1 comes after Down, and reads 2 to 7 each come after one of the six ignored keys. An
// unchanged change count shows that nothing was written at all, which comparing cells could not
// tell from an identical redraw.
TEST_F(MenuTest, OtherKeysLeaveTheBarAndRedrawNothing) {
  const Menu menu = SampleMenu();
  keys_.Type({kKeyDown, kLetterA, kDigit5, kKeyPgUp, kKeyF1, kKeyAltX, kKeyBackspace, kKeyEnter});
  EXPECT_EQ(MenuRun(menu, 2, 30, kAttr, kAttr, stack_), 20);
  const auto& generations = keys_.Reads().generations;
  ASSERT_EQ(generations.size(), 8u);
  EXPECT_NE(generations[1], generations[0]) << "Down redraws the bar";
  for (size_t i = 2; i < generations.size(); ++i)
    EXPECT_EQ(generations[i], generations[1]) << "after ignored key " << i - 1;
  WindowCloseTop(stack_);
}

TEST_F(MenuTest, NestedMenusCloseInReverseOrderRestoringScreenAndCursor) {
  const Menu outer = SampleMenu();
  Menu inner = MenuCreate("Inner menu title");
  MenuAddItem(inner, "x", 1, kAttr);
  SetCursor(20, 33);
  // One script serves both menus: the first Enter ends the outer one, and Down and Enter go to the
  // inner one, whose single item keeps the bar.
  keys_.Type({kKeyEnter, kKeyDown, kKeyEnter});
  EXPECT_EQ(MenuRun(outer, 7, 15, kAttr, kAttr, stack_), 10);
  const std::vector<Cell> withOuter = Snapshot();
  // Overlaps the outer box, so a wrong order of restoring would show.
  EXPECT_EQ(MenuRun(inner, 9, 18, kAttr, kAttr, stack_), 1);
  ASSERT_EQ(stack_.windows.size(), 2u);

  // Each close must bring back exactly the screen from before its own menu: first the one with the
  // outer box, then the bare pattern.
  EXPECT_EQ(WindowCloseTop(stack_), kWindowsRemain);
  EXPECT_EQ(Snapshot(), withOuter);
  EXPECT_EQ(WindowCloseTop(stack_), kClosedLastWindow);
  EXPECT_EQ(Snapshot(), pattern_);
  EXPECT_EQ(CursorRow(), 20);
  EXPECT_EQ(CursorCol(), 33);
  EXPECT_TRUE(stack_.windows.empty());
}

TEST_F(MenuTest, ClosingAnEmptyStackDoesNothing) {
  SetCursor(11, 12);
  const uint64_t generation = Screen().Generation();
  EXPECT_EQ(WindowCloseTop(stack_), kStackWasEmpty);
  // The same change count means that no cell was rewritten, not even with its old content.
  EXPECT_EQ(Screen().Generation(), generation);
  EXPECT_EQ(Snapshot(), pattern_);
  EXPECT_EQ(CursorRow(), 11);
  EXPECT_EQ(CursorCol(), 12);
}

TEST_F(MenuTest, AMenuWithoutItemsReturnsEscapedAndStillPairsWithItsClose) {
  const Menu empty = MenuCreate("Nothing");
  SetCursor(1, 2);
  // No keys are scripted, so MenuRun has to return without reading one; a read would be reported
  // as a failure.
  EXPECT_EQ(MenuRun(empty, 4, 4, kAttr, kAttr, stack_), kMenuEscaped);
  EXPECT_TRUE(Screen().CursorVisible());
  // This result, and not kStackWasEmpty, shows that a window was opened even for a menu with no
  // items.
  EXPECT_EQ(WindowCloseTop(stack_), kClosedLastWindow);
  EXPECT_EQ(Snapshot(), pattern_);
}

TEST_F(MenuTest, DrawBoxWithoutDividerLeavesTheInteriorBlank) {
  // The frame and the interior get different attributes so that the checks can tell them apart.
  // Row 12 is two below the top, where a menu has its divider.
  DrawBox(10, 3, 14, 70, kAttr, 0x2E, 0);
  const std::vector<Cell> shown = Snapshot();
  EXPECT_EQ(CellIn(shown, 12, 10), (Cell{' ', 0x2E}));
  EXPECT_EQ(CellIn(shown, 12, 3), (Cell{0xDB, kAttr}));
  EXPECT_EQ(CellIn(shown, 10, 40), (Cell{0xDF, kAttr}));
  EXPECT_EQ(CellIn(shown, 14, 40), (Cell{0xDC, kAttr}));
  EXPECT_EQ(CellIn(shown, 12, 71), CellIn(pattern_, 12, 71));
}

}  // namespace
}  // namespace corvane
