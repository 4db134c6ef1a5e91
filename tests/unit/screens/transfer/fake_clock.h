#pragma once
// A transfer clock whose second moves on by one at every idle wait, so that holds and idle
// limits run in no time, with a count of the animation's tick waits.

#include "screens/transfer/transfer_clock.h"

namespace corvane::test {

struct FakeClockState {
  int second = 0;
  int idleWaits = 0;
  uint32_t ticksWaited = 0;
};

inline FakeClockState& FakeClock() {
  static FakeClockState state;
  return state;
}

class FakeTransferClock {
 public:
  FakeTransferClock() {
    FakeClock() = {};
    SetTransferClockForTest(&kClock);
  }
  ~FakeTransferClock() { SetTransferClockForTest(nullptr); }
  FakeTransferClock(const FakeTransferClock&) = delete;
  FakeTransferClock& operator=(const FakeTransferClock&) = delete;

 private:
  static constexpr TransferClock kClock{
      [] { return FakeClock().second % 60; },
      [](uint32_t ticks) { FakeClock().ticksWaited += ticks; },
      [](int, int) {
        ++FakeClock().idleWaits;
        ++FakeClock().second;
      },
  };
};

}  // namespace corvane::test
