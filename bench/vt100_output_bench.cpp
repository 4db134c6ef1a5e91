// Throughput of the VT-100 emulation into the headless screen, beside libvterm (a reference
// terminal library) fed the same bytes into a screen of the same size. The stream is what a
// full-screen Unix program sends a VT100: the screen cleared and a status line drawn in
// reverse video, a scrolling region for the text with index and reverse index moving it,
// cursor addressing, erasing in line, bold and underline, and the identify request once a
// screen (its replies go nowhere).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/vt100_terminal.h"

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
    s += "\x1b[23;1H\x1b" "D\x1b[K\x1b[1mmore\x1b[m text scrolled in at the bottom, step " + std::to_string(step);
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
  corvane::ResetHeadlessVideo(25);
  corvane::TerminalContext term;
  corvane::SetTerminalWindow(term, 0, 0, 23, 79);
  term.baseAttr = 0x0F;
  term.curAttr = 0x0F;
  corvane::SetScrollbackLine(24);
  corvane::Vt100Parser parser;
  DiscardSender host;
  const std::string text = SampleStream();
  for (auto _ : state) {
    for (char c : text) parser.Feed(term, static_cast<uint8_t>(c), host);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The emulation alone: rows handed to the scrollback go nowhere (no file is open).
void BM_Vt100Parser(benchmark::State& state) {
  corvane::CloseScrollbackFile();
  FeedCorvane(state);
}
BENCHMARK(BM_Vt100Parser);

// As the program runs: every row handed over is written to the scrollback file.
void BM_Vt100ParserWithScrollbackFile(benchmark::State& state) {
  const std::string path = "/tmp/corvane-bench-vt100-" + std::to_string(::getpid()) + ".sb";
  if (!corvane::CreateScrollbackFile(path)) {
    state.SkipWithError("cannot create the scrollback file");
    return;
  }
  FeedCorvane(state);
  corvane::CloseScrollbackFile();
  std::remove(path.c_str());
}
BENCHMARK(BM_Vt100ParserWithScrollbackFile);

#ifdef CORVANE_HAVE_VTERM
void BM_LibvtermReference(benchmark::State& state) { RunLibvtermReference(state, SampleStream()); }
BENCHMARK(BM_LibvtermReference);
#endif

}  // namespace

BENCHMARK_MAIN();
