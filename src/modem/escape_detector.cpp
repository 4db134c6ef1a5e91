/*
 * Splits the program's data-mode bytes into those that pass at once and those held as a possible
 * escape; held ones are all the same character, so a count is enough for Release to rebuild them
 * or Poll to drop them.
 */
#include "modem/escape_detector.h"

namespace corvane {

namespace {
constexpr int kEscapeLength = 3;
}

void EscapeDetector::Start(Clock::time_point now) {
  lastByte_ = now;
  held_ = 0;
}

void EscapeDetector::Release(std::vector<uint8_t>& pass) {
  pass.insert(pass.end(), static_cast<size_t>(held_), escapeChar_);
  held_ = 0;
}

void EscapeDetector::Feed(uint8_t byte, Clock::time_point now, std::vector<uint8_t>& pass) {
  const bool enabled = escapeChar_ <= 127;
  const bool continues = held_ > 0 && held_ < kEscapeLength && now - lastEscape_ < guard_;
  const bool begins = held_ == 0 && now - lastByte_ >= guard_;
  // Stored only after the silence was measured above; set any earlier, that silence would come out
  // as zero.
  lastByte_ = now;
  if (enabled && byte == escapeChar_ && (continues || begins)) {
    ++held_;
    lastEscape_ = now;
    return;
  }
  Release(pass);
  pass.push_back(byte);
}

bool EscapeDetector::Poll(Clock::time_point now, std::vector<uint8_t>& pass) {
  if (held_ == 0 || now - lastEscape_ < guard_) return false;
  if (held_ == kEscapeLength) {
    held_ = 0;
    return true;
  }
  Release(pass);
  return false;
}

std::optional<EscapeDetector::Clock::time_point> EscapeDetector::Deadline() const {
  if (held_ == 0) return std::nullopt;
  return lastEscape_ + guard_;
}

}  // namespace corvane
