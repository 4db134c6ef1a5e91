#include "protocols/zmodem_file_info.h"

#include <cstdio>
#include <string_view>

namespace corvane {
namespace {

constexpr size_t kMaxInfo = 1024;

// Reads one number in `base` from `text` at `pos`, skipping leading spaces; none when no
// digit stands there.
std::optional<uint64_t> NextNumber(std::string_view text, size_t& pos, int base) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  uint64_t value = 0;
  bool any = false;
  while (pos < text.size()) {
    const char c = text[pos];
    const int digit = c >= '0' && c <= '9' ? c - '0' : -1;
    if (digit < 0 || digit >= base) break;
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    any = true;
    ++pos;
  }
  if (!any) return std::nullopt;
  return value;
}

}  // namespace

std::vector<uint8_t> EncodeFileInfo(const ZFileInfo& info) {
  char fields[128];
  const int n = std::snprintf(fields, sizeof fields, "%llu %llo %o 0 %u %llu",
                              static_cast<unsigned long long>(info.size.value_or(0)),
                              static_cast<unsigned long long>(info.mtime), info.mode, info.filesLeft,
                              static_cast<unsigned long long>(info.bytesLeft));
  const size_t fieldLength = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t nameRoom = kMaxInfo - fieldLength - 2;
  const std::string_view name = std::string_view(info.name).substr(0, nameRoom);
  std::vector<uint8_t> out(name.begin(), name.end());
  out.push_back(0);
  out.insert(out.end(), fields, fields + fieldLength);
  out.push_back(0);
  return out;
}

std::optional<ZFileInfo> DecodeFileInfo(std::span<const uint8_t> data) {
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const size_t nameEnd = all.find('\0');
  const std::string_view name = all.substr(0, nameEnd);
  if (name.empty()) return std::nullopt;
  ZFileInfo info;
  info.name = std::string(name);
  if (nameEnd == std::string_view::npos) return info;
  std::string_view fields = all.substr(nameEnd + 1);
  fields = fields.substr(0, fields.find('\0'));
  size_t pos = 0;
  info.size = NextNumber(fields, pos, 10);
  if (!info.size) return info;
  if (auto mtime = NextNumber(fields, pos, 8)) {
    info.mtime = *mtime;
  } else {
    return info;
  }
  if (auto mode = NextNumber(fields, pos, 8)) {
    info.mode = static_cast<uint32_t>(*mode & 0177777);
  } else {
    return info;
  }
  if (!NextNumber(fields, pos, 8)) return info;  // serial number
  if (auto left = NextNumber(fields, pos, 10)) {
    info.filesLeft = static_cast<uint32_t>(*left);
  } else {
    return info;
  }
  if (auto bytes = NextNumber(fields, pos, 10)) info.bytesLeft = *bytes;
  return info;
}

}  // namespace corvane
