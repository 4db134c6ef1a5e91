/*
 * Expands a path pattern into the regular files it names. The pattern is split at its last "/",
 * that one directory is read without descending into subdirectories, and a bare name must pass the
 * wildcard rules before its type and size are asked for.
 */
#include "protocols/file_pattern.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with backtracking over the last "*" only, which is enough for "*" and "?".
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Let the last "*" take one more character and try again behind it. "*ab" against "aab"
      // fails at the second "a", so p returns to 1 and n to 1, from where "ab" matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || name.empty()) return false;
  if (name.front() == '.' && pattern.front() != '.') return false;
  if (WildcardMatch(pattern, name)) return true;
  // "NAME.*" also matches "NAME": DOS saw an empty extension there.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos) {
    // "*.*" is tried as "*" here, so it takes "README".
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::vector<MatchedFile> FindMatchingFiles(std::string_view pattern) {
  std::vector<MatchedFile> found;
  const size_t cut = pattern.rfind('/');
  const std::string directory = cut == std::string_view::npos ? std::string() : std::string(pattern.substr(0, cut + 1));
  const std::string_view namePattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (namePattern.empty()) return found;

  std::error_code error;
  std::filesystem::directory_iterator it(directory.empty() ? std::filesystem::path(".")
                                                           : std::filesystem::path(directory),
                                         error);
  if (error) return found;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!MatchesFilePattern(namePattern, name)) continue;
    // Kept apart from `error`, which ends the loop: an entry that cannot be examined is only left
    // out.
    std::error_code statError;
    if (!it->is_regular_file(statError) || statError) continue;
    const uintmax_t size = it->file_size(statError);
    if (statError) continue;
    found.push_back(MatchedFile{directory + name, name, static_cast<uint64_t>(size)});
  }
  // Directory order is unspecified, hence the sort; it compares bytes, so "Z" comes before "a".
  std::sort(found.begin(), found.end(), [](const MatchedFile& a, const MatchedFile& b) { return a.name < b.name; });
  return found;
}

}  // namespace corvane
