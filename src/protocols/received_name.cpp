#include "protocols/received_name.h"

namespace corvane {
namespace {

// An extension longer than this is part of the name and may be cut like the rest.
constexpr size_t kMaxKeptExtension = 32;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts `name` to kMaxReceivedNameLength bytes, taking the room from the stem so that the
// extension survives, and never in the middle of a UTF-8 character.
std::string CutToLength(const std::string& name) {
  const size_t dot = name.rfind('.');
  const bool keepExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension;
  const std::string extension = keepExtension ? name.substr(dot) : std::string();
  size_t stem = kMaxReceivedNameLength - extension.size();
  while (stem > 0 && IsUtf8Continuation(name[stem])) --stem;
  return name.substr(0, stem) + extension;
}

}  // namespace

std::optional<std::string> SafeReceivedName(std::string_view announced) {
  const size_t cut = announced.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  if (last.size() >= 2 && last[1] == ':' && IsDriveLetter(last[0])) last.remove_prefix(2);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  std::string name(last);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (name.size() > kMaxReceivedNameLength) name = CutToLength(name);
  return name;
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
