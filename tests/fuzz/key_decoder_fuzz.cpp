// Fuzzes the keyboard decoder with whatever a host terminal (or a paste) could send, split
// into reads at fuzzed times. Invariants: a read never yields more keys than it had bytes
// (plus the one a resolved ESC may add), a pending ESC always has a deadline, and once that
// deadline has passed nothing is pending any more.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/keyboard/key_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corvane::KeyDecoder;
  if (size < 2) return 0;
  KeyDecoder decoder(data[0] & 1);
  KeyDecoder::Clock::time_point now{};
  std::span<const uint8_t> rest(data + 1, size - 1);
  while (!rest.empty()) {
    // Each read: one control byte (length and the time since the previous read), then bytes.
    const uint8_t control = rest[0];
    rest = rest.subspan(1);
    const size_t length = std::min<size_t>(1 + (control & 0x0F), rest.size());
    now += std::chrono::milliseconds((control >> 4) * 4);  // 0 to 60 ms: both sides of the ESC delay
    decoder.Feed(rest.first(length), now);
    rest = rest.subspan(length);
    size_t keys = 0;
    while (decoder.TakeKey()) ++keys;
    Check(keys <= length + 2);
    if (const auto deadline = decoder.Deadline()) {
      Check(*deadline <= now + KeyDecoder::kEscDelay);
      decoder.Tick(*deadline);
      Check(!decoder.Deadline());
      while (decoder.TakeKey()) {
      }
    }
  }
  return 0;
}
