#include "terminal/terminal_context.h"

#include <algorithm>

#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

void PlaceCursor(const TerminalContext& term) { SetCursor(term.row, term.col); }

// The cursor leaves its row downward: hand the row to the scrollback, then move down or
// scroll the window when already on the bottom row.
void LineFeed(TerminalContext& term) {
  CaptureLine(term.row, term.winBottom);
  if (term.row < term.winBottom) {
    ++term.row;
  } else {
    ScrollTerminalUp(term);
  }
}

}  // namespace

void SetTerminalWindow(TerminalContext& term, int top, int left, int bottom, int right) {
  term.winTop = static_cast<int16_t>(top);
  term.winLeft = static_cast<int16_t>(left);
  term.winBottom = static_cast<int16_t>(bottom);
  term.winRight = static_cast<int16_t>(right);
  term.scrollTop = term.winTop;
  term.scrollBottom = term.winBottom;
  // A smaller window (a 50-line screen back to 25) must not leave the cursor, or a saved
  // cursor, below it: the next character would land on the status line.
  auto clamp = [](int16_t& value, int16_t low, int16_t high) { value = std::clamp(value, low, high); };
  clamp(term.row, term.winTop, term.winBottom);
  clamp(term.col, term.winLeft, term.winRight);
  clamp(term.savedRow, term.winTop, term.winBottom);
  clamp(term.savedCol, term.winLeft, term.winRight);
}

uint16_t CallKeyHook(const TerminalContext& term, uint16_t mode) {
  if (term.keyHook) return term.keyHook(mode);
  if (mode == kKeyHookReadProgramKey) return 0;  // a plain keyboard has no commands
  return mode == kKeyHookPeek ? KeyReady() : ReadKey();
}

void ScrollTerminalUp(TerminalContext& term) {
  ScrollWindow(0, term.winTop, term.winLeft, term.winBottom, term.winRight, 1, CurrentAttr(term));
}

void TerminalPutGlyph(TerminalContext& term, uint8_t ch) {
  PutChar(term.row, term.col, ch, CurrentAttr(term));
  term.col = term.col == term.winRight ? term.winLeft : static_cast<int16_t>(term.col + 1);
  if (term.col == term.winLeft) LineFeed(term);  // the wrap happens at once
  PlaceCursor(term);
}

void TerminalPutChar(TerminalContext& term, uint8_t ch) {
  if (ch >= 0x20) {
    TerminalPutGlyph(term, ch);
    return;
  }
  const uint8_t attr = CurrentAttr(term);
  switch (ch) {
    case 0x07:  // BEL
      Beep();
      break;
    case 0x08:  // BS erases, also at the left edge, where the cursor stays
      if (term.col > term.winLeft) --term.col;
      PutChar(term.row, term.col, ' ', attr);
      PlaceCursor(term);
      break;
    case 0x09:  // TAB to the next multiple of 8, never past the right edge, no wrap
      do {
        ++term.col;
      } while (term.col % 8 != 0);
      if (term.col > term.winRight) term.col = term.winRight;
      PlaceCursor(term);
      break;
    case 0x0A:  // LF keeps the column
      LineFeed(term);
      PlaceCursor(term);
      break;
    case 0x0C:  // FF clears the window and starts a fresh scrollback page
      CaptureLine(term.row, term.winBottom);
      SkipPage(term.winBottom);
      ScrollWindow(0, term.winTop, term.winLeft, term.winBottom, term.winRight, 0, attr);
      term.row = term.winTop;
      term.col = term.winLeft;
      PlaceCursor(term);
      break;
    case 0x0D:  // CR
      term.col = term.winLeft;
      PlaceCursor(term);
      break;
    default:  // VT and every other control byte, ESC included: not shown
      break;
  }
}

}  // namespace corvane
