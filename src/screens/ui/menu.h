#pragma once
// Pop-up pick-lists (menus) and the stack of screen areas saved under them, so that a menu
// opens over the terminal and closes again without a trace.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/text_screen.h"
#include "screens/ui/attributes.h"

namespace corvane {

inline constexpr int16_t kMenuEscaped = -1;  // MenuRun's result after Esc

struct MenuItem {
  std::string text;
  uint16_t attr = 0;
  uint16_t index = 0;  // position in the menu, 0 for the first
  int16_t value = 0;   // what MenuRun returns for this item; need not equal the index
};

// Items in the order they were added; the first and last are front() and back(), and an
// item's neighbours are those beside it (the bar wraps from one end to the other).
struct Menu {
  std::vector<MenuItem> items;
  uint16_t width = 0;  // the longest text among the title and all items
  std::string title;
};

// The screen rectangle a window covers, bounds inclusive.
struct BoxRect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

struct SavedWindow {
  BoxRect rect;
  std::vector<Cell> cells;  // the screen under `rect` before the window was drawn
};

// Windows from the bottom (front) to the top (back).
struct WindowStack {
  std::vector<SavedWindow> windows;
  int16_t cursorRow = 0;  // the cursor when the first window opened on an empty stack
  int16_t cursorCol = 0;
};

// WindowCloseTop's results.
inline constexpr int kStackWasEmpty = 1;
inline constexpr int kClosedLastWindow = 2;
inline constexpr int kWindowsRemain = 3;

Menu MenuCreate(std::string_view title);
void MenuAddItem(Menu& menu, std::string_view text, int16_t value, uint16_t attr);
WindowStack WindowStackCreate();

// The box of `menu` shown with its top-left corner at (row, col): a title row, a divider
// and one row per item inside the frame; two columns of margin around the widest text.
BoxRect MenuBox(const Menu& menu, int row, int col);

// Shows the menu at (row, col), lets the user move the bar and returns the chosen item's
// value, or kMenuEscaped after Esc. The menu stays on the screen and on `stack` until the
// caller closes it with WindowCloseTop, whatever was returned. A menu without items
// returns kMenuEscaped at once (its window is still pushed, so the caller's close pairs up).
int16_t MenuRun(const Menu& menu, int row, int col, uint8_t frameAttr, uint8_t fillAttr, WindowStack& stack);

// Puts the top window's saved cells back and drops it. Returns kStackWasEmpty (nothing
// done), kClosedLastWindow (the cursor is put back where it was when that window opened)
// or kWindowsRemain.
int WindowCloseTop(WindowStack& stack);

}  // namespace corvane
