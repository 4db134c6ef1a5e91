#pragma once
// The text screen's cells as bytes for the host terminal, written by the display itself: the
// host's cursor position and style are remembered between presents, so that a change costs
// only what it changes (an echoed letter in the style of the one before it is that letter
// alone). The terminal's capability strings are given, so the bytes are tested without one.

#include <functional>
#include <string>
#include <string_view>

#include "platform/video/host_colours.h"

namespace corvane {

// The host terminal's strings (terminfo's, padding removed): cup(row, col), setaf(colour)
// and setab(colour) expanded by the caller; the plain ones as they are. An empty string is
// a capability the terminal lacks.
struct HostTerminalStrings {
  std::function<std::string(int row, int col)> cursorAddress;
  std::function<std::string(int colour)> foreground;  // empty function: no colours
  std::function<std::string(int colour)> background;
  std::string exitAttributes;  // sgr0
  std::string bold;
  std::string blink;
  std::string reverse;
  std::string dim;
  std::string enterAltCharset;  // smacs
  std::string exitAltCharset;   // rmacs
  // The attributes the terminal cannot show together with colours (ncv, terminfo's bits:
  // reverse 4, blink 8, dim 16, bold 32): left out of a coloured cell.
  int notWithColours = 0;
};

// One cell's character as the host receives it: the locale's bytes, in the alternate
// (line drawing) character set or not.
struct HostGlyph {
  std::string bytes;
  bool altCharset = false;
};

class HostTextWriter {
 public:
  HostTextWriter(HostTerminalStrings strings, ColourDepth depth, int hostColumns);

  // Appends to `out` what draws `glyph` at (row, col) in `style`; the host's cursor stands
  // after it (or nowhere known, after the last column).
  void Cell(std::string& out, int row, int col, const HostStyle& style, const HostGlyph& glyph);
  // Appends the move of the host's cursor to (row, col), when it is not there.
  void MoveTo(std::string& out, int row, int col);
  // Appends the return to the terminal's normal style (before something else writes to it).
  void ResetStyle(std::string& out);
  // Nothing is known of the host's cursor or style any more (something else wrote).
  void Forget();
  void SetColumns(int hostColumns) { columns_ = hostColumns; }

 private:
  void SetStyle(std::string& out, HostStyle style);

  HostTerminalStrings strings_;
  ColourDepth depth_;
  int columns_;
  int row_ = -1;  // the host's cursor; -1: not known
  int col_ = -1;
  bool styleKnown_ = false;
  HostStyle style_;
};

}  // namespace corvane
