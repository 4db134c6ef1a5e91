#pragma once
// The scrollback viewer (Alt-F6): pages back and forth through the ring over the terminal
// window, with a title bar and the position on the status row, and returns to the live
// screen as it was with Esc. Home and End go to the oldest and the newest line; / finds a
// text backwards from the view (Enter on an empty text: the last one again), the match shown
// in reverse colours; S saves the whole scrollback to a file as text, or as ANSI art when
// the name ends in ".ans".

#include <cstdint>
#include <string>

namespace corvane {

// Where the viewer draws: the window (its rows `top` to `bottom`, which slots P - bottom to
// P fill) and the status row, and the redraw of the status line the viewer draws over. The
// rows come from the scrollback file the capture writes.
struct ScrollbackView {
  int statusRow = 24;
  int top = 0;
  int left = 0;
  int bottom = 23;
  int right = 79;
  void (*drawStatusLine)() = nullptr;
  uint16_t (*readKey)() = nullptr;  // where keys come from; the keyboard when none
  std::string savePath;             // the file S saves to when no name is typed
};

// Runs the viewer from the slot of the window's bottom row until Esc or Alt-X. The prompts
// of / and S read their keys through the line editor (NextKey).
void ScrollbackViewer(const ScrollbackView& view);

// The viewer's position after `key` from `position` with a window bottom of `bottom`
// (Up -1, Down +1, PgUp -bottom, PgDn +bottom, wrapped within 1 to 4999); other keys none.
uint32_t MovedPosition(uint32_t position, uint16_t key, int bottom);

}  // namespace corvane
