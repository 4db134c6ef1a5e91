#pragma once
// One-line notices: written from column 0 of a row in the notice attribute, cut to the
// screen's width; a notice over the terminal that puts back what it covered; and the words
// for a data file that exists but could not be read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/text_screen.h"

namespace corvane {

void ShowNotice(int row, std::string_view text);

// A notice over the start of a row of the terminal, standing until it is taken down: then
// what it covered comes back, unless something has been drawn over the notice since (the
// remote's text, a scroll), which then stays.
class RowNotice {
 public:
  // Takes down the notice shown before, if any, then shows `text` (cut to the screen's
  // width; nothing for an empty text) from column 0 of `row` in `attr`.
  void Show(int row, std::string_view text, uint8_t attr);
  void TakeDown();
  bool Shown() const { return !text_.empty(); }
  const std::string& Text() const { return text_; }

 private:
  int row_ = 0;
  uint8_t attr_ = 0;
  std::string text_;
  std::vector<Cell> covered_;
};

// "<name> could not be read (<reason>); it is kept as it is", with the file's own name.
std::string FileNotReadNotice(std::string_view path, std::string_view reason);

}  // namespace corvane
