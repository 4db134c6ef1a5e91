#pragma once
// Code page 437, the PC's character set: every byte value is a glyph, including the control
// range (0x01 is a smiling face, 0x0D a musical note) and 0x7F (a house).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane {

// The glyphs the program's own screens draw with: boxes, bars, separators.
inline constexpr uint8_t kCp437LightShade = 0xB0;
inline constexpr uint8_t kCp437VerticalLine = 0xB3;
inline constexpr uint8_t kCp437HorizontalLine = 0xC4;
inline constexpr uint8_t kCp437FullBlock = 0xDB;
inline constexpr uint8_t kCp437LowerHalfBlock = 0xDC;
inline constexpr uint8_t kCp437UpperHalfBlock = 0xDF;

// The Unicode code point that shows CP437 glyph `ch`. 0x00 and 0x20 are both U+0020 (blank).
char32_t Cp437ToUnicode(uint8_t ch);

// The CP437 byte whose glyph is `codePoint`, or none. U+0020 is 0x20; a few look-alike code
// points (Greek beta for the sharp s, micro sign and Greek mu...) give the same byte.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

// `codePoint` (below U+10000, as every CP437 glyph's is) in UTF-8, into `out`; returns the
// count of bytes (1 to 3).
size_t EncodeUtf8(char32_t codePoint, std::array<char, 4>& out);

}  // namespace corvane
