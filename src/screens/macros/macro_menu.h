#pragma once
// The macro menu (Alt-M): two pages of five macros, each editable key by key, with save and
// load of macro files; and the raw line editor it edits with.

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// Runs the menu over rows 0 to `windowBottom` until the user leaves it. Save and load use
// the current macro file name in `homeDirectory`.
void MacroMenu(int windowBottom, const std::string& homeDirectory);

// Takes `length` keys at (row, col) into `buffer`, each stored as its character byte (Enter
// 13, Backspace 8, Esc 27; 0 for keys without one), with no editing; Alt-X is stored too and
// ends the line early. A line that did not fill gets a 0 after its bytes. Returns the number
// of keys taken.
int EditMacroLine(int row, int col, std::span<uint8_t> buffer, int length);

}  // namespace corvane
