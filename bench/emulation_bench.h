#pragma once
// What the output benchmarks of the emulations share: the terminal set up as the program
// sets it (25-row screen, window rows 0-23, attributes 0x0F, scrollback position 24), a
// stream fed to a parser byte by byte, and a run with the scrollback file written.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/terminal_context.h"

// Feeds `text` through `feed(term, byte)` once per iteration.
template <class FeedByte>
void FeedStream(benchmark::State& state, const std::string& text, FeedByte&& feed) {
  corvane::ResetHeadlessVideo(25);
  corvane::TerminalContext term;
  corvane::SetTerminalWindow(term, 0, 0, 23, 79);
  term.baseAttr = 0x0F;
  term.curAttr = 0x0F;
  corvane::SetScrollbackLine(24);
  for (auto _ : state) {
    for (char c : text) feed(term, static_cast<uint8_t>(c));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The emulation alone: rows handed to the scrollback go nowhere (no file is open).
template <class Bench>
void WithoutScrollbackFile(benchmark::State& state, Bench&& bench) {
  corvane::CloseScrollbackFile();
  bench(state);
}

// As the program runs: every row handed over is written to the scrollback file.
template <class Bench>
void WithScrollbackFile(benchmark::State& state, Bench&& bench) {
  const std::string path = "/tmp/corvane-bench-" + std::to_string(::getpid()) + ".sb";
  if (!corvane::CreateScrollbackFile(path)) {
    state.SkipWithError("cannot create the scrollback file");
    return;
  }
  bench(state);
  corvane::CloseScrollbackFile();
  std::remove(path.c_str());
}
