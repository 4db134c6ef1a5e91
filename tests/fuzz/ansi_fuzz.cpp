// The ANSI parser and the parameter reader under arbitrary input from the line.
//
// The first bytes of an input choose the screen height, the window, the cursor, the saved
// cursor, the attributes, the scrollback position, whether the ANSI-BBS profile is on and
// whether the host's text is UTF-8 (decoded before the parser, as the run does)
// (its replies, glyphs and colours); the rest is fed to the parser one byte at a time. After
// every byte:
//   - the cursor (the emulator's and the hardware's) is inside the window;
//   - no cell outside the window has changed (the window's own scrolling stays inside it);
//   - curAttr is an attribute byte, the scrollback position a ring slot, the parameter text
//     within its 49 characters;
//   - with the profile off nothing is sent to the host; with it on, only whole replies.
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
#include "terminal/emulation.h"
#include "terminal/host_charset.h"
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
    const std::string_view expectedRest = semicolon == std::string_view::npos ? std::string_view{}
                                                                              : text.substr(semicolon + 1);
    if (rest != expectedRest) Broken("NextParam did not return the text after the ';'", calls);
    if (rest.size() >= text.size()) Broken("NextParam made no progress", calls);
    text = rest;
    ++calls;
  }
  int untouched = 12345;
  if (!NextParam({}, untouched).empty() || untouched != 12345) Broken("NextParam changed the value for empty text", 0);
}

// The host of the fuzzed parser: the replies are kept to be checked when the input ends.
class ReplyRecorder final : public HostSender {
 public:
  void PutByte(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  void SendString(std::string_view text) override { sent.append(text.substr(0, text.find('\0'))); }
  std::string sent;
};

// Every reply is ESC [ 0 n or ESC [ row ; col R with the position inside the window.
void CheckReplies(std::string_view sent, const TerminalContext& term) {
  while (!sent.empty()) {
    if (sent.starts_with("\x1b[0n")) {
      sent.remove_prefix(4);
      continue;
    }
    if (!sent.starts_with("\x1b[")) Broken("a reply that is no status or position report", 0);
    const size_t end = sent.find('R');
    if (end == std::string_view::npos) Broken("a position report without its R", 0);
    int row = 0;
    int col = 0;
    const std::string report(sent.substr(2, end - 2));
    if (std::sscanf(report.c_str(), "%d;%d", &row, &col) != 2) Broken("a position report without row and column", 0);
    if (row < 1 || row > term.winBottom - term.winTop + 1 || col < 1 || col > term.winRight - term.winLeft + 1)
      Broken("a position report outside the window", 0);
    sent.remove_prefix(end + 1);
  }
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
  const uint8_t modes = in.Take();
  parser.SetBbsProfile((modes & 1) != 0);
  // A UTF-8 host: the text through the decoder, its glyphs shown by the parser.
  const HostCharset charset = (modes & 2) != 0 ? HostCharset::kUtf8 : HostCharset::kCp437;
  Utf8Decoder decoder;
  ReplyRecorder host;
  const std::span<const uint8_t> stream = in.Rest();
  const auto feed = [&](uint8_t byte) {
    FeedHostByte(
        charset, decoder, parser.Idle(), byte, [&](uint8_t shown) { parser.Feed(term, shown, host); },
        [&](uint8_t glyph) { parser.PrintGlyph(term, glyph); });
  };
  // The longest a sequence can last: the bytes that fill its parameter text, then one more.
  FeedChecked(
      parser, term, stream, feed, [&] { return parser.ParamText().size(); }, AnsiParser::kParamBufferSize,
      AnsiParser::kParamBufferSize);
  if (!parser.BbsProfile() && !host.sent.empty()) Broken("a reply without the profile", stream.size());
  CheckReplies(host.sent, term);

  corvane::CheckNextParam({reinterpret_cast<const char*>(stream.data()), stream.size()});
  return 0;
}
