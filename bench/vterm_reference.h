#pragma once
// The reference the output benchmarks compare with: libvterm, a terminal library, fed the
// same bytes into a screen of the same size (24 x 80, 8-bit input). Absent when libvterm is
// not installed.

#include <benchmark/benchmark.h>

#include <string>

#if __has_include(<vterm.h>)
#include <vterm.h>
#define CORVANE_HAVE_VTERM 1

inline void RunLibvtermReference(benchmark::State& state, const std::string& text) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    vterm_input_write(vt, text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  vterm_free(vt);
}
#endif
