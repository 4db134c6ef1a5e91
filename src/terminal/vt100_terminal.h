#pragma once
// The VT-100 emulation: a DEC VT100 with the advanced video option, within a subset:
// cursor movement and addressing, erasing, character and line editing, bold, underline,
// blink and reverse (no colours), the scrolling region of index and reverse index, the
// saved cursor, the cursor-key mode and the identification reply. F1 to F4 are PF1 to PF4
// and the keypad always sends the application-keypad strings. The parser is its own machine
// (not the ANSI one): an ESC abandons a sequence in every state.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/emulation.h"
#include "terminal/sequence_params.h"
#include "terminal/terminal_context.h"

namespace corvane {

class Port;

// What a VT100 with the advanced video option answers to ESC Z and to ESC [ ... c.
inline constexpr std::string_view kVt100Identity = "\x1b[?1;2c";

class Vt100Parser {
 public:
  enum class State : uint8_t { kGround, kEscape, kControlSequence };
  // 49 characters and the terminating zero. The 50th character of a sequence abandons it
  // (back to ground, that character dropped).
  static constexpr std::size_t kParamBufferSize = SequenceParams::kCapacity;

  // One received byte; replies go to `host`.
  void Feed(TerminalContext& term, uint8_t byte, HostSender& host);
  bool Idle() const { return state_ == State::kGround; }
  void Abandon() {
    state_ = State::kGround;
    params_.Clear();
  }
  State CurrentState() const { return state_; }
  // The parameter text collected so far, up to its first NUL byte.
  std::string_view ParamText() const { return params_.Text(); }

 private:
  void Escape(TerminalContext& term, uint8_t byte, HostSender& host);

  State state_ = State::kGround;
  SequenceParams params_;
};

// Carries out one complete control sequence (final character and parameter text).
void RunVt100Sequence(TerminalContext& term, uint8_t final, std::string_view params, HostSender& host);

// One typed key: the VT100 key table (PF1-PF4, cursor keys by cursorKeyMode, application
// keypad), Alt-E toggling localEcho; any other key sends its character byte, also 0.
void Vt100TranslateKey(TerminalContext& term, uint16_t key, HostSender& host);

// The emulator run: until the exit key has been read and no sequence is in progress.
void Vt100Terminal(TerminalContext& term, Port& port);

}  // namespace corvane
