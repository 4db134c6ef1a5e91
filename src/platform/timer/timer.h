#pragma once
// The PC timer tick: 1193182 / 65536 (about 18.2) ticks per second of CLOCK_MONOTONIC since
// the process started. Waits sleep. A registered counter counts down as the ticks pass, but
// is brought up to date from the clock when the program looks rather than by a thread waking
// every tick: idle, nothing in the timer wakes.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvane {

inline constexpr uint64_t kTickNumerator = 1193182;
inline constexpr uint64_t kTickDenominator = 65536;

// The tick number at `elapsed` since the start: floor(t x 1193182 / 65536).
uint32_t TickAt(std::chrono::nanoseconds elapsed);
// The time since the start at which tick `tick` begins (the first nanosecond of it).
std::chrono::nanoseconds TickStart(uint64_t tick);

// The current tick count.
uint32_t TickCount();

// Returns after `ticks` changes of the tick count; 0 returns at once. Sleeps (the display is
// flushed first) and still answers signals.
void WaitTicks(uint32_t ticks);

struct TimerRegistration {
  std::atomic<uint32_t>* counter = nullptr;
  std::atomic<int> active{0};
};

// From now on the counter is decremented once per tick while the registration is active;
// reaching 0 makes it inactive (at that tick, by the timer's thread). Setting the counter and
// then `active` to 1 restarts it. A read on the program's thread sees the value as of its last
// wait, keyboard poll or UpdateCounters.
// Returns the registration (owned by the timer service until ReleaseTimers), or none.
TimerRegistration* RegisterCounter(std::atomic<uint32_t>& counter);

// Brings every active counter up to date with the clock. The keyboard's polls and waits and
// WaitTicks call it, so the program's thread reads current counters.
void UpdateCounters();

// Stops the tick thread and forgets every registration.
void ReleaseTimers();

}  // namespace corvane
