#pragma once
// The screen editing the escape-sequence emulations share: cursor moves limited to the
// window, erasing to a column, inserting and deleting characters and lines, and the reader
// of control-sequence parameters with the other pieces of sequence handling they have in
// common. Every operation keeps the cursor and its writes inside the window of the
// TerminalContext, whatever count it is given.

#include <cstdint>
#include <string_view>

#include "terminal/terminal_context.h"

namespace corvane {

// Relative moves by n, stopping at the window's edge; the other coordinate stays. A count of
// 0 or below leaves the cursor where it is. The hardware cursor follows.
void MoveCursorUp(TerminalContext& term, int n);
void MoveCursorDown(TerminalContext& term, int n);
void MoveCursorRight(TerminalContext& term, int n);
void MoveCursorLeft(TerminalContext& term, int n);

// Absolute position in screen coordinates, limited to the window (a host's row and column
// beyond the window land on its edge); the hardware cursor follows.
void PositionCursor(TerminalContext& term, int row, int col);

// Blanks the cursor's row from the cursor's column to lastCol (no further than the window's
// right edge) in attr. The cursor does not move.
void EraseToColumn(TerminalContext& term, uint8_t attr, int lastCol);

// Character editing within the cursor's row of the window, filling with baseAttr. A count
// of 0 or below changes nothing; a count beyond the row's end is limited to it.
void InsertChars(TerminalContext& term, int n);
void DeleteChars(TerminalContext& term, int n);

// Line editing from the cursor's row to the window's bottom, filling with baseAttr. A count
// of 0 blanks every line from the cursor's row to the bottom (the scroll of 0 lines blanks
// the whole rectangle); a negative count changes nothing.
void InsertLines(TerminalContext& term, int n);
void DeleteLines(TerminalContext& term, int n);

// The same down to `lastRow` (a scrolling region's bottom, limited to the window) instead of
// the window's bottom; nothing when the cursor is below it.
void InsertLinesTo(TerminalContext& term, int n, int lastRow);
void DeleteLinesTo(TerminalContext& term, int n, int lastRow);

// The scrolling region (scrollTop..scrollBottom, as the host set it) as the index
// operations use it: limited to the window's rows; a region upside down, or without a row in
// the window, is the whole window. So no scroll ever leaves the window.
struct RegionRows {
  int top;
  int bottom;
};
RegionRows ScrollRegionRows(const TerminalContext& term);

// Scrolls the region's rows (columns winLeft..winRight) up or down by one line, the new line
// blank in attr. The cursor does not move.
void ScrollRegionUp(TerminalContext& term, uint8_t attr);
void ScrollRegionDown(TerminalContext& term, uint8_t attr);

// Blanks whole rows first..last of the window (limited to it) in attr; nothing when first
// is below last. The cursor does not move.
void EraseRows(TerminalContext& term, uint8_t attr, int first, int last);

// Largest magnitude NextParam yields: a longer run of digits saturates here, so the
// emulations' row and column arithmetic cannot overflow.
inline constexpr int kMaxParamValue = 32767;

// Reads one parameter of a control sequence's parameter text (the characters between ESC [
// and the final character). Empty text: returns empty and leaves `value` alone. Otherwise
// `value` := the decimal number at the start as atoi reads it (leading blanks and a sign
// allowed, no digits gives 0, saturated at +-kMaxParamValue), and the text after the next ';'
// is returned, empty when nothing follows. So ";5" reads 0 then 5, and a trailing ';' ends
// the list.
std::string_view NextParam(std::string_view text, int& value);

// The count of the relative moves and editing sequences: default 1, 0 stays 0.
inline int SequenceCount(std::string_view params) {
  int n = 1;
  NextParam(params, n);
  return n;
}

// The byte that starts every escape sequence of the emulations.
inline constexpr uint8_t kEsc = 0x1B;

// What ends the parameter text of an ESC [ sequence: '@', 'A'-'Z' or 'a'-'z'.
constexpr bool IsSequenceFinal(uint8_t byte) {
  return byte == '@' || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// CUP and HVP: the 1-based line and column of `params` inside the window, 0 (and below)
// counting as 1, each 1 when not given; the hardware cursor follows.
void CursorPositionFromParams(TerminalContext& term, std::string_view params);

// SGR 7, reverse: foreground and background colours change places; bright and blink stay.
constexpr uint8_t ReverseColours(uint8_t attr) {
  const uint8_t fore = attr & 0x07;
  const uint8_t back = (attr >> 4) & 0x07;
  return static_cast<uint8_t>((attr & 0x88) | (fore << 4) | back);
}

// A byte a VT emulation receives in ground: BS only moves left (the VT terminals erase
// nothing), every other byte is teletype output.
inline void VtGroundByte(TerminalContext& term, uint8_t byte) {
  if (byte == 0x08) {
    MoveCursorLeft(term, 1);
  } else {
    TerminalPutChar(term, byte);
  }
}

// The attribute the sequences write and erase in: curAttr, which is baseAttr from the first
// use on while it is still unset (-1).
inline uint8_t CurrentAttr(TerminalContext& term) {
  if (term.curAttr == -1) term.curAttr = term.baseAttr;
  return static_cast<uint8_t>(term.curAttr);
}

// The window's own attribute: what inserted and deleted characters and lines, and the VT-52's
// erases, are filled with.
inline uint8_t BaseAttr(const TerminalContext& term) { return static_cast<uint8_t>(term.baseAttr); }

}  // namespace corvane
