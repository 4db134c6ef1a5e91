#pragma once
// The file information a ZFILE subpacket carries (the YMODEM block 0 layout): the name, a
// NUL, then decimal length, octal modification time, octal mode, octal serial number,
// decimal files and bytes remaining, separated by single spaces, and a final NUL. Every
// field after the name may be missing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

struct ZFileInfo {
  std::string name;
  std::optional<uint64_t> size;
  uint64_t mtime = 0;  // seconds since 1970 UTC, 0 when unknown
  uint32_t mode = 0;   // Unix mode, 0 when unknown
  uint32_t filesLeft = 0;
  uint64_t bytesLeft = 0;
};

// The subpacket for a file (at most 1024 bytes: an overlong name is cut).
std::vector<uint8_t> EncodeFileInfo(const ZFileInfo& info);

// Reads what a sender announced; none when there is no name at all.
std::optional<ZFileInfo> DecodeFileInfo(std::span<const uint8_t> data);

}  // namespace corvane
