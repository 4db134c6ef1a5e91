#pragma once
// How a PC attribute byte (bits 0-3 foreground, 4-6 background, 7 blink) is shown on a host
// terminal with the colours it has. Pure, so the mapping is tested without a terminal.

#include <cstdint>

namespace corvane {

enum class ColourDepth {
  kMonochrome,  // no colours: reverse video for dark on light, bold for bright
  kEight,       // 8 colours: bright foregrounds as bold, dark grey on black as dim grey
  kSixteen,     // 16 colours
  kDirect,      // 24-bit: the VGA palette itself
};

// The colour pairs a depth needs: pair numbers 1 .. count (0: none, monochrome).
int ColourPairCount(ColourDepth depth);

// The host colour numbers of colour pair `pair` (ANSI 0-15, or 0xRRGGBB for kDirect).
struct PairColours {
  int foreground;
  int background;
};
PairColours ColoursOfPair(int pair, ColourDepth depth);

struct HostStyle {
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool dim = false;
  // Black on black: drawn as a blank, since a depth without a pair for it cannot show it.
  bool hidden = false;
};
HostStyle StyleOfAttribute(uint8_t attr, ColourDepth depth);

// PC colour 0-15 (blue 1, brown 6) as an ANSI colour number (blue 4, yellow 3).
int PcToAnsiColour(int pc);
// PC colour 0-15 in the VGA palette, 0xRRGGBB (brown is 0xAA5500).
uint32_t VgaRgb(int pc);

}  // namespace corvane
