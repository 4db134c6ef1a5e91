#include "platform/timer/timer.h"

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

// Counts registered counters down as ticks pass. One thread, started by the first
// registration, sleeping until the next tick boundary.
class TickService {
 public:
  ~TickService() { Release(); }

  TimerRegistration* Register(std::atomic<uint32_t>& counter) {
    std::lock_guard lock(mutex_);
    TimerRegistration& reg = registrations_.emplace_back();
    reg.counter = &counter;
    reg.active.store(1);
    if (!thread_.joinable()) {
      stopping_ = false;
      lastTick_ = TickCount();
      thread_ = std::thread([this] { Run(); });
    }
    return &reg;
  }

  void Release() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    registrations_.clear();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const uint32_t next = lastTick_ + 1;
      wake_.wait_until(lock, ProcessStart() + TickStart(next), [this] { return stopping_; });
      if (stopping_) break;
      const uint32_t now = TickCount();
      const uint32_t passed = now - lastTick_;
      lastTick_ = now;
      for (TimerRegistration& reg : registrations_) CountDown(reg, passed);
    }
  }

  static void CountDown(TimerRegistration& reg, uint32_t passed) {
    for (uint32_t i = 0; i < passed && reg.active.load(); ++i) {
      const uint32_t value = reg.counter->fetch_sub(1) - 1;
      if (value == 0) reg.active.store(0);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<TimerRegistration> registrations_;  // stable addresses for the callers
  std::thread thread_;
  bool stopping_ = false;
  uint32_t lastTick_ = 0;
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
  }
}

TimerRegistration* RegisterCounter(std::atomic<uint32_t>& counter) { return Service().Register(counter); }

void ReleaseTimers() { Service().Release(); }

}  // namespace corvane
