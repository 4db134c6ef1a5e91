/*
 * Asks for a transfer's file name in a popup and repeats the question until the answer suits the
 * direction or is empty. The overwrite check and the later write both go through DownloadPath, so
 * the file asked about is the one replaced.
 */
#include "screens/transfer/file_name_prompt.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "protocols/received_name.h"
#include "screens/ui/attributes.h"
#include "screens/ui/box.h"
#include "screens/ui/line_input.h"
#include "screens/ui/popup.h"

namespace corvane {
namespace {

constexpr BoxRect kNameBox{10, 2, 16, 76};

bool FileExists(std::string_view name) {
  // With an error_code a failed lookup counts as absent instead of throwing.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(std::string(name)), error);
}

}  // namespace

std::string DownloadPath(std::string_view directory, std::string_view typed) {
  if (directory.empty() || typed.empty() || typed.front() == '/') return std::string(typed);
  return InDirectory(directory, typed);
}

std::string_view PromptTransferFileName(std::span<char> name, uint16_t direction, uint16_t mustExist,
                                        std::string_view downloadDirectory) {
  if (name.empty()) return {};
  // Cleared before the box opens, because StartTransfer reads this buffer and not the returned
  // view.
  name[0] = '\0';
  Popup box(kNameBox);
  if (!box.Saved()) return {};
  DrawBox(kNameBox.top, kNameBox.left, kNameBox.bottom, kNameBox.right, kBoxAttr, kBoxAttr, 2);
  PutText(11, 4, "Enter Path and Filename", kBoxAttr);
  std::array<char, 2> answer{};
  for (;;) {
    const std::string_view typed = PromptLine(13, 5, "File Name=>", name, kTransferNameLength, true);
    if (typed.empty()) break;
    if (direction == 1) {
      if (mustExist == 1 && !FileExists(typed)) {
        PromptLine(15, 20, "(File Does Not Exists, Press Any Key...)", answer, 1, true);
        continue;
      }
      break;
    }
    if (!FileExists(DownloadPath(downloadDirectory, typed))) break;
    PromptLine(15, 25, "(File Exists, Overwrite (Y/N))", answer, 1, true);
    // Anything but y or Y goes back to the name.
    if (std::toupper(static_cast<unsigned char>(answer[0])) == 'Y') break;
  }
  // Guarantees the terminator that the view built from name.data() looks for.
  name[name.size() - 1] = '\0';
  return std::string_view(name.data());
}

}  // namespace corvane
