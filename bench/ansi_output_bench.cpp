// Throughput of the ANSI emulation into the headless screen, beside libvterm (a reference
// terminal library) fed the same bytes into a screen of the same size. The stream is what a
// BBS sends: screens cleared and drawn with colour changes, cursor addressing, CP437 boxes,
// then message text scrolling past the bottom.

#include <benchmark/benchmark.h>

#include <string>

#include "terminal/ansi_terminal.h"

#include "emulation_bench.h"
#include "vterm_reference.h"

namespace {

std::string MenuScreen(int n) {
  std::string s = "\x1b[2J\x1b[H\x1b[0;1;37;44m\xC9";
  s += std::string(60, '\xCD');
  s += "\xBB\x1b[0m\r\n";
  for (int row = 0; row < 14; ++row) {
    s += "\x1b[1;37;44m\xBA\x1b[0;36m  [\x1b[1;33m" + std::string(1, static_cast<char>('A' + row)) +
         "\x1b[0;36m] \x1b[1;32mMessage area " + std::to_string(n * 14 + row) + "\x1b[" + std::to_string(row + 2) +
         ";62H\x1b[1;37;44m\xBA\x1b[0m\r\n";
  }
  s += "\x1b[1;37;44m\xC8" + std::string(60, '\xCD') + "\xBC\x1b[0m\r\n";
  s += "\x1b[20;1H\x1b[K\x1b[1;31mSelect: \x1b[0m\x1b[s\x1b[5A\x1b[5B\x1b[u";
  return s;
}

std::string MessageText(int n) {
  std::string s;
  for (int line = 0; line < 30; ++line) {
    s += "\x1b[0;32mFrom: \x1b[1;33mSysop\x1b[0m \xB3 Msg " + std::to_string(n * 30 + line) +
         ": the quick brown fox jumps over the lazy dog \xDB\xB1\xB0\r\n";
  }
  return s;
}

std::string SampleStream() {
  std::string text;
  for (int n = 0; text.size() < 64 * 1024; ++n) text += MenuScreen(n) + MessageText(n);
  return text;
}

void FeedCorvane(benchmark::State& state) {
  corvane::AnsiParser parser;
  FeedStream(state, SampleStream(), [&](corvane::TerminalContext& term, uint8_t byte) { parser.Feed(term, byte); });
}

void BM_AnsiParser(benchmark::State& state) { WithoutScrollbackFile(state, FeedCorvane); }
BENCHMARK(BM_AnsiParser);

void BM_AnsiParserWithScrollbackFile(benchmark::State& state) { WithScrollbackFile(state, FeedCorvane); }
BENCHMARK(BM_AnsiParserWithScrollbackFile);

#ifdef CORVANE_HAVE_VTERM
void BM_LibvtermReference(benchmark::State& state) { RunLibvtermReference(state, SampleStream()); }
BENCHMARK(BM_LibvtermReference);
#endif

}  // namespace

BENCHMARK_MAIN();
