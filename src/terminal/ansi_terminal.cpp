#include "terminal/ansi_terminal.h"

#include <algorithm>
#include <array>

#include "platform/keyboard/key_codes.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/emulator_run.h"
#include "terminal/key_strings.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

constexpr uint8_t kEsc = 0x1B;

void CaptureCursorRow(const TerminalContext& term) { CaptureLine(term.row, term.winBottom); }

void InsertCharsSeq(TerminalContext& term, std::string_view p) { InsertChars(term, SequenceCount(p)); }

// CUU. The row is handed to the scrollback, and handed again when the move stays inside
// the window; on the bottom row each hand-over advances the ring.
void CursorUpSeq(TerminalContext& term, std::string_view p) {
  CaptureCursorRow(term);
  const int n = SequenceCount(p);
  if (term.row - n >= term.winTop) {
    CaptureCursorRow(term);
    MoveCursorUp(term, n);
  } else {
    PositionCursor(term, term.winTop, term.col);
  }
}

// CUD, with the same double hand-over as CUU.
void CursorDownSeq(TerminalContext& term, std::string_view p) {
  CaptureCursorRow(term);
  const int n = SequenceCount(p);
  if (term.row + n <= term.winBottom) {
    CaptureCursorRow(term);
    MoveCursorDown(term, n);
  } else {
    PositionCursor(term, term.winBottom, term.col);
  }
}

void CursorForwardSeq(TerminalContext& term, std::string_view p) { MoveCursorRight(term, SequenceCount(p)); }
void CursorBackSeq(TerminalContext& term, std::string_view p) { MoveCursorLeft(term, SequenceCount(p)); }

// CUP and HVP, the row handed to the scrollback first.
void CursorPositionSeq(TerminalContext& term, std::string_view p) {
  CaptureCursorRow(term);
  CursorPositionFromParams(term, p);
}

// ED: whatever the parameter, the whole window is cleared and a fresh scrollback page begun.
void EraseDisplaySeq(TerminalContext& term, std::string_view) {
  CaptureCursorRow(term);
  SkipPage(term.winBottom);
  ScrollWindow(0, term.winTop, term.winLeft, term.winBottom, term.winRight, 0, CurrentAttr(term));
  PositionCursor(term, term.winTop, term.winLeft);
}

// EL: from the cursor to the right edge, whatever the parameter.
void EraseLineSeq(TerminalContext& term, std::string_view) { EraseToColumn(term, CurrentAttr(term), term.winRight); }

void InsertLinesSeq(TerminalContext& term, std::string_view p) { InsertLines(term, SequenceCount(p)); }
void DeleteLinesSeq(TerminalContext& term, std::string_view p) { DeleteLines(term, SequenceCount(p)); }
void DeleteCharsSeq(TerminalContext& term, std::string_view p) { DeleteChars(term, SequenceCount(p)); }

void SaveCursorSeq(TerminalContext& term, std::string_view) {
  term.savedRow = term.row;
  term.savedCol = term.col;
}

// The saved cursor may predate a change of the window (or come from another emulation's
// run), so it is limited to the window like any position.
void RestoreCursorSeq(TerminalContext& term, std::string_view) {
  CaptureCursorRow(term);
  PositionCursor(term, term.savedRow, term.savedCol);
}

using SequenceFn = void (*)(TerminalContext&, std::string_view);

struct CsiRow {
  char final;
  SequenceFn run;
};

// The supported control sequences, by final character.
constexpr std::array kAnsiCsi = {
    CsiRow{'@', InsertCharsSeq},    CsiRow{'A', CursorUpSeq},        CsiRow{'B', CursorDownSeq},
    CsiRow{'C', CursorForwardSeq},  CsiRow{'D', CursorBackSeq},      CsiRow{'H', CursorPositionSeq},
    CsiRow{'J', EraseDisplaySeq},   CsiRow{'K', EraseLineSeq},       CsiRow{'L', InsertLinesSeq},
    CsiRow{'M', DeleteLinesSeq},    CsiRow{'P', DeleteCharsSeq},     CsiRow{'f', CursorPositionSeq},
    CsiRow{'m', SelectGraphicRendition}, CsiRow{'s', SaveCursorSeq}, CsiRow{'u', RestoreCursorSeq},
};
static_assert(std::ranges::is_sorted(kAnsiCsi, {}, &CsiRow::final));
static_assert(std::ranges::adjacent_find(kAnsiCsi, {}, &CsiRow::final) == kAnsiCsi.end());

// The table indexed by final character, for a dispatch without a search.
constexpr std::array<SequenceFn, 128> kCsiByFinal = [] {
  std::array<SequenceFn, 128> byFinal{};
  for (const CsiRow& row : kAnsiCsi) byFinal[static_cast<unsigned char>(row.final)] = row.run;
  return byFinal;
}();

// ANSI colour n (0 black ... 7 white) as a PC colour: bits 0 and 2 exchanged.
constexpr std::array<uint8_t, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t ApplySgr(uint8_t attr, int value) {
  switch (value) {
    case 0:
      return 0x07;  // the constant, not baseAttr
    case 1:
      return attr | 0x08;
    case 5:
      return attr | 0x80;
    case 7:
      return ReverseColours(attr);
    case 8:
      return 0x00;
    default:
      break;
  }
  if (value >= 30 && value <= 37) return static_cast<uint8_t>((attr & ~0x07) | kPcColour[value - 30]);
  if (value >= 40 && value <= 47) return static_cast<uint8_t>((attr & ~0x70) | (kPcColour[value - 40] << 4));
  return attr;  // underline, faint, default colours and the rest: nothing
}

// The keys without a character that send a string. Alt-E (local echo) is handled apart.
constexpr std::array kAnsiKeys = {
    KeyString{kKeyHome, "\x1b[H"},          KeyString{kKeyUp, "\x1b[A"},       KeyString{kKeyLeft, "\x1b[D"},
    KeyString{kKeyRight, "\x1b[C"},         KeyString{kKeyEnd, "\x1b[K"},      KeyString{kKeyDown, "\x1b[B"},
    KeyString{kKeyDel, "\x7f"},             KeyString{kKeyCtrlPgDn, "\x1b[H\x1b[2J"},
    KeyString{kKeyCtrlHome, "\x1b[L"},      KeyString{kKeyCtrlPgUp, "\x1b[M"},
};
static_assert(IsKeyTable(kAnsiKeys));

using AnsiEmulation = ParserEmulation<AnsiParser, AnsiTranslateKey, true>;
static_assert(TerminalEmulation<AnsiEmulation>);

}  // namespace

void AnsiParser::Feed(TerminalContext& term, uint8_t byte) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        params_.Clear();
        state_ = State::kEscape;
      } else {
        TerminalPutChar(term, byte);
      }
      return;
    case State::kEscape:
      // Only ESC [ is known; any other byte is dropped with the ESC (a second ESC too).
      state_ = byte == '[' ? State::kControlSequence : State::kGround;
      return;
    case State::kControlSequence:
      if (IsSequenceFinal(byte)) {
        state_ = State::kGround;
        params_.Terminate();
        RunAnsiSequence(term, byte, ParamText());
        return;
      }
      if (params_.Full()) {
        // Too long for the buffer: the sequence is abandoned and the byte dropped, except an
        // ESC, which starts the next sequence as it would in ground (line noise in one
        // sequence does not cost the one after it).
        params_.Clear();
        state_ = byte == kEsc ? State::kEscape : State::kGround;
        return;
      }
      params_.Append(byte);  // ESC and control bytes included
      return;
  }
}

void RunAnsiSequence(TerminalContext& term, uint8_t final, std::string_view params) {
  if (final >= kCsiByFinal.size()) return;
  if (SequenceFn run = kCsiByFinal[final]) run(term, params);
}

void SelectGraphicRendition(TerminalContext& term, std::string_view params) {
  uint8_t attr = CurrentAttr(term);
  if (params.empty()) {
    attr = ApplySgr(attr, 0);
  }
  while (!params.empty()) {
    int value = 0;
    params = NextParam(params, value);
    attr = ApplySgr(attr, value);
  }
  term.curAttr = attr;
}

void AnsiTranslateKey(TerminalContext& term, uint16_t key, HostSender& sender) {
  const uint8_t ch = KeyChar(key);
  if (ch != 0) {
    sender.PutByte(ch);
    if (term.localEcho) TerminalPutChar(term, ch);  // an echoed Backspace erases
    return;
  }
  if (key == kKeyAltE) {
    term.localEcho = term.localEcho ? 0 : 1;
    return;
  }
  if (const KeyString* found = FindKeyString(kAnsiKeys, key)) sender.SendString(found->sent);
}

void AnsiTerminal(TerminalContext& term, Port& port) {
  AnsiEmulation emulation(term);
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
