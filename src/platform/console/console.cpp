#include "platform/console/console.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {

void WaitForKeyOrByte(Port& port, int timeoutMs, bool paced) {
  if (RxQueueCount(port) > 0) return;
  // After a pause the device itself is watched too (see PortInputFd): what woke the sleep
  // is then read here, and a reply (an echo) is shown without the I/O thread's read and its
  // wake-up of this thread. A stream is left to the I/O thread.
  const std::array<int, 2> fds = {PortWakeFd(port), paced ? -1 : PortInputFd(port)};
  const int delay = paced ? PresentDelayMs() : 0;
  if (delay > 0 && (timeoutMs < 0 || delay < timeoutMs)) {
    const auto start = std::chrono::steady_clock::now();
    WaitForKeyOr(fds, delay);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() < delay || RxQueueCount(port) > 0) return;  // a key or a byte came
    if (timeoutMs >= 0) timeoutMs -= static_cast<int>(waited.count());
    if (timeoutMs < 0) timeoutMs = 0;
  }
  FlushDisplay();
  WaitForKeyOr(fds, timeoutMs);
  if (fds[1] >= 0) ReadInputNow(port);
}

void WaitForByteOrTxRoom(Port& port, uint32_t roomBytes, int timeoutMs) {
  if (RxQueueCount(port) > 0) return;
  const int limit = timeoutMs < 0 ? kTxRoomLookMs : std::min(timeoutMs, kTxRoomLookMs);
  // Within the pacing interval the present waits for a later look (they come every 10 ms).
  if (PresentDelayMs() == 0) FlushDisplay();
  // Room made by the I/O thread wakes the sleep at once: on a shared core it sends all that
  // waits while this thread sleeps, and a timed look would leave the line idle meanwhile.
  const std::array<int, 2> fds = {PortWakeFd(port), PortTxRoomFd(port, roomBytes)};
  SleepUntilReadable(fds, limit);
}

}  // namespace corvane
