#pragma once
// The keyboard service: host-terminal input decoded into PC key codes, in a buffer the
// program peeks and reads as it would the BIOS keyboard buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/keyboard/key_codes.h"

namespace corvane {

// Reads host input from `fd` (the host terminal, already in raw mode); -1 reads nothing,
// so that only injected keys arrive (tests, benchmarks).
void StartKeyboard(int fd);

// What KeyReady reads while Ctrl-Break (key code 0) waits.
inline constexpr uint16_t kKeyReadyCtrlBreak = 0xFFFF;

// 0 when no key waits, else the waiting code, left in the buffer; a waiting code of 0
// (Ctrl-Break) reads kKeyReadyCtrlBreak. Only looks: never blocks, runs no signal handler and presents
// nothing. Ctrl-Break (Ctrl-\ on the host terminal, or SIGINT) is key code 0 like any key;
// what it does is up to whoever reads it.
uint16_t KeyReady();
// Waits (sleeping, the screen presented first) for a key, removes it and returns its code.
// Pending signals are processed while it waits (SIGTERM or SIGHUP throw from here).
KeyCode ReadKey();
// Discards every waiting key.
void FlushKeys();

// Takes the first waiting key that `wanted` accepts, wherever it waits, reading the host
// terminal far ahead for it (a command key typed after a large paste that waits for a held
// line). The keys that waited before it are set aside, so that what its command reads are
// the keys typed after it, until ReturnKeysSetAside puts them back in front, in their order
// (or DropKeysSetAside discards them). None when no such key waits. `wanted` is the same
// test on every call: keys it has refused are not looked at again.
std::optional<KeyCode> TakeFirstKey(bool (*wanted)(KeyCode key));
void ReturnKeysSetAside();
void DropKeysSetAside();

// Removes the waiting keys from the front of the buffer, in order, into `into` while `typed`
// accepts them (a paste: keys that only go to the line), reading the host terminal as the
// buffer empties; stops at the first key refused, which stays first. Returns the count.
size_t TakeTypedKeys(std::span<KeyCode> into, bool (*typed)(KeyCode key));

// Puts a key at the end of the buffer, as if it had been typed.
void InjectKey(KeyCode key);

// Sleeps until a key may be ready, one of `otherFds` (up to three; -1 entries left out) is readable,
// a signal arrives or `timeoutMs` passes (-1: no limit). The emulators' idle wait, which
// presents nothing (the loop does); returns at once when a key already waits.
void WaitForKeyOr(std::span<const int> otherFds, int timeoutMs);

// Tests: empty the buffer and the decoder, read nothing, no interrupt pending.
void ResetKeyboardForTest();

}  // namespace corvane
