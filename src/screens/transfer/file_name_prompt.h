#pragma once
// The file-name box of a transfer: "Enter Path and Filename" over rows 10 to 16, a name of
// up to 55 characters, checked against the disk by the direction. An upload's file must
// exist unless `mustExist` is 0 (a batch upload's pattern, taken as typed); a download's
// existing file is replaced only after a Y to "(File Exists, Overwrite (Y/N))".

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

inline constexpr int kTransferNameLength = 55;

// Leaves the accepted name in `name` (at least 56 bytes), or an empty text when the user
// gave none (Esc, Enter on an empty line) or the box could not be saved.
std::string_view PromptTransferFileName(std::span<char> name, uint16_t direction, uint16_t mustExist);

}  // namespace corvane
