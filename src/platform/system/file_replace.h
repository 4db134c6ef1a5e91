#pragma once
// Small data files read whole and written whole: a read takes a regular file only, at most a
// given size; a write goes to a new file beside the old one that is then renamed over it, so
// that a write that fails part way leaves the old file as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// The first `maxBytes` bytes of the regular file at `path`; none when it cannot be opened,
// is not a regular file (a directory, a device) or cannot be read.
std::optional<std::vector<uint8_t>> ReadSmallFile(const std::string& path, size_t maxBytes);

// Replaces the file at `path` by `bytes`; false, with the old file untouched and no
// temporary file left behind, when that cannot be done.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace corvane
