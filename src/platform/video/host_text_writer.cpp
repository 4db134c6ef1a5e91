#include "platform/video/host_text_writer.h"

#include <utility>

namespace corvane {

HostTextWriter::HostTextWriter(HostTerminalStrings strings, ColourDepth depth, int hostColumns)
    : strings_(std::move(strings)), depth_(depth), columns_(hostColumns) {}

void HostTextWriter::Cell(std::string& out, int row, int col, const HostStyle& style, const HostGlyph& glyph) {
  MoveTo(out, row, col);
  SetStyle(out, style);
  if (glyph.altCharset) out += strings_.enterAltCharset;
  out += glyph.bytes;
  if (glyph.altCharset) out += strings_.exitAltCharset;
  // After the last column the terminal waits to wrap: where its cursor stands then differs
  // between terminals, so the next cell is placed anew.
  col_ = col + 1 < columns_ ? col + 1 : -1;
  if (col_ < 0) row_ = -1;
}

void HostTextWriter::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += strings_.cursorAddress(row, col);
  row_ = row;
  col_ = col;
}

void HostTextWriter::ResetStyle(std::string& out) {
  out += strings_.exitAttributes;
  styleKnown_ = true;
  style_ = HostStyle{};
}

void HostTextWriter::Forget() {
  row_ = col_ = -1;
  styleKnown_ = false;
}

void HostTextWriter::SetStyle(std::string& out, HostStyle style) {
  if (style.pair != 0 && strings_.foreground) {
    const int without = strings_.notWithColours;
    if (without & 4) style.reverse = false;
    if (without & 8) style.blink = false;
    if (without & 16) style.dim = false;
    if (without & 32) style.bold = false;
  }
  const auto attributes = [](const HostStyle& s) {
    return (s.bold ? 1 : 0) | (s.blink ? 2 : 0) | (s.reverse ? 4 : 0) | (s.dim ? 8 : 0);
  };
  const int wanted = attributes(style);
  if (styleKnown_ && wanted == attributes(style_) && style.pair == style_.pair) return;
  // An attribute is turned off only by the reset of them all; one added goes on its own.
  const bool reset = !styleKnown_ || (attributes(style_) & ~wanted) != 0 || (style.pair == 0 && style_.pair != 0);
  const int had = reset ? 0 : attributes(style_);
  if (reset) out += strings_.exitAttributes;
  if ((wanted & ~had & 1) != 0) out += strings_.bold;
  if ((wanted & ~had & 2) != 0) out += strings_.blink;
  if ((wanted & ~had & 4) != 0) out += strings_.reverse;
  if ((wanted & ~had & 8) != 0) out += strings_.dim;
  if (style.pair != 0 && strings_.foreground && strings_.background) {
    const PairColours now = ColoursOfPair(style.pair, depth_);
    const bool colouredBefore = !reset && style_.pair != 0;
    const PairColours before = colouredBefore ? ColoursOfPair(style_.pair, depth_) : PairColours{-1, -1};
    if (now.foreground != before.foreground) out += strings_.foreground(now.foreground);
    if (now.background != before.background) out += strings_.background(now.background);
  }
  styleKnown_ = true;
  style_ = style;
}

}  // namespace corvane
