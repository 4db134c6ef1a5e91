#pragma once
// What the terminal fuzzers check after every byte: the cursor (the emulator's and the
// hardware's) inside the window, no cell outside the window changed, curAttr an attribute
// byte, the scrollback position a ring slot, the parameter text inside its buffer. And the
// reader of the setup bytes at the start of an input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/terminal_context.h"

namespace corvane {

[[noreturn]] inline void Broken(const char* what, size_t at) {
  std::fprintf(stderr, "invariant broken after byte %zu: %s\n", at, what);
  std::abort();
}

class Input {
 public:
  explicit Input(std::span<const uint8_t> data) : data_(data) {}
  uint8_t Take() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  // A value in [low, high].
  int Pick(int low, int high) { return low + Take() % (high - low + 1); }
  std::span<const uint8_t> Rest() const { return data_.subspan(std::min(pos_, data_.size())); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

inline bool CursorInWindow(const TerminalContext& t) {
  return t.row >= t.winTop && t.row <= t.winBottom && t.col >= t.winLeft && t.col <= t.winRight;
}

class Checker {
 public:
  explicit Checker(const TerminalContext& term) : term_(term) {
    const auto cells = Screen().Cells();
    before_.assign(cells.begin(), cells.end());
  }

  // paramLength: the parameter text collected so far, which must fit its buffer of paramBuffer.
  void Check(size_t paramLength, size_t paramBuffer, size_t at) const {
    if (!CursorInWindow(term_)) Broken("cursor outside the window", at);
    if (CursorRow() != term_.row || CursorCol() != term_.col) Broken("hardware cursor is not the emulator's", at);
    if (term_.curAttr < 0 || term_.curAttr > 0xFF) Broken("curAttr is not an attribute", at);
    if (ScrollbackLine() < 1 || ScrollbackLine() > kScrollbackSlots) Broken("scrollbackLine outside the ring", at);
    if (paramLength >= paramBuffer) Broken("parameter text beyond its buffer", at);
    // Row by row, the spans left of, right of, or across the window (memcmp: this runs
    // after every byte).
    const Cell* now = Screen().Cells().data();
    const Cell* was = before_.data();
    for (int r = 0; r < Screen().Rows(); ++r) {
      const size_t rowStart = static_cast<size_t>(r) * TextScreen::kColumns;
      if (r < term_.winTop || r > term_.winBottom) {
        if (!Same(now, was, rowStart, TextScreen::kColumns)) Broken("a row outside the window changed", at);
        continue;
      }
      if (!Same(now, was, rowStart, static_cast<size_t>(term_.winLeft)) ||
          !Same(now, was, rowStart + static_cast<size_t>(term_.winRight) + 1,
                static_cast<size_t>(TextScreen::kColumns - 1 - term_.winRight)))
        Broken("a cell beside the window changed", at);
    }
  }

 private:
  static bool Same(const Cell* a, const Cell* b, size_t start, size_t count) {
    static_assert(sizeof(Cell) == 2);
    return std::memcmp(a + start, b + start, count * sizeof(Cell)) == 0;
  }

  const TerminalContext& term_;
  std::vector<Cell> before_;
};

}  // namespace corvane
