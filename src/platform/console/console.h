#pragma once
// The host console and a line together: the terminal loop's sleep on the keyboard and a
// port's receive queue at once, with the screen presented at the pace of streaming output.

#include "platform/serial/port.h"

namespace corvane {

// Sleeps until a key may be ready, a received byte waits on `port`, a signal arrives or
// `timeoutMs` passes (-1: no limit); returns at once when a key or a byte already waits. A
// changed screen is presented before the sleep. While `paced` (the bytes shown came in a
// stream), not within 20 ms of the last present: the sleep then first lasts out those 20
// ms, and the screen is presented only if nothing arrived meanwhile (the line went quiet).
// Unless `paced`, the port's device is watched too where it can be (PortInputFd), and what
// it has is read into the receive queue on waking. May return early; the caller looks again.
void WaitForKeyOrByte(Port& port, int timeoutMs, bool paced = true);

// The sleep while typed keys wait for room in `port`'s transmit queue: until the queue has
// room for `roomBytes`, a received byte waits, a signal arrives, or at most kTxRoomLookMs (or
// `timeoutMs` when sooner; -1: no limit of its own) have passed. The keyboard is not watched:
// the keys waiting in it cannot go yet. The screen is presented as WaitForKeyOrByte does.
inline constexpr int kTxRoomLookMs = 10;
void WaitForByteOrTxRoom(Port& port, uint32_t roomBytes, int timeoutMs);

}  // namespace corvane
