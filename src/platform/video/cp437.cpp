#include "platform/video/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane {
namespace {

// The IBM PC glyphs for 0x00-0x1F and 0x7F-0xFF; 0x20-0x7E are ASCII.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr std::array<char32_t, 129> kHigh = {
    0x2302,                                                          // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

constexpr std::array<char32_t, 256> BuildForward() {
  std::array<char32_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    if (i < 0x20) {
      table[i] = kLow[i];
    } else if (i < 0x7F) {
      table[i] = static_cast<char32_t>(i);
    } else {
      table[i] = kHigh[i - 0x7F];
    }
  }
  return table;
}

constexpr std::array<char32_t, 256> kForward = BuildForward();

using ReversePair = std::pair<char32_t, uint8_t>;

// Code points that other fonts use for the same PC glyph.
constexpr std::array<ReversePair, 6> kAliases = {{
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for omega
    {0x2205, 0xED},  // empty set for phi
    {0x2208, 0xEE},  // element of for epsilon
    {0x220A, 0xEE},  // small element of for epsilon
}};

// Every glyph except the 0x00 blank (U+0020 is the space), plus the aliases, sorted.
constexpr auto BuildReverse() {
  std::array<ReversePair, 255 + kAliases.size()> table{};
  size_t n = 0;
  for (int i = 1; i < 256; ++i) table[n++] = {kForward[i], static_cast<uint8_t>(i)};
  for (const ReversePair& alias : kAliases) table[n++] = alias;
  std::ranges::sort(table);
  return table;
}

constexpr auto kReverse = BuildReverse();
static_assert(std::ranges::adjacent_find(kReverse, {}, &ReversePair::first) == kReverse.end(),
              "each code point names one CP437 byte");

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return kForward[ch]; }

std::optional<uint8_t> UnicodeToCp437(char32_t codePoint) {
  const auto it = std::ranges::lower_bound(kReverse, codePoint, {}, &ReversePair::first);
  if (it == kReverse.end() || it->first != codePoint) return std::nullopt;
  return it->second;
}

size_t EncodeUtf8(char32_t codePoint, std::array<char, 4>& out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}

}  // namespace corvane
