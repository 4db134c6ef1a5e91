#include "protocols/ymodem_header.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace corvane {
namespace {

// A run of digits of `base` at the front of `text`, taken off it; none when there is none or
// it overflows.
std::optional<uint64_t> TakeNumber(std::string_view& text, unsigned base) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] < static_cast<char>('0' + base)) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
    ++i;
  }
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildYmodemHeader(const YmodemFileInfo& info) {
  std::string text = info.name;
  text.push_back('\0');
  if (!info.name.empty()) {
    text += std::to_string(info.size.value_or(0));
    char tail[48];
    std::snprintf(tail, sizeof tail, " %llo %o", static_cast<unsigned long long>(info.mtime), 0100644u);
    text += tail;
  }
  text.push_back('\0');
  const size_t blockSize = text.size() <= 128 ? 128 : 1024;
  if (text.size() > blockSize) return std::nullopt;
  std::vector<uint8_t> data(blockSize, 0);
  std::copy(text.begin(), text.end(), data.begin());
  return data;
}

std::optional<YmodemFileInfo> ParseYmodemHeader(std::span<const uint8_t> data) {
  const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
  if (nul == data.end()) return std::nullopt;
  YmodemFileInfo info;
  info.name.assign(data.begin(), nul);
  const auto infoStart = nul + 1;
  const auto infoEnd = std::find(infoStart, data.end(), uint8_t{0});
  std::string_view rest(reinterpret_cast<const char*>(data.data()) + (infoStart - data.begin()),
                        static_cast<size_t>(infoEnd - infoStart));
  info.size = TakeNumber(rest, 10);
  if (info.size && !rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
    info.mtime = TakeNumber(rest, 8).value_or(0);
  }
  return info;
}

}  // namespace corvane
