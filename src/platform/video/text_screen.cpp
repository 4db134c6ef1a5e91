#include "platform/video/text_screen.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr int kMinRows = 1;
constexpr int kMaxRows = 60;

}  // namespace

TextScreen::TextScreen(int rows) : rows_(std::clamp(rows, kMinRows, kMaxRows)) {
  cells_.assign(static_cast<size_t>(rows_) * kColumns, Cell{' ', 0x07});
}

void TextScreen::SetRows(int rows) {
  rows_ = std::clamp(rows, kMinRows, kMaxRows);
  cells_.assign(static_cast<size_t>(rows_) * kColumns, Cell{' ', 0x07});
  SetCursor(cursorRow_, cursorCol_);
  Touch();
}

int TextScreen::PutText(int row, int col, std::string_view text, uint8_t attr) {
  const long size = static_cast<long>(cells_.size());
  long pos = static_cast<long>(row) * kColumns + col;
  int written = 0;
  for (char c : text) {
    if (c == '\0') break;
    if (pos >= 0 && pos < size) {
      cells_[static_cast<size_t>(pos)] = Cell{static_cast<uint8_t>(c), attr};
      ++written;
    } else if (pos >= size) {
      break;
    }
    ++pos;
  }
  SetCursorLinear(pos);
  return written;
}

void TextScreen::PutChar(int row, int col, uint8_t ch, uint8_t attr) {
  // Video memory is one array: a column past 79 is the next row; outside the screen nothing
  // is written.
  const long pos = static_cast<long>(row) * kColumns + col;
  if (pos >= 0 && pos < static_cast<long>(cells_.size())) {
    Touch();
    cells_[static_cast<size_t>(pos)] = Cell{ch, attr};
  }
  SetCursorLinear(pos + 1);
}

Cell& TextScreen::CellRef(int row, int col) {
  row = std::clamp(row, 0, rows_ - 1);
  col = std::clamp(col, 0, kColumns - 1);
  Touch();
  return cells_[static_cast<size_t>(row) * kColumns + static_cast<size_t>(col)];
}

const Cell& TextScreen::CellRef(int row, int col) const {
  row = std::clamp(row, 0, rows_ - 1);
  col = std::clamp(col, 0, kColumns - 1);
  return cells_[static_cast<size_t>(row) * kColumns + static_cast<size_t>(col)];
}

size_t TextScreen::RectCells(int top, int left, int bottom, int right) {
  if (bottom < top || right < left) return 0;
  return static_cast<size_t>(bottom - top + 1) * static_cast<size_t>(right - left + 1);
}

bool TextScreen::ClipRect(int& top, int& left, int& bottom, int& right) const {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, kColumns - 1);
  return top <= bottom && left <= right;
}

void TextScreen::SaveRect(std::span<Cell> buffer, int top, int left, int bottom, int right) const {
  // The buffer is laid out for the rectangle as asked; cells off the screen stay untouched.
  size_t index = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c, ++index) {
      if (index >= buffer.size()) return;
      if (r >= 0 && r < rows_ && c >= 0 && c < kColumns) buffer[index] = CellRef(r, c);
    }
  }
}

void TextScreen::RestoreRect(std::span<const Cell> buffer, int top, int left, int bottom, int right) {
  size_t index = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c, ++index) {
      if (index >= buffer.size()) break;
      if (r >= 0 && r < rows_ && c >= 0 && c < kColumns)
        cells_[static_cast<size_t>(r) * kColumns + static_cast<size_t>(c)] = buffer[index];
    }
  }
  Touch();
}

std::vector<Cell> TextScreen::SaveRect(int top, int left, int bottom, int right) const {
  std::vector<Cell> buffer(RectCells(top, left, bottom, right));
  SaveRect(buffer, top, left, bottom, right);
  return buffer;
}

void TextScreen::ScrollWindow(int dir, int top, int left, int bottom, int right, int lines, uint8_t attr) {
  if (!ClipRect(top, left, bottom, right)) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const Cell blank{' ', attr};
  auto row_span = [&](int r) {
    return std::span<Cell>(cells_).subspan(static_cast<size_t>(r) * kColumns + static_cast<size_t>(left),
                                           static_cast<size_t>(right - left + 1));
  };
  if (dir == 0) {
    for (int r = top; r + lines <= bottom; ++r) std::ranges::copy(row_span(r + lines), row_span(r).begin());
    for (int r = bottom - lines + 1; r <= bottom; ++r) std::ranges::fill(row_span(r), blank);
  } else {
    for (int r = bottom; r - lines >= top; --r) std::ranges::copy(row_span(r - lines), row_span(r).begin());
    for (int r = top; r < top + lines; ++r) std::ranges::fill(row_span(r), blank);
  }
  Touch();
}

void TextScreen::ClearScreen(uint8_t attr) {
  std::ranges::fill(cells_, Cell{' ', attr});
  SetCursor(0, 0);
  Touch();
}

void TextScreen::SetCursor(int row, int col) {
  cursorRow_ = std::clamp(row, 0, rows_ - 1);
  cursorCol_ = std::clamp(col, 0, kColumns - 1);
  Touch();
}

void TextScreen::SetCursorLinear(long offset) {
  // Like the video memory it models, a position past column 79 is the next row's start.
  offset = std::clamp(offset, 0L, static_cast<long>(cells_.size()) - 1);
  cursorRow_ = static_cast<int>(offset / kColumns);
  cursorCol_ = static_cast<int>(offset % kColumns);
  Touch();
}

}  // namespace corvane
