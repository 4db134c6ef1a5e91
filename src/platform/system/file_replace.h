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

// What reading a small file found: its first bytes, or none; and when a file of that name
// exists but could not be read, why, in words ("Permission denied", "not a regular file").
// A file that exists and was not read is one its owner still has: it must not be written
// over with what the program holds instead.
struct SmallFile {
  std::optional<std::vector<uint8_t>> bytes;
  std::string unreadable;  // empty when read, or when there is no such file
};

// The first `maxBytes` bytes of the regular file at `path`. Never blocks: a FIFO or a device
// is not read (and a FIFO is opened without waiting for a writer).
SmallFile ReadSmallFile(const std::string& path, size_t maxBytes);

// What loading a data file into the program's table found.
struct DataFileLoad {
  bool read = false;
  std::string unreadable;  // as in SmallFile
};

// Replaces the file at `path` by `bytes`; false, with the old file untouched and no
// temporary file left behind, when that cannot be done (errno then says why).
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace corvane
