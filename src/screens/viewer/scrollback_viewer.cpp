#include "screens/viewer/scrollback_viewer.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "scrollback/scrollback.h"

namespace corvane {
namespace {

constexpr uint8_t kTitleAttr = 0x70;
constexpr uint8_t kWindowFill = 0x0F;
constexpr int kPositionColumn = 75;

// Draws slot `slot` of the scrollback file on screen row `row`. A slot that cannot be read
// shows the row drawn last.
class SlotReader {
 public:
  void Draw(int64_t slot, int row) {
    ReadScrollbackSlot(WrapSlot(slot), row_);
    for (int c = 0; c < TextScreen::kColumns; ++c) PutChar(row, c, row_[2 * c], row_[2 * c + 1]);
  }

 private:
  uint8_t row_[kScrollbackRowBytes] = {};
};

void DrawTitleBar(int statusRow) {
  PutText(statusRow, 0, std::string(TextScreen::kColumns, ' '), kTitleAttr);
  PutText(statusRow, 0, " Corvane ScrollBack Screen ", kTitleAttr);
  PutChar(statusRow, 27, kCp437VerticalLine, kTitleAttr);
  PutText(statusRow, 28, " Us Arrows ", kTitleAttr);
  PutChar(statusRow, 39, kCp437VerticalLine, kTitleAttr);
  PutChar(statusRow, 56, kCp437VerticalLine, kTitleAttr);
  PutText(statusRow, 57, " EXIT Press ESC ", kTitleAttr);
  PutChar(statusRow, 73, kCp437VerticalLine, kTitleAttr);
}

void DrawPosition(int statusRow, uint32_t position) {
  char text[16];
  std::snprintf(text, sizeof text, "%04lu", static_cast<unsigned long>(position));
  PutText(statusRow, kPositionColumn, text, kTitleAttr);
}

// Slots position - bottom to position on rows 0 to bottom.
void DrawPage(SlotReader& reader, uint32_t position, int bottom) {
  for (int row = 0; row <= bottom; ++row) reader.Draw(static_cast<int64_t>(position) - (bottom - row), row);
}

}  // namespace

uint32_t MovedPosition(uint32_t position, uint16_t key, int bottom) {
  const int64_t p = position;
  switch (key) {
    case kKeyUp:
      return WrapSlot(p - 1);
    case kKeyDown:
      return WrapSlot(p + 1);
    case kKeyPgUp:
      return WrapSlot(p - bottom);
    case kKeyPgDn:
      return WrapSlot(p + bottom);
    default:
      return position;
  }
}

void ScrollbackViewer(const ScrollbackView& view) {
  const int cursorRow = CursorRow();
  const int cursorCol = CursorCol();
  const int b = view.bottom;
  const std::vector<Cell> saved = Screen().SaveRect(0, 0, b, view.right);
  SlotReader reader;
  uint32_t position = ScrollbackLine();
  SetCursorVisible(0);  // nothing is typed here
  DrawTitleBar(view.statusRow);
  DrawPosition(view.statusRow, position);
  while (true) {
    const KeyCode key = view.readKey ? view.readKey() : ReadKey();
    if (key == kKeyEsc || key == kKeyAltX) break;
    const int64_t p = position;
    switch (key) {
      case kKeyUp:
        ScrollWindow(1, view.top, view.left, view.bottom, view.right, 1, kWindowFill);
        reader.Draw(p - b - 1, 0);
        break;
      case kKeyDown:
        ScrollWindow(0, view.top, view.left, view.bottom, view.right, 1, kWindowFill);
        reader.Draw(p + 1, b);
        break;
      case kKeyPgUp:
      case kKeyPgDn:
        DrawPage(reader, MovedPosition(position, key, b), b);
        break;
      default:
        continue;
    }
    position = MovedPosition(position, key, b);
    DrawPosition(view.statusRow, position);
  }
  RestoreRect(saved, 0, 0, b, view.right);
  if (view.drawStatusLine) view.drawStatusLine();
  SetCursor(cursorRow, cursorCol);
  SetCursorVisible(1);
}

}  // namespace corvane
