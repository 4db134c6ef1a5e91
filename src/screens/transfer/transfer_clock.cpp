/*
 * Keeps the transfer clock behind one replaceable pointer, and flushes the display before either
 * real wait so that what was just drawn is visible while the program sleeps.
 */
#include "screens/transfer/transfer_clock.h"

#include <chrono>
#include <span>

#include "platform/keyboard/keyboard.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

// Whole seconds since the epoch modulo 60: 125 gives 5.
int TimeOfDaySecond() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now).count() % 60);
}

void WaitForKeyOrFd(int wakeFd, int timeoutMs) {
  FlushDisplay();
  WaitForKeyOr(std::span(&wakeFd, 1), timeoutMs);
}

void WaitTicksShown(uint32_t ticks) {
  FlushDisplay();
  WaitTicks(ticks);
}

constexpr TransferClock kRealClock{TimeOfDaySecond, WaitTicksShown, WaitForKeyOrFd};
// Points at a table that must outlive its use, since only the address is kept.
const TransferClock* g_clock = &kRealClock;

}  // namespace

const TransferClock& ClockOfTransfers() { return *g_clock; }
void SetTransferClockForTest(const TransferClock* clock) { g_clock = clock ? clock : &kRealClock; }

}  // namespace corvane
