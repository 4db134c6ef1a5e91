/*
 * Checks the tick clock and the counters driven by it, waiting for real ticks to pass. TickAt and
 * TickStart are compared as plain arithmetic, while WaitTicks is measured against steady_clock.
 * The counter tests hand an atomic to RegisterCounter, let ticks go by and read it back. A
 * registration keeps the address of that atomic, so ReleaseTimers has to run before the local
 * counter goes out of scope.
 */
#include "platform/timer/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TickArithmetic, KnownPoints) {
  struct Row {
    const char* name;
    nanoseconds elapsed;
    uint32_t tick;
  };
  // Tick 1 begins between 54,925,000 and 54,926,000 ns. The fraction must carry over long spans:
  // 24 times the hour's 65543 is 1573032, but a day holds 1573042 ticks.
  const Row rows[] = {
      {"start", nanoseconds(0), 0},
      {"just before the first tick", nanoseconds(54'925'000), 0},
      {"first tick", nanoseconds(54'926'000), 1},
      {"one second is 18 ticks", seconds(1), 18},
      {"one hour is 65543 ticks", seconds(3600), 65543},
      {"a day", seconds(86400), 1573042},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TickAt(row.elapsed), row.tick);
  }
}

TEST(TickArithmetic, TickStartIsTheFirstNanosecondOfItsTick) {
  // Tick 0 is left out, as the nanosecond before it is a negative time and tick - 1 would wrap.
  for (uint64_t tick : {1ull, 2ull, 17ull, 18ull, 65543ull, 1000000ull}) {
    SCOPED_TRACE(tick);
    const nanoseconds start = TickStart(tick);
    EXPECT_EQ(TickAt(start), tick);
    EXPECT_EQ(TickAt(start - nanoseconds(1)), tick - 1);
  }
}

TEST(WaitTicks, ZeroReturnsAtOnceAndOthersWaitForTickChanges) {
  const auto t0 = std::chrono::steady_clock::now();
  WaitTicks(0);
  const uint32_t before = TickCount();
  WaitTicks(2);
  const uint32_t after = TickCount();
  EXPECT_GE(after - before, 2u);
  // Two tick changes take at least one full tick period.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(54));
}

// Polls once a tick and gives up after 5 seconds, so a value that never comes fails the test
// instead of hanging it.
bool WaitUntil(const std::atomic<int>& flag, int value) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(5);
  while (flag.load() != value) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    WaitTicks(1);
  }
  return true;
}

TEST(RegisterCounter, CountsDownToZeroThenStopsAndCanBeRestarted) {
  std::atomic<uint32_t> counter{3};
  TimerRegistration* reg = RegisterCounter(counter);
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->counter, &counter);
  ASSERT_TRUE(WaitUntil(reg->active, 0));
  WaitTicks(2);
  EXPECT_EQ(counter.load(), 0u) << "an inactive registration must not count";

  counter.store(2);
  // The flag goes up after the new count is stored, so the registration is not active with the
  // spent count of 0.
  reg->active.store(1);
  ASSERT_TRUE(WaitUntil(reg->active, 0));
  EXPECT_EQ(counter.load(), 0u);
  ReleaseTimers();
}

// No thread counts per tick: the value is worked out from the clock when the program looks.
// A counter its owner sets again counts from the new value, whatever time passed unseen.
TEST(RegisterCounter, ReadsAsItsStartMinusTheTicksPassedAndCountsFromANewValue) {
  std::atomic<uint32_t> counter{100000};
  const uint32_t t0 = TickCount();
  RegisterCounter(counter);
  WaitTicks(3);
  const uint32_t passed = 100000 - counter.load();
  EXPECT_GE(passed, 3u);
  // t0 was read before the registration, so this difference is an upper bound on the ticks
  // counted.
  EXPECT_LE(passed, TickCount() - t0);

  std::this_thread::sleep_for(milliseconds(120));  // ticks pass without a look
  counter.store(50000);
  UpdateCounters();
  EXPECT_EQ(counter.load(), 50000u);
  WaitTicks(2);
  EXPECT_LE(counter.load(), 50000u - 2u);
  ReleaseTimers();
}

TEST(RegisterCounter, ReleaseForgetsRegistrations) {
  std::atomic<uint32_t> counter{1000};
  RegisterCounter(counter);
  ReleaseTimers();
  const uint32_t frozen = counter.load();
  WaitTicks(2);
  EXPECT_EQ(counter.load(), frozen);
}

}  // namespace
}  // namespace corvane
