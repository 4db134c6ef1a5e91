#include "platform/graphics/canvas.h"

#include <algorithm>

namespace corvane {

Canvas::Canvas() : pixels_(static_cast<size_t>(kWidth) * kHeight, 0) { MarkAllDirty(); }

void Canvas::Put(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  const auto value = static_cast<uint8_t>(colour & (kColours - 1));
  uint8_t& pixel = pixels_[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
  if (pixel == value) return;
  pixel = value;
  if (dirty_.Empty()) {
    dirty_ = {x, y, x, y};
  } else {
    dirty_.left = std::min(dirty_.left, x);
    dirty_.top = std::min(dirty_.top, y);
    dirty_.right = std::max(dirty_.right, x);
    dirty_.bottom = std::max(dirty_.bottom, y);
  }
}

uint8_t Canvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return pixels_[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
}

void Canvas::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
  MarkAllDirty();
}

Canvas::Rect Canvas::TakeDirty() {
  const Rect taken = dirty_;
  dirty_ = Rect{};
  return taken;
}

void Canvas::MarkAllDirty() { dirty_ = {0, 0, kWidth - 1, kHeight - 1}; }

}  // namespace corvane
