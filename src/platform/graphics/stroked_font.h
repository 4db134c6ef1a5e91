#pragma once
// The stroked fonts: Hershey faces made into constant tables at build time (see
// hershey_font_gen.cpp), laid out at the sizes of the BGI's stroked fonts.
//
// Sizes: size 4 is a face's natural size, and size n magnifies it n / 4 (size 8 is twice,
// size 2 half). A natural size is one Hershey unit to a pixel (capitals 21 pixels high),
// except Small, the face for small print, at half of that. Size 0 counts as 4.

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

inline constexpr int kStrokedGlyphs = 96;  // characters 32 to 127; others are drawn as a space
inline constexpr int8_t kPenUp = -128;

// A point in Hershey units from the glyph's centre, y growing downward; {kPenUp, kPenUp}
// lifts the pen between strokes.
struct GlyphPoint {
  int8_t x;
  int8_t y;
};

struct StrokedGlyph {
  int8_t left;   // extent to the left of the centre (negative)
  int8_t right;  // extent to the right; the advance is right - left
  uint16_t first;
  uint16_t count;
};

struct StrokedFace {
  const char* name;  // the Hershey face (file name without .jhf)
  const StrokedGlyph* glyphs;
  const GlyphPoint* points;
  int capTop;    // y of the top of the capitals ('H')
  int baseline;  // y of the baseline
};

// The faces compiled in, in the order of the BGI's font numbers 1 to 10 (generated).
std::span<const StrokedFace> LinkedFaces();

// The BGI font numbers: 0 is the 8 x 8 default font, 1 to 10 the stroked ones.
enum FontNumber : int {
  kDefaultFont = 0,
  kTriplexFont = 1,
  kSmallFont = 2,
  kSansSerifFont = 3,
  kGothicFont = 4,
  kScriptFont = 5,
  kSimplexFont = 6,
  kTriplexScriptFont = 7,
  kComplexFont = 8,
  kEuropeanFont = 9,
  kBoldFont = 10,
};
inline constexpr int kLastFont = kBoldFont;

// The face of a font number; the default font is drawn with Simplex strokes.
const StrokedFace& FaceOfFont(int font);

// Pixels per Hershey unit of `font` at `size` (1 to 10). The default font keeps the 8 x 8
// font's cell: its capitals are 7 pixels high at size 1 and grow by that per size.
double FontScale(int font, int size);

const StrokedGlyph& GlyphOf(const StrokedFace& face, char ch);

// In pixels at the given scale: the sum of the advances, and the capital height (what the
// BGI reports as the height of any text in a stroked font).
int StrokedTextWidth(const StrokedFace& face, double scale, std::string_view text);
int StrokedTextHeight(const StrokedFace& face, double scale);

}  // namespace corvane
