#pragma once
// The graphics screen: 640 x 480 pixels of colour numbers 0 to 15 (the VGA's 16-colour
// mode), row-major, with the rectangle changed since it was last shown.

#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

class Canvas {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kColours = 16;

  Canvas();

  // Outside the canvas a put does nothing and a get reads 0. Colours are taken modulo 16.
  void Put(int x, int y, int colour);
  uint8_t Get(int x, int y) const;
  void Clear();

  std::span<const uint8_t> Pixels() const { return pixels_; }

  // What changed since the last TakeDirty (inclusive bounds); empty when nothing did.
  struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
  };
  Rect Dirty() const { return dirty_; }
  Rect TakeDirty();
  void MarkAllDirty();

 private:
  std::vector<uint8_t> pixels_;
  Rect dirty_;
};

}  // namespace corvane
