#pragma once
// The files a batch send offers: a directory plus a DOS-style wildcard pattern ("dl/*.zip",
// "*.*", "file.txt"). Letter case does not matter, "*" matches any run of characters and
// "?" one character, and a pattern ending in ".*" also matches names without a dot, as
// "*.*" did on DOS. Names starting with a dot match only a pattern that starts with one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct MatchedFile {
  std::string path;  // directory and name, to open
  std::string name;  // the bare name, to announce
  uint64_t size = 0;
};

// True when `name` matches `pattern` by the rules above.
bool MatchesFilePattern(std::string_view pattern, std::string_view name);

// The regular files (read-only ones included) of the pattern's directory whose names match,
// sorted by name; empty when none match or the directory cannot be read.
std::vector<MatchedFile> FindMatchingFiles(std::string_view pattern);

}  // namespace corvane
