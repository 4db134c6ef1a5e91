#pragma once
// Host-terminal input bytes decoded into PC key codes. Pure: bytes and the time they were
// read go in, key codes come out; the caller does the reading and the waiting.
//
// What is understood (xterm, tmux, rxvt, the Linux console):
//   printable ASCII and control bytes, with their US-layout scan codes; CR and LF are Enter,
//   DEL and BS are Backspace, Ctrl-\ is Ctrl-Break (key code 0);
//   ESC + key is Alt + key; a lone ESC is Esc once kEscDelay has passed without a follow-up;
//   CSI and SS3 sequences for cursor, editing and function keys, with the xterm modifier
//   parameter (ESC [ 1 ; 5 C is Ctrl-Right, ESC [ 1 5 ; 3 ~ is Alt-F5) and rxvt's ^ and $;
//   the application keypad (ESC O p .. ESC O y and the operators);
//   UTF-8 characters that CP437 has, as that CP437 character with scan code 0;
//   without UTF-8, a byte with the meta bit (0x80 + ch) as Alt + ch.
// Anything else that starts like a sequence is dropped whole, never typed as loose keys.
//
// The command-key prefix, for desktops that take Alt or function keys: Ctrl-] then
//   a letter               Alt + that letter (Ctrl-] x is Alt-X; Ctrl-] Ctrl-X too)
//   1 .. 9, 0              Alt-F1 .. Alt-F10
//   Ctrl-]                 Ctrl-] itself (0x1B1D)
//   any other key          that key, unchanged
// Ctrl-A, Ctrl-B, Ctrl-S and Ctrl-Q are never taken: they go to the remote system.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "platform/keyboard/key_codes.h"

namespace corvane {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an ESC (or an unfinished sequence) waits for the rest before it stands alone.
  static constexpr std::chrono::milliseconds kEscDelay{25};

  // `utf8`: the host terminal sends UTF-8; otherwise bytes with the meta bit are Alt keys.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Bytes read at `now`. A pending ESC whose delay has passed by `now` is resolved first.
  void Feed(std::span<const uint8_t> bytes, Clock::time_point now);
  // Resolves a pending ESC or unfinished sequence whose delay has passed by `now`.
  void Tick(Clock::time_point now);
  // When Tick must be called for a pending ESC or sequence to resolve; none when nothing waits.
  std::optional<Clock::time_point> Deadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key, removed; none when there is none.
  std::optional<KeyCode> TakeKey();

  // Forgets every pending byte, the prefix and every decoded key.
  void Reset();

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kConsoleF, kUtf8 };
  static constexpr size_t kMaxParams = 16;

  void Byte(uint8_t b);
  void GroundByte(uint8_t b);
  void EscByte(uint8_t b);
  void SequenceByte(uint8_t b);
  void AltByte(uint8_t c);
  void StartUtf8(int needed, char32_t minimum, char32_t bits);
  void Utf8Byte(uint8_t b);
  void FinishCsi(uint8_t final);
  void FinishSs3(uint8_t final);
  void Expire();
  void StartSequence(State state);
  void Emit(KeyCode key);

  bool utf8_;
  State state_ = State::kGround;
  bool alt_ = false;     // an ESC before the sequence (ESC ESC [ A is Alt-Up)
  bool escEsc_ = false;  // two ESCs wait; the first is Esc unless a sequence follows
  bool prefix_ = false;  // Ctrl-] was pressed; the next key is modified
  std::array<uint8_t, kMaxParams> params_{};
  size_t paramLength_ = 0;
  bool overflow_ = false;
  bool intermediate_ = false;
  char32_t codePoint_ = 0;
  int utf8Needed_ = 0;
  char32_t utf8Min_ = 0;
  Clock::time_point lastByte_{};
  std::deque<KeyCode> keys_;
};

}  // namespace corvane
