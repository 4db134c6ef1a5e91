#pragma once
// The clock the transfer screens count with: the seconds of the time of day (the displays'
// hold and the ASCII download's idle limit count changes of it), the animation's timer ticks,
// and the idle wait between polls. Tests put a clock of their own, whose time moves only
// when they wait, so that a hold of four seconds takes none.

#include <cstdint>

namespace corvane {

struct TransferClock {
  int (*second)();                              // the time of day's seconds, 0 to 59
  void (*waitTicks)(uint32_t ticks);            // the animation's delay
  void (*idleWait)(int wakeFd, int timeoutMs);  // sleeps until a key, `wakeFd` readable or the time-out
};

const TransferClock& ClockOfTransfers();
// Tests: `clock` until the next call; none goes back to the real clock.
void SetTransferClockForTest(const TransferClock* clock);

// Polls until `seconds` changes of the clock's second have been seen, or `stop` says so
// (it is called before every wait). Returns true when the changes ran out.
template <class Stop>
bool CountSecondChanges(int seconds, int wakeFd, Stop&& stop) {
  const TransferClock& clock = ClockOfTransfers();
  int last = clock.second();
  int seen = 0;
  while (seen < seconds) {
    if (stop()) return false;
    clock.idleWait(wakeFd, 100);
    const int now = clock.second();
    if (now != last) {
      ++seen;
      last = now;
    }
  }
  return true;
}

}  // namespace corvane
