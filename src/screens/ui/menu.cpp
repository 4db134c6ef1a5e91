/*
 * Builds menus, runs them over the screen and puts back what they covered. Adding items widens the
 * menu, and that width and the item count fix the box that is saved, drawn and later restored.
 * Running a menu pushes the saved cells on the caller's stack before drawing, and closing pops
 * them from the top down, because a later window's saved cells may contain an earlier window.
 */
#include "screens/ui/menu.h"

#include <algorithm>

#include "platform/video/video.h"
#include "screens/ui/box.h"
#include "screens/ui/fatal_error.h"
#include "screens/ui/key_input.h"

namespace corvane {
namespace {

// The title is on row top + 1, this line on top + 2 and the items start at top + 3.
constexpr int kTitleDivider = 2;

// Menu widths are 16 bits, so a longer text is capped instead of wrapping round to a small width.
uint16_t TextWidth(std::string_view text) { return static_cast<uint16_t>(std::min<size_t>(text.size(), UINT16_MAX)); }

// The bar covers the inner width of the menu on the item's row; only attribute bytes change.
void PaintBar(const Menu& menu, int row, int col, const MenuItem& item, uint8_t attr) {
  const int barRow = row + 3 + item.index;
  // The two extra cells are the margins: the bar runs from col + 1 to col + width + 2, just inside
  // the frame.
  for (int c = 0; c < menu.width + 2; ++c) CellRef(barRow, col + 1 + c).attr = attr;
}

}  // namespace

Menu MenuCreate(std::string_view title) {
  return AllocateOrDie([&] {
    Menu menu;
    menu.title = std::string(title);
    menu.width = TextWidth(title);
    return menu;
  });
}

void MenuAddItem(Menu& menu, std::string_view text, int16_t value, uint16_t attr) {
  AllocateOrDie([&] {
    MenuItem item;
    item.text = std::string(text);
    item.attr = attr;
    // One past the last item's index, which keeps indexes equal to positions; the painted row
    // depends on that.
    item.index = menu.items.empty() ? 0 : static_cast<uint16_t>(menu.items.back().index + 1);
    item.value = value;
    menu.items.push_back(std::move(item));
  });
  menu.width = std::max(menu.width, TextWidth(text));
}

WindowStack WindowStackCreate() { return WindowStack{}; }

BoxRect MenuBox(const Menu& menu, int row, int col) {
  const int itemCount = static_cast<int>(menu.items.size());
  // Three items and width 10 at (5, 20) give rows 5 to 11 and columns 20 to 33: frame, title,
  // divider, three items, frame.
  return BoxRect{row, col, row + itemCount + 3, col + menu.width + 3};
}

int16_t MenuRun(const Menu& menu, int row, int col, uint8_t frameAttr, uint8_t fillAttr, WindowStack& stack) {
  const BoxRect box = MenuBox(menu, row, col);
  AllocateOrDie([&] {
    SavedWindow window{box, std::vector<Cell>(TextScreen::RectCells(box.top, box.left, box.bottom, box.right))};
    SaveRect(window.cells, box.top, box.left, box.bottom, box.right);
    // Only the first window records the cursor; for a later one it would be wherever an earlier
    // menu left it.
    if (stack.windows.empty()) {
      stack.cursorRow = static_cast<int16_t>(CursorRow());
      stack.cursorCol = static_cast<int16_t>(CursorCol());
    }
    stack.windows.push_back(std::move(window));
  });

  SetCursorVisible(0);
  DrawBox(box.top, box.left, box.bottom, box.right, frameAttr, fillAttr, kTitleDivider);
  // The window is already pushed here, so the caller's close still has one to pop.
  if (menu.items.empty()) {
    SetCursorVisible(1);
    return kMenuEscaped;
  }
  const uint8_t titleAttr = static_cast<uint8_t>(menu.items.front().attr);
  PutText(row + 1, col + 2, menu.title, titleAttr);
  for (const MenuItem& item : menu.items)
    PutText(row + 3 + item.index, col + 2, item.text, static_cast<uint8_t>(item.attr));

  const size_t last = menu.items.size() - 1;
  size_t current = 0;  // the bar always starts on the first item
  PaintBar(menu, row, col, menu.items[current], kHighlightAttr);
  for (;;) {
    size_t next = current;
    switch (NextKey()) {
      case kKeyEnter:
        SetCursorVisible(1);
        return menu.items[current].value;
      case kKeyEsc:
        SetCursorVisible(1);
        return kMenuEscaped;
      case kKeyHome:
        next = 0;
        break;
      case kKeyEnd:
        next = last;
        break;
      case kKeyUp:
      case kKeyLeft:
        // Wraps from the first item to the last.
        next = current == 0 ? last : current - 1;
        break;
      case kKeyDown:
      case kKeyRight:
        next = current == last ? 0 : current + 1;
        break;
      default:
        // Goes on with the key loop, not just out of the switch, so the repaint below is skipped.
        continue;  // ignored, nothing redrawn
    }
    const MenuItem& old = menu.items[current];
    // The old row gets its own attribute back before the new one is highlighted, so a menu of one
    // item still ends up highlighted.
    PaintBar(menu, row, col, old, static_cast<uint8_t>(old.attr));
    current = next;
    PaintBar(menu, row, col, menu.items[current], kHighlightAttr);
  }
}

int WindowCloseTop(WindowStack& stack) {
  if (stack.windows.empty()) return kStackWasEmpty;
  {
    // The inner scope ends this reference before the pop destroys the window it refers to.
    const SavedWindow& top = stack.windows.back();
    RestoreRect(top.cells, top.rect.top, top.rect.left, top.rect.bottom, top.rect.right);
  }
  stack.windows.pop_back();
  if (stack.windows.empty()) {
    SetCursor(stack.cursorRow, stack.cursorCol);
    return kClosedLastWindow;
  }
  return kWindowsRemain;
}

}  // namespace corvane
