#pragma once
// The ANSI-BBS profile: what today's boards expect of an ANSI caller beyond the classic set.
// They detect ANSI by asking for the cursor position, draw with the PC glyphs of the control
// range, and colour with the 256-colour and 24-bit forms of SGR 38/48 and the bright codes
// 90-97 and 100-107. The profile is decided once per port: on for a network call of the
// built-in modem, off for serial devices and pseudo-terminals, unless CORVANE_ANSI_BBS says
// otherwise ("1" on, "0" off, for every port).

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

class Port;

inline constexpr const char* kAnsiBbsVariable = "CORVANE_ANSI_BBS";

// ANSI colour n (0 black, 1 red ... 7 white; 8-15 their bright forms) as a PC colour: bits 0
// and 2 exchanged.
constexpr uint8_t AnsiToPcColour(int ansi) {
  return static_cast<uint8_t>((ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi >> 2) & 1));
}

// Whether the profile applies to `port` (none: only the variable can turn it on).
bool AnsiBbsProfileApplies(const Port* port);

// A control byte the profile draws as its CP437 glyph: every one below 0x20 except NUL, BEL,
// BS, TAB, LF, FF, CR, SUB and ESC, which keep their teletype meaning (or none).
constexpr bool IsDrawnControlByte(uint8_t byte) {
  if (byte >= 0x20) return false;
  switch (byte) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1A:
    case 0x1B:
      return false;
    default:
      return true;
  }
}

// The PC colour nearest to 0xRRGGBB in the VGA palette: of the sixteen (`colours` 16, for a
// foreground) or of the first eight (8, a background, since bit 7 of an attribute is blink).
// Nearest by squared distance in RGB; a tie goes to the lower colour number.
uint8_t NearestPcColour(uint32_t rgb, int colours);

// The xterm 256-colour palette as 0xRRGGBB: 0-15 the sixteen system colours, 16-231 the
// 6 x 6 x 6 cube, 232-255 the grey ramp.
uint32_t Xterm256Rgb(int index);

// The sub-parameters after an SGR 38 or 48, taken from the front of `params`: "5;n" (an xterm
// colour index) or "2;r;g;b" (24 bits). Any other value is not a sub-parameter of the colour
// and is left in `params`. Returns the PC colour (of `colours`, 8 or 16) they name, or none
// when they are cut short by the end of the sequence or out of range (they are consumed all
// the same). Indexes 0-15 are the system colours exactly, as SGR 30-37 and 90-97 (40-47 for
// a background of 8) give them.
std::optional<uint8_t> TakeExtendedColour(std::string_view& params, int colours);

}  // namespace corvane
