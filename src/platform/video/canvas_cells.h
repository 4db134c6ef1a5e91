#pragma once
// How a graphics canvas is shown in the cells of a host terminal. Pure, so that it is tested
// without a terminal.
//
// Area: the largest part of the host screen whose shape is between 4:3 and 5:3 (taking a
// half cell as a square pixel), centred; an 80 x 25 or 80 x 24 terminal is used whole.
// Cells: with half blocks each cell shows two cell-pixels (upper half in the foreground,
// lower in the background), else one. Downsampling: a cell-pixel stands for a block of
// canvas pixels and shows its most frequent colour other than black (ties to the brighter),
// so that one-pixel strokes stay visible however small the terminal. A colour with a single
// pixel in the block counts only when that pixel lies in the block's middle 3 x 3: every dot
// shows where blocks are that small (a terminal of about 240 x 75 or more), and on smaller
// ones a field of dots keeps roughly its density instead of lighting every block with a dot.

#include <cstdint>
#include <vector>

#include "platform/video/display_backend.h"

namespace corvane {

struct CanvasArea {
  int left = 0;  // host column and row of the area's top left cell
  int top = 0;
  int cols = 0;
  int rows = 0;
  int pixelsPerCell = 2;  // cell-pixels stacked in one cell: 2 with half blocks, else 1
  bool operator==(const CanvasArea&) const = default;
};
CanvasArea FitCanvas(int hostCols, int hostRows, bool halfBlocks);

struct CanvasCell {
  uint8_t upper = 0;
  uint8_t lower = 0;  // the same as upper with one cell-pixel per cell
  bool operator==(const CanvasCell&) const = default;
};

// Recomputes, into `cells` (area.rows x area.cols, row-major), the cells that the frame's
// changed rectangle touches; every cell when `cells` is empty. Returns the indices of the
// cells whose value changed (all of them after an empty `cells`).
std::vector<int> UpdateCanvasCells(const CanvasFrame& frame, const CanvasArea& area, std::vector<CanvasCell>& cells);

// The colours a host terminal has for the canvas.
enum class CanvasColours { kNone, kEight, kSixteen, k256, kDirect };
// The host colour that shows VGA colour `pc` (0-15): 0xRRGGBB for kDirect, the nearest of
// the 256-colour cube and grey ramp (16-255), the ANSI colour 0-15, or the nearest of 8.
int HostColourOfVga(int pc, CanvasColours colours);
// Which depth from $COLORTERM ("truecolor" or "24bit" mean direct colour) and terminfo's
// colour count.
CanvasColours CanvasColoursFor(const char* colorterm, int terminfoColours);

}  // namespace corvane
