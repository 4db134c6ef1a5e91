// The VT-100 and VT-52 parsers under arbitrary input from the line, with the invariants of
// the ANSI fuzzer (window_invariants.h) checked after every byte: the cursor inside the
// window, no cell outside it changed, whatever scrolling region the host set or an earlier
// window left behind.
//
// The first bytes of an input choose the emulation, the screen height, the window, the
// cursor, the saved cursor, the scrolling region (any rows of the screen, upside down too),
// the cursor-key mode, the attributes and the scrollback position; the rest is fed to the
// parser one byte at a time. Everything sent to the host is a whole identity reply. After
// the input, a few more bytes without an ESC bring the parser back to ground (50 for the
// VT-100's parameter text, 2 for a VT-52 address), and an input without ESC never leaves it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/vt100_terminal.h"
#include "terminal/vt52_terminal.h"

#include "fuzz/window_invariants.h"

namespace corvane {
namespace {

std::string g_scrollbackPath;

void RemoveScrollbackFile() {
  CloseScrollbackFile();
  std::remove(g_scrollbackPath.c_str());
}

// Takes what the parser sends and checks that it is nothing but whole identity replies.
class ReplySink final : public HostSender {
 public:
  explicit ReplySink(std::string_view reply) : reply_(reply) {}
  void PutByte(uint8_t) override { Broken("the parser sent a single byte", 0); }
  void SendString(std::string_view text) override {
    if (text != reply_) Broken("the parser sent something other than its identity", 0);
  }

 private:
  std::string_view reply_;
};

// Feeds the stream to one parser, checking after every byte; then brings it back to ground
// with at most `longest` bytes that are not ESC.
template <class Parser>
void Run(Parser& parser, TerminalContext& term, std::span<const uint8_t> stream, std::string_view reply,
         size_t paramLength(const Parser&), size_t paramBuffer, size_t longest) {
  ReplySink sink(reply);
  const Checker checker(term);
  bool sawEsc = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    sawEsc |= stream[i] == 0x1B;
    parser.Feed(term, stream[i], sink);
    checker.Check(paramLength(parser), paramBuffer, i);
  }
  if (!sawEsc && !parser.Idle()) Broken("parser left ground without an ESC", stream.size());
  for (size_t fed = 0; !parser.Idle(); ++fed) {
    if (fed == longest) Broken("no return to ground without an ESC", stream.size());
    parser.Feed(term, '0', sink);
    checker.Check(paramLength(parser), paramBuffer, stream.size() + fed);
  }
}

size_t Vt100ParamLength(const Vt100Parser& parser) { return parser.ParamText().size(); }
size_t Vt52ParamLength(const Vt52Parser&) { return 0; }

}  // namespace
}  // namespace corvane

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace corvane;
  g_scrollbackPath =
      (std::filesystem::temp_directory_path() / ("corvane-vt-fuzz-" + std::to_string(::getpid()) + ".sb")).string();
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

  const bool vt52 = in.Take() & 1;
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
  // The saved cursor and the region may come from another screen height or another run.
  term.savedRow = static_cast<int16_t>(in.Pick(0, rows - 1));
  term.savedCol = static_cast<int16_t>(in.Pick(0, 79));
  if (in.Take() & 1) {
    term.scrollTop = static_cast<int16_t>(in.Pick(0, rows - 1));
    term.scrollBottom = static_cast<int16_t>(in.Pick(0, rows - 1));
  }
  term.cursorKeyMode = in.Take() & 1;
  term.baseAttr = in.Take();
  term.curAttr = in.Take();
  const int high = in.Take();
  SetScrollbackLine(WrapSlot(high * 256 + in.Take()));
  SetCursor(term.row, term.col);

  const std::span<const uint8_t> stream = in.Rest();
  if (vt52) {
    Vt52Parser parser;
    Run(parser, term, stream, kVt52Identity, Vt52ParamLength, 1, 2);
  } else {
    Vt100Parser parser;
    Run(parser, term, stream, kVt100Identity, Vt100ParamLength, Vt100Parser::kParamBufferSize,
        Vt100Parser::kParamBufferSize);
  }
  return 0;
}
