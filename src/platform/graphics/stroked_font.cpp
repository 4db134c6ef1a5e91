#include "platform/graphics/stroked_font.h"

#include <cmath>

namespace corvane {
namespace {

constexpr int kNaturalSize = 4;
constexpr double kSmallNatural = 0.5;
// The 8 x 8 font's capitals are 7 pixels high at size 1; Hershey capitals are 21 units.
constexpr double kDefaultFontPerSize = 7.0 / 21.0;

}  // namespace

const StrokedFace& FaceOfFont(int font) {
  const std::span<const StrokedFace> faces = LinkedFaces();
  if (font < 1 || font > static_cast<int>(faces.size())) return faces[kSimplexFont - 1];
  return faces[static_cast<size_t>(font - 1)];
}

double FontScale(int font, int size) {
  if (font == kDefaultFont) return kDefaultFontPerSize * (size < 1 ? 1 : size);
  const int magnification = size < 1 ? kNaturalSize : size;
  const double natural = font == kSmallFont ? kSmallNatural : 1.0;
  return natural * magnification / kNaturalSize;
}

const StrokedGlyph& GlyphOf(const StrokedFace& face, char ch) {
  const int code = static_cast<unsigned char>(ch);
  const int index = code >= 32 && code < 32 + kStrokedGlyphs ? code - 32 : 0;
  return face.glyphs[index];
}

int StrokedTextWidth(const StrokedFace& face, double scale, std::string_view text) {
  int units = 0;
  for (const char ch : text) {
    const StrokedGlyph& g = GlyphOf(face, ch);
    units += g.right - g.left;
  }
  return static_cast<int>(std::lround(units * scale));
}

int StrokedTextHeight(const StrokedFace& face, double scale) {
  return static_cast<int>(std::lround((face.baseline - face.capTop) * scale));
}

}  // namespace corvane
