#pragma once
// The program's command keys: the keyboard hook every emulation reads keys through. Alt and
// function keys of the command table run their command before the emulation sees the key.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/keyboard/key_codes.h"

namespace corvane {

inline constexpr uint16_t kExitKey = kKeyAltX;  // ends the running emulation

// Mode 1 peeks (KeyReady's result); mode 0 reads the next key, runs its command when it has
// one and returns the code the emulation acts on: kExitKey after a Terminal Menu choice and
// after the Exit To DOS menu, 0 for Ctrl-Break (after the abort confirmation), else the key
// itself. Mode 2 peeks for Ctrl-Break and the command keys that send nothing (the macro keys
// send: they wait with the typed keys while the transmit queue is full). Every call also
// keeps the status-line clock current.
uint16_t TerminalKeyHook(uint16_t mode);
// The terminal's TypedKeysHook: the waiting keys in front that the hook would hand the
// emulation unchanged, with nothing else to do (no command key, no Ctrl-Break, not kExitKey).
size_t TakeTypedKeysForTerminal(std::span<uint16_t> into);

// How long an idle emulation may sleep: until the clock's next second.
int ClockIdleWakeMs();

// Tests: the clock's redraw counter back to 0 and no second shown.
void ResetCommandKeysForTest();

}  // namespace corvane
