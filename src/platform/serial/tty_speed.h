#pragma once
// Line speeds through the kernel's termios2, for speeds the B-constants cannot name. Kept
// in a file of its own: <asm/termbits.h> and <termios.h> cannot share a translation unit.

#include <cstdint>
#include <optional>

namespace corvane {

// Sets input and output speed to exactly `speed` bits per second (BOTHER), leaving the rest
// of the line settings as they are. False when the device refuses.
bool SetArbitrarySpeed(int fd, uint32_t speed);

// The output speed in bits per second as the kernel holds it, whichever way it was set.
std::optional<uint32_t> ReadSpeed(int fd);

// True when the device's speed is currently set with BOTHER rather than a B-constant.
bool UsesArbitrarySpeed(int fd);

}  // namespace corvane
