#include "common/dos_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace {

std::string DosKey(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string key(name);
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

}  // namespace

std::string FindFileNoCase(std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path wanted{std::string(path)};
  if (fs::exists(wanted, ec)) return std::string(path);
  const fs::path dir = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  const std::string key = DosKey(wanted.filename().string());
  if (key.empty()) return std::string(path);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (DosKey(it->path().filename().string()) == key) return (dir / it->path().filename()).string();
  }
  return std::string(path);
}

}  // namespace corvane
