#include "terminal/window_edit.h"

#include <algorithm>

#include "platform/video/text_screen.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

bool CursorInWindow(const TerminalContext& term) {
  return term.row >= term.winTop && term.row <= term.winBottom && term.col >= term.winLeft && term.col <= term.winRight;
}

// The moving step: a target off the physical screen is refused; the hardware cursor is put
// at the (new or old) place either way.
void MoveTo(TerminalContext& term, int row, int col) {
  if (row >= 0 && row <= LastScreenRow() && col >= 0 && col < TextScreen::kColumns) {
    term.row = static_cast<int16_t>(row);
    term.col = static_cast<int16_t>(col);
  }
  SetCursor(term.row, term.col);
}

// Negative counts do not move; larger counts than any screen cannot overflow the arithmetic.
int MoveCount(int n) { return std::clamp(n, 0, kMaxParamValue); }

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void MoveCursorUp(TerminalContext& term, int n) {
  n = MoveCount(n);
  MoveTo(term, std::max(term.row - n, static_cast<int>(term.winTop)), term.col);
}

void MoveCursorDown(TerminalContext& term, int n) {
  n = MoveCount(n);
  MoveTo(term, std::min(term.row + n, static_cast<int>(term.winBottom)), term.col);
}

void MoveCursorRight(TerminalContext& term, int n) {
  n = MoveCount(n);
  MoveTo(term, term.row, std::min(term.col + n, static_cast<int>(term.winRight)));
}

void MoveCursorLeft(TerminalContext& term, int n) {
  n = MoveCount(n);
  MoveTo(term, term.row, std::max(term.col - n, static_cast<int>(term.winLeft)));
}

void PositionCursor(TerminalContext& term, int row, int col) {
  row = std::min(std::max(row, static_cast<int>(term.winTop)), static_cast<int>(term.winBottom));
  col = std::min(std::max(col, static_cast<int>(term.winLeft)), static_cast<int>(term.winRight));
  MoveTo(term, row, col);
}

void EraseToColumn(TerminalContext& term, uint8_t attr, int lastCol) {
  if (!CursorInWindow(term)) return;
  lastCol = std::min(lastCol, static_cast<int>(term.winRight));
  if (lastCol < term.col) return;
  ScrollWindow(0, term.row, term.col, term.row, lastCol, 0, attr);
}

void InsertChars(TerminalContext& term, int n) {
  if (!CursorInWindow(term)) return;
  n = std::min(n, term.winRight - term.col + 1);
  if (n <= 0) return;
  for (int c = term.winRight; c >= term.col + n; --c) CellRef(term.row, c) = CellRef(term.row, c - n);
  for (int c = term.col; c < term.col + n; ++c) CellRef(term.row, c) = Cell{' ', BaseAttr(term)};
}

void DeleteChars(TerminalContext& term, int n) {
  if (!CursorInWindow(term)) return;
  n = std::min(n, term.winRight - term.col + 1);
  if (n <= 0) return;
  for (int c = term.col; c + n <= term.winRight; ++c) CellRef(term.row, c) = CellRef(term.row, c + n);
  for (int c = term.winRight - n + 1; c <= term.winRight; ++c) CellRef(term.row, c) = Cell{' ', BaseAttr(term)};
  SetCursor(term.row, term.col);
}

void InsertLines(TerminalContext& term, int n) { InsertLinesTo(term, n, term.winBottom); }
void DeleteLines(TerminalContext& term, int n) { DeleteLinesTo(term, n, term.winBottom); }

void InsertLinesTo(TerminalContext& term, int n, int lastRow) {
  lastRow = std::min(lastRow, static_cast<int>(term.winBottom));
  if (n < 0 || !CursorInWindow(term) || term.row > lastRow) return;
  n = std::min(n, lastRow - term.row + 1);
  ScrollWindow(1, term.row, term.winLeft, lastRow, term.winRight, n, BaseAttr(term));
}

void DeleteLinesTo(TerminalContext& term, int n, int lastRow) {
  lastRow = std::min(lastRow, static_cast<int>(term.winBottom));
  if (n < 0 || !CursorInWindow(term) || term.row > lastRow) return;
  n = std::min(n, lastRow - term.row + 1);
  ScrollWindow(0, term.row, term.winLeft, lastRow, term.winRight, n, BaseAttr(term));
}

RegionRows ScrollRegionRows(const TerminalContext& term) {
  const bool meaningless = term.scrollTop > term.scrollBottom || term.scrollTop > term.winBottom ||
                           term.scrollBottom < term.winTop;
  if (meaningless) return {term.winTop, term.winBottom};
  return {std::max<int>(term.scrollTop, term.winTop), std::min<int>(term.scrollBottom, term.winBottom)};
}

void ScrollRegionUp(TerminalContext& term, uint8_t attr) {
  const RegionRows region = ScrollRegionRows(term);
  ScrollWindow(0, region.top, term.winLeft, region.bottom, term.winRight, 1, attr);
}

void ScrollRegionDown(TerminalContext& term, uint8_t attr) {
  const RegionRows region = ScrollRegionRows(term);
  ScrollWindow(1, region.top, term.winLeft, region.bottom, term.winRight, 1, attr);
}

void EraseRows(TerminalContext& term, uint8_t attr, int first, int last) {
  first = std::max(first, static_cast<int>(term.winTop));
  last = std::min(last, static_cast<int>(term.winBottom));
  if (first > last) return;
  ScrollWindow(0, first, term.winLeft, last, term.winRight, 0, attr);
}

std::string_view NextParam(std::string_view text, int& value) {
  if (text.empty()) return {};
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kMaxParamValue);
  }
  value = negative ? -magnitude : magnitude;
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return {};
  return text.substr(semicolon + 1);
}

void CursorPositionFromParams(TerminalContext& term, std::string_view params) {
  int line = 1;
  int column = 1;
  const std::string_view rest = NextParam(params, line);
  if (!rest.empty()) NextParam(rest, column);
  line = std::max(line, 1);
  column = std::max(column, 1);
  PositionCursor(term, term.winTop + line - 1, term.winLeft + column - 1);
}

}  // namespace corvane
