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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "terminal/ansi_terminal.h"
#include "terminal/window_edit.h"

#include "fuzz/window_invariants.h"

namespace corvane {
namespace {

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
  corvane::CreateFuzzScrollbackFile("corvane-ansi-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  Input in({data, size});

  const int rows = ScreenFromInput(in);
  TerminalContext term;
  WindowFromInput(in, term, rows);
  AttributesFromInput(in, term);

  AnsiParser parser;
  const std::span<const uint8_t> stream = in.Rest();
  // The longest a sequence can last: the bytes that fill its parameter text, then one more.
  FeedChecked(
      parser, term, stream, [&](uint8_t byte) { parser.Feed(term, byte); }, [&] { return parser.ParamText().size(); },
      AnsiParser::kParamBufferSize, AnsiParser::kParamBufferSize);

  corvane::CheckNextParam({reinterpret_cast<const char*>(stream.data()), stream.size()});
  return 0;
}
