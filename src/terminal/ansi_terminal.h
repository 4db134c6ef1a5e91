#pragma once
// The ANSI emulation: a subset of the ANSI X3.64 control sequences (cursor addressing,
// erasing, line and character editing, saved cursor, colours by SGR) drawn with PC text
// attributes. The parser is a plain object fed one byte at a time, with no port or keyboard
// behind it, so tests and the fuzzer drive it directly; AnsiTerminal wraps it in the run loop.
// With the ANSI-BBS profile on (ansi_bbs_profile.h) it also answers the status and cursor
// position requests, draws the control range's glyphs and reads the extended SGR colours,
// and has what terminfo's `ansi` entry uses: erase and repeat characters, insert mode,
// absolute column and row, tab stops with backward and forward tabs, scrolling up and down,
// erasing in line and display by their parameter, and the cursor hidden by ESC [ ? 25 l.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/emulation.h"
#include "terminal/sequence_params.h"
#include "terminal/terminal_context.h"

namespace corvane {

class Port;

// What the ANSI-BBS profile keeps beside the parser's state: the modes and tab stops its
// sequences set, and the last character shown (for REP).
struct AnsiBbsState {
  bool insertMode = false;
  uint8_t lastGlyph = 0;  // 0: none shown yet
  std::array<bool, 80> tabStops = InitialTabStops();

  static constexpr std::array<bool, 80> InitialTabStops() {
    std::array<bool, 80> stops{};
    for (std::size_t col = 8; col < stops.size(); col += 8) stops[col] = true;
    return stops;
  }
};

class AnsiParser {
 public:
  enum class State : uint8_t { kGround, kEscape, kControlSequence };
  // The parameter text: 49 characters and the terminating zero. The 50th character of a
  // sequence abandons it (back to ground, that character dropped; an ESC there starts the
  // next sequence), so no sequence keeps the parser out of ground for more than 50 bytes
  // without an ESC.
  static constexpr std::size_t kParamBufferSize = SequenceParams::kCapacity;

  // `replies` takes the answers to the host's requests (the profile's only).
  void Feed(TerminalContext& term, uint8_t byte, HostSender& replies);
  // Without a host: replies are dropped.
  void Feed(TerminalContext& term, uint8_t byte);
  void SetBbsProfile(bool on) { bbsProfile_ = on; }
  bool BbsProfile() const { return bbsProfile_; }
  // A glyph the line's character set decoded (UTF-8): shown as it is.
  void PrintGlyph(TerminalContext& term, uint8_t glyph);
  bool Idle() const { return state_ == State::kGround; }
  // Drops a sequence in progress (back to ground): the way out when the line falls silent
  // in the middle of one while the user is leaving.
  void Abandon() {
    state_ = State::kGround;
    params_.Clear();
  }
  State CurrentState() const { return state_; }
  // The parameter text collected so far, up to its first NUL byte (as the C string it is).
  std::string_view ParamText() const { return params_.Text(); }

 private:
  void Step(TerminalContext& term, uint8_t byte, HostSender* replies);

  State state_ = State::kGround;
  bool bbsProfile_ = false;
  SequenceParams params_;
  AnsiBbsState bbs_;
};

// Carries out one complete control sequence: its final character and parameter text, with
// the profile's additions when `bbs` is given (its state); its replies go to `replies`
// (none: dropped). Unknown finals do nothing.
void RunAnsiSequence(TerminalContext& term, uint8_t final, std::string_view params, AnsiBbsState* bbs,
                     HostSender* replies);

// Select graphic rendition over the parameter text (empty text is the single value 0). The
// sub-parameters of 38 and 48 (5;n, 2;r;g;b) belong to them and are skipped; only the
// profile shows their colours, and those of 39, 49, 90-97 and 100-107.
void SelectGraphicRendition(TerminalContext& term, std::string_view params, bool bbsProfile = false);

// One typed key: its character is sent (and shown when localEcho is set); otherwise the
// ANSI key strings, and Alt-E toggles localEcho.
void AnsiTranslateKey(TerminalContext& term, uint16_t key, HostSender& sender);

// The emulator run: until the exit key has been read and no sequence is in progress. The
// profile follows the run's current port (AnsiBbsProfileApplies), decided again when the
// port changes.
void AnsiTerminal(TerminalContext& term, const PortSource& port);

}  // namespace corvane
