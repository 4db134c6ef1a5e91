/*
 * Writes one-line notices and, for those that come down again, keeps the cells underneath and
 * restores them only if the notice still stands unchanged.
 */
#include "screens/ui/notice.h"

#include "platform/video/video.h"
#include "screens/ui/attributes.h"

namespace corvane {

void ShowNotice(int row, std::string_view text) { PutText(row, 0, text.substr(0, TextScreen::kColumns), kNoticeAttr); }

void RowNotice::Show(int row, std::string_view text, uint8_t attr) {
  // Must come before the save, or the cells kept could be those of the old notice instead of the
  // terminal.
  TakeDown();
  text = text.substr(0, TextScreen::kColumns);
  // Empty text doubles as the mark for nothing shown.
  if (text.empty()) return;
  row_ = row;
  attr_ = attr;
  text_ = text;
  covered_ = Screen().SaveRect(row, 0, row, static_cast<int>(text.size()) - 1);
  PutText(row, 0, text, attr);
}

void RowNotice::TakeDown() {
  if (text_.empty()) return;
  // Read through the const screen: looking is not a change to present.
  const TextScreen& screen = Screen();
  // A row the screen no longer has counts as changed, so no cell outside it is read.
  bool intact = row_ < screen.Rows();
  for (size_t i = 0; intact && i < text_.size(); ++i) {
    const Cell& cell = screen.CellRef(row_, static_cast<int>(i));
    intact = cell.ch == static_cast<uint8_t>(text_[i]) && cell.attr == attr_;
  }
  if (intact) RestoreRect(covered_, row_, 0, row_, static_cast<int>(text_.size()) - 1);
  text_.clear();
  covered_.clear();
}

std::string FileNotReadNotice(std::string_view path, std::string_view reason) {
  const size_t slash = path.find_last_of('/');
  // "data/list.txt" gives "list.txt"; a path without a slash is used whole.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name) + " could not be read (" + std::string(reason) + "); it is kept as it is";
}

}  // namespace corvane
