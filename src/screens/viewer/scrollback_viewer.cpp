#include "screens/viewer/scrollback_viewer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/keyboard/key_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/cp437.h"
#include "platform/video/video.h"
#include "screens/ui/attributes.h"
#include "screens/ui/line_input.h"
#include "scrollback/scrollback.h"
#include "scrollback/scrollback_lines.h"
#include "scrollback/scrollback_save.h"

namespace corvane {
namespace {

constexpr uint8_t kTitleAttr = 0x70;
constexpr uint8_t kWindowFill = 0x0F;
constexpr int kPositionColumn = 75;
constexpr int kMessageWidth = 74;  // the status row left of the position
constexpr std::string_view kFindLabel = "Find:";
constexpr std::string_view kSaveLabel = "Save to [corvane-scrollback.txt]:";
constexpr std::string_view kDefaultSaveName = "corvane-scrollback.txt";

// The text searched for last, which Enter on an empty text searches for again.
std::string& LastSearch() {
  static std::string text;
  return text;
}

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
  PutText(statusRow, 40, " / Find  S Save ", kTitleAttr);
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

// How many lines `slot` lies behind `position` in the ring, 0 to 4998.
uint32_t LinesBehind(uint32_t position, uint32_t slot) { return ScrollbackSpan{slot, position}.Count() - 1; }

// `before` + `path` + `after` within the status row's message, the path losing its
// beginning to "..." when the whole does not fit.
std::string WithPath(const std::string& before, std::string_view path, const std::string& after) {
  const size_t room =
      static_cast<size_t>(kMessageWidth) - std::min<size_t>(before.size() + after.size(), kMessageWidth);
  if (path.size() <= room) return before + std::string(path) + after;
  const size_t kept = room > 3 ? room - 3 : 0;
  return before + "..." + std::string(path.substr(path.size() - kept)) + after;
}

// A matched text shown in the colours of a typed field, or the other way round on cells
// that have those colours already.
uint8_t HighlightOf(uint8_t attr) { return (attr & 0x70) == 0x70 ? kWindowFill : kHighlightAttr; }

class Viewer {
 public:
  explicit Viewer(const ScrollbackView& view)
      : view_(view),
        b_(view.bottom),
        live_(ScrollbackLine()),
        saved_(Screen().SaveRect(0, 0, view.bottom, view.right)),
        position_(live_),
        span_(WrittenSpan(live_, view.bottom, RingRowReader())) {}

  void Run() {
    SetCursorVisible(0);  // nothing is typed here
    DrawBar();
    while (true) {
      const KeyCode key = view_.readKey ? view_.readKey() : ReadKey();
      if (key == kKeyEsc || key == kKeyAltX) break;
      if (messageShown_) DrawBar();
      Act(key);
    }
    RestoreRect(saved_, 0, 0, b_, view_.right);
    if (view_.drawStatusLine) view_.drawStatusLine();
  }

 private:
  void DrawBar() {
    DrawTitleBar(view_.statusRow);
    DrawPosition(view_.statusRow, position_);
    messageShown_ = false;
  }

  // A message over the title bar, the position kept, until the next key.
  void ShowMessage(std::string_view text) {
    std::string shown(text.substr(0, kMessageWidth));
    shown.resize(kMessageWidth, ' ');
    PutText(view_.statusRow, 0, shown, kTitleAttr);
    messageShown_ = true;
  }

  void Act(KeyCode key) {
    const uint8_t ch = KeyChar(key);
    if (ch == '/') return Find();
    if (ch == 's' || ch == 'S') return Save();
    const int64_t p = position_;
    switch (key) {
      case kKeyUp:
        ClearHighlight();
        ScrollWindow(1, view_.top, view_.left, view_.bottom, view_.right, 1, kWindowFill);
        reader_.Draw(p - b_ - 1, 0);
        break;
      case kKeyDown:
        ClearHighlight();
        ScrollWindow(0, view_.top, view_.left, view_.bottom, view_.right, 1, kWindowFill);
        reader_.Draw(p + 1, b_);
        break;
      case kKeyPgUp:
      case kKeyPgDn:
        ClearHighlight();
        DrawPage(reader_, MovedPosition(position_, key, b_), b_);
        break;
      case kKeyHome:
        ShowOnTop(0);  // the oldest line
        return;
      case kKeyEnd:
        // The newest line: the live screen as it stood when the viewer opened.
        ClearHighlight();
        RestoreRect(saved_, 0, 0, b_, view_.right);
        position_ = live_;
        DrawPosition(view_.statusRow, position_);
        return;
      default:
        return;
    }
    position_ = MovedPosition(position_, key, b_);
    DrawPosition(view_.statusRow, position_);
  }

  void MoveTo(uint32_t position) {
    ClearHighlight();
    position_ = position;
    DrawPage(reader_, position_, b_);
    DrawPosition(view_.statusRow, position_);
  }

  // Asks on the status row; none after Esc.
  std::optional<std::string> Ask(std::string_view label, int length) {
    PutText(view_.statusRow, 0, std::string(TextScreen::kColumns, ' '), kBoxAttr);
    std::array<char, kAnswerBufferSize> buffer{};
    SetCursorVisible(1);
    const std::optional<std::string_view> typed =
        PromptLineOrEsc(view_.statusRow, 0, label, buffer, std::min(length, static_cast<int>(buffer.size()) - 1), true);
    SetCursorVisible(0);
    DrawBar();
    if (!typed) return std::nullopt;
    return std::string(*typed);
  }

  void Find() {
    const std::optional<std::string> typed =
        Ask(kFindLabel, TextScreen::kColumns - static_cast<int>(kFindLabel.size()) - 3);
    if (!typed) return;
    const bool repeat = typed->empty();
    if (!repeat) LastSearch() = *typed;
    const std::string& text = LastSearch();
    if (text.empty()) return;
    // Again: on from the match shown; else from the bottom line of the view.
    const bool fromMatch = repeat && highlight_.has_value();
    const uint32_t slot = fromMatch ? highlight_->slot : position_;
    const int before = fromMatch ? highlight_->column : TextScreen::kColumns;
    const std::optional<ScrollbackMatch> match = FindBackward(text, span_, slot, before, RingRowReader());
    ClearHighlight();
    if (!match) {
      ShowMessage("Not found");
      return;
    }
    if (LinesBehind(position_, match->slot) > static_cast<uint32_t>(b_)) ShowOnTop(*span_.IndexOf(match->slot));
    Highlight(*match, static_cast<int>(text.size()));
    if (match->wrapped) ShowMessage("Search wrapped: went on from the newest line");
  }

  // The line `index` lines after the oldest on the top row, or as near it as the newest line
  // allows (the page that ends with the newest).
  void ShowOnTop(uint32_t index) {
    MoveTo(span_.SlotAt(std::min(index + static_cast<uint32_t>(b_), span_.Count() - 1)));
  }

  void Highlight(const ScrollbackMatch& match, int length) {
    Shown shown{match.slot, match.column, b_ - static_cast<int>(LinesBehind(position_, match.slot)), {}};
    for (int c = match.column; c < match.column + length && c <= view_.right; ++c) {
      const Cell cell = CellRef(shown.row, c);
      shown.cells.push_back(cell);
      PutChar(shown.row, c, cell.ch, HighlightOf(cell.attr));
    }
    highlight_ = std::move(shown);
  }

  // The match's cells as they were, before the view moves or the next search.
  void ClearHighlight() {
    if (!highlight_) return;
    for (size_t i = 0; i < highlight_->cells.size(); ++i) {
      const Cell& cell = highlight_->cells[i];
      PutChar(highlight_->row, highlight_->column + static_cast<int>(i), cell.ch, cell.attr);
    }
    highlight_.reset();
  }

  // The whole scrollback, oldest first: the ring's lines up to the window, then the window
  // as it stood when the viewer opened (the ring may not hold its last rows yet).
  std::vector<ScrollbackRow> RowsToSave() const {
    std::vector<ScrollbackRow> rows;
    const uint32_t count = span_.Count();
    const uint32_t history = count - std::min<uint32_t>(count, static_cast<uint32_t>(b_) + 1);
    const SlotRowReader read = RingRowReader();
    for (uint32_t i = 0; i < history; ++i) {
      ScrollbackRow row{};
      read(span_.SlotAt(i), row);
      rows.push_back(row);
    }
    const int width = view_.right + 1;
    for (int r = 0; r <= b_; ++r) {
      ScrollbackRow row{};
      for (int c = 0; c < std::min(width, TextScreen::kColumns); ++c) {
        const Cell& cell = saved_[static_cast<size_t>(r * width + c)];
        row[2 * static_cast<size_t>(c)] = cell.ch;
        row[2 * static_cast<size_t>(c) + 1] = cell.attr;
      }
      rows.push_back(row);
    }
    return rows;
  }

  void Save() {
    const std::optional<std::string> typed =
        Ask(kSaveLabel, TextScreen::kColumns - static_cast<int>(kSaveLabel.size()) - 3);
    if (!typed) return;
    const std::string path =
        !typed->empty() ? *typed : (!view_.savePath.empty() ? view_.savePath : std::string(kDefaultSaveName));
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
      const std::optional<std::string> answer = Ask("File exists. Replace it (Y/N)?", 1);
      if (!answer || (*answer != "y" && *answer != "Y")) {
        ShowMessage("Not saved");
        return;
      }
    }
    const std::vector<ScrollbackRow> rows = RowsToSave();
    const ScrollbackSaveResult result = SaveScrollback(path, rows);
    if (result.saved) {
      ShowMessage(WithPath("Saved " + std::to_string(result.lines) + " lines to ", path, ""));
    } else {
      ShowMessage(WithPath("Cannot save ", path, ": " + result.error));
    }
  }

  struct Shown {
    uint32_t slot;
    int column;
    int row;
    std::vector<Cell> cells;  // as they were under the highlight
  };

  const ScrollbackView& view_;
  const int b_;
  const uint32_t live_;
  const std::vector<Cell> saved_;
  uint32_t position_;
  const ScrollbackSpan span_;
  SlotReader reader_;
  std::optional<Shown> highlight_;
  bool messageShown_ = false;
};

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
  Viewer(view).Run();
  SetCursor(cursorRow, cursorCol);
  SetCursorVisible(1);
}

}  // namespace corvane
