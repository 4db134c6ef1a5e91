#include "ui/box.h"

#include "platform/video/video.h"

namespace corvane {
namespace {

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kUpperHalfBlock = 0xDF;
constexpr uint8_t kLowerHalfBlock = 0xDC;
constexpr uint8_t kHorizontalLine = 0xC4;

}  // namespace

void DrawBox(int top, int left, int bottom, int right, uint8_t frameAttr, uint8_t fillAttr, int divider) {
  PutChar(top, left, kFullBlock, frameAttr);
  PutChar(top, right, kFullBlock, frameAttr);
  PutChar(bottom, left, kFullBlock, frameAttr);
  PutChar(bottom, right, kFullBlock, frameAttr);
  for (int c = left + 1; c <= right - 1; ++c) {
    PutChar(top, c, kUpperHalfBlock, frameAttr);
    PutChar(bottom, c, kLowerHalfBlock, frameAttr);
  }
  for (int r = top + 1; r <= bottom - 1; ++r) {
    PutChar(r, left, kFullBlock, frameAttr);
    PutChar(r, right, kFullBlock, frameAttr);
  }
  // A box of one or two rows has no interior, and a zero line count would blank the frame.
  if (bottom - top >= 2 && right - left >= 2) ScrollWindow(0, top + 1, left + 1, bottom - 1, right - 1, 0, fillAttr);
  if (divider != 0) {
    for (int c = left + 2; c <= right - 2; ++c) PutChar(top + divider, c, kHorizontalLine, frameAttr);
  }
}

}  // namespace corvane
