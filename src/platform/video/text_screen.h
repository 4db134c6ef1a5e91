#pragma once
// The text screen as PC video memory: rows x 80 cells, each a CP437 character byte and an
// attribute byte, row-major, so text written past column 79 goes on at column 0 of the next
// row. Every screen operation of the program works on a TextScreen; a display backend
// presents it. Nothing here knows about the host terminal.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;

  explicit TextScreen(int rows = 25);

  int Rows() const { return rows_; }
  int LastRow() const { return rows_ - 1; }
  // Changes the row count (a font change); the cells are blanked in attribute 0x07.
  void SetRows(int rows);

  // Writes text bytes as cells from (row, col), stopping at a NUL byte or the end of video
  // memory; the cursor goes to the cell after the last one written. Returns the count written.
  int PutText(int row, int col, std::string_view text, uint8_t attr);
  void PutChar(int row, int col, uint8_t ch, uint8_t attr);
  // The cell at (row, col); positions outside the screen are clamped to it.
  Cell& CellRef(int row, int col);
  const Cell& CellRef(int row, int col) const;

  // The cells of an inclusive rectangle, row by row.
  static size_t RectCells(int top, int left, int bottom, int right);
  void SaveRect(std::span<Cell> buffer, int top, int left, int bottom, int right) const;
  void RestoreRect(std::span<const Cell> buffer, int top, int left, int bottom, int right);
  std::vector<Cell> SaveRect(int top, int left, int bottom, int right) const;

  // dir 0 scrolls up, 1 down, by `lines`; freed rows are blank in `attr`; lines 0 (or at
  // least the rectangle's height) blanks the whole rectangle.
  void ScrollWindow(int dir, int top, int left, int bottom, int right, int lines, uint8_t attr);
  // Blanks rows 0 to LastRow(), columns 0 to 79, in `attr`; cursor to (0, 0).
  void ClearScreen(uint8_t attr);

  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void SetCursor(int row, int col);
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }

  std::span<const Cell> Cells() const { return cells_; }
  // Counts every change, so a backend can skip a present when nothing happened.
  uint64_t Generation() const { return generation_; }

 private:
  bool ClipRect(int& top, int& left, int& bottom, int& right) const;
  void SetCursorLinear(long offset);
  void Touch() { ++generation_; }

  int rows_;
  std::vector<Cell> cells_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
  uint64_t generation_ = 0;
};

}  // namespace corvane
