#include "terminal/zmodem_autostart.h"

namespace corvane {
namespace {

// ZPAD ZPAD ZDLE ZHEX, then the frame type 0 (ZRQINIT) or 1 (ZRINIT) as two hex digits.
constexpr std::string_view kHexHeaderStart =
    "**\x18"
    "B0";
constexpr uint8_t kTypeZrqinit = '0';
constexpr uint8_t kTypeZrinit = '1';

}  // namespace

bool ZmodemAutostart::HeldIsPrefix() const {
  for (size_t i = 0; i < heldCount_; ++i) {
    const bool matches = i < kHexHeaderStart.size() ? held_[i] == static_cast<uint8_t>(kHexHeaderStart[i])
                                                    : held_[i] == kTypeZrqinit || held_[i] == kTypeZrinit;
    if (!matches) return false;
  }
  return true;
}

ZmodemHeader ZmodemAutostart::HeldHeader() const {
  if (heldCount_ != kHeaderLength) return ZmodemHeader::kNone;
  return held_[kHeaderLength - 1] == kTypeZrqinit ? ZmodemHeader::kSenderStarting : ZmodemHeader::kReceiverReady;
}

}  // namespace corvane
