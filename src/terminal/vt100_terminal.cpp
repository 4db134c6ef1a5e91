#include "terminal/vt100_terminal.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/emulator_run.h"
#include "terminal/host_charset.h"
#include "terminal/key_strings.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;

// The DEC line-drawing set from 0x5F to 0x7E as CP437 glyphs. The control pictures (HT, FF,
// CR, LF, NL, VT) and not-equal have none; the scan lines 1 and 9 are drawn as the
// overline-like tilde and the underscore, 3 and 7 as the middle line.
constexpr std::array<uint8_t, 32> kDecGraphics = {
    0x20,                                                                    // _ blank
    0x04,          0xB1, kVt100NoGlyph, kVt100NoGlyph, kVt100NoGlyph,        // ` diamond, a checkerboard, b c d
    kVt100NoGlyph, 0xF8, 0xF1,          kVt100NoGlyph, kVt100NoGlyph,        // e, f degree, g plus-minus, h i
    0xD9,          0xBF, 0xDA,          0xC0,          0xC5,                 // j k l m n: corners and cross
    '~',           0xC4, 0xC4,          0xC4,          '_',                  // o p q r s: scan lines
    0xC3,          0xB4, 0xC1,          0xC2,          0xB3,                 // t u v w x: tees and the vertical
    0xF3,          0xF2, 0xE3,          kVt100NoGlyph, 0x9C,          0xFA,  // y <= z >= { pi | } pound ~ dot
};

// The selector of erase in display and erase in line: default 0, a leading '?' (the
// selective form) skipped.
int EraseMode(std::string_view params) {
  if (!params.empty() && params.front() == '?') params.remove_prefix(1);
  int n = 0;
  NextParam(params, n);
  return n;
}

// A count of the relative moves and the editing sequences: a VT100 takes 0 as the default 1.
int Count(std::string_view params) { return std::max(SequenceCount(params), 1); }

// ED. The cursor does not move.
void EraseInDisplaySeq(TerminalContext& term, std::string_view p) {
  const uint8_t attr = CurrentAttr(term);
  switch (EraseMode(p)) {
    case 0:
      EraseToColumn(term, attr, term.winRight);
      EraseRows(term, attr, term.row + 1, term.winBottom);
      break;
    case 1:
      EraseRows(term, attr, term.winTop, term.row - 1);
      ScrollWindow(0, term.row, term.winLeft, term.row, term.col, 0, attr);
      break;
    case 2:
      EraseRows(term, attr, term.winTop, term.winBottom);
      break;
    default:
      break;
  }
}

// EL. The cursor does not move.
void EraseInLineSeq(TerminalContext& term, std::string_view p) {
  const uint8_t attr = CurrentAttr(term);
  switch (EraseMode(p)) {
    case 0:
      EraseToColumn(term, attr, term.winRight);
      break;
    case 1:
      ScrollWindow(0, term.row, term.winLeft, term.row, term.col, 0, attr);
      break;
    case 2:
      EraseRows(term, attr, term.row, term.row);
      break;
    default:
      break;
  }
}

uint8_t ApplySgr(uint8_t attr, int value) {
  switch (value) {
    case 1:
      return attr | 0x08;
    case 4:  // underline: a colour screen has none, so it shows bright
      return attr | 0x08;
    case 5:
      return attr | 0x80;
    case 7:
      return ReverseColours(attr);
    default:
      return attr;  // colours and the rest: nothing
  }
}

void SelectGraphicRenditionSeq(TerminalContext& term, std::string_view p) {
  uint8_t attr = CurrentAttr(term);
  const auto base = static_cast<uint8_t>(term.baseAttr);
  if (p.empty()) attr = base;
  while (!p.empty()) {
    int value = 0;
    p = NextParam(p, value);
    attr = value == 0 ? base : ApplySgr(attr, value);
  }
  term.curAttr = attr;
}

// DSR: 5 asks for the terminal's status (always good), 6 for the cursor position, its row
// counted from the region's top in origin mode.
void DeviceStatusReport(const TerminalContext& term, std::string_view p, int originTop, HostSender& host) {
  if (!p.empty() && (p.front() < '0' || p.front() > '9')) return;  // private forms: not a VT100's
  int request = 0;
  NextParam(p, request);
  if (request == 5) {
    host.SendString("\x1b[0n");
  } else if (request == 6) {
    // Within the window's lines and columns, as a VT100 never reports otherwise: a cursor
    // left above the region while origin mode is on (as a DECRC can leave it) would count from 0.
    const int row = std::clamp(term.row - originTop + 1, 1, std::max(1, term.winBottom - term.winTop + 1));
    const int col = std::clamp(term.col - term.winLeft + 1, 1, std::max(1, term.winRight - term.winLeft + 1));
    host.SendString("\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'R');
  }
}

// The keys with a string of their own, the cursor keys apart (they follow cursorKeyMode)
// and the keypad apart (it follows the keypad mode).
constexpr std::array kVt100Keys = {
    KeyString{kKeyF1, "\x1bOP"}, KeyString{0x3C00, "\x1bOQ"},   KeyString{0x3D00, "\x1bOR"},
    KeyString{0x3E00, "\x1bOS"}, KeyString{kKeyHome, "\x1b[H"}, KeyString{kKeyEnd, "\x1b[K"},
    KeyString{kKeyDel, "\x7f"},
};
static_assert(IsKeyTable(kVt100Keys));

// The application keypad.
constexpr std::array kVt100ApplicationKeypad = {
    KeyString{0x372A, "\x1bOl"},  // keypad star: the VT100 keypad comma
    KeyString{0x4737, "\x1bOw"}, KeyString{0x4838, "\x1bOx"}, KeyString{0x4939, "\x1bOy"},
    KeyString{0x4A2D, "\x1bOm"},  // keypad minus
    KeyString{0x4B34, "\x1bOt"}, KeyString{0x4C35, "\x1bOu"}, KeyString{0x4D36, "\x1bOv"},
    KeyString{0x4E2B, "\x1bOM"},  // keypad plus: the VT100 keypad Enter
    KeyString{0x4F31, "\x1bOq"}, KeyString{0x5032, "\x1bOr"}, KeyString{0x5133, "\x1bOs"},
    KeyString{0x5230, "\x1bOp"}, KeyString{0xE00D, "\x1bOM"},  // keypad Enter
};
static_assert(IsKeyTable(kVt100ApplicationKeypad));

// The run's emulation: the key translation reads the keypad modes the parser holds; the
// host's text comes through its character set.
struct Vt100Emulation {
  static constexpr bool kSetsCurAttr = true;

  void UsePort(Port& port) { sender.Use(port); }
  void TranslateKey(TerminalContext& term, uint16_t key) {
    Vt100TranslateKey(term, key, text.KeySender(), parser.KeyModes());
  }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    text.Take(
        byte, parser.Idle(), [&](uint8_t shown) { parser.Feed(term, shown, sender); },
        [&](uint8_t glyph) { parser.PrintGlyph(term, glyph); });
  }
  bool Idle() const { return parser.Idle(); }
  void AbandonSequence() {
    parser.Abandon();
    text.Reset();
  }

  PortSender sender;
  HostText text{sender};
  Vt100Parser parser;
};
static_assert(TerminalEmulation<Vt100Emulation>);

}  // namespace

uint8_t DecGraphicsGlyph(uint8_t byte) {
  if (byte < 0x5F || byte > 0x7E) return byte;
  return kDecGraphics[byte - 0x5F];
}

void Vt100Parser::Feed(TerminalContext& term, uint8_t byte, HostSender& host) {
  if (state_ == State::kGround && byte >= 0x20) {
    // Plain text short of the last column, the bulk of any stream, straight to the screen.
    if (byte < 0x7F && term.col < term.winRight && sets_[shiftOut_ ? 1 : 0] == Vt100Charset::kAscii) {
      wrapPending_ = false;
      PutChar(term.row, term.col, byte, CurrentAttr(term));
      ++term.col;
      SetCursor(term.row, term.col);
      return;
    }
    Print(term, byte);
    return;
  }
  if (byte == kEsc) {  // in every state: a sequence in progress is abandoned
    params_.Clear();
    state_ = State::kEscape;
    return;
  }
  if (byte < 0x20) {
    // CAN and SUB cancel a sequence; every other control is carried out where it stands,
    // also in the middle of a sequence, which goes on after it.
    if (byte == kCan || byte == kSub) {
      Abandon();
    } else {
      Control(term, byte);
    }
    return;
  }
  switch (state_) {
    case State::kGround:
      return;  // handled above
    case State::kEscape:
      if (byte == '[') {  // the common case, without the rest of the escapes' dispatch
        state_ = State::kControlSequence;
        return;
      }
      Escape(term, byte, host);
      return;
    case State::kEscapeIntermediate:
      EscapeIntermediate(term, byte);
      return;
    case State::kControlSequence:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        params_.Terminate();
        Sequence(term, byte, ParamText(), host);
        return;
      }
      if (params_.Full()) {
        Abandon();  // too long for the buffer: dropped with this byte
        return;
      }
      params_.Append(byte);
      return;
  }
}

void Vt100Parser::PrintGlyph(TerminalContext& term, uint8_t glyph) {
  if (WrapPending(term)) {
    term.col = term.winLeft;
    CapturedLineFeed(term);
  }
  wrapPending_ = false;
  PutChar(term.row, term.col, glyph, CurrentAttr(term));
  if (term.col < term.winRight) {
    ++term.col;
  } else if (autowrap_) {
    wrapPending_ = true;
    wrapRow_ = term.row;
  }
  SetCursor(term.row, term.col);
}

void Vt100Parser::Print(TerminalContext& term, uint8_t byte) {
  if (byte < 0x80) {
    switch (sets_[shiftOut_ ? 1 : 0]) {
      case Vt100Charset::kAscii:
        break;
      case Vt100Charset::kUnitedKingdom:
        if (byte == '#') byte = 0x9C;  // the pound sign
        break;
      case Vt100Charset::kDecGraphics:
        byte = DecGraphicsGlyph(byte);
        break;
    }
  }
  PrintGlyph(term, byte);
}

void Vt100Parser::Control(TerminalContext& term, uint8_t byte) {
  switch (byte) {
    case 0x07:  // BEL
      Beep();
      return;
    case 0x08:  // BS moves left without erasing; from a pending wrap to the column before
      wrapPending_ = false;
      MoveCursorLeft(term, 1);
      return;
    case 0x09:
      Tab(term);
      return;
    case 0x0A:  // LF, VT and FF are all line feeds on a VT100
    case 0x0B:
    case 0x0C:
      CapturedLineFeed(term);
      if (keys_.newLine) term.col = term.winLeft;
      SetCursor(term.row, term.col);
      return;
    case 0x0D:
      wrapPending_ = false;
      term.col = term.winLeft;
      SetCursor(term.row, term.col);
      return;
    case 0x0E:  // SO: G1
      shiftOut_ = true;
      return;
    case 0x0F:  // SI: G0
      shiftOut_ = false;
      return;
    default:  // NUL, ENQ and the rest: nothing
      return;
  }
}

// The cursor moves down a row, or on the region's bottom row the region scrolls up under it;
// below the region it stops on the window's bottom row.
void Vt100Parser::LineFeed(TerminalContext& term) {
  wrapPending_ = false;
  const RegionRows region = ScrollRegionRows(term);
  if (term.row == region.bottom) {
    ScrollRegionUp(term, CurrentAttr(term));
  } else if (term.row < term.winBottom) {
    ++term.row;
  }
}

// A line feed of the text (LF, VT, FF and the wrap): the row goes to the scrollback when the
// cursor leaves it downward or the window's bottom row scrolls away, as on the teletype; a
// line feed that changes nothing (below the region, on the window's bottom row) hands
// nothing over, so the scrollback does not advance under a screen that stood still.
void Vt100Parser::CapturedLineFeed(TerminalContext& term) {
  const RegionRows region = ScrollRegionRows(term);
  const bool moves = term.row != region.bottom && term.row < term.winBottom;
  const bool scrollsBottom = term.row == region.bottom && region.bottom == term.winBottom;
  if (moves || scrollsBottom) CaptureLine(term.row, term.winBottom);
  LineFeed(term);
}

void Vt100Parser::Index(TerminalContext& term) {
  LineFeed(term);
  SetCursor(term.row, term.col);
}

// RI: up a row, or on the region's top row the region scrolls down; above the region the
// cursor stops on the window's top row.
void Vt100Parser::ReverseIndex(TerminalContext& term) {
  wrapPending_ = false;
  const RegionRows region = ScrollRegionRows(term);
  if (term.row == region.top) {
    ScrollRegionDown(term, CurrentAttr(term));
  } else if (term.row > term.winTop) {
    --term.row;
  }
  SetCursor(term.row, term.col);
}

void Vt100Parser::Tab(TerminalContext& term) {
  wrapPending_ = false;
  int col = term.col + 1;
  while (col < term.winRight && !(col < static_cast<int>(tabStops_.size()) && tabStops_[col])) ++col;
  PositionCursor(term, term.row, std::min(col, static_cast<int>(term.winRight)));
}

int Vt100Parser::OriginTop(const TerminalContext& term) const {
  return originMode_ ? ScrollRegionRows(term).top : term.winTop;
}

void Vt100Parser::Home(TerminalContext& term) {
  wrapPending_ = false;
  PositionCursor(term, OriginTop(term), term.winLeft);
}

// DECSC: the cursor, its attribute, the character sets and the origin mode.
void Vt100Parser::SaveCursor(TerminalContext& term) {
  term.savedRow = term.row;
  term.savedCol = term.col;
  saved_ = Saved{true, static_cast<int16_t>(CurrentAttr(term)), sets_, shiftOut_, originMode_};
}

// DECRC. The saved cursor may predate a change of the window (or come from an ANSI host's
// ESC [ s): limited to the window. Without a save of this run's the rest stays as it is.
void Vt100Parser::RestoreCursor(TerminalContext& term) {
  wrapPending_ = false;
  if (saved_.valid) {
    term.curAttr = saved_.attr;
    sets_ = saved_.sets;
    shiftOut_ = saved_.shiftOut;
    originMode_ = saved_.originMode;
  }
  PositionCursor(term, term.savedRow, term.savedCol);
}

void Vt100Parser::ResetTabStops() { tabStops_ = InitialTabStops(); }

// RIS: the window cleared, every mode, set and tab stop as at power-up, the cursor home.
void Vt100Parser::Reset(TerminalContext& term) {
  sets_ = {Vt100Charset::kAscii, Vt100Charset::kAscii};
  shiftOut_ = false;
  originMode_ = false;
  autowrap_ = true;
  keys_ = {};
  saved_ = {};
  ResetTabStops();
  term.cursorKeyMode = 0;
  term.curAttr = term.baseAttr;
  term.scrollTop = term.winTop;
  term.scrollBottom = term.winBottom;
  term.savedRow = term.winTop;
  term.savedCol = term.winLeft;
  EraseRows(term, BaseAttr(term), term.winTop, term.winBottom);
  Home(term);
}

void Vt100Parser::Escape(TerminalContext& term, uint8_t byte, HostSender& host) {
  state_ = State::kGround;
  switch (byte) {
    case '[':
      state_ = State::kControlSequence;
      break;
    case '(':
    case ')':
    case '#':
      intermediate_ = byte;
      state_ = State::kEscapeIntermediate;
      break;
    case '7':
      SaveCursor(term);
      break;
    case '8':
      RestoreCursor(term);
      break;
    case 'D':
      Index(term);
      break;
    case 'E':  // NEL
      term.col = term.winLeft;
      Index(term);
      break;
    case 'H':  // HTS
      if (term.col >= 0 && term.col < static_cast<int>(tabStops_.size())) tabStops_[term.col] = true;
      break;
    case 'M':
      ReverseIndex(term);
      break;
    case 'Z':
      host.SendString(kVt100Identity);
      break;
    case '=':
      keys_.applicationKeypad = true;
      break;
    case '>':
      keys_.applicationKeypad = false;
      break;
    case 'c':
      Reset(term);
      break;
    default:  // dropped with the ESC
      break;
  }
}

void Vt100Parser::EscapeIntermediate(TerminalContext& term, uint8_t byte) {
  if (byte < 0x30) return;  // a further intermediate: still waiting for the final
  state_ = State::kGround;
  if (intermediate_ == '#') {
    if (byte == '8') {  // DECALN: the window filled with E, the margins and origin reset
      const uint8_t attr = BaseAttr(term);
      for (int r = term.winTop; r <= term.winBottom; ++r) {
        for (int c = term.winLeft; c <= term.winRight; ++c) PutChar(r, c, 'E', attr);
      }
      term.scrollTop = term.winTop;
      term.scrollBottom = term.winBottom;
      originMode_ = false;
      Home(term);
    }
    return;  // 3 to 6, double height and width: the line stays single width
  }
  Vt100Charset set = Vt100Charset::kAscii;
  if (byte == 'A') set = Vt100Charset::kUnitedKingdom;
  if (byte == '0' || byte == '2') set = Vt100Charset::kDecGraphics;
  sets_[intermediate_ == '(' ? 0 : 1] = set;
}

// SM and RM. The modes are read as numbers, so ? 1049 (the alternate screen of full-screen
// programs) or ? 12 is not mode 1; every mode of a list is acted on.
void Vt100Parser::SetModes(TerminalContext& term, std::string_view p, bool on) {
  const bool isPrivate = !p.empty() && p.front() == '?';
  if (isPrivate) p.remove_prefix(1);
  while (!p.empty()) {
    int mode = 0;
    p = NextParam(p, mode);
    if (!isPrivate) {
      if (mode == 20) keys_.newLine = on;  // LNM
      continue;
    }
    switch (mode) {
      case 1:
        term.cursorKeyMode = on ? 1 : 0;
        break;
      case 3:  // DECCOLM: the screen stays 80 columns, but is cleared as on a VT100
        term.scrollTop = term.winTop;
        term.scrollBottom = term.winBottom;
        EraseRows(term, CurrentAttr(term), term.winTop, term.winBottom);
        Home(term);
        break;
      case 6:
        originMode_ = on;
        Home(term);
        break;
      case 7:
        autowrap_ = on;
        if (!on) wrapPending_ = false;
        break;
      default:
        break;
    }
  }
}

void Vt100Parser::Sequence(TerminalContext& term, uint8_t final, std::string_view p, HostSender& host) {
  if (final != 'm') wrapPending_ = false;
  switch (final) {
    case '@':
      InsertChars(term, Count(p));
      break;
    case 'A': {  // stops at the region's top when it starts inside the region
      const RegionRows region = ScrollRegionRows(term);
      const int limit = term.row >= region.top ? region.top : term.winTop;
      PositionCursor(term, std::max(term.row - Count(p), limit), term.col);
      break;
    }
    case 'B': {
      const RegionRows region = ScrollRegionRows(term);
      const int limit = term.row <= region.bottom ? region.bottom : term.winBottom;
      PositionCursor(term, std::min(term.row + Count(p), limit), term.col);
      break;
    }
    case 'C':
      MoveCursorRight(term, Count(p));
      break;
    case 'D':
      MoveCursorLeft(term, Count(p));
      break;
    case 'H':
    case 'f': {
      int line = 1;
      int column = 1;
      const std::string_view rest = NextParam(p, line);
      if (!rest.empty()) NextParam(rest, column);
      const int top = OriginTop(term);
      const int bottom = originMode_ ? ScrollRegionRows(term).bottom : term.winBottom;
      const int row = std::min(top + std::max(line, 1) - 1, bottom);
      PositionCursor(term, row, term.winLeft + std::max(column, 1) - 1);
      break;
    }
    case 'J':
      EraseInDisplaySeq(term, p);
      break;
    case 'K':
      EraseInLineSeq(term, p);
      break;
    case 'L':  // inside the region, down to its bottom
    case 'M': {
      const RegionRows region = ScrollRegionRows(term);
      if (term.row < region.top || term.row > region.bottom) break;
      if (final == 'L') {
        InsertLinesTo(term, Count(p), region.bottom);
      } else {
        DeleteLinesTo(term, Count(p), region.bottom);
      }
      break;
    }
    case 'P':
      DeleteChars(term, Count(p));
      break;
    case 'c':  // whatever the parameters
      host.SendString(kVt100Identity);
      break;
    case 'g': {  // TBC: 0 the stop at the cursor, 3 every stop
      int which = 0;
      NextParam(p, which);
      if (which == 0 && term.col >= 0 && term.col < static_cast<int>(tabStops_.size())) tabStops_[term.col] = false;
      if (which == 3) tabStops_.fill(false);
      break;
    }
    case 'h':
      SetModes(term, p, true);
      break;
    case 'l':
      SetModes(term, p, false);
      break;
    case 'm':
      SelectGraphicRenditionSeq(term, p);
      break;
    case 'n':
      DeviceStatusReport(term, p, OriginTop(term), host);
      break;
    case 'r': {  // DECSTBM: lines from 1 at the window's top; a region of one line is refused
      if (!p.empty() && p.front() == '?') break;
      const int lines = term.winBottom - term.winTop + 1;
      int top = 1;
      int bottom = lines;
      const std::string_view rest = NextParam(p, top);
      if (!rest.empty()) NextParam(rest, bottom);
      top = std::max(top, 1);
      bottom = bottom <= 0 ? lines : std::min(bottom, lines);
      if (top >= bottom) break;
      term.scrollTop = static_cast<int16_t>(term.winTop + top - 1);
      term.scrollBottom = static_cast<int16_t>(term.winTop + bottom - 1);
      Home(term);
      break;
    }
    default:
      break;  // dropped
  }
}

void Vt100TranslateKey(TerminalContext& term, uint16_t key, HostSender& host, Vt100KeyModes modes) {
  if (modes.applicationKeypad) {
    if (const KeyString* found = FindKeyString(kVt100ApplicationKeypad, key)) {
      host.SendString(found->sent);
      return;
    }
  }
  if (modes.newLine && (key == kKeyEnter || key == 0xE00D)) {
    host.SendString("\r\n");
    if (term.localEcho) {
      TerminalPutChar(term, '\r');
      TerminalPutChar(term, '\n');
    }
    return;
  }
  TranslateVtKey(term, key, host, kVt100Keys, [](const TerminalContext& t, char final, HostSender& to) {
    const char sent[] = {'\x1b', t.cursorKeyMode == 1 ? 'O' : '[', final};
    to.SendString({sent, sizeof sent});
  });
}

void Vt100Terminal(TerminalContext& term, const PortSource& port) {
  Vt100Emulation emulation;
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
