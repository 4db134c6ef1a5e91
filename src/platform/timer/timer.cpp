#include "platform/timer/timer.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/system/events.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point ProcessStart() {
  static const Clock::time_point start = Clock::now();
  return start;
}

// The tick number since the start, in 64 bits (no wrap).
uint64_t Tick64() {
  const auto ns = Clock::now() - ProcessStart();
  const auto count = static_cast<unsigned __int128>(std::max<int64_t>(0, std::chrono::nanoseconds(ns).count()));
  return static_cast<uint64_t>(count * kTickNumerator / (kTickDenominator * 1'000'000'000ULL));
}

constexpr uint64_t kNever = ~uint64_t{0};

// Keeps registered counters equal to their start value minus the ticks passed while active.
// A counter is brought up to date from the clock when the program looks (UpdateCounters, on
// its waits and keyboard polls); the one thread only wakes at the tick a counter reaches 0,
// so that it goes inactive on time. Idle, nothing here wakes at all.
class TickService {
 public:
  ~TickService() { Release(); }

  TimerRegistration* Register(std::atomic<uint32_t>& counter) {
    std::lock_guard lock(mutex_);
    UpdateLocked(Tick64());
    Entry& entry = entries_.emplace_back();
    entry.reg.counter = &counter;
    entry.reg.active.store(1);
    entry.lastValue = counter.load();
    entry.counting = true;
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    WakeIfSooner();
    return &entry.reg;
  }

  void Update() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return;
    UpdateLocked(Tick64());
    WakeIfSooner();
  }

  void Release() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    TimerRegistration reg;
    uint32_t lastValue = 0;  // the value this service last saw or set
    bool counting = false;   // active when last seen
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      planned_ = NextZeroTick();
      if (planned_ == kNever) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, ProcessStart() + TickStart(planned_));
      }
      if (stopping_) break;
      UpdateLocked(Tick64());
    }
  }

  // Counts every active counter down by the ticks passed since the last update. A counter
  // started or set by its owner since then counts from now: the ticks before belong to its
  // old value.
  void UpdateLocked(uint64_t now) {
    const uint64_t passed = now - std::min(now, lastTick_);
    lastTick_ = now;
    for (Entry& entry : entries_) {
      TimerRegistration& reg = entry.reg;
      if (!reg.active.load()) {
        entry.counting = false;
        continue;
      }
      uint32_t value = reg.counter->load();
      if (!entry.counting || value != entry.lastValue) {
        entry.counting = true;
        entry.lastValue = value;
        continue;
      }
      if (passed == 0) continue;
      // Counting down from 0 wraps round first, as a 32-bit decrement does.
      const uint64_t toZero = value == 0 ? (uint64_t{1} << 32) : value;
      const uint32_t next = passed >= toZero ? 0 : static_cast<uint32_t>(value - passed);
      if (!reg.counter->compare_exchange_strong(value, next)) {
        entry.lastValue = value;  // set by its owner meanwhile: counts from now
        continue;
      }
      entry.lastValue = next;
      if (passed >= toZero) {
        reg.active.store(0);
        entry.counting = false;
      }
    }
  }

  // The tick at which the first active counter reaches 0, as last updated.
  uint64_t NextZeroTick() const {
    uint64_t next = kNever;
    for (const Entry& entry : entries_) {
      if (!entry.counting) continue;
      const uint64_t toZero = entry.lastValue == 0 ? (uint64_t{1} << 32) : entry.lastValue;
      next = std::min(next, lastTick_ + toZero);
    }
    return next;
  }

  void WakeIfSooner() {
    if (NextZeroTick() < planned_) {
      planned_ = 0;  // the thread plans again
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Entry> entries_;  // stable addresses for the callers
  std::thread thread_;
  bool stopping_ = false;
  uint64_t lastTick_ = 0;
  uint64_t planned_ = kNever;  // the tick the thread sleeps until
};

TickService& Service() {
  static TickService service;
  return service;
}

}  // namespace

uint32_t TickAt(std::chrono::nanoseconds elapsed) {
  const auto ns = static_cast<unsigned __int128>(elapsed.count() < 0 ? 0 : elapsed.count());
  return static_cast<uint32_t>(ns * kTickNumerator / (kTickDenominator * 1'000'000'000ULL));
}

std::chrono::nanoseconds TickStart(uint64_t tick) {
  // Smallest t with floor(t * N / D) >= tick: t = ceil(tick * D / N), in nanoseconds.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * kTickDenominator * 1'000'000'000ULL;
  const unsigned __int128 ns = (scaled + kTickNumerator - 1) / kTickNumerator;
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

uint32_t TickCount() { return TickAt(Clock::now() - ProcessStart()); }

void WaitTicks(uint32_t ticks) {
  if (ticks == 0) return;
  const uint64_t start = TickAt(Clock::now() - ProcessStart());
  const uint64_t target = start + ticks;
  for (;;) {
    const auto now = Clock::now() - ProcessStart();
    if (TickAt(now) >= target) return;  // compared in 64 bits, so no wrap at 2^32 ticks
    const auto remaining = TickStart(target) - now;
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
    WaitReadable({}, ms < 1 ? 1 : ms);
    UpdateCounters();
  }
}

TimerRegistration* RegisterCounter(std::atomic<uint32_t>& counter) { return Service().Register(counter); }

void UpdateCounters() { Service().Update(); }

void ReleaseTimers() { Service().Release(); }

}  // namespace corvane
