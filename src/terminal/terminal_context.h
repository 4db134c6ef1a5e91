#pragma once
// The terminal state the four emulations share, with the teletype output routine. One
// record lives for the whole program; what a run leaves in it carries over to the next run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "terminal/zmodem_autostart.h"

namespace corvane {

// Mode 1 peeks (non-zero while a key waits, consuming nothing); mode 0 reads the next key
// and returns its code, or 0 when the program dealt with it and the emulator does nothing.
// Mode 2 reads, out of turn, the first waiting key that the program acts on without sending
// anything (a command key, Ctrl-Break), wherever it waits, and returns what mode 0 would; 0
// when none waits. While the transmit queue has no room, the emulator reads only those, and
// every other key waits its turn.
using KeyHook = uint16_t (*)(uint16_t mode);
inline constexpr uint16_t kKeyHookRead = 0;
inline constexpr uint16_t kKeyHookPeek = 1;
inline constexpr uint16_t kKeyHookReadProgramKey = 2;

struct TerminalContext;
// Runs the transfer a ZMODEM header in the received stream asks for (the program's).
using ZmodemStartHook = void (*)(TerminalContext& term, ZmodemHeader header);
// Is handed every run of received bytes the emulator loop takes, in order, before it is shown
// (the program's session log).
using ReceivedRunHook = void (*)(std::span<const uint8_t> run);
// Takes, in order and up to `into`'s size, the waiting keys that only go to the line (no
// command key, no Ctrl-Break, not the exit key), stopping at the first other one, which is
// left waiting; returns the count. A paste's keys then go in runs, each queued at once.
using TypedKeysHook = size_t (*)(std::span<uint16_t> into);

struct TerminalContext {
  KeyHook keyHook = nullptr;          // null: a plain keyboard read with the same protocol
  TypedKeysHook typedKeys = nullptr;  // null: every key through keyHook, one a pass
  uint16_t exitKey = 0x2D00;
  int16_t localEcho = 0;
  int16_t baseAttr = 7;
  int16_t row = 0;
  int16_t col = 0;
  int16_t winBottom = 24;
  int16_t winRight = 79;
  int16_t winTop = 0;
  int16_t winLeft = 0;
  int16_t savedRow = 0;
  int16_t savedCol = 0;
  int16_t scrollTop = 0;
  int16_t scrollBottom = 24;
  int16_t curAttr = -1;  // -1 until first set
  int16_t cursorKeyMode = 0;
  // Bytes for the host that a command left (a macro) and the transmit queue has not taken
  // yet: the emulator loop sends them as room appears, before any further key.
  std::string pendingToHost;
  // ZMODEM auto-start: received bytes pass the recogniser while a hook is installed.
  ZmodemStartHook zmodemStart = nullptr;
  ZmodemAutostart zmodemAutostart;
  // Null while nothing takes the received bytes besides the emulation.
  ReceivedRunHook receivedRun = nullptr;
};

// Stores the window rows and columns; the scrolling region follows the window.
void SetTerminalWindow(TerminalContext& term, int top, int left, int bottom, int right);

// Calls the context's hook, or reads the keyboard directly when none is installed.
uint16_t CallKeyHook(const TerminalContext& term, uint16_t mode);

// Shows one byte with teletype rules in the window: printable bytes (0x20-0xFF) with an
// immediate wrap after the last column, BEL, BS, TAB, LF, FF and CR; other controls dropped.
void TerminalPutChar(TerminalContext& term, uint8_t ch);

// Shows the CP437 glyph of any byte, control bytes included, with the advance and the
// immediate wrap of printable output.
void TerminalPutGlyph(TerminalContext& term, uint8_t ch);

// Scrolls the window up one line, the new bottom line blank in curAttr.
void ScrollTerminalUp(TerminalContext& term);

}  // namespace corvane
