/*
 * Turns a name chosen by a remote sender into a new file in the receiving directory.
 * SafeReceivedName reduces the announced text to a plain name, and CreateReceivedFile then walks
 * the candidates of ReceivedNameCandidate until an exclusive create succeeds. CreateReceivedFile
 * does not strip separators itself, so it must be given a name that is already plain.
 */
#include "protocols/received_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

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
  // name[stem] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's lead byte. A 300-byte ASCII name ending in ".zip" keeps 251 bytes of stem,
  // 255 in all.
  size_t stem = kMaxReceivedNameLength - extension.size();
  while (stem > 0 && IsUtf8Continuation(name[stem])) --stem;
  return name.substr(0, stem) + extension;
}

}  // namespace

std::optional<std::string> SafeReceivedName(std::string_view announced) {
  const size_t cut = announced.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? announced : announced.substr(cut + 1);
  if (last.size() >= 2 && last[1] == ':' && IsDriveLetter(last[0])) last.remove_prefix(2);
  // Dots are looked for after the path and drive are gone, so that "C:..x" also ends up as "x".
  const size_t visible = last.find_first_not_of('.');
  if (visible == std::string_view::npos) return std::nullopt;
  last.remove_prefix(visible);
  std::string name(last);
  for (char& c : name) {
    // As a signed char, a UTF-8 byte would be negative, pass the test for < 0x20 and be replaced.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (name.size() > kMaxReceivedNameLength) name = CutToLength(name);
  return name;
}

std::optional<std::string> ReceivedFilePath(std::string_view directory, std::string_view announced) {
  std::optional<std::string> name = SafeReceivedName(announced);
  if (!name) return std::nullopt;
  return InDirectory(directory, *name);
}

std::string InDirectory(std::string_view directory, std::string_view name) {
  // Adding "/" to an empty directory would point at the file system root.
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

bool IsProgramDataFileName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string key(name);
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Compared with the lowered key, so entries here must be in lower case.
  static constexpr std::array<std::string_view, 4> kDataFiles = {"corvane.def", "dial.dat", "phonebook.txt",
                                                                 "corvane.sb"};
  if (std::ranges::find(kDataFiles, key) != kDataFiles.end()) return true;
  // Macro files: any name ending in ".mac" that the macro menu would load.
  return key.size() > 4 && key.ends_with(".mac");
}

bool IsProgramHome(std::string_view directory) {
  const char* home = std::getenv("CORVANE");
  const std::string homeDir = home != nullptr && *home != '\0' ? home : ".";
  const std::string dir = directory.empty() ? "." : std::string(directory);
  struct stat a {
  }, b{};
  // Device and inode identify the directory, so a relative path or a link to the home counts as
  // the home too. If either cannot be examined, the answer is no.
  if (::stat(homeDir.c_str(), &a) != 0 || ::stat(dir.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<std::string> ReceivedNameCandidate(std::string_view name, bool nameItself, int n) {
  constexpr int kMaxSuffix = 999;
  if (nameItself) {
    if (n == 0) return std::string(name);
    --n;
  }
  // For "a.zip" with nameItself, n = 0 gives "a.zip", 1 gives "a.zip.1", 999 gives "a.zip.999" and
  // 1000 gives none. Without it, n = 0 already gives "a.zip.1".
  if (n < 0 || n >= kMaxSuffix) return std::nullopt;
  std::string suffix(1, '.');
  suffix += std::to_string(n + 1);
  std::string base(name);
  // The suffix must fit the longest name a file system takes.
  if (base.size() + suffix.size() > kMaxReceivedNameLength) {
    size_t keep = kMaxReceivedNameLength - suffix.size();
    while (keep > 0 && IsUtf8Continuation(base[keep])) --keep;
    base.resize(keep);
  }
  base += suffix;
  return base;
}

std::optional<CreatedFile> CreateReceivedFile(std::string_view directory, std::string_view name, bool nameItself) {
  const bool home = IsProgramHome(directory);
  for (int n = 0;; ++n) {
    const std::optional<std::string> candidate = ReceivedNameCandidate(name, nameItself, n);
    if (!candidate) return std::nullopt;
    // Tested on each candidate, not once on the name, because a numbered name is a different name:
    // "dial.dat" is passed over and "dial.dat.1" may be used.
    if (home && IsProgramDataFileName(*candidate)) continue;
    const std::string path = InDirectory(directory, *candidate);
    // O_EXCL: whatever already carries the name (a file, a link, a pipe) is never opened.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The open descriptor passes to the caller, who must close it.
    if (fd >= 0) return CreatedFile{fd, *candidate};
    // Only a taken name is worth another number; an error such as a read-only directory would meet
    // the next candidates as well.
    if (errno != EEXIST) return std::nullopt;
  }
}

}  // namespace corvane
