#pragma once
// The PC text attributes the program's screens use, by what they are for.

#include <cstdint>

namespace corvane {

inline constexpr uint8_t kWindowAttr = 0x0F;     // bright white on black: the terminal window, a cleared screen
inline constexpr uint8_t kBoxAttr = 0x1F;        // bright white on blue: boxes, menus, prompts, texts of screens
inline constexpr uint8_t kHighlightAttr = 0x70;  // black on light grey: menu bar, a field being typed, the status line
inline constexpr uint8_t kNoticeAttr = 0x9F;     // blinking bright white on blue: one-line notices on row 0

}  // namespace corvane
