#pragma once
// The scrollback written out to a file the user names, oldest line first: as UTF-8 text
// (CP437 turned into Unicode), or, for a name ending in ".ans", as the cells with their
// colours in ANSI SGR sequences and the characters as CP437 bytes, the form BBS art is kept
// in, so that showing the file again draws the same screen.

#include <span>
#include <string>
#include <string_view>

#include "scrollback/scrollback_lines.h"

namespace corvane {

// Whether `name` ends in ".ans", in any letter case.
bool IsAnsiFileName(std::string_view name);

// The rows without the blank rows at their end (blanks on black, not blinking, are what an
// unused part of the window holds).
std::span<const ScrollbackRow> WithoutTrailingBlankRows(std::span<const ScrollbackRow> rows);

// One line a row, "\n" after each: the characters through CP437 to Unicode as UTF-8, blanks
// at the end of a line dropped.
std::string ScrollbackText(std::span<const ScrollbackRow> rows);

// Each row: its trailing run of blanks of one attribute drawn by setting that attribute and
// erasing to the end of the line, then its other cells, each attribute change as one SGR that
// states the whole attribute (reset, bold, blink, foreground, background); CR LF ends a row
// that stops short of the 80th column, while a full row ends by the wrap of its last cell.
// Characters below 0x20, which an ANSI reader takes as controls, are written as blanks. The
// file ends with a reset.
std::string ScrollbackAnsi(std::span<const ScrollbackRow> rows);

struct ScrollbackSaveResult {
  bool saved = false;
  size_t lines = 0;
  std::string error;  // why not, in words
};

// Writes the rows (less the trailing blank rows) to `path` in the form its name asks for,
// through a new file renamed over any old one, so that a failed save leaves the old file.
ScrollbackSaveResult SaveScrollback(const std::string& path, std::span<const ScrollbackRow> rows);

}  // namespace corvane
