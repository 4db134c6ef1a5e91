#pragma once
// YMODEM block 0: the file's name, a NUL, then "size mtime mode" (size in decimal, the time
// and the mode in octal), a NUL, zero bytes to the end of the block. An empty name ends the
// batch. Senders such as lrzsz's sb add further fields and a record count after the info
// string; only the fields up to the info string's NUL are read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

struct YmodemFileInfo {
  std::string name;              // as announced; empty ends the batch
  std::optional<uint64_t> size;  // none when the sender gave no length
  uint64_t mtime = 0;            // seconds since 1970 UTC, 0 unknown
};

// The data of block 0 for `info`: 128 bytes when the text fits, else 1024; none when even
// 1024 bytes cannot hold it. Announces a regular file with mode 0644.
std::optional<std::vector<uint8_t>> BuildYmodemHeader(const YmodemFileInfo& info);

// Reads block 0's data. None when the block holds no NUL-terminated name.
std::optional<YmodemFileInfo> ParseYmodemHeader(std::span<const uint8_t> data);

}  // namespace corvane
