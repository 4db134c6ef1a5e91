#pragma once
// The host-terminal display: the TextScreen drawn with ncursesw at the terminal's top left,
// CP437 glyphs as Unicode, PC attributes as the terminal's colours, only changed cells sent.
//
// Creating it takes the terminal (alternate screen, raw input, no echo, application keypad);
// destroying it, Suspend(), and a crash (fatal signal) give it back as it was found.

#include <memory>

#include "platform/video/display_backend.h"

namespace corvane {

// None, with a message on standard error, when standard input and output are not a terminal
// or curses cannot drive it (unknown TERM). Sets LC_CTYPE from the environment, so that the
// keyboard knows whether the terminal sends UTF-8. Only one may exist at a time.
std::unique_ptr<DisplayBackend> CreateCursesDisplay();

// Why the last CreateCursesDisplay gave none: kTerminalType when the terminal type is unknown
// or cannot address its cursor ("dumb").
enum class CursesFailure { kNone, kNotATerminal, kTerminalType, kScreen };
CursesFailure LastCursesFailure();

}  // namespace corvane
