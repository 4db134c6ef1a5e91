#pragma once
// A pop-up's hold on the screen under it: the rectangle and the cursor position are saved
// when it opens and put back when it closes, at the latest in its destructor, so that a
// screen left in the middle (an exception, a transfer ended from below) still leaves no
// trace. When memory for the save area cannot be had the pop-up holds nothing: the screen
// drawn over it stays, as the program's screens do when their buffer fails.

#include <new>
#include <vector>

#include "platform/video/text_screen.h"
#include "platform/video/video.h"
#include "screens/ui/menu.h"

namespace corvane {

class Popup {
 public:
  Popup() = default;
  explicit Popup(BoxRect rect) : rect_(rect), cursorRow_(CursorRow()), cursorCol_(CursorCol()) {
    try {
      cells_.resize(static_cast<size_t>((rect.bottom - rect.top + 1) * (rect.right - rect.left + 1)));
    } catch (const std::bad_alloc&) {
      cells_.clear();
      return;
    }
    SaveRect(cells_, rect.top, rect.left, rect.bottom, rect.right);
    saved_ = true;
  }
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;
  ~Popup() { Close(); }

  // True while the screen under the pop-up is held.
  bool Saved() const { return saved_; }
  const BoxRect& Rect() const { return rect_; }
  int CursorRowAtOpen() const { return cursorRow_; }
  int CursorColAtOpen() const { return cursorCol_; }

  // Puts the screen and the cursor back and releases the save area; later calls do nothing.
  void Close() {
    if (!saved_) return;
    saved_ = false;
    RestoreRect(cells_, rect_.top, rect_.left, rect_.bottom, rect_.right);
    SetCursor(cursorRow_, cursorCol_);
    std::vector<Cell>().swap(cells_);
  }

 private:
  BoxRect rect_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool saved_ = false;
  std::vector<Cell> cells_;
};

}  // namespace corvane
