// Throughput of teletype output into the headless screen, beside libvterm (a reference
// terminal library) fed the same bytes into a screen of the same size.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/video/video.h"
#include "terminal/terminal_context.h"

#include "vterm_reference.h"

namespace {

// BBS-like text: lines of words with CR LF, so the window scrolls as it would on a session.
std::string SampleText() {
  std::string text;
  for (int line = 0; text.size() < 64 * 1024; ++line) {
    text += "Message " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog \xB3 \xDB\xB0\r\n";
  }
  return text;
}

void BM_TerminalPutChar(benchmark::State& state) {
  corvane::ResetHeadlessVideo(25);
  corvane::TerminalContext term;
  corvane::SetTerminalWindow(term, 0, 0, 23, 79);
  term.baseAttr = 0x0F;
  const std::string text = SampleText();
  for (auto _ : state) {
    for (char c : text) corvane::TerminalPutChar(term, static_cast<uint8_t>(c));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TerminalPutChar);

#ifdef CORVANE_HAVE_VTERM
void BM_LibvtermReference(benchmark::State& state) { RunLibvtermReference(state, SampleText()); }
BENCHMARK(BM_LibvtermReference);
#endif

}  // namespace

BENCHMARK_MAIN();
