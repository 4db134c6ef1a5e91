#pragma once
// The VT-100 emulation: a DEC VT100 with the advanced video option, within 80 columns, as
// DEC's VT100 User Guide describes it: cursor movement and addressing (origin mode too),
// erasing, character and line editing, bold, underline, blink and reverse (no colours), the
// scrolling region that line feeds, index, reverse index and the wrap scroll, the last-column
// rule (the wrap waits for the next printable character), autowrap, tab stops, the character
// sets G0 and G1 (the DEC line-drawing set shown as its PC glyphs), the saved cursor with its
// attribute and character sets, the status and cursor-position reports, the identification
// reply, DECALN and the reset. Double-width and double-height lines show in single width.
// F1 to F4 are PF1 to PF4; the keypad sends digits until the host selects the application
// keypad. The parser is its own machine (not the ANSI one): an ESC abandons a sequence in
// every state, and the C0 controls inside a sequence are carried out as they arrive.

#include <array>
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

// The character sets a VT100 designates into G0 and G1.
enum class Vt100Charset : uint8_t { kAscii, kUnitedKingdom, kDecGraphics };

// The glyph a DEC line-drawing character (0x5F to 0x7E) is shown as: its CP437 glyph, or
// kVt100NoGlyph where the PC has none (the control pictures).
inline constexpr uint8_t kVt100NoGlyph = 0xFE;
uint8_t DecGraphicsGlyph(uint8_t byte);

// What the keys send beside the key table, as the host set it.
struct Vt100KeyModes {
  bool applicationKeypad = false;  // ESC = ... ESC >
  bool newLine = false;            // mode 20: Enter sends CR LF
};

class Vt100Parser {
 public:
  enum class State : uint8_t { kGround, kEscape, kControlSequence, kEscapeIntermediate };
  // 49 characters and the terminating zero. The 50th character of a sequence abandons it
  // (back to ground, that character dropped).
  static constexpr std::size_t kParamBufferSize = SequenceParams::kCapacity;

  // One received byte; replies go to `host`.
  void Feed(TerminalContext& term, uint8_t byte, HostSender& host);
  // A glyph the line's character set decoded (UTF-8): shown as it is, with the wrap rule.
  void PrintGlyph(TerminalContext& term, uint8_t glyph);
  bool Idle() const { return state_ == State::kGround; }
  void Abandon() {
    state_ = State::kGround;
    params_.Clear();
  }
  State CurrentState() const { return state_; }
  // The parameter text collected so far, up to its first NUL byte.
  std::string_view ParamText() const { return params_.Text(); }
  Vt100KeyModes KeyModes() const { return keys_; }

 private:
  struct Saved {
    bool valid = false;
    int16_t attr = 0;
    std::array<Vt100Charset, 2> sets{};
    bool shiftOut = false;
    bool originMode = false;
  };

  void Escape(TerminalContext& term, uint8_t byte, HostSender& host);
  void EscapeIntermediate(TerminalContext& term, uint8_t byte);
  // A C0 control byte, in ground or in the middle of a sequence.
  void Control(TerminalContext& term, uint8_t byte);
  void Print(TerminalContext& term, uint8_t byte);
  void Sequence(TerminalContext& term, uint8_t final, std::string_view params, HostSender& host);
  void SetModes(TerminalContext& term, std::string_view params, bool on);
  void LineFeed(TerminalContext& term);
  void CapturedLineFeed(TerminalContext& term);
  void Index(TerminalContext& term);
  void ReverseIndex(TerminalContext& term);
  void Tab(TerminalContext& term);
  void SaveCursor(TerminalContext& term);
  void RestoreCursor(TerminalContext& term);
  void Home(TerminalContext& term);
  void ResetTabStops();
  void Reset(TerminalContext& term);
  // The rows the cursor is addressed in: the region in origin mode, else the window.
  int OriginTop(const TerminalContext& term) const;
  bool WrapPending(const TerminalContext& term) const {
    return wrapPending_ && term.col == term.winRight && term.row == wrapRow_;
  }

  State state_ = State::kGround;
  uint8_t intermediate_ = 0;
  SequenceParams params_;
  std::array<Vt100Charset, 2> sets_{Vt100Charset::kAscii, Vt100Charset::kAscii};
  bool shiftOut_ = false;  // SO: G1 is in use
  bool originMode_ = false;
  bool autowrap_ = true;
  // The last column was written: the next printable character goes to the next line first.
  bool wrapPending_ = false;
  int16_t wrapRow_ = 0;
  Vt100KeyModes keys_;
  Saved saved_;
  // Tab stops by screen column: every 8 at start.
  std::array<bool, 80> tabStops_ = InitialTabStops();

  static constexpr std::array<bool, 80> InitialTabStops() {
    std::array<bool, 80> stops{};
    for (std::size_t col = 8; col < stops.size(); col += 8) stops[col] = true;
    return stops;
  }
};

// One typed key: the VT100 key table (PF1-PF4, cursor keys by cursorKeyMode, the keypad by
// its mode: digits, or the application strings), Alt-E toggling localEcho; any other key
// sends its character byte, also 0.
void Vt100TranslateKey(TerminalContext& term, uint16_t key, HostSender& host, Vt100KeyModes modes = {});

// The emulator run: until the exit key has been read and no sequence is in progress.
void Vt100Terminal(TerminalContext& term, const PortSource& port);

}  // namespace corvane
