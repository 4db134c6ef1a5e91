#pragma once
// The values behind the setup menus: each menu item carries a number, and these tables say
// which setting value it selects.

#include <array>
#include <cstdint>
#include <optional>

namespace corvane {

// Baud Menu, item values 0 to 16.
inline constexpr std::array<uint32_t, 17> kSpeedTable{50,   75,   110,  150,   300,   600,   1200,  2400,  3600,
                                                      4800, 7200, 9600, 14400, 19200, 38400, 57600, 115200};
// Parity Menu, item values 0 to 4: NONE, ODD, EVEN, SPACE, MARK as line-control codes.
inline constexpr std::array<uint16_t, 5> kParityCodes{0x00, 0x08, 0x18, 0x38, 0x28};
// Stopbit Menu, item values 0 and 1.
inline constexpr std::array<uint16_t, 2> kStopBitsTable{1, 2};
// Word Length Menu, item values 0 to 3 (the menu lists 8 first).
inline constexpr std::array<uint16_t, 4> kDataBitsTable{5, 6, 7, 8};

// The setting a menu value selects; none for a value outside the table.
std::optional<uint32_t> SpeedForChoice(int value);
std::optional<uint16_t> ParityForChoice(int value);
std::optional<uint16_t> StopBitsForChoice(int value);
std::optional<uint16_t> DataBitsForChoice(int value);

bool IsParityCode(uint16_t parity);
// N, O, E, S or M for the five parity codes; a blank for any other.
char ParityLetter(uint16_t parity);

}  // namespace corvane
