#include "terminal/vt52_terminal.h"

#include <algorithm>
#include <array>

#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "terminal/emulator_run.h"
#include "terminal/host_charset.h"
#include "terminal/key_strings.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

// One ESC Y coordinate: the byte less 32 from the window's edge; beyond the far edge, and
// below 32 (an unsigned comparison in the terminal's own arithmetic), the far edge.
int Address(uint8_t byte, int first, int last) {
  const int offset = byte - 32;
  if (offset < 0 || first + offset > last) return last;
  return first + offset;
}

void DirectCursorAddress(TerminalContext& term, uint8_t rowByte, uint8_t colByte) {
  PositionCursor(term, Address(rowByte, term.winTop, term.winBottom), Address(colByte, term.winLeft, term.winRight));
}

// ESC I: up one row, or on the window's top row the window scrolls down, a blank top line
// in baseAttr.
void ReverseLineFeed(TerminalContext& term) {
  if (term.row - 1 >= term.winTop) {
    MoveCursorUp(term, 1);
  } else {
    ScrollWindow(1, term.winTop, term.winLeft, term.winBottom, term.winRight, 1, BaseAttr(term));
  }
}

// The keys with a string of their own, the cursor keys apart (they follow cursorKeyMode).
constexpr std::array kVt52Keys = {
    KeyString{0x372A, "\x1b?l"},  // keypad star
    KeyString{kKeyF1, "\x1bP"},  KeyString{0x3C00, "\x1bQ"},   KeyString{0x3D00, "\x1bR"},
    KeyString{0x3E00, "\x1bS"},  KeyString{kKeyHome, "\x1bH"}, KeyString{0x4737, "\x1b?w"},
    KeyString{0x4838, "\x1b?x"}, KeyString{0x4939, "\x1b?y"},  KeyString{0x4A2D, "\x1b?m"},  // keypad minus
    KeyString{0x4B34, "\x1b?t"}, KeyString{0x4C35, "\x1b?u"},  KeyString{0x4D36, "\x1b?v"},
    KeyString{0x4E2B, "\x1b?M"},  // keypad plus: the keypad Enter
    KeyString{0x4F31, "\x1b?q"}, KeyString{0x5032, "\x1b?r"},  KeyString{0x5133, "\x1b?s"},
    KeyString{0x5230, "\x1b?p"}, KeyString{kKeyDel, "\x7f"},   KeyString{0xE00D, "\x1b?M"},  // keypad Enter
};
static_assert(IsKeyTable(kVt52Keys));

// kSetsCurAttr false: TerminalPutChar sets curAttr on the first character. The host's text
// comes through its character set.
struct Vt52Emulation : ParserEmulation<Vt52Parser, Vt52TranslateKey, false> {
  void TranslateKey(TerminalContext& term, uint16_t key) { Vt52TranslateKey(term, key, text.KeySender()); }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    text.Take(
        byte, parser.Idle(), [&](uint8_t shown) { ParserEmulation::ProcessByte(term, shown); },
        [&](uint8_t glyph) { TerminalPutGlyph(term, glyph); });
  }
  void AbandonSequence() {
    ParserEmulation::AbandonSequence();
    text.Reset();
  }

  HostText text{sender};
};
static_assert(TerminalEmulation<Vt52Emulation>);

}  // namespace

void Vt52Parser::Feed(TerminalContext& term, uint8_t byte, HostSender& host) {
  if (byte == kEsc) {  // in every state, an ESC Y address in progress too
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
    case State::kRow:
      rowByte_ = byte;
      state_ = State::kColumn;
      return;
    case State::kColumn:
      state_ = State::kGround;
      DirectCursorAddress(term, rowByte_, byte);
      return;
  }
}

void Vt52Parser::Escape(TerminalContext& term, uint8_t byte, HostSender& host) {
  state_ = State::kGround;
  switch (byte) {
    case 'A':
      MoveCursorUp(term, 1);
      break;
    case 'B':
      MoveCursorDown(term, 1);
      break;
    case 'C':
      MoveCursorRight(term, 1);
      break;
    case 'D':
      MoveCursorLeft(term, 1);
      break;
    case 'H':
      PositionCursor(term, term.winTop, term.winLeft);
      break;
    case 'I':
      ReverseLineFeed(term);
      break;
    case 'J':
      EraseToColumn(term, BaseAttr(term), term.winRight);
      EraseRows(term, BaseAttr(term), term.row + 1, term.winBottom);
      SetCursor(term.row, term.col);
      break;
    case 'K':
      EraseToColumn(term, BaseAttr(term), term.winRight);
      break;
    case 'Y':
      state_ = State::kRow;
      break;
    case 'Z':
      host.SendString(kVt52Identity);
      break;
    case '=':
      term.cursorKeyMode = 1;
      break;
    case '>':
      term.cursorKeyMode = 0;
      break;
    default:
      break;  // dropped with the ESC
  }
}

void Vt52TranslateKey(TerminalContext& term, uint16_t key, HostSender& host) {
  TranslateVtKey(term, key, host, kVt52Keys, [](const TerminalContext& t, char final, HostSender& to) {
    if (t.cursorKeyMode == 1) {
      const char sent[] = {'\x1b', final};
      to.SendString({sent, sizeof sent});
    } else {
      const char sent[] = {'\x1b', 'O', final};
      to.SendString({sent, sizeof sent});
    }
  });
}

void Vt52Terminal(TerminalContext& term, const PortSource& port) {
  Vt52Emulation emulation;
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
