#include "platform/video/host_colours.h"

#include <array>
#include <cstddef>

namespace corvane {
namespace {

constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Eight colours: pair bg * 8 + fg. Pair 0 cannot be defined; what it would stand for borrows
// pair 7 (grey on black): black on black as a hidden glyph, dark grey on black as dim grey.
constexpr int kEightPairs = 63;

}  // namespace

int PcToAnsiColour(int pc) { return kPcToAnsi[static_cast<std::size_t>(pc & 7)] + (pc & 8); }

uint32_t VgaRgb(int pc) { return kVgaPalette[static_cast<std::size_t>(pc & 15)]; }

int ColourPairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kMonochrome:
      return 0;
    case ColourDepth::kEight:
      return kEightPairs;
    case ColourDepth::kSixteen:
    case ColourDepth::kDirect:
      return 128;
  }
  return 0;
}

PairColours ColoursOfPair(int pair, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kMonochrome:
      break;
    case ColourDepth::kEight:
      return {PcToAnsiColour(pair & 7), PcToAnsiColour((pair >> 3) & 7)};
    case ColourDepth::kSixteen:
      return {PcToAnsiColour((pair - 1) & 15), PcToAnsiColour(((pair - 1) >> 4) & 7)};
    case ColourDepth::kDirect:
      return {static_cast<int>(VgaRgb((pair - 1) & 15)), static_cast<int>(VgaRgb(((pair - 1) >> 4) & 7))};
  }
  return {7, 0};
}

HostStyle StyleOfAttribute(uint8_t attr, ColourDepth depth) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  HostStyle style;
  style.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::kMonochrome:
      style.bold = (fg & 8) != 0;
      // Reverse for what is dark on light (the highlight bar, the status line) only, so that a
      // bar still stands out from the blue of its menu.
      style.reverse = bg == 7 || (bg != 0 && (fg & 7) == 0);
      style.hidden = fg == 0 && bg == 0;
      style.dim = fg == 8 && bg == 0;
      style.bold = style.bold && !style.dim;
      break;
    case ColourDepth::kEight:
      style.bold = (fg & 8) != 0;
      style.pair = bg * 8 + (fg & 7);
      if (style.pair == 0) {
        style.pair = 7;
        style.hidden = fg == 0;
        style.dim = fg == 8;
        style.bold = false;
      }
      break;
    case ColourDepth::kSixteen:
    case ColourDepth::kDirect:
      style.pair = 1 + (attr & 0x7F);
      break;
  }
  return style;
}

}  // namespace corvane
