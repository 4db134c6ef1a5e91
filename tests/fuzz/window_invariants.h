#pragma once
// What the terminal fuzzers check after every byte: the cursor (the emulator's and the
// hardware's) inside the window, no cell outside the window changed, curAttr an attribute
// byte, the scrollback position a ring slot, the parameter text inside its buffer. And what
// they share around it: the reader of the setup bytes at the start of an input, the screen and
// terminal those bytes set up, the scrollback file, and the run of a parser over the stream.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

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

// The scrollback file the parsers capture into, made once per fuzzer process (`name` tells
// the fuzzers' files apart) and removed at exit.
inline std::string& FuzzScrollbackPath() {
  static std::string path;
  return path;
}

inline void CreateFuzzScrollbackFile(const char* name) {
  const std::string file = std::string(name) + "-" + std::to_string(::getpid()) + ".sb";
  FuzzScrollbackPath() = (std::filesystem::temp_directory_path() / file).string();
  if (!CreateScrollbackFile(FuzzScrollbackPath())) {
    std::fprintf(stderr, "cannot create %s\n", FuzzScrollbackPath().c_str());
    std::abort();
  }
  std::atexit([] {
    CloseScrollbackFile();
    std::remove(FuzzScrollbackPath().c_str());
  });
}

// A headless screen of one of the three heights, every cell distinct so any stray write shows.
inline int ScreenFromInput(Input& in) {
  static constexpr int kHeights[] = {25, 43, 50};
  const int rows = kHeights[in.Take() % 3];
  ResetHeadlessVideo(rows, rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < TextScreen::kColumns; ++c)
      CellRef(r, c) = Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 7 + c)};
  return rows;
}

// The window, the cursor inside it and the saved cursor. Mostly the program's window (every
// row above the status line), sometimes any rectangle; the saved cursor may come from another
// screen height or another emulation's run.
inline void WindowFromInput(Input& in, TerminalContext& term, int rows) {
  if (in.Take() & 1) {
    SetTerminalWindow(term, 0, 0, rows - 2, 79);
  } else {
    const int top = in.Pick(0, rows - 1);
    const int bottom = in.Pick(top, rows - 1);
    const int left = in.Pick(0, 79);
    const int right = in.Pick(left, 79);
    SetTerminalWindow(term, top, left, bottom, right);
  }
  term.row = static_cast<int16_t>(in.Pick(term.winTop, term.winBottom));
  term.col = static_cast<int16_t>(in.Pick(term.winLeft, term.winRight));
  term.savedRow = static_cast<int16_t>(in.Pick(0, rows - 1));
  term.savedCol = static_cast<int16_t>(in.Pick(0, 79));
}

// baseAttr, curAttr and the scrollback position; then the hardware cursor to the emulator's.
inline void AttributesFromInput(Input& in, TerminalContext& term) {
  term.baseAttr = in.Take();
  term.curAttr = in.Take();
  const int high = in.Take();
  SetScrollbackLine(WrapSlot(high * 256 + in.Take()));
  SetCursor(term.row, term.col);
}

// Feeds `stream` to a parser one byte at a time through `feed`, checking after every byte
// (`paramLength` gives the parameter text collected so far); an input without ESC must leave
// the parser in ground. Then bytes that are not ESC must bring it back to ground within
// `longest` of them, so no stream can hold off the exit key.
template <class Parser, class Feed, class ParamLength>
void FeedChecked(const Parser& parser, TerminalContext& term, std::span<const uint8_t> stream, Feed feed,
                 ParamLength paramLength, size_t paramBuffer, size_t longest) {
  const Checker checker(term);
  bool sawEsc = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    sawEsc |= stream[i] == 0x1B;
    feed(stream[i]);
    checker.Check(paramLength(), paramBuffer, i);
  }
  if (!sawEsc && !parser.Idle()) Broken("parser left ground without an ESC", stream.size());
  for (size_t fed = 0; !parser.Idle(); ++fed) {
    if (fed == longest) Broken("no return to ground without an ESC", stream.size());
    feed('0');
    checker.Check(paramLength(), paramBuffer, stream.size() + fed);
  }
}

}  // namespace corvane
