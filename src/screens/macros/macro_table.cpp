/*
 * Keeps the program's macro table and moves it between memory, the macro file and the port.
 * Loading through LoadProgramMacros also records whether the file was there but unreadable, and
 * MacroSaveRefusal reports that so the menu can avoid overwriting it; SaveMacros itself does not
 * check, so ask first.
 */
#include "screens/macros/macro_table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/serial/port.h"
#include "common/dos_files.h"
#include "platform/system/file_replace.h"

namespace corvane {

MacroTable& Macros() {
  static MacroTable table{};
  return table;
}

std::span<const uint8_t> MacroBytes(int slot) {
  if (slot < 0 || slot >= kMacroCount) return {};
  // Slot 2 covers bytes 200 to 299. A slot with no 0 byte yields its full 100.
  const std::span<const uint8_t> bytes = std::span(Macros()).subspan(slot * kMacroSize, kMacroSize);
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes.first(static_cast<size_t>(end - bytes.begin()));
}

void SendMacro(Port& port, int slot) {
  const std::span<const uint8_t> bytes = MacroBytes(slot);
  if (!bytes.empty()) SendBytes(port, bytes);
}

DataFileLoad LoadMacros(const std::string& path, MacroTable& table) {
  // Cleared first, so a short or missing file leaves zeros and not macros from the previous load.
  // The read limit equals the table's size, which keeps the copy below in bounds.
  table.fill(0);
  SmallFile file = ReadSmallFile(path, kMacroFileBytes);
  if (!file.bytes) return {false, std::move(file.unreadable)};
  std::copy(file.bytes->begin(), file.bytes->end(), table.begin());
  return {true, {}};
}

namespace {

// The file the program's table was last loaded from, when it exists but could not be read.
struct UnreadMacroFile {
  std::string path;
  std::string reason;
};

UnreadMacroFile& Unread() {
  static UnreadMacroFile unread;
  return unread;
}

}  // namespace

DataFileLoad LoadProgramMacros(const std::string& path) {
  DataFileLoad load = LoadMacros(path, Macros());
  // Each load replaces the record, so a later successful load lifts an earlier refusal.
  Unread() = load.unreadable.empty() ? UnreadMacroFile{} : UnreadMacroFile{path, load.unreadable};
  return load;
}

std::string_view MacroSaveRefusal(const std::string& path) {
  const UnreadMacroFile& unread = Unread();
  // The view points into the stored reason, so use it before the next LoadProgramMacros.
  return !unread.path.empty() && unread.path == path ? std::string_view(unread.reason) : std::string_view();
}

bool SaveMacros(const std::string& path, const MacroTable& table) { return ReplaceFileContents(path, table); }

MacroFileName& CurrentMacroFileName() {
  static MacroFileName name{'C', 'O', 'R', 'V', 'A', 'N', 'E', '.', 'M', 'A', 'C', ' ', ' ', '\0'};
  return name;
}

bool IsPlainFileName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name != "." && name != ".." && !name.empty();
}

std::string MacroFilePath(const std::string& homeDirectory, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return FindFileNoCase(homeDirectory + "/" + std::string(name));
}

}  // namespace corvane
