// Throughput of the VT-100 emulation into the headless screen, beside libvterm (a reference
// terminal library) fed the same bytes into a screen of the same size. The stream is what a
// full-screen Unix program sends a VT100: the screen cleared and a status line drawn in
// reverse video, a scrolling region for the text with index and reverse index moving it,
// cursor addressing, erasing in line, bold and underline, and the identify request once a
// screen (its replies go nowhere).

#include <benchmark/benchmark.h>

#include <string>

#include "terminal/vt100_terminal.h"

#include "emulation_bench.h"
#include "vterm_reference.h"

namespace {

class DiscardSender final : public corvane::HostSender {
 public:
  void PutByte(uint8_t) override {}
  void SendString(std::string_view) override {}
};

std::string FullScreen(int n) {
  std::string s = "\x1b[?1h\x1b[H\x1b[2J\x1b[24;1H\x1b[7m-- file" + std::to_string(n) +
                  ".txt -- line 1 of 400 --\x1b[K\x1b[m\x1b[1;23r";
  for (int line = 0; line < 22; ++line) {
    s += "\x1b[" + std::to_string(line + 1) + ";1H\x1b[1m" + std::to_string(n * 22 + line) +
         "\x1b[m  the quick brown fox \x1b[4mjumps\x1b[m over the lazy dog, again and again\x1b[K";
  }
  // Scrolling forward through the region, then back.
  for (int step = 0; step < 20; ++step) {
    s += "\x1b[23;1H\x1b"
         "D\x1b[K\x1b[1mmore\x1b[m text scrolled in at the bottom, step " +
         std::to_string(step);
  }
  for (int step = 0; step < 10; ++step) {
    s += "\x1b[1;1H\x1bM\x1b[Kearlier text scrolled in at the top, step " + std::to_string(step);
  }
  s += "\x1b[r\x1b[24;1H\x1b[2K:\x1b[c\x1b[?1l";
  return s;
}

std::string SampleStream() {
  std::string text;
  for (int n = 0; text.size() < 64 * 1024; ++n) text += FullScreen(n);
  return text;
}

void FeedCorvane(benchmark::State& state) {
  corvane::Vt100Parser parser;
  DiscardSender host;
  FeedStream(state, SampleStream(),
             [&](corvane::TerminalContext& term, uint8_t byte) { parser.Feed(term, byte, host); });
}

void BM_Vt100Parser(benchmark::State& state) { WithoutScrollbackFile(state, FeedCorvane); }
BENCHMARK(BM_Vt100Parser);

void BM_Vt100ParserWithScrollbackFile(benchmark::State& state) { WithScrollbackFile(state, FeedCorvane); }
BENCHMARK(BM_Vt100ParserWithScrollbackFile);

#ifdef CORVANE_HAVE_VTERM
void BM_LibvtermReference(benchmark::State& state) { RunLibvtermReference(state, SampleStream()); }
BENCHMARK(BM_LibvtermReference);
#endif

}  // namespace

BENCHMARK_MAIN();
