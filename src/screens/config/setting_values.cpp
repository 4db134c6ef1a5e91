/*
 * Turns menu item numbers into setting values by bounds-checked table lookup, and recognises or
 * names a parity code by searching the same parity table.
 */
#include "screens/config/setting_values.h"

#include <algorithm>

namespace corvane {
namespace {

template <class T, size_t N>
std::optional<T> Lookup(const std::array<T, N>& table, int value) {
  if (value < 0 || static_cast<size_t>(value) >= N) return std::nullopt;
  return table[static_cast<size_t>(value)];
}

}  // namespace

std::optional<uint32_t> SpeedForChoice(int value) { return Lookup(kSpeedTable, value); }
std::optional<uint16_t> ParityForChoice(int value) { return Lookup(kParityCodes, value); }
std::optional<uint16_t> StopBitsForChoice(int value) { return Lookup(kStopBitsTable, value); }
std::optional<uint16_t> DataBitsForChoice(int value) { return Lookup(kDataBitsTable, value); }

bool IsParityCode(uint16_t parity) { return std::ranges::find(kParityCodes, parity) != kParityCodes.end(); }

char ParityLetter(uint16_t parity) {
  constexpr std::array<char, 5> kLetters{'N', 'O', 'E', 'S', 'M'};  // in the order of kParityCodes
  const auto it = std::ranges::find(kParityCodes, parity);
  // The position found picks the letter: 0x18 is at index 2 and gives 'E'. A code added to
  // kParityCodes needs a letter too, or the index would run past kLetters.
  return it == kParityCodes.end() ? ' ' : kLetters[static_cast<size_t>(it - kParityCodes.begin())];
}

}  // namespace corvane
