#include "terminal/vt100_terminal.h"

#include <algorithm>
#include <array>

#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "terminal/emulator_run.h"
#include "terminal/key_strings.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

// The selector of erase in display and erase in line: default 0, a leading '?' (the
// selective form) skipped.
int EraseMode(std::string_view params) {
  if (!params.empty() && params.front() == '?') params.remove_prefix(1);
  int n = 0;
  NextParam(params, n);
  return n;
}

// IND: down one row, or on the window's bottom row the region scrolls up under the cursor.
void Index(TerminalContext& term) {
  if (term.row + 1 <= term.winBottom) {
    MoveCursorDown(term, 1);
  } else {
    ScrollRegionUp(term, CurrentAttr(term));
  }
}

// RI: up one row, or on the window's top row the region scrolls down.
void ReverseIndex(TerminalContext& term) {
  if (term.row - 1 >= term.winTop) {
    MoveCursorUp(term, 1);
  } else {
    ScrollRegionDown(term, CurrentAttr(term));
  }
}

// NEL: down one row without ever scrolling, then to the left edge.
void NextLine(TerminalContext& term) {
  const int row = term.row + 1 <= term.winBottom ? term.row + 1 : term.row;
  PositionCursor(term, row, term.winLeft);
}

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

// SM and RM: only DEC private mode 1 (cursor keys) is acted on. The modes are read as
// numbers, so ? 1049 (the alternate screen of full-screen programs) or ? 12 is not mode 1,
// while a list such as ? 1 ; 1049 that names mode 1 sets it.
void SetModeSeq(TerminalContext& term, std::string_view p, int16_t value) {
  if (p.empty() || p.front() != '?') return;
  p.remove_prefix(1);
  bool namesMode1 = false;
  while (!p.empty()) {
    int mode = 0;
    p = NextParam(p, mode);
    namesMode1 |= mode == 1;
  }
  if (namesMode1) term.cursorKeyMode = value;
}

uint8_t ApplySgr(uint8_t attr, int value) {
  switch (value) {
    case 0:
      return attr;  // handled by the caller: baseAttr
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

// DECSTBM: lines count from 1 at the window's top row; 0 counts as 1. The region is kept as
// the host gave it and limited to the window where it is used.
void SetRegionSeq(TerminalContext& term, std::string_view p) {
  int top = 1;
  int bottom = term.winBottom - term.winTop + 1;
  const std::string_view rest = NextParam(p, top);
  if (!rest.empty()) NextParam(rest, bottom);
  top = std::clamp(top, 1, static_cast<int>(kMaxParamValue));
  bottom = std::clamp(bottom, 1, static_cast<int>(kMaxParamValue));
  term.scrollTop = static_cast<int16_t>(term.winTop + top - 1);
  term.scrollBottom = static_cast<int16_t>(std::min(term.winTop + bottom - 1, static_cast<int>(kMaxParamValue)));
}

// The keys with a string of their own, the cursor keys apart (they follow cursorKeyMode).
constexpr std::array kVt100Keys = {
    KeyString{0x372A, "\x1bOl"},  // keypad star: the VT100 keypad comma
    KeyString{kKeyF1, "\x1bOP"},   KeyString{0x3C00, "\x1bOQ"}, KeyString{0x3D00, "\x1bOR"},
    KeyString{0x3E00, "\x1bOS"},   KeyString{kKeyHome, "\x1b[H"}, KeyString{0x4737, "\x1bOw"},
    KeyString{0x4838, "\x1bOx"},   KeyString{0x4939, "\x1bOy"},
    KeyString{0x4A2D, "\x1bOm"},  // keypad minus
    KeyString{0x4B34, "\x1bOt"},   KeyString{0x4C35, "\x1bOu"}, KeyString{0x4D36, "\x1bOv"},
    KeyString{0x4E2B, "\x1bOM"},  // keypad plus: the VT100 keypad Enter
    KeyString{kKeyEnd, "\x1b[K"},  KeyString{0x4F31, "\x1bOq"}, KeyString{0x5032, "\x1bOr"},
    KeyString{0x5133, "\x1bOs"},   KeyString{0x5230, "\x1bOp"}, KeyString{kKeyDel, "\x7f"},
    KeyString{0xE00D, "\x1bOM"},  // keypad Enter
};
static_assert(IsKeyTable(kVt100Keys));

using Vt100Emulation = ParserEmulation<Vt100Parser, Vt100TranslateKey, true>;
static_assert(TerminalEmulation<Vt100Emulation>);

}  // namespace

void Vt100Parser::Feed(TerminalContext& term, uint8_t byte, HostSender& host) {
  if (byte == kEsc) {  // in every state: a sequence in progress is abandoned
    params_.Clear();
    state_ = State::kEscape;
    return;
  }
  switch (state_) {
    case State::kGround:
      VtGroundByte(term, byte);
      return;
    case State::kEscape:
      Escape(term, byte, host);
      return;
    case State::kControlSequence:
      if (IsSequenceFinal(byte)) {
        state_ = State::kGround;
        params_.Terminate();
        RunVt100Sequence(term, byte, ParamText(), host);
        return;
      }
      if (params_.Full()) {
        Abandon();  // too long for the buffer: dropped with this byte
        return;
      }
      params_.Append(byte);  // control bytes too, not acted on
      return;
  }
}

void Vt100Parser::Escape(TerminalContext& term, uint8_t byte, HostSender& host) {
  state_ = State::kGround;
  switch (byte) {
    case '[':
      state_ = State::kControlSequence;
      break;
    case '7':
      term.savedRow = term.row;
      term.savedCol = term.col;
      break;
    case '8':  // the saved cursor may predate a change of the window: limited to it
      PositionCursor(term, term.savedRow, term.savedCol);
      break;
    case 'D':
      Index(term);
      break;
    case 'E':
      NextLine(term);
      break;
    case 'M':
      ReverseIndex(term);
      break;
    case 'Z':
      host.SendString(kVt100Identity);
      break;
    default:  // dropped with the ESC
      break;
  }
}

void RunVt100Sequence(TerminalContext& term, uint8_t final, std::string_view p, HostSender& host) {
  switch (final) {
    case '@': InsertChars(term, SequenceCount(p)); break;
    case 'A': MoveCursorUp(term, SequenceCount(p)); break;
    case 'B': MoveCursorDown(term, SequenceCount(p)); break;
    case 'C': MoveCursorRight(term, SequenceCount(p)); break;
    case 'D': MoveCursorLeft(term, SequenceCount(p)); break;
    case 'H':
    case 'f': CursorPositionFromParams(term, p); break;
    case 'J': EraseInDisplaySeq(term, p); break;
    case 'K': EraseInLineSeq(term, p); break;
    case 'L': InsertLines(term, SequenceCount(p)); break;
    case 'M': DeleteLines(term, SequenceCount(p)); break;
    case 'P': DeleteChars(term, SequenceCount(p)); break;
    case 'c': host.SendString(kVt100Identity); break;  // whatever the parameters
    case 'h': SetModeSeq(term, p, 1); break;
    case 'l': SetModeSeq(term, p, 0); break;
    case 'm': SelectGraphicRenditionSeq(term, p); break;
    case 'r': SetRegionSeq(term, p); break;
    default: break;  // dropped
  }
}

void Vt100TranslateKey(TerminalContext& term, uint16_t key, HostSender& host) {
  TranslateVtKey(term, key, host, kVt100Keys, [](const TerminalContext& t, char final, HostSender& to) {
    const char sent[] = {'\x1b', t.cursorKeyMode == 1 ? 'O' : '[', final};
    to.SendString({sent, sizeof sent});
  });
}

void Vt100Terminal(TerminalContext& term, Port& port) {
  Vt100Emulation emulation(term);
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
