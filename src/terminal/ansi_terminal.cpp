#include "terminal/ansi_terminal.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/keyboard/key_codes.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"
#include "terminal/ansi_bbs_profile.h"
#include "terminal/emulator_run.h"
#include "terminal/host_charset.h"
#include "terminal/key_strings.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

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

void PlainSgrSeq(TerminalContext& term, std::string_view p) { SelectGraphicRendition(term, p, false); }

// DSR, the profile's only: 6 asks for the cursor position (in the window, counted from 1),
// 5 for the terminal's status (always good).
void DeviceStatusReport(const TerminalContext& term, std::string_view p, HostSender* replies) {
  if (replies == nullptr) return;
  int request = 0;
  NextParam(p, request);
  if (request == 5) {
    replies->SendString("\x1b[0n");
  } else if (request == 6) {
    replies->SendString("\x1b[" + std::to_string(term.row - term.winTop + 1) + ';' +
                        std::to_string(term.col - term.winLeft + 1) + 'R');
  }
}

using SequenceFn = void (*)(TerminalContext&, std::string_view);

struct CsiRow {
  char final;
  SequenceFn run;
};

// The supported control sequences, by final character.
constexpr std::array kAnsiCsi = {
    CsiRow{'@', InsertCharsSeq},   CsiRow{'A', CursorUpSeq},    CsiRow{'B', CursorDownSeq},
    CsiRow{'C', CursorForwardSeq}, CsiRow{'D', CursorBackSeq},  CsiRow{'H', CursorPositionSeq},
    CsiRow{'J', EraseDisplaySeq},  CsiRow{'K', EraseLineSeq},   CsiRow{'L', InsertLinesSeq},
    CsiRow{'M', DeleteLinesSeq},   CsiRow{'P', DeleteCharsSeq}, CsiRow{'f', CursorPositionSeq},
    CsiRow{'m', PlainSgrSeq},      CsiRow{'s', SaveCursorSeq},  CsiRow{'u', RestoreCursorSeq},
};
static_assert(std::ranges::is_sorted(kAnsiCsi, {}, &CsiRow::final));
static_assert(std::ranges::adjacent_find(kAnsiCsi, {}, &CsiRow::final) == kAnsiCsi.end());

// The table indexed by final character, for a dispatch without a search.
constexpr std::array<SequenceFn, 128> kCsiByFinal = [] {
  std::array<SequenceFn, 128> byFinal{};
  for (const CsiRow& row : kAnsiCsi) byFinal[static_cast<unsigned char>(row.final)] = row.run;
  return byFinal;
}();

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
  if (value >= 30 && value <= 37) return static_cast<uint8_t>((attr & ~0x07) | AnsiToPcColour(value - 30));
  if (value >= 40 && value <= 47) return static_cast<uint8_t>((attr & ~0x70) | (AnsiToPcColour(value - 40) << 4));
  return attr;  // underline, faint, default colours and the rest: nothing
}

// The profile's values beside those: the default colours, and the bright ones. A PC
// background has no bright half (bit 7 is blink), so 100-107 are the colours of 40-47.
uint8_t ApplyBbsSgr(uint8_t attr, int value) {
  if (value == 39) return static_cast<uint8_t>(attr | 0x07);  // light grey; bright stays, as with 37
  if (value == 49) return static_cast<uint8_t>(attr & ~0x70);
  if (value >= 90 && value <= 97) return static_cast<uint8_t>((attr & ~0x0F) | AnsiToPcColour(value - 90 + 8));
  if (value >= 100 && value <= 107) return ApplySgr(attr, value - 60);
  return ApplySgr(attr, value);
}

// A colour of 38 (one of the sixteen, bright included) or 48 (one of the eight) into attr.
uint8_t WithExtendedColour(uint8_t attr, bool foreground, uint8_t pc) {
  if (foreground) return static_cast<uint8_t>((attr & ~0x0F) | pc);
  return static_cast<uint8_t>((attr & ~0x70) | (pc << 4));
}

// The keys without a character that send a string. Alt-E (local echo) is handled apart.
constexpr std::array kAnsiKeys = {
    KeyString{kKeyHome, "\x1b[H"},     KeyString{kKeyUp, "\x1b[A"},
    KeyString{kKeyLeft, "\x1b[D"},     KeyString{kKeyRight, "\x1b[C"},
    KeyString{kKeyEnd, "\x1b[K"},      KeyString{kKeyDown, "\x1b[B"},
    KeyString{kKeyDel, "\x7f"},        KeyString{kKeyCtrlPgDn, "\x1b[H\x1b[2J"},
    KeyString{kKeyCtrlHome, "\x1b[L"}, KeyString{kKeyCtrlPgUp, "\x1b[M"},
};
static_assert(IsKeyTable(kAnsiKeys));

// The run's emulation, its profile that of the port the run reads: decided at the start and
// again when a command opens another port. The host's text comes through its character set.
struct AnsiEmulation : ParserEmulation<AnsiParser, AnsiTranslateKey, true> {
  void UsePort(Port& port) {
    ParserEmulation::UsePort(port);
    parser.SetBbsProfile(AnsiBbsProfileApplies(&port));
  }
  void TranslateKey(TerminalContext& term, uint16_t key) { AnsiTranslateKey(term, key, text.KeySender()); }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    text.Take(
        byte, parser.Idle(), [&](uint8_t shown) { ParserEmulation::ProcessByte(term, shown); },
        [&](uint8_t glyph) { parser.PrintGlyph(term, glyph); });
  }
  void AbandonSequence() {
    ParserEmulation::AbandonSequence();
    text.Reset();
  }

  HostText text{sender};
};
static_assert(TerminalEmulation<AnsiEmulation>);

// ---- the ANSI-BBS profile's sequences: what terminfo's `ansi` entry sends --------------

// A count of the profile's sequences: 0 is the default 1, as ECMA-48 has it.
int BbsCount(std::string_view p) { return std::max(SequenceCount(p), 1); }

void SetTabStop(const TerminalContext& term, AnsiBbsState& bbs, bool on) {
  if (term.col >= 0 && term.col < static_cast<int>(bbs.tabStops.size())) bbs.tabStops[term.col] = on;
}

// HT and CHT: n tab stops forward, the last column when none is left.
void BbsTab(TerminalContext& term, AnsiBbsState& bbs, int n) {
  int col = term.col;
  for (int i = 0; i < n && col < term.winRight; ++i) {
    ++col;
    while (col < term.winRight && !bbs.tabStops[static_cast<std::size_t>(col)]) ++col;
  }
  PositionCursor(term, term.row, col);
}

// CBT: n tab stops back, the left edge when none is left.
void BbsBackTab(TerminalContext& term, const AnsiBbsState& bbs, int n) {
  int col = term.col;
  for (int i = 0; i < n && col > term.winLeft; ++i) {
    --col;
    while (col > term.winLeft && !bbs.tabStops[static_cast<std::size_t>(col)]) --col;
  }
  PositionCursor(term, term.row, col);
}

// SM and RM of the profile: 4 insert mode, ? 25 the cursor shown.
void BbsModes(std::string_view p, AnsiBbsState& bbs, bool on) {
  const bool isPrivate = !p.empty() && p.front() == '?';
  if (isPrivate) p.remove_prefix(1);
  while (!p.empty()) {
    int mode = 0;
    p = NextParam(p, mode);
    if (!isPrivate && mode == 4) bbs.insertMode = on;
    if (isPrivate && mode == 25) SetCursorVisible(on ? 1 : 0);
  }
}

// The profile's sequences; false for those it leaves to the classic table.
bool RunBbsSequence(TerminalContext& term, uint8_t final, std::string_view p, AnsiBbsState& bbs, HostSender* replies) {
  switch (final) {
    case 'm':
      SelectGraphicRendition(term, p, true);
      return true;
    case 'n':
      DeviceStatusReport(term, p, replies);
      return true;
    case 'G':  // CHA
      PositionCursor(term, term.row, term.winLeft + BbsCount(p) - 1);
      return true;
    case 'd':  // VPA
      CaptureCursorRow(term);
      PositionCursor(term, term.winTop + BbsCount(p) - 1, term.col);
      return true;
    case 'X':  // ECH: n characters from the cursor blanked, the cursor stays
      EraseToColumn(term, CurrentAttr(term), std::min(term.col + BbsCount(p) - 1, static_cast<int>(term.winRight)));
      return true;
    case 'b': {  // REP: the last character shown, n times more
      if (bbs.lastGlyph == 0) return true;
      const int n = std::min(BbsCount(p), 80 * 60);  // never more than a screen's worth
      for (int i = 0; i < n; ++i) {
        if (bbs.insertMode) InsertChars(term, 1);
        TerminalPutGlyph(term, bbs.lastGlyph);
      }
      return true;
    }
    case 'I':  // CHT
      BbsTab(term, bbs, BbsCount(p));
      return true;
    case 'Z':  // CBT
      BbsBackTab(term, bbs, BbsCount(p));
      return true;
    case 'S':  // SU: the window scrolls up n lines, the cursor stays
      ScrollWindow(0, term.winTop, term.winLeft, term.winBottom, term.winRight,
                   std::min(BbsCount(p), term.winBottom - term.winTop + 1), CurrentAttr(term));
      return true;
    case 'T':  // SD
      ScrollWindow(1, term.winTop, term.winLeft, term.winBottom, term.winRight,
                   std::min(BbsCount(p), term.winBottom - term.winTop + 1), CurrentAttr(term));
      return true;
    case 'g': {  // TBC: 0 the stop at the cursor, 3 every stop
      int which = 0;
      NextParam(p, which);
      if (which == 0) SetTabStop(term, bbs, false);
      if (which == 3) bbs.tabStops.fill(false);
      return true;
    }
    case 'h':
    case 'l':
      BbsModes(p, bbs, final == 'h');
      return true;
    case 'K': {  // EL by its parameter: 1 to the cursor, 2 the whole row
      int which = 0;
      NextParam(p, which);
      const uint8_t attr = CurrentAttr(term);
      if (which == 1) ScrollWindow(0, term.row, term.winLeft, term.row, term.col, 0, attr);
      if (which == 2) EraseRows(term, attr, term.row, term.row);
      if (which == 0) EraseToColumn(term, attr, term.winRight);
      return true;
    }
    case 'J': {  // ED 0 and 1 erase from or to the cursor; 2 clears the window as always
      int which = 0;
      NextParam(p, which);
      const uint8_t attr = CurrentAttr(term);
      if (which == 0) {
        EraseToColumn(term, attr, term.winRight);
        EraseRows(term, attr, term.row + 1, term.winBottom);
        return true;
      }
      if (which == 1) {
        EraseRows(term, attr, term.winTop, term.row - 1);
        ScrollWindow(0, term.row, term.winLeft, term.row, term.col, 0, attr);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

inline void AnsiParser::Step(TerminalContext& term, uint8_t byte, HostSender* replies) {
  switch (state_) {
    case State::kGround:
      if (byte >= 0x20 && !bbsProfile_) {
        TerminalPutGlyph(term, byte);  // what TerminalPutChar does with a printable byte
      } else if (byte >= 0x20 || (bbsProfile_ && IsDrawnControlByte(byte))) {
        PrintGlyph(term, byte);
      } else if (byte == kEsc) {
        params_.Clear();
        state_ = State::kEscape;
      } else if (bbsProfile_ && byte == 0x09) {
        BbsTab(term, bbs_, 1);
      } else {
        TerminalPutChar(term, byte);
      }
      return;
    case State::kEscape:
      // Only ESC [ is known (and the profile's ESC H); any other byte is dropped with the
      // ESC (a second ESC too).
      state_ = byte == '[' ? State::kControlSequence : State::kGround;
      if (bbsProfile_ && byte == 'H') SetTabStop(term, bbs_, true);
      return;
    case State::kControlSequence:
      if (IsSequenceFinal(byte)) {
        state_ = State::kGround;
        params_.Terminate();
        RunAnsiSequence(term, byte, ParamText(), bbsProfile_ ? &bbs_ : nullptr, replies);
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

void AnsiParser::PrintGlyph(TerminalContext& term, uint8_t glyph) {
  if (bbsProfile_) {
    if (bbs_.insertMode) InsertChars(term, 1);
    bbs_.lastGlyph = glyph;
  }
  TerminalPutGlyph(term, glyph);
}

void AnsiParser::Feed(TerminalContext& term, uint8_t byte, HostSender& replies) { Step(term, byte, &replies); }
void AnsiParser::Feed(TerminalContext& term, uint8_t byte) { Step(term, byte, nullptr); }

void RunAnsiSequence(TerminalContext& term, uint8_t final, std::string_view params, AnsiBbsState* bbs,
                     HostSender* replies) {
  if (bbs != nullptr && RunBbsSequence(term, final, params, *bbs, replies)) return;
  if (final >= kCsiByFinal.size()) return;
  if (SequenceFn run = kCsiByFinal[final]) run(term, params);
}

void SelectGraphicRendition(TerminalContext& term, std::string_view params, bool bbsProfile) {
  uint8_t attr = CurrentAttr(term);
  if (params.empty()) {
    attr = ApplySgr(attr, 0);
  }
  while (!params.empty()) {
    int value = 0;
    params = NextParam(params, value);
    if (value == 38 || value == 48) {
      // Its sub-parameters are taken whether or not the colour is shown: a 5 or a 1 in
      // them is no blink or bright.
      const bool foreground = value == 38;
      const std::optional<uint8_t> colour = TakeExtendedColour(params, foreground ? 16 : 8);
      if (bbsProfile && colour) attr = WithExtendedColour(attr, foreground, *colour);
      continue;
    }
    attr = bbsProfile ? ApplyBbsSgr(attr, value) : ApplySgr(attr, value);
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

void AnsiTerminal(TerminalContext& term, const PortSource& port) {
  AnsiEmulation emulation;
  RunEmulator(term, port, emulation);
  SetCursorVisible(1);  // a host that hid the cursor does not keep it hidden after its run
}

}  // namespace corvane
