#include "platform/keyboard/key_decoder.h"

#include <string_view>

#include "platform/video/cp437.h"

namespace corvane {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr KeyCode kKeyAltEsc = 0x0100;
constexpr KeyCode kKeyAltBackspace = 0x0E00;
constexpr KeyCode kKeyAltEnter = 0x1C00;
constexpr KeyCode kKeyAltTab = 0xA500;
constexpr KeyCode kKeyShiftTab = 0x0F00;
constexpr KeyCode kKeyCtrlRightBracket = 0x1B1D;
constexpr KeyCode kKeyAltLeftBracket = 0x1A00;
constexpr size_t kMaxQueuedKeys = 1024;

// US-layout scan codes of the printable ASCII characters (0 outside 0x20-0x7E).
constexpr std::array<uint8_t, 128> BuildScanCodes() {
  std::array<uint8_t, 128> scan{};
  // Each row: the keys from its first scan code on, unshifted and shifted.
  struct Row {
    uint8_t first;
    std::string_view plain, shifted;
  };
  constexpr Row kRows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
      {0x39, " ", " "},
  };
  for (const Row& row : kRows) {
    for (size_t i = 0; i < row.plain.size(); ++i) {
      const auto code = static_cast<uint8_t>(row.first + i);
      scan[static_cast<uint8_t>(row.plain[i])] = code;
      scan[static_cast<uint8_t>(row.shifted[i])] = code;
    }
  }
  return scan;
}

constexpr std::array<uint8_t, 128> kScan = BuildScanCodes();
static_assert(kScan['a'] == 0x1E && kScan['A'] == 0x1E && kScan['1'] == 0x02 && kScan['0'] == 0x0B);
static_assert(kScan['x'] == 0x2D && kScan['c'] == 0x2E && kScan['/'] == 0x35 && kScan['`'] == 0x29);

constexpr bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr KeyCode Make(uint8_t scan, uint8_t ch) { return static_cast<KeyCode>(scan << 8 | ch); }

// A printable character as typed: its scan code and itself.
constexpr KeyCode PrintableKey(uint8_t c) { return Make(kScan[c], c); }

// Alt with a printable character: the Alt code of the key it is on (Alt-1 is 0x7800 for '1'
// and '!' alike; letters ignore Shift). 0 when the key has none.
constexpr KeyCode AltKey(uint8_t c) {
  const uint8_t scan = kScan[c];
  if (c == ' ') return 0x3920;  // the BIOS keeps the space for Alt-Space
  if (scan >= 0x02 && scan <= 0x0D) return Make(static_cast<uint8_t>(scan - 0x02 + 0x78), 0);
  return Make(scan, 0);
}
static_assert(AltKey('x') == 0x2D00 && AltKey('A') == 0x1E00 && AltKey('1') == 0x7800 && AltKey('0') == 0x8100);
static_assert(AltKey('=') == 0x8300 && AltKey('[') == 0x1A00);

// Control bytes outside ESC, with the key the PC gives for them. Ctrl-\ is Ctrl-Break (0).
constexpr KeyCode ControlKey(uint8_t b) {
  switch (b) {
    case 0x00:
      return 0x0300;  // Ctrl-@ (Ctrl-2 on the PC)
    case 0x08:
      return kKeyBackspace;
    case 0x09:
      return kKeyTab;
    case 0x0A:
    case 0x0D:
      return kKeyEnter;
    case 0x1C:
      return kKeyCtrlBreak;
    case 0x1D:
      return kKeyCtrlRightBracket;
    case 0x1E:
      return 0x071E;  // Ctrl-^ (Ctrl-6)
    case 0x1F:
      return 0x0C1F;  // Ctrl-_ (Ctrl--)
    case 0x7F:
      return kKeyBackspace;
    default:
      return Make(kScan['a' + b - 1], b);  // Ctrl-A .. Ctrl-Z
  }
}
static_assert(ControlKey(0x01) == 0x1E01 && ControlKey(0x03) == 0x2E03 && ControlKey(0x18) == 0x2D18);

// Cursor, editing and function keys, each with its plain, Shift, Ctrl and Alt codes.
enum class Named : uint8_t { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kF1 };

struct Mods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr Mods XtermMods(int param) {
  const int bits = param > 1 ? param - 1 : 0;
  return Mods{(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

struct NamedCodes {
  KeyCode plain, shift, ctrl, alt;
};

constexpr std::array<NamedCodes, 10> kEditing = {{
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
}};

// Function key n (1..12).
constexpr NamedCodes FunctionCodes(int n) {
  if (n == 11) return {0x8500, 0x8700, 0x8900, 0x8B00};
  if (n == 12) return {0x8600, 0x8800, 0x8A00, 0x8C00};
  const auto k = static_cast<uint8_t>(n - 1);
  return {Make(0x3B + k, 0), Make(0x54 + k, 0), Make(0x5E + k, 0), Make(0x68 + k, 0)};
}

// Alt wins over Ctrl, Ctrl over Shift, as the BIOS has it.
constexpr KeyCode Pick(const NamedCodes& codes, Mods mods) {
  if (mods.alt) return codes.alt;
  if (mods.ctrl) return codes.ctrl;
  if (mods.shift) return codes.shift;
  return codes.plain;
}

constexpr KeyCode EditingKey(Named key, Mods mods) { return Pick(kEditing[static_cast<size_t>(key)], mods); }

// The number in ESC [ n ~: editing keys (xterm, rxvt) and F1..F12.
constexpr bool TildeKey(int n, Mods mods, KeyCode& out) {
  switch (n) {
    case 1:
    case 7:
      out = EditingKey(Named::kHome, mods);
      return true;
    case 2:
      out = EditingKey(Named::kIns, mods);
      return true;
    case 3:
      out = EditingKey(Named::kDel, mods);
      return true;
    case 4:
    case 8:
      out = EditingKey(Named::kEnd, mods);
      return true;
    case 5:
      out = EditingKey(Named::kPgUp, mods);
      return true;
    case 6:
      out = EditingKey(Named::kPgDn, mods);
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      out = Pick(FunctionCodes(n - 10), mods);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      out = Pick(FunctionCodes(n - 11), mods);
      return true;
    case 23:
    case 24:
      out = Pick(FunctionCodes(n - 12), mods);
      return true;
    default:
      return false;
  }
}

// Letter finals shared by CSI and SS3: cursor keys, Home/End, F1-F4.
constexpr bool LetterKey(uint8_t final, Mods mods, KeyCode& out) {
  switch (final) {
    case 'A':
      out = EditingKey(Named::kUp, mods);
      return true;
    case 'B':
      out = EditingKey(Named::kDown, mods);
      return true;
    case 'C':
      out = EditingKey(Named::kRight, mods);
      return true;
    case 'D':
      out = EditingKey(Named::kLeft, mods);
      return true;
    case 'H':
      out = EditingKey(Named::kHome, mods);
      return true;
    case 'F':
      out = EditingKey(Named::kEnd, mods);
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      out = Pick(FunctionCodes(final - 'P' + 1), mods);
      return true;
    default:
      return false;
  }
}

// The application keypad (DECKPAM, ESC O x): the PC's keypad codes with NumLock on.
constexpr KeyCode KeypadKey(uint8_t final) {
  switch (final) {
    case 'p':
      return 0x5230;  // 0
    case 'q':
      return 0x4F31;
    case 'r':
      return 0x5032;
    case 's':
      return 0x5133;
    case 't':
      return 0x4B34;
    case 'u':
      return 0x4C35;
    case 'v':
      return 0x4D36;
    case 'w':
      return 0x4737;
    case 'x':
      return 0x4838;
    case 'y':
      return 0x4939;  // 9
    case 'j':
      return 0x372A;  // *
    case 'k':
      return 0x4E2B;  // +
    case 'l':
      return 0x332C;  // , (VT220 keypad comma)
    case 'm':
      return 0x4A2D;  // -
    case 'n':
      return 0x532E;  // .
    case 'o':
      return 0x352F;  // /
    case 'M':
      return kKeyEnter;
    case 'X':
      return 0x0D3D;  // =
    case 'I':
      return kKeyTab;
    default:
      return 0;
  }
}

// Up to four numeric parameters separated by ';'; false for anything else (private
// markers, sub-parameters), which no key sends.
struct Params {
  std::array<int, 4> value{};
  size_t count = 0;
};

bool ParseParams(std::span<const uint8_t> bytes, Params& out) {
  out = Params{};
  if (bytes.empty()) return true;
  out.count = 1;
  for (uint8_t b : bytes) {
    if (b == ';') {
      if (out.count == out.value.size()) return false;
      ++out.count;
    } else if (b >= '0' && b <= '9') {
      int& v = out.value[out.count - 1];
      v = v * 10 + (b - '0');
      if (v > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, Clock::time_point now) {
  Tick(now);
  for (uint8_t b : bytes) {
    lastByte_ = now;
    Byte(b);
  }
}

void KeyDecoder::Tick(Clock::time_point now) {
  if (const auto deadline = Deadline(); deadline && now >= *deadline) Expire();
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByte_ + kEscDelay;
}

std::optional<KeyCode> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  alt_ = escEsc_ = prefix_ = false;
  keys_.clear();
}

void KeyDecoder::Byte(uint8_t b) {
  switch (state_) {
    case State::kGround:
      GroundByte(b);
      break;
    case State::kEsc:
      EscByte(b);
      break;
    case State::kCsi:
    case State::kSs3:
      SequenceByte(b);
      break;
    case State::kConsoleF:
      // ESC [ [ A .. E: F1-F5 on the Linux console.
      state_ = State::kGround;
      if (b >= 'A' && b <= 'E') {
        Emit(Pick(FunctionCodes(b - 'A' + 1), Mods{false, false, alt_}));
      } else if (b < 0x20 || b >= 0x7F) {
        GroundByte(b);
      }
      break;
    case State::kUtf8:
      Utf8Byte(b);
      break;
  }
}

void KeyDecoder::GroundByte(uint8_t b) {
  if (b == kEscByte) {
    state_ = State::kEsc;
    escEsc_ = false;
    return;
  }
  if (b >= 0x20 && b < 0x7F) {
    Emit(PrintableKey(b));
    return;
  }
  if (b < 0x80) {
    Emit(ControlKey(b));
    return;
  }
  if (!utf8_) {
    // The meta bit: Alt with the character.
    AltByte(static_cast<uint8_t>(b & 0x7F));
    return;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    StartUtf8(1, 0x80, b & 0x1F);
  } else if (b >= 0xE0 && b <= 0xEF) {
    StartUtf8(2, 0x800, b & 0x0F);
  } else if (b >= 0xF0 && b <= 0xF4) {
    StartUtf8(3, 0x10000, b & 0x07);
  } else {
    // A stray continuation byte or one that never starts UTF-8.
  }
}

void KeyDecoder::StartUtf8(int needed, char32_t minimum, char32_t bits) {
  state_ = State::kUtf8;
  utf8Needed_ = needed;
  utf8Min_ = minimum;
  codePoint_ = bits;
}

void KeyDecoder::AltByte(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) {
    if (const KeyCode key = AltKey(c); key != 0) Emit(key);
    return;
  }
  switch (c) {
    case 0x08:
    case 0x7F:
      Emit(kKeyAltBackspace);
      return;
    case 0x0A:
    case 0x0D:
      Emit(kKeyAltEnter);
      return;
    case 0x09:
      Emit(kKeyAltTab);
      return;
    case kEscByte:
      Emit(kKeyAltEsc);
      return;
    default:
      GroundByte(c);
      return;  // the PC has no Alt-Ctrl codes: the control key alone
  }
}

void KeyDecoder::EscByte(uint8_t b) {
  if (b == '[' || b == 'O') {
    alt_ = escEsc_;
    escEsc_ = false;
    StartSequence(b == '[' ? State::kCsi : State::kSs3);
    return;
  }
  if (escEsc_) {
    // ESC ESC not followed by a sequence: the first was a plain Esc.
    Emit(kKeyEsc);
    escEsc_ = false;
    EscByte(b);
    return;
  }
  if (b == kEscByte) {
    escEsc_ = true;
    return;
  }
  state_ = State::kGround;
  if (b >= 0x80) {
    GroundByte(b);  // no Alt codes beyond ASCII: the character alone
    return;
  }
  AltByte(b);
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  paramLength_ = 0;
  overflow_ = intermediate_ = false;
}

void KeyDecoder::SequenceByte(uint8_t b) {
  if (b >= 0x30 && b <= 0x3F) {
    if (paramLength_ < params_.size()) {
      params_[paramLength_++] = b;
    } else {
      overflow_ = true;
    }
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {
    intermediate_ = true;
    return;
  }
  const State state = state_;
  state_ = State::kGround;
  if (b >= 0x40 && b <= 0x7E) {
    if (overflow_ || intermediate_) return;
    if (state == State::kCsi) {
      FinishCsi(b);
    } else {
      FinishSs3(b);
    }
    return;
  }
  // A byte that cannot be in a sequence ends it unfinished; the byte stands on its own.
  GroundByte(b);
}

void KeyDecoder::FinishCsi(uint8_t final) {
  const auto paramBytes = std::span<const uint8_t>(params_).first(paramLength_);
  if (final == '[' && paramLength_ == 0) {
    state_ = State::kConsoleF;
    return;
  }
  Params params;
  if (!ParseParams(paramBytes, params)) return;
  Mods mods;
  KeyCode key = 0;
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@':
      if (params.count == 0) return;
      mods = XtermMods(params.count >= 2 ? params.value[1] : 1);
      // rxvt puts the modifier in the final byte.
      if (final == '^' || final == '@') mods.ctrl = true;
      if (final == '$' || final == '@') mods.shift = true;
      mods.alt = mods.alt || alt_;
      if (!TildeKey(params.value[0], mods, key)) return;
      break;
    case 'Z':
      key = alt_ ? kKeyAltTab : kKeyShiftTab;
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      // rxvt's Shift-cursor keys.
      if (params.count != 0) return;
      LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), Mods{true, false, alt_}, key);
      break;
    default:
      // ESC [ A, or with a modifier ESC [ 1 ; 5 A.
      if (params.count > 2 || (params.count >= 1 && params.value[0] > 1)) return;
      mods = XtermMods(params.count == 2 ? params.value[1] : 1);
      mods.alt = mods.alt || alt_;
      if (!LetterKey(final, mods, key)) return;
      break;
  }
  Emit(key);
}

void KeyDecoder::FinishSs3(uint8_t final) {
  Params params;
  if (!ParseParams(std::span<const uint8_t>(params_).first(paramLength_), params)) return;
  // Some terminals put a modifier into SS3 (ESC O 5 P, ESC O 1 ; 5 P): the last number.
  Mods mods = XtermMods(params.count ? params.value[params.count - 1] : 1);
  mods.alt = mods.alt || alt_;
  KeyCode key = 0;
  if (final >= 'a' && final <= 'd') {
    // rxvt's Ctrl-cursor keys.
    mods.ctrl = true;
    LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), mods, key);
  } else if (!LetterKey(final, mods, key)) {
    key = KeypadKey(final);
    if (key == 0) return;
  }
  Emit(key);
}

void KeyDecoder::Utf8Byte(uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    // The character broke off: drop it and read the byte afresh.
    state_ = State::kGround;
    GroundByte(b);
    return;
  }
  codePoint_ = codePoint_ << 6 | (b & 0x3F);
  if (--utf8Needed_ > 0) return;
  state_ = State::kGround;
  if (codePoint_ < utf8Min_ || codePoint_ > 0x10FFFF || (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)) return;
  // Only the characters of the upper half: typing a smiling face must not send Ctrl-A.
  if (const auto ch = UnicodeToCp437(codePoint_); ch && *ch >= 0x80) Emit(Make(0, *ch));
}

void KeyDecoder::Expire() {
  const State state = state_;
  state_ = State::kGround;
  switch (state) {
    case State::kEsc:
      if (escEsc_) Emit(kKeyEsc);
      Emit(kKeyEsc);
      escEsc_ = false;
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC [ or ESC O with nothing after them was Alt-[ or Alt-O (Alt-Shift-O).
      if (paramLength_ == 0 && !intermediate_) {
        if (alt_) Emit(kKeyEsc);
        Emit(state == State::kCsi ? kKeyAltLeftBracket : kKeyAltO);
      }
      break;
    default:
      break;  // an unfinished sequence or character is dropped
  }
}

void KeyDecoder::Emit(KeyCode key) {
  if (prefix_) {
    prefix_ = false;
    const uint8_t scan = KeyScan(key);
    const uint8_t ch = KeyChar(key);
    if (key == kKeyCtrlRightBracket || key == kKeyCtrlBreak) {
      // Ctrl-] twice is Ctrl-] itself; a break is never held back.
    } else if (IsLetter(ch) || (ch >= 0x01 && ch <= 0x1A && scan == kScan['a' + ch - 1])) {
      key = Make(scan, 0);
    } else if (ch >= '1' && ch <= '9') {
      key = Make(static_cast<uint8_t>(0x68 + ch - '1'), 0);
    } else if (ch == '0') {
      key = Make(0x71, 0);
    }
  } else if (key == kKeyCtrlRightBracket) {
    prefix_ = true;
    return;
  }
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back(key);
}

}  // namespace corvane
