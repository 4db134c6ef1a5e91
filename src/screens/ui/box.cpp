#include "screens/ui/box.h"

#include "platform/video/cp437.h"
#include "platform/video/video.h"

namespace corvane {

void DrawBox(int top, int left, int bottom, int right, uint8_t frameAttr, uint8_t fillAttr, int divider) {
  PutChar(top, left, kCp437FullBlock, frameAttr);
  PutChar(top, right, kCp437FullBlock, frameAttr);
  PutChar(bottom, left, kCp437FullBlock, frameAttr);
  PutChar(bottom, right, kCp437FullBlock, frameAttr);
  for (int c = left + 1; c <= right - 1; ++c) {
    PutChar(top, c, kCp437UpperHalfBlock, frameAttr);
    PutChar(bottom, c, kCp437LowerHalfBlock, frameAttr);
  }
  for (int r = top + 1; r <= bottom - 1; ++r) {
    PutChar(r, left, kCp437FullBlock, frameAttr);
    PutChar(r, right, kCp437FullBlock, frameAttr);
  }
  // A box of one or two rows has no interior, and a zero line count would blank the frame.
  if (bottom - top >= 2 && right - left >= 2) ScrollWindow(0, top + 1, left + 1, bottom - 1, right - 1, 0, fillAttr);
  if (divider != 0) {
    for (int c = left + 2; c <= right - 2; ++c) PutChar(top + divider, c, kCp437HorizontalLine, frameAttr);
  }
}

}  // namespace corvane
