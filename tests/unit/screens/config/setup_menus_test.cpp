/*
 * Checks the setup menus against one table that holds each menu's title, items, return values,
 * place and covered rectangle. BuildSetupMenus fills the shared Menus() before each test. The
 * tests then compare the built data, run the menus with scripted keys over a patterned screen, and
 * check both the area painted and that closing restores what was underneath.
 */
#include "screens/config/setup_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CellIn;
using test::FillPattern;
using test::KeyScript;
using test::Snapshot;

// The pointer to member selects the menu inside Menus(). A box includes its end rows and columns,
// counted from 0. Its height is the number of items plus 4 and its width the longest text, title
// included, plus 4: the parity menu has 5 items and an 11-character title, so it spans rows 10 to
// 18 and columns 19 to 33.
struct ExpectedMenu {
  Menu SetupMenus::*menu;
  std::string title;
  std::vector<std::pair<std::string, int16_t>> items;
  MenuPlace place;
  BoxRect box;  // the screen rectangle it covers at its place
};

// The fourteen menus in the order they are built.
const std::vector<ExpectedMenu>& ExpectedMenus() {
  // Items are listed in display order, and their values need not follow it: 8 data bits come first
  // with value 3, and Enable comes before Disable in the screen lines menu. Texts are matched
  // exactly, spelling included.
  static const std::vector<ExpectedMenu> menus = {
      {&SetupMenus::portParameters,
       "Port Parameters",
       {{"Set COM Port", 5},
        {"Set Baud Rate", 6},
        {"Set Parity", 7},
        {"Set Stop Bits", 8},
        {"Set Word Length", 9},
        {"XON/XOFF Flow Control", 10},
        {"RTS/CTS Flow Control", 11},
        {"DCD Flow Control", 12}},
       kPortParametersPlace,
       {7, 15, 18, 39}},
      {&SetupMenus::transfer,
       "Transfer Menu",
       {{"XMODEM", 0},
        {"YMODEM", 1},
        {"YMODEM Batch", 2},
        {"ASCII", 3},
        {"1K-XMODEM", 4},
        {"1K-XMODEM-G", 5},
        {"YMODEM-G Batch", 6},
        {"ZMODEM", 7}},
       kTransferPlace,
       {10, 12, 21, 29}},
      {&SetupMenus::baud,
       "Baud Menu",
       {{"50", 0},
        {"75", 1},
        {"110", 2},
        {"150", 3},
        {"300", 4},
        {"600", 5},
        {"1200", 6},
        {"2400", 7},
        {"3600", 8},
        {"4800", 9},
        {"7200", 10},
        {"9600", 11},
        {"14400", 12},
        {"19200", 13},
        {"38400", 14},
        {"57600", 15},
        {"115200", 16}},
       kBaudPlace,
       {1, 14, 21, 26}},
      {&SetupMenus::parity,
       "Parity Menu",
       {{"NONE", 0}, {"ODD", 1}, {"EVEN", 2}, {"SPACE", 3}, {"MARK", 4}},
       kParityPlace,
       {10, 19, 18, 33}},
      {&SetupMenus::wordLength,
       "Word Length Menu",
       {{"8 (Eight)", 3}, {"7 (Seven)", 2}, {"6 (Six)", 1}, {"5 (Five)", 0}},
       kWordLengthPlace,
       {9, 16, 16, 35}},
      {&SetupMenus::comPort,
       "COM Port Menu",
       {{"COM1", 0}, {"COM2", 1}, {"COM3", 2}, {"COM4", 3}},
       kComPortPlace,
       {1, 14, 8, 30}},
      {&SetupMenus::terminal,
       "Terminal Menu",
       {{"TTY Emulation", 0}, {"ANSI Emulation", 1}, {"VT-100 Emulation", 2}, {"VT-52 Emulation", 3}},
       kTerminalPlace,
       {12, 60, 19, 79}},
      {&SetupMenus::stopBits, "Stopbit Menu", {{"1 (One)", 0}, {"2 (Two)", 1}}, kStopBitsPlace, {11, 22, 16, 37}},
      {&SetupMenus::xonXoff, "Enable XON/XOFF", {{"Disable", 0}, {"Enable", 1}}, kXonXoffPlace, {12, 60, 17, 78}},
      {&SetupMenus::rtsCts, "Enable RTS/CTS", {{"Disable", 0}, {"Enable", 1}}, kRtsCtsPlace, {14, 60, 19, 77}},
      {&SetupMenus::dcd, "Enable DCD", {{"Disable", 0}, {"Enable", 1}}, kDcdPlace, {14, 60, 19, 73}},
      {&SetupMenus::exitToDos, "Exit To DOS", {{"No", 0}, {"Yes", 1}}, kExitToDosPlace, {2, 2, 7, 16}},
      {&SetupMenus::transferDisplay,
       "Transfer Display Status Type",
       {{"Box Status Display", 0}, {"Line Status Display", 1}, {"OFF (No Status Dispaly)", 2}},
       kTransferDisplayPlace,
       {10, 12, 16, 43}},
      {&SetupMenus::screenLines, "VGA/EGA 43 Lines", {{"Enable", 1}, {"Disable", 0}}, kScreenLinesPlace, {2, 2, 7, 21}},
  };
  return menus;
}

// The smallest rectangle holding every cell that differs between two screens.
BoxRect ChangedArea(const std::vector<Cell>& before, const std::vector<Cell>& after) {
  // Starts inside out so that the first differing cell sets all four edges. Two equal screens
  // leave it at {99, 99, -1, -1}, which matches no expected box.
  BoxRect area{99, 99, -1, -1};
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      if (CellIn(before, r, c) == CellIn(after, r, c)) continue;
      area.top = std::min(area.top, r);
      area.left = std::min(area.left, c);
      area.bottom = std::max(area.bottom, r);
      area.right = std::max(area.right, c);
    }
  }
  return area;
}

class SetupMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    BuildSetupMenus();
  }
  KeyScript keys_;
};

TEST_F(SetupMenusTest, BuildsEveryMenuWithItsItemsValuesAndAttribute) {
  ASSERT_EQ(ExpectedMenus().size(), 14u);
  for (const ExpectedMenu& expected : ExpectedMenus()) {
    const Menu& menu = Menus().*expected.menu;
    EXPECT_EQ(menu.title, expected.title);
    std::vector<std::pair<std::string, int16_t>> items;
    for (const MenuItem& item : menu.items) {
      items.emplace_back(item.text, item.value);
      EXPECT_EQ(item.attr, 0x1F) << expected.title;
    }
    EXPECT_EQ(items, expected.items) << expected.title;
  }
  // Building the menus must not open a window.
  EXPECT_TRUE(Menus().stack.windows.empty());
}

// Each menu run at its place covers exactly the box of the table, gives its first value
// on Enter and leaves no trace once closed.
TEST_F(SetupMenusTest, EachMenuCoversItsBoxAndClosesWithoutATrace) {
  for (const ExpectedMenu& expected : ExpectedMenus()) {
    // A patterned background lets blank cells of the box count as changed too; on an empty screen
    // they could go unnoticed.
    FillPattern();
    const std::vector<Cell> before = Snapshot();
    keys_.Clear();
    keys_.Type({kKeyEnter});
    EXPECT_EQ(RunSetupMenu(Menus().*expected.menu, expected.place), expected.items.front().second) << expected.title;
    // The screen recorded at the first key read shows the menu while it is open. MenuBox must give
    // the same rectangle from the menu and its position.
    EXPECT_EQ(ChangedArea(before, keys_.Reads().screens.at(0)), expected.box) << expected.title;
    EXPECT_EQ(MenuBox(Menus().*expected.menu, expected.place.row, expected.place.col), expected.box) << expected.title;
    // RunSetupMenu returns with its window still open, so it is closed here; kClosedLastWindow
    // shows that it was the only one.
    EXPECT_EQ(WindowCloseTop(Menus().stack), kClosedLastWindow);
    EXPECT_EQ(Snapshot(), before) << expected.title;
  }
}

TEST_F(SetupMenusTest, ChooseFromMenuClosesItsWindowBeforeReturning) {
  FillPattern();
  const std::vector<Cell> before = Snapshot();
  // Down then Enter takes the second item, "7 (Seven)", whose value is 2. Unlike RunSetupMenu,
  // ChooseFromMenu leaves nothing for the caller to close.
  keys_.Type({kKeyDown, kKeyEnter});
  EXPECT_EQ(ChooseFromMenu(Menus().wordLength, kWordLengthPlace), 2);
  EXPECT_TRUE(Menus().stack.windows.empty());
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace corvane
