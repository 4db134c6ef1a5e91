#pragma once
// What the built-in modem tells a telnet host about the terminal: the terminal type it
// answers (after the running emulation: "ANSI", "VT100", "VT52", "DUMB") and the rows of the
// terminal window it reports as the window size (always 80 columns). The program sets them
// whenever the emulation or the screen height changes; a connection in progress reports a
// new window size at once.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr uint16_t kModemTerminalColumns = 80;

// Printable ASCII only, at most 40 characters; anything else leaves the type unchanged.
void SetModemTerminalType(std::string_view type);
// 1 to 255 rows; anything else leaves the rows unchanged.
void SetModemWindowRows(int rows);

struct ModemTerminal {
  std::string type = "ANSI";
  uint16_t rows = 24;
  uint64_t generation = 0;  // changes with every change of either value
};
ModemTerminal CurrentModemTerminal();

}  // namespace corvane
