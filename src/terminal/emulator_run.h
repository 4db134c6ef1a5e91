#pragma once
// The loop every emulation runs: each pass handles at most one key (through the hook), then
// at most one received byte, until the exit key has been read and the parser is idle. When
// neither a key nor a byte waits, the loop sleeps until one may (never spinning).

#include <algorithm>
#include <chrono>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "terminal/emulation.h"
#include "terminal/terminal_context.h"

namespace corvane {

// How long an idle emulator may sleep before it polls the hook again (the status-line clock
// must stay current); -1 waits for a key or a byte only.
using IdleWakeFn = int (*)();
void SetEmulatorIdleWake(IdleWakeFn fn);
int EmulatorIdleWakeMs();

// An emulation provides:
//   static constexpr bool kSetsCurAttr;           // curAttr := baseAttr at start when unset
//   void TranslateKey(TerminalContext&, uint16_t key);
//   void ProcessByte(TerminalContext&, uint8_t byte);
//   bool Idle() const;                            // parser in ground state
//   void AbandonSequence();                       // optional: back to ground at once
//
// Leaving waits for a sequence in progress to complete; when the line stays silent for
// kLeaveGraceMs meanwhile, the sequence is dropped so that a remote that stopped in the
// middle of one cannot keep the user from leaving.
inline constexpr int kLeaveGraceMs = 1000;
// A possible start of a ZMODEM header held back longer than this without a byte is shown.
inline constexpr int kAutostartReleaseMs = 100;

// A received byte through the ZMODEM recogniser (when the program installed its hook) to the
// emulation; a recognised header starts its transfer.
template <class Emulation>
void ShowReceivedByte(TerminalContext& term, Emulation& emulation, uint8_t byte) {
  if (term.zmodemStart == nullptr) return emulation.ProcessByte(term, byte);
  const auto show = [&](uint8_t shown) { emulation.ProcessByte(term, shown); };
  const auto step = term.zmodemAutostart.Feed(std::span(&byte, 1), show);
  if (step.header != ZmodemHeader::kNone) term.zmodemStart(term, step.header);
}

template <TerminalEmulation Emulation>
void RunEmulator(TerminalContext& term, Port& port, Emulation& emulation) {
  term.port = &port;
  if constexpr (Emulation::kSetsCurAttr) {
    if (term.curAttr == -1) term.curAttr = term.baseAttr;
  }
  if (term.row == 0) term.row = term.winTop;
  if (term.col == 0) term.col = term.winLeft;
  SetCursor(term.row, term.col);

  using Clock = std::chrono::steady_clock;
  bool leaving = false;
  Clock::time_point lastByte = Clock::now();
  while (!leaving || !emulation.Idle()) {
    bool busy = false;
    if (CallKeyHook(term, 1) != 0) {
      busy = true;
      const uint16_t key = CallKeyHook(term, 0);
      if (key == term.exitKey) {
        leaving = true;
        lastByte = Clock::now();
        continue;  // no byte is read in this pass
      }
      if (key != 0) emulation.TranslateKey(term, key);
    }
    // The hook may have opened another port (System Parameters): always read the current one.
    Port& current = term.port ? *term.port : port;
    const int byte = GetByte(current);
    if (byte >= 0) {
      busy = true;
      lastByte = Clock::now();
      ShowReceivedByte(term, emulation, static_cast<uint8_t>(byte));
    }
    if (busy) continue;
    int waitMs = EmulatorIdleWakeMs();
    if (term.zmodemAutostart.Holding()) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
      if (quiet >= kAutostartReleaseMs) {
        term.zmodemAutostart.Release([&](uint8_t shown) { emulation.ProcessByte(term, shown); });
      }
      waitMs = waitMs < 0 ? kAutostartReleaseMs : std::min(waitMs, kAutostartReleaseMs);
    }
    if (leaving) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
      if (quiet >= kLeaveGraceMs) {
        if constexpr (requires { emulation.AbandonSequence(); }) emulation.AbandonSequence();
        continue;
      }
      const int left = kLeaveGraceMs - static_cast<int>(quiet);
      waitMs = waitMs < 0 ? left : std::min(waitMs, left);
    }
    WaitForKeyOr(PortWakeFd(current), waitMs);
  }
}

}  // namespace corvane
