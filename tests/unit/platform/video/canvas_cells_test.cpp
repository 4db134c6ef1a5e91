// The graphics canvas in a host terminal's cells: the area used, the downsampling that keeps
// one-pixel dots and strokes, the cells a change touches, and the nearest host colours.

#include <gtest/gtest.h>

#include <vector>

#include "platform/video/canvas_cells.h"

namespace corvane {
namespace {

constexpr int kW = 640;
constexpr int kH = 480;

CanvasFrame FrameOf(const std::vector<uint8_t>& pixels) {
  CanvasFrame frame;
  frame.width = kW;
  frame.height = kH;
  frame.pixels = pixels;
  frame.dirtyRight = kW - 1;
  frame.dirtyBottom = kH - 1;
  return frame;
}

TEST(CanvasCells, AreaKeepsAShapeBetweenFourAndFiveThirds) {
  struct Case {
    int cols, rows;
    bool halfBlocks;
    CanvasArea area;
  };
  const Case cases[] = {
      {80, 25, true, {0, 0, 80, 25, 2}},                                          // the standard terminal, whole
      {80, 24, true, {0, 0, 80, 24, 2}},   {200, 50, true, {17, 0, 166, 50, 2}},  // wide: centred, pillarboxed
      {100, 50, true, {0, 6, 100, 37, 2}},                                        // tall: centred, letterboxed
      {80, 25, false, {0, 0, 80, 25, 1}},                                         // no half blocks: one pixel a cell
  };
  for (const Case& c : cases) {
    const CanvasArea a = FitCanvas(c.cols, c.rows, c.halfBlocks);
    EXPECT_EQ(a.left, c.area.left) << c.cols << "x" << c.rows;
    EXPECT_EQ(a.top, c.area.top) << c.cols << "x" << c.rows;
    EXPECT_EQ(a.cols, c.area.cols) << c.cols << "x" << c.rows;
    EXPECT_EQ(a.rows, c.area.rows) << c.cols << "x" << c.rows;
    EXPECT_EQ(a.pixelsPerCell, c.area.pixelsPerCell);
  }
}

TEST(CanvasCells, ThinStrokesSurviveTheDownsamplingAndLoneDotsInTheMiddle) {
  std::vector<uint8_t> pixels(kW * kH, 0);
  pixels[100 * kW + 403] = 12;                            // a dot in the middle of its block
  pixels[100 * kW + 409] = 13;                            // a dot at the edge of the next block
  for (int x = 0; x < kW; ++x) pixels[300 * kW + x] = 9;  // a one-pixel line
  const CanvasArea area = FitCanvas(80, 25, true);        // blocks of 8 x 9.6 pixels
  std::vector<CanvasCell> cells;
  UpdateCanvasCells(FrameOf(pixels), area, cells);
  ASSERT_EQ(cells.size(), 80u * 25);
  // y 100 is cell-pixel 10 (the upper half of row 5, y 96-105), x 403 column 50 (x 400-407).
  EXPECT_EQ(cells[5 * 80 + 50].upper, 12);
  EXPECT_EQ(cells[5 * 80 + 50].lower, 0);
  EXPECT_EQ(cells[5 * 80 + 51].upper, 0);  // x 409 is off the middle of x 408-415
  int lit = 0;
  for (const CanvasCell& cell : cells) lit += (cell.upper != 0) + (cell.lower != 0);
  EXPECT_EQ(lit, 1 + 80);  // the middle dot, and the line across every column
  for (int col = 0; col < 80; ++col) EXPECT_EQ(cells[15 * 80 + col].lower, 9) << col;  // y 300: cell-pixel 31
  // Where the blocks are no larger than the middle, every dot shows.
  const CanvasArea big = FitCanvas(320, 100, true);  // 2 x 2.4 pixels
  cells.clear();
  UpdateCanvasCells(FrameOf(pixels), big, cells);
  int dots = 0;
  for (const CanvasCell& cell : cells)
    dots += (cell.upper == 12 || cell.lower == 12) + (cell.upper == 13 || cell.lower == 13);
  EXPECT_EQ(dots, 2);
}

TEST(CanvasCells, MostFrequentColourOtherThanBlackTiesToTheBrighter) {
  std::vector<uint8_t> pixels(kW * kH, 0);
  // Block of cell (0, 0), upper half: x 0-7, y 0-9.
  pixels[0] = 1;  // blue, twice
  pixels[1] = 1;
  pixels[2] = 4;  // red, once
  // Lower half (y 10-19): two blue, two yellow: yellow is brighter.
  pixels[12 * kW + 0] = 1;
  pixels[12 * kW + 1] = 1;
  pixels[13 * kW + 0] = 14;
  pixels[13 * kW + 1] = 14;
  std::vector<CanvasCell> cells;
  UpdateCanvasCells(FrameOf(pixels), FitCanvas(80, 25, true), cells);
  EXPECT_EQ(cells[0].upper, 1);
  EXPECT_EQ(cells[0].lower, 14);
}

TEST(CanvasCells, OnlyCellsTheChangeTouchesAreReported) {
  std::vector<uint8_t> pixels(kW * kH, 0);
  const CanvasArea area = FitCanvas(80, 25, true);
  std::vector<CanvasCell> cells;
  EXPECT_EQ(UpdateCanvasCells(FrameOf(pixels), area, cells).size(), 80u * 25);  // the first: all
  pixels[479 * kW + 638] = 15;  // two pixels: a stroke's end, not a lone dot
  pixels[479 * kW + 639] = 15;
  CanvasFrame frame = FrameOf(pixels);
  frame.dirtyLeft = 638;
  frame.dirtyTop = 479;
  EXPECT_EQ(UpdateCanvasCells(frame, area, cells), std::vector<int>{24 * 80 + 79});
  EXPECT_EQ(cells[24 * 80 + 79].lower, 15);
  EXPECT_TRUE(UpdateCanvasCells(frame, area, cells).empty());  // the same again: nothing
  frame.dirtyRight = -1;                                       // empty rectangle
  EXPECT_TRUE(UpdateCanvasCells(frame, area, cells).empty());
}

TEST(CanvasCells, NearestHostColours) {
  struct Case {
    int pc;
    CanvasColours colours;
    int host;
  };
  const Case cases[] = {
      {6, CanvasColours::kDirect, 0xAA5500}, {0, CanvasColours::k256, 16},      {6, CanvasColours::k256, 130},
      {7, CanvasColours::k256, 248},         {8, CanvasColours::k256, 240},     {15, CanvasColours::k256, 231},
      {1, CanvasColours::kSixteen, 4},       {14, CanvasColours::kSixteen, 11}, {4, CanvasColours::kEight, 1},
      {15, CanvasColours::kEight, 7},
  };
  for (const Case c : cases) {
    EXPECT_EQ(HostColourOfVga(c.pc, c.colours), c.host) << "pc " << c.pc << " depth " << static_cast<int>(c.colours);
  }
  EXPECT_EQ(CanvasColoursFor("truecolor", 256), CanvasColours::kDirect);
  EXPECT_EQ(CanvasColoursFor("24bit", 8), CanvasColours::kDirect);
  EXPECT_EQ(CanvasColoursFor(nullptr, 256), CanvasColours::k256);
  EXPECT_EQ(CanvasColoursFor("", 0x1000000), CanvasColours::kDirect);
  EXPECT_EQ(CanvasColoursFor(nullptr, 16), CanvasColours::kSixteen);
  EXPECT_EQ(CanvasColoursFor(nullptr, 8), CanvasColours::kEight);
  EXPECT_EQ(CanvasColoursFor(nullptr, 0), CanvasColours::kNone);
}

}  // namespace
}  // namespace corvane
