#pragma once
// The VT-52 emulation: the DEC VT52's two-character escape sequences (cursor moves, home,
// reverse line feed, erasing to the end of the line or screen, keypad modes), direct cursor
// addressing with ESC Y and the identify reply. No attributes, no editing sequences. F1 to
// F4 send ESC P to ESC S and the keypad the alternate-keypad strings ESC ? p and so on.

#include <cstdint>
#include <string_view>

#include "terminal/emulation.h"
#include "terminal/terminal_context.h"

namespace corvane {

class Port;

// The VT52's answer to ESC Z.
inline constexpr std::string_view kVt52Identity = "\x1b/Z";

class Vt52Parser {
 public:
  enum class State : uint8_t { kGround, kEscape, kRow, kColumn };

  // One received byte; the identify reply goes to `host`.
  void Feed(TerminalContext& term, uint8_t byte, HostSender& host);
  bool Idle() const { return state_ == State::kGround; }
  void Abandon() { state_ = State::kGround; }
  State CurrentState() const { return state_; }

 private:
  void Escape(TerminalContext& term, uint8_t byte, HostSender& host);

  State state_ = State::kGround;
  uint8_t rowByte_ = 0;
};

// One typed key: the VT52 key table (F1-F4, cursor keys by cursorKeyMode, alternate keypad),
// Alt-E toggling localEcho; any other key sends its character byte, also 0.
void Vt52TranslateKey(TerminalContext& term, uint16_t key, HostSender& host);

// The emulator run: until the exit key has been read and no sequence is in progress.
void Vt52Terminal(TerminalContext& term, const PortSource& port);

}  // namespace corvane
