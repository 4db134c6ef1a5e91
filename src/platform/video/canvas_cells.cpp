#include "platform/video/canvas_cells.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/video/host_colours.h"

namespace corvane {
namespace {

// Brightness order for ties: the VGA colour's luminance.
int Luminance(int pc) {
  const uint32_t rgb = VgaRgb(pc);
  return static_cast<int>(((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114);
}

// The middle of a block, where a lone pixel must lie to be shown: 3 x 3 pixels (the whole
// block when it is smaller), so that a field of single dots keeps about the density it has on
// the canvas instead of lighting every block that holds one.
constexpr int kCentre = 3;

uint8_t BlockColour(const CanvasFrame& frame, int x0, int y0, int x1, int y1) {
  std::array<int, 16> counts{};
  std::array<int, 16> central{};
  const int cx0 = x0 + (x1 - x0 - std::min(x1 - x0, kCentre)) / 2;
  const int cy0 = y0 + (y1 - y0 - std::min(y1 - y0, kCentre)) / 2;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
    const bool centreRow = y >= cy0 && y < cy0 + kCentre;
    for (int x = x0; x < x1; ++x) {
      const int c = row[x] & 15;
      ++counts[c];
      if (centreRow && x >= cx0 && x < cx0 + kCentre) ++central[c];
    }
  }
  int best = 0;
  for (int c = 1; c < 16; ++c) {
    if (counts[c] < 2 && central[c] == 0) continue;  // a lone pixel off the middle
    if (best == 0 || counts[c] > counts[best] || (counts[c] == counts[best] && Luminance(c) > Luminance(best)))
      best = c;
  }
  return static_cast<uint8_t>(best);
}

// Canvas pixel where cell-pixel `i` of `n` begins.
int Edge(int i, int n, int size) { return static_cast<int>(static_cast<int64_t>(i) * size / n); }

int SquaredDistance(uint32_t a, uint32_t b) {
  const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

uint32_t Xterm256Rgb(int index) {
  if (index >= 232) {
    const auto v = static_cast<uint32_t>(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  constexpr std::array<uint32_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return kLevels[static_cast<size_t>(i / 36)] << 16 | kLevels[static_cast<size_t>(i / 6 % 6)] << 8 |
         kLevels[static_cast<size_t>(i % 6)];
}

}  // namespace

CanvasArea FitCanvas(int hostCols, int hostRows, bool halfBlocks) {
  CanvasArea area;
  area.pixelsPerCell = halfBlocks ? 2 : 1;
  // Shapes in cell-pixels, a cell-pixel being half a cell high (one cell high when each cell
  // shows one, so twice as tall a pixel: the same arithmetic on a doubled height).
  const int pixelRows = hostRows * 2;
  int cols = std::max(hostCols, 1);
  int doubledRows = std::max(pixelRows, 2);
  if (cols * 3 > doubledRows * 5) cols = doubledRows * 5 / 3;               // wider than 5:3
  if (cols * 3 < doubledRows * 4) doubledRows = std::max(cols * 3 / 4, 2);  // taller than 4:3
  area.cols = std::max(cols, 1);
  area.rows = std::max(doubledRows / 2, 1);
  area.left = (hostCols - area.cols) / 2;
  area.top = (hostRows - area.rows) / 2;
  return area;
}

std::vector<int> UpdateCanvasCells(const CanvasFrame& frame, const CanvasArea& area, std::vector<CanvasCell>& cells) {
  std::vector<int> changed;
  const size_t total = static_cast<size_t>(area.cols) * static_cast<size_t>(area.rows);
  const bool all = cells.size() != total;
  if (all) cells.assign(total, CanvasCell{});
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height) {
    return changed;
  }
  const int pixelRows = area.rows * area.pixelsPerCell;
  // The cells whose blocks meet the changed rectangle.
  int col0 = 0, col1 = area.cols - 1, row0 = 0, row1 = pixelRows - 1;
  if (!all) {
    if (frame.dirtyRight < frame.dirtyLeft || frame.dirtyBottom < frame.dirtyTop) return changed;
    col0 = static_cast<int>(static_cast<int64_t>(frame.dirtyLeft) * area.cols / frame.width);
    col1 = static_cast<int>(static_cast<int64_t>(frame.dirtyRight) * area.cols / frame.width);
    row0 = static_cast<int>(static_cast<int64_t>(frame.dirtyTop) * pixelRows / frame.height);
    row1 = static_cast<int>(static_cast<int64_t>(frame.dirtyBottom) * pixelRows / frame.height);
    col1 = std::min(col1, area.cols - 1);
    row1 = std::min(row1, pixelRows - 1);
  }
  const int per = area.pixelsPerCell;
  for (int cellRow = row0 / per; cellRow <= row1 / per; ++cellRow) {
    for (int col = col0; col <= col1; ++col) {
      const int x0 = Edge(col, area.cols, frame.width);
      const int x1 = std::max(Edge(col + 1, area.cols, frame.width), x0 + 1);
      CanvasCell cell;
      const int p = cellRow * per;
      cell.upper = BlockColour(frame, x0, Edge(p, pixelRows, frame.height), x1,
                               std::max(Edge(p + 1, pixelRows, frame.height), Edge(p, pixelRows, frame.height) + 1));
      if (per == 2) {
        const int y0 = Edge(p + 1, pixelRows, frame.height);
        cell.lower = BlockColour(frame, x0, y0, x1, std::max(Edge(p + 2, pixelRows, frame.height), y0 + 1));
      } else {
        cell.lower = cell.upper;
      }
      const int index = cellRow * area.cols + col;
      CanvasCell& shown = cells[static_cast<size_t>(index)];
      if (all || !(shown == cell)) {
        shown = cell;
        changed.push_back(index);
      }
    }
  }
  return changed;
}

int HostColourOfVga(int pc, CanvasColours colours) {
  const uint32_t rgb = VgaRgb(pc);
  switch (colours) {
    case CanvasColours::kDirect:
      return static_cast<int>(rgb);
    case CanvasColours::k256: {
      int best = 16;
      for (int i = 17; i < 256; ++i) {
        if (SquaredDistance(Xterm256Rgb(i), rgb) < SquaredDistance(Xterm256Rgb(best), rgb)) best = i;
      }
      return best;
    }
    case CanvasColours::kSixteen:
      return PcToAnsiColour(pc);
    case CanvasColours::kEight: {
      int best = 0;
      for (int c = 1; c < 8; ++c) {
        if (SquaredDistance(VgaRgb(c), rgb) < SquaredDistance(VgaRgb(best), rgb)) best = c;
      }
      return PcToAnsiColour(best);
    }
    case CanvasColours::kNone:
      break;
  }
  return 0;
}

CanvasColours CanvasColoursFor(const char* colorterm, int terminfoColours) {
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return CanvasColours::kDirect;
  }
  if (terminfoColours >= 0x1000000) return CanvasColours::kDirect;
  if (terminfoColours >= 256) return CanvasColours::k256;
  if (terminfoColours >= 16) return CanvasColours::kSixteen;
  if (terminfoColours >= 8) return CanvasColours::kEight;
  return CanvasColours::kNone;
}

}  // namespace corvane
