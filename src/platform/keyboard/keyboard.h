#pragma once
// The keyboard service: host-terminal input decoded into PC key codes, in a buffer the
// program peeks and reads as it would the BIOS keyboard buffer.

#include <cstdint>

#include "platform/keyboard/key_codes.h"

namespace corvane {

// Reads host input from `fd` (the host terminal, already in raw mode); -1 reads nothing,
// so that only injected keys arrive (tests, benchmarks).
void StartKeyboard(int fd);

// 0 when no key waits, else the waiting code, left in the buffer; a waiting code of 0
// (Ctrl-Break) reads 0xFFFF. Never blocks.
uint16_t KeyReady();
// Waits (sleeping) for a key, removes it and returns its code.
KeyCode ReadKey();
// Discards every waiting key.
void FlushKeys();

// Puts a key at the end of the buffer, as if it had been typed.
void InjectKey(KeyCode key);

// Ctrl-Break (Ctrl-\ on the host terminal, or SIGINT) runs this handler on the program's
// thread instead of queueing key code 0; while it runs, further breaks are ignored.
void SetBreakHandler(void (*handler)());

// Sleeps until a key may be ready, `otherFd` is readable, or `timeoutMs` passes (-1: no
// limit). The emulators' idle wait; returns at once when a key already waits.
void WaitForKeyOr(int otherFd, int timeoutMs);

// Tests: empty the buffer and the decoder, read nothing, no break handler.
void ResetKeyboardForTest();

}  // namespace corvane
