#include "platform/transfer/received_name.h"

namespace corvane {
namespace {

constexpr size_t kMaxNameLength = 255;  // NAME_MAX of Linux file systems

}  // namespace

std::optional<std::string> SafeReceivedName(std::string_view announced) {
  const size_t cut = announced.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  // A DOS drive prefix ("C:NAME.TXT") names a place, not part of the name.
  if (cut == std::string_view::npos && name.size() > 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength) return std::nullopt;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> ReceivedFilePath(std::string_view directory, std::string_view announced) {
  std::optional<std::string> name = SafeReceivedName(announced);
  if (!name) return std::nullopt;
  if (directory.empty()) return name;
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path + *name;
}

}  // namespace corvane
