#pragma once
// The loop every emulation runs: each pass handles at most one key (through the hook), then
// one run of received bytes, until the exit key has been read and the parser is idle. When
// neither a key nor a byte waits, the loop presents the screen (at the pace of streaming
// output) and sleeps until one may (never spinning). A loss of carrier puts the parser back
// in ground before the bytes that came after it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>

#include "platform/console/console.h"
#include "platform/serial/port.h"
#include "platform/system/events.h"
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

// Received bytes are taken from the port in runs of up to this many: small enough that a
// run is parsed in well under a millisecond, so keys are looked at in time.
inline constexpr size_t kReceiveRunBytes = 4096;
// While runs follow each other without a pause, the hook (and with it the host keyboard) is
// asked this often; whenever the line pauses it is asked before every sleep.
inline constexpr auto kKeyLookInterval = std::chrono::microseconds(500);
// A run that comes within this long of the one before belongs to a stream, whose screen is
// presented at the pace of streaming output; after a longer pause it is presented at once.
inline constexpr auto kStreamGap = std::chrono::milliseconds(20);

// A received run to the emulation, through the ZMODEM recogniser when the program installed
// its hook; a recognised header starts its transfer. What follows a header in the same run is
// dropped: a peer that starts a session waits for the answer before it sends more.
template <class Emulation>
void ShowReceivedRun(TerminalContext& term, Emulation& emulation, std::span<const uint8_t> run) {
  if (term.zmodemStart == nullptr) {
    for (const uint8_t byte : run) emulation.ProcessByte(term, byte);
    return;
  }
  const auto show = [&](uint8_t shown) { emulation.ProcessByte(term, shown); };
  ZmodemAutostart& recogniser = term.zmodemAutostart;
  while (!run.empty()) {
    if (!recogniser.Holding()) {
      // Nothing held: no byte before the next '*' can start a header.
      const void* star = std::memchr(run.data(), '*', run.size());
      const size_t plain = star ? static_cast<size_t>(static_cast<const uint8_t*>(star) - run.data()) : run.size();
      for (const uint8_t byte : run.first(plain)) emulation.ProcessByte(term, byte);
      run = run.subspan(plain);
      if (run.empty()) return;
    }
    // From a '*' on, byte by byte until the recogniser has decided.
    const ZmodemHeader header = recogniser.Feed(run.first(1), show).header;
    run = run.subspan(1);
    if (header != ZmodemHeader::kNone) {
      term.zmodemStart(term, header);
      return;
    }
  }
}

// At most this many keys of a paste are translated in one pass, fewer when the transmit
// queue has room for fewer (kKeyRoomBytes each).
inline constexpr size_t kTypedRunKeys = 256;

// The keys waiting behind the one just translated that only go to the line (a paste), as
// many as the transmit queue surely has room for, translated in one go and queued at once:
// one pass and one queue operation for them all, not one each (the emulation's PortSender
// gathers what they send).
template <class Emulation>
void TranslateTypedRun(TerminalContext& term, Emulation& emulation, Port& port) {
  if (term.typedKeys == nullptr) return;
  const size_t fit = std::min<size_t>(kTypedRunKeys, TxQueueRoom(port) / kKeyRoomBytes);
  if (fit == 0) return;
  std::array<uint16_t, kTypedRunKeys> keys;
  const size_t count = term.typedKeys(std::span(keys).first(fit));
  if (count == 0) return;
  emulation.sender.Gather();
  for (const uint16_t key : std::span(keys).first(count)) emulation.TranslateKey(term, key);
  emulation.sender.SendGathered();
}

// Runs until the exit key has been read and the parser is idle, or no port is open any more.
template <TerminalEmulation Emulation>
void RunEmulator(TerminalContext& term, const PortSource& ports, Emulation& emulation) {
  Port* port = ports.Current();
  if (port == nullptr) return;
  emulation.UsePort(*port);
  if constexpr (Emulation::kSetsCurAttr) {
    if (term.curAttr == -1) term.curAttr = term.baseAttr;
  }
  if (term.row == 0) term.row = term.winTop;
  if (term.col == 0) term.col = term.winLeft;
  SetCursor(term.row, term.col);

  using Clock = std::chrono::steady_clock;
  const auto show = [&](uint8_t shown) { emulation.ProcessByte(term, shown); };
  std::array<uint8_t, kReceiveRunBytes> runBuffer;
  bool leaving = false;
  bool streaming = false;  // the last pass took bytes
  // The clock is read once per received run (lastByte) and nowhere else in a busy pass: a
  // paste brings a pass for every key, and streaming output a pass for every run. While runs
  // follow each other, the time of the latest run tells when the keys are due again.
  Clock::time_point lastByte = Clock::now();
  Clock::time_point lastKeyLook{};  // the time of the latest run when the keys were last looked at
  bool inStream = false;            // the latest run came within kStreamGap of the one before
  bool keysHeld = false;            // keys (or a command's bytes) wait for room in the transmit queue
  // The current port, handed to the emulation when it changes; false once none is open.
  const auto refreshPort = [&] {
    Port* const now = ports.Current();
    if (now == nullptr) return false;
    if (now != port) {
      port = now;
      emulation.UsePort(*port);
    }
    return true;
  };
  // A key whose command left bytes for the host (a macro) is translated once they have gone,
  // so that what the key itself sends (VT-100 PF1 after F1's macro) comes after them.
  uint16_t translateAfterPending = 0;
  while (!leaving || !emulation.Idle()) {
    bool busy = false;
    // Keys before bytes. While bytes stream, the look is a comparison of run times most passes.
    const bool lookAtKeys = !streaming || lastByte - lastKeyLook >= kKeyLookInterval;
    if (lookAtKeys) {
      lastKeyLook = lastByte;
      // Between two passes nothing is half done: the place for what signals ask (a resize
      // redraws, SIGTERM or SIGHUP end the run by throwing).
      ProcessPendingSignals();
      // Keys are the user's data: while the transmit queue has no room for what a key sends
      // (or a command's bytes still wait), only the keys the program acts on itself are
      // taken, out of turn wherever they wait; the others wait in order, in the keyboard
      // buffer and beyond it in the host terminal, while received bytes go on being shown.
      SendPendingToHost(term, *port);
      // A key's bytes may go now: nothing a command or a key sent still waits, and the
      // transmit queue has room for what a key sends (the port as it is after a command).
      const auto roomForKey = [&] { return term.pendingToHost.empty() && TxQueueRoom(*port) >= kKeyRoomBytes; };
      if (translateAfterPending != 0 && roomForKey()) {
        emulation.TranslateKey(term, std::exchange(translateAfterPending, uint16_t{0}));
      }
      const bool keysMayGo = translateAfterPending == 0 && roomForKey();
      keysHeld = false;
      uint16_t key = 0;
      bool read = false;
      if (keysMayGo) {
        read = CallKeyHook(term, kKeyHookPeek) != 0;
        if (read) key = CallKeyHook(term, kKeyHookRead);
      } else {
        key = CallKeyHook(term, kKeyHookReadProgramKey);
        read = key != 0;
        if (!read) {
          keysHeld = translateAfterPending != 0 || !term.pendingToHost.empty() || CallKeyHook(term, kKeyHookPeek) != 0;
        }
      }
      if (read) {
        busy = true;
        if (key == term.exitKey) {
          leaving = true;
          lastByte = Clock::now();
          streaming = false;
          continue;  // no byte is read in this pass
        }
        // The command may have opened another port (System Parameters) and closed this one.
        if (!refreshPort()) return;
        if (key != 0) {
          SendPendingToHost(term, *port);
          if (roomForKey()) {
            emulation.TranslateKey(term, key);
            TranslateTypedRun(term, emulation, *port);
          } else {
            translateAfterPending = key;
          }
        }
      }
    }

    // The hook may have opened another port (System Parameters): always read the current one.
    if (!refreshPort()) return;
    Port& current = *port;
    // Leaving takes one byte at a time, so that what follows the sequence in progress stays
    // queued for whoever reads the port next.
    const size_t want = leaving ? 1 : runBuffer.size();
    bool carrierLost = false;
    const uint32_t count = GetReceivedRun(current, std::span(runBuffer).first(want), carrierLost);
    if (carrierLost) {
      // The call ended, maybe in the middle of a sequence: what follows (the modem's NO
      // CARRIER) is shown from ground, not taken as the rest of the sequence.
      term.zmodemAutostart.Release(show);
      if constexpr (requires { emulation.AbandonSequence(); }) emulation.AbandonSequence();
    }
    streaming = count > 0;
    if (count > 0) {
      busy = true;
      const Clock::time_point now = Clock::now();
      // A run after a pause (an echo, a prompt) is shown at once; only the runs of a stream
      // are presented at its pace.
      inStream = now - lastByte < kStreamGap;
      lastByte = now;
      // The received run, as the line delivered it, goes to the parser here (and first to
      // the session log while it is on).
      const std::span<const uint8_t> run = std::span<const uint8_t>(runBuffer).first(count);
      if (term.receivedRun != nullptr) term.receivedRun(run);
      ShowReceivedRun(term, emulation, run);
    }

    // Never sleep without having asked the hook in the same pass.
    if (busy || !lookAtKeys) continue;
    int waitMs = EmulatorIdleWakeMs();
    if (term.zmodemAutostart.Holding()) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
      if (quiet >= kAutostartReleaseMs) {
        term.zmodemAutostart.Release(show);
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
    if (keysHeld) {
      WaitForByteOrTxRoom(current, kKeyRoomBytes, waitMs);
    } else {
      WaitForKeyOrByte(current, waitMs, inStream);
    }
  }
}

}  // namespace corvane
