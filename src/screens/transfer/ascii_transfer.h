#pragma once
// The ASCII transfer: a file moved as a plain byte stream with no protocol. An upload types
// the file's bytes into the port as they are stored; a download captures whatever arrives,
// as it came, until the line stays silent for the idle limit. Both show the bytes through
// the terminal's teletype output. The cancel key is the terminal's exit key (Alt-X); any
// other key pressed meanwhile is read and dropped.

#include <cstdint>
#include <string_view>

namespace corvane {

class Port;
struct TerminalContext;

inline constexpr int16_t kNoIdleLimit = -1;
inline constexpr size_t kAsciiSendChunk = 1024;
inline constexpr size_t kAsciiWriteChunk = 1023;  // a download writes whenever this many have gathered

// Returns 0 at the end of the file, SWCUNABLETOOPENFILE when the file cannot be opened or
// read, SWCLOCALABORT on the cancel key.
int16_t AsciiSend(TerminalContext& term, Port& port, std::string_view name, int16_t echo);

// Returns SWCTIMEDOUT after `idleSeconds` changes of the clock's second without a byte (the
// ordinary end), SWCLOCALABORT on the cancel key, SWCUNABLETOOPENFILE when the file cannot
// be created. The file keeps every byte received in each case.
int16_t AsciiReceive(TerminalContext& term, Port& port, std::string_view name, int16_t echo, int16_t idleSeconds);

}  // namespace corvane
