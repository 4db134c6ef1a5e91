// The VT-100 and VT-52 parsers under arbitrary input from the line, with the invariants of
// the ANSI fuzzer (window_invariants.h) checked after every byte: the cursor inside the
// window, no cell outside it changed, whatever scrolling region the host set or an earlier
// window left behind; the VT-100's states too (sequences with intermediates, origin mode,
// the wrap pending after the last column, the character sets), and its text through the
// UTF-8 decoder when the input asks for a UTF-8 host.
//
// The first bytes of an input choose the emulation, the screen height, the window, the
// cursor, the saved cursor, the scrolling region (any rows of the screen, upside down too),
// the cursor-key mode, the attributes and the scrollback position; the rest is fed to the
// parser one byte at a time. Everything sent to the host is a whole identity reply, or for the
// VT-100 a status report or a cursor position inside the window. After
// the input, a few more bytes without an ESC bring the parser back to ground (50 for the
// VT-100's parameter text, 2 for a VT-52 address), and an input without ESC never leaves it.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "terminal/host_charset.h"
#include "terminal/vt100_terminal.h"
#include "terminal/vt52_terminal.h"

#include "fuzz/window_invariants.h"

namespace corvane {
namespace {

// Takes what the parser sends and checks that it is nothing but whole identity replies, or
// (with reports) a status report or a cursor position inside the window.
class ReplySink final : public HostSender {
 public:
  ReplySink(std::string_view reply, const TerminalContext* reports) : reply_(reply), reports_(reports) {}
  void PutByte(uint8_t) override { Broken("the parser sent a single byte", 0); }
  void SendString(std::string_view text) override {
    if (text == reply_) return;
    if (reports_ == nullptr) Broken("the parser sent something other than its identity", 0);
    if (text == "\x1b[0n") return;
    int row = 0;
    int col = 0;
    char final = 0;
    const std::string report(text);
    if (std::sscanf(report.c_str(), "\x1b[%d;%d%c", &row, &col, &final) != 3 || final != 'R')
      Broken("a reply that is no identity, status or position report", 0);
    const TerminalContext& term = *reports_;
    if (row < 1 || row > term.winBottom - term.winTop + 1 || col < 1 || col > term.winRight - term.winLeft + 1)
      Broken("a position report outside the window", 0);
  }

 private:
  std::string_view reply_;
  const TerminalContext* reports_;
};

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvane::CreateFuzzScrollbackFile("corvane-vt-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  Input in({data, size});

  const bool vt52 = in.Take() & 1;
  const int rows = ScreenFromInput(in);
  TerminalContext term;
  WindowFromInput(in, term, rows);
  // The region may come from another screen height or another run.
  if (in.Take() & 1) {
    term.scrollTop = static_cast<int16_t>(in.Pick(0, rows - 1));
    term.scrollBottom = static_cast<int16_t>(in.Pick(0, rows - 1));
  }
  term.cursorKeyMode = in.Take() & 1;
  const HostCharset charset = (in.Take() & 1) != 0 ? HostCharset::kUtf8 : HostCharset::kCp437;
  AttributesFromInput(in, term);

  const std::span<const uint8_t> stream = in.Rest();
  if (vt52) {
    Vt52Parser parser;
    ReplySink sink(kVt52Identity, nullptr);
    // An ESC Y address takes two more bytes; there is no parameter text.
    FeedChecked(
        parser, term, stream, [&](uint8_t byte) { parser.Feed(term, byte, sink); }, [] { return size_t{0}; }, 1, 2);
  } else {
    Vt100Parser parser;
    ReplySink sink(kVt100Identity, &term);
    Utf8Decoder decoder;
    const auto feed = [&](uint8_t byte) {
      FeedHostByte(
          charset, decoder, parser.Idle(), byte, [&](uint8_t shown) { parser.Feed(term, shown, sink); },
          [&](uint8_t glyph) { parser.PrintGlyph(term, glyph); });
    };
    FeedChecked(
        parser, term, stream, feed, [&] { return parser.ParamText().size(); }, Vt100Parser::kParamBufferSize,
        Vt100Parser::kParamBufferSize);
  }
  return 0;
}
