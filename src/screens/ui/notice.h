#pragma once
// One-line notices: written from column 0 of a row in the notice attribute, cut to the
// screen's width; and the words for a data file that exists but could not be read.

#include <string>
#include <string_view>

namespace corvane {

void ShowNotice(int row, std::string_view text);

// "<name> could not be read (<reason>); it is kept as it is", with the file's own name.
std::string FileNotReadNotice(std::string_view path, std::string_view reason);

}  // namespace corvane
