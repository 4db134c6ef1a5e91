#pragma once
// The file-name box of a transfer: "Enter Path and Filename" over rows 10 to 16, a name of
// up to 55 characters, checked against the disk by the direction. An upload's file must
// exist unless `mustExist` is 0 (a batch upload's pattern, taken as typed); a download's
// existing file is replaced only after a Y to "(File Exists, Overwrite (Y/N))".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr int kTransferNameLength = 55;

// Leaves the accepted name in `name` (at least 56 bytes), or an empty text when the user
// gave none (Esc, Enter on an empty line) or the box could not be saved. A download's name
// is looked for where it will be written (DownloadPath in `downloadDirectory`).
std::string_view PromptTransferFileName(std::span<char> name, uint16_t direction, uint16_t mustExist,
                                        std::string_view downloadDirectory = {});

// Where a name typed for a download is written: inside `directory` unless it starts with
// "/"; as typed when `directory` is empty (the current directory).
std::string DownloadPath(std::string_view directory, std::string_view typed);

}  // namespace corvane
