// The ANSI parser and the parameter reader under arbitrary input from the line.
//
// The first bytes of an input choose the screen height, the window, the cursor, the saved
// cursor, the attributes and the scrollback position; the rest is fed to the parser one byte
// at a time. After every byte:
//   - the cursor (the emulator's and the hardware's) is inside the window;
//   - no cell outside the window has changed (the window's own scrolling stays inside it);
//   - curAttr is an attribute byte, the scrollback position a ring slot, the parameter text
//     within its 49 characters.
// After the input, at most 50 more bytes without an ESC bring the parser back to ground (no
// stream can hold off the exit key), and an input without ESC never leaves it.
// NextParam is run over the input as parameter text and checked against strtol.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/ansi_terminal.h"
#include "terminal/window_edit.h"

#include "fuzz/window_invariants.h"

namespace corvane {
namespace {

std::string g_scrollbackPath;

void RemoveScrollbackFile() {
  CloseScrollbackFile();
  std::remove(g_scrollbackPath.c_str());
}

// NextParam over the whole input: every call reads what strtol reads (saturated), returns
// the text after the first ';', and a list always ends.
void CheckNextParam(std::string_view text) {
  size_t calls = 0;
  while (!text.empty()) {
    // strtol stops at the ';' anyway; copying no further keeps the check linear.
    const std::string copy(text.substr(0, std::min(text.find('\0'), text.find(';'))));
    errno = 0;
    const long expected = std::clamp(std::strtol(copy.c_str(), nullptr, 10), static_cast<long>(-kMaxParamValue),
                                     static_cast<long>(kMaxParamValue));
    int value = INT_MIN;
    const std::string_view rest = NextParam(text, value);
    if (value != expected) Broken("NextParam read another number than strtol", calls);
    const size_t semicolon = text.find(';');
    const std::string_view expectedRest = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    if (rest != expectedRest) Broken("NextParam did not return the text after the ';'", calls);
    if (rest.size() >= text.size()) Broken("NextParam made no progress", calls);
    text = rest;
    ++calls;
  }
  int untouched = 12345;
  if (!NextParam({}, untouched).empty() || untouched != 12345) Broken("NextParam changed the value for empty text", 0);
}

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace corvane;
  g_scrollbackPath =
      (std::filesystem::temp_directory_path() / ("corvane-ansi-fuzz-" + std::to_string(::getpid()) + ".sb")).string();
  if (!CreateScrollbackFile(g_scrollbackPath)) {
    std::fprintf(stderr, "cannot create %s\n", g_scrollbackPath.c_str());
    std::abort();
  }
  std::atexit(RemoveScrollbackFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  Input in({data, size});

  static constexpr int kHeights[] = {25, 43, 50};
  const int rows = kHeights[in.Take() % 3];
  ResetHeadlessVideo(rows, rows);
  // A screen of distinct cells, so any stray write shows.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < TextScreen::kColumns; ++c)
      CellRef(r, c) = Cell{static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 7 + c)};

  TerminalContext term;
  // Mostly the program's window (every row above the status line), sometimes any rectangle.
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
  // The saved cursor may come from another screen height or another emulation's run.
  term.savedRow = static_cast<int16_t>(in.Pick(0, rows - 1));
  term.savedCol = static_cast<int16_t>(in.Pick(0, 79));
  term.baseAttr = in.Take();
  term.curAttr = in.Take();
  const int high = in.Take();
  SetScrollbackLine(WrapSlot(high * 256 + in.Take()));
  SetCursor(term.row, term.col);

  const Checker checker(term);
  AnsiParser parser;
  const std::span<const uint8_t> stream = in.Rest();
  bool sawEsc = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    sawEsc |= stream[i] == 0x1B;
    parser.Feed(term, stream[i]);
    checker.Check(parser.ParamText().size(), AnsiParser::kParamBufferSize, i);
  }
  if (!sawEsc && !parser.Idle()) corvane::Broken("parser left ground without an ESC", stream.size());
  // The longest a sequence can last: the bytes that fill its parameter text, then one more.
  for (size_t fed = 0; !parser.Idle(); ++fed) {
    if (fed == AnsiParser::kParamBufferSize) corvane::Broken("no return to ground without an ESC", stream.size());
    parser.Feed(term, '0');
    checker.Check(parser.ParamText().size(), AnsiParser::kParamBufferSize, stream.size() + fed);
  }

  corvane::CheckNextParam({reinterpret_cast<const char*>(stream.data()), stream.size()});
  return 0;
}
