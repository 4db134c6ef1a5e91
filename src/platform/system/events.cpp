#include "platform/system/events.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace corvane {
namespace {

std::atomic<int> g_pendingTerminate{0};
std::atomic<bool> g_pendingInterrupt{false};
std::atomic<bool> g_pendingResize{false};
std::atomic<bool> g_pendingStop{false};
int g_wakePipe[2] = {-1, -1};

void (*g_resizeHandler)() = nullptr;
void (*g_beforeBlocking)() = nullptr;
void (*g_beforeStop)() = nullptr;
void (*g_afterContinue)() = nullptr;

void WakeFromSignal() {
  if (g_wakePipe[1] >= 0) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(g_wakePipe[1], &byte, 1);
    errno = saved;
  }
}

void OnSignal(int sig) {
  switch (sig) {
    case SIGTERM:
    case SIGHUP:
      g_pendingTerminate.store(sig);
      break;
    case SIGINT:
      g_pendingInterrupt.store(true);
      break;
    case SIGWINCH:
      g_pendingResize.store(true);
      break;
    case SIGTSTP:
      g_pendingStop.store(true);
      break;
    default:
      break;
  }
  WakeFromSignal();
}

void EnsureWakePipe() {
  if (g_wakePipe[0] >= 0) return;
  if (pipe2(g_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wakePipe[0] = g_wakePipe[1] = -1;
  }
}

void DrainWakePipe() {
  char buf[64];
  while (g_wakePipe[0] >= 0 && read(g_wakePipe[0], buf, sizeof buf) > 0) {
  }
}

struct sigaction CaughtAction() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return action;
}

// The stop itself: the default action of SIGTSTP, raised with the host terminal given back.
// In an orphaned process group the kernel discards it and the program simply goes on.
void StopUntilContinued() {
  if (g_beforeStop) g_beforeStop();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  raise(SIGTSTP);
  const struct sigaction caught = CaughtAction();
  sigaction(SIGTSTP, &caught, nullptr);
  if (g_afterContinue) g_afterContinue();
}

}  // namespace

void InstallSignalHandlers() {
  EnsureWakePipe();
  const struct sigaction action = CaughtAction();
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void SetResizeHandler(void (*handler)()) { g_resizeHandler = handler; }
void SetBeforeBlockingHook(void (*hook)()) { g_beforeBlocking = hook; }
void SetStopHandlers(void (*beforeStop)(), void (*afterContinue)()) {
  g_beforeStop = beforeStop;
  g_afterContinue = afterContinue;
}

void ProcessPendingSignals() {
  if (g_pendingResize.exchange(false) && g_resizeHandler) g_resizeHandler();
  if (g_pendingStop.exchange(false)) StopUntilContinued();
  if (const int sig = g_pendingTerminate.exchange(0); sig != 0) throw TerminationRequested{sig};
}

bool TerminationPending() { return g_pendingTerminate.load() != 0; }

bool TakeInterrupt() { return g_pendingInterrupt.exchange(false); }

void RequestHangUp() {
  EnsureWakePipe();
  int none = 0;
  g_pendingTerminate.compare_exchange_strong(none, SIGHUP);
  WakeFromSignal();
}

bool WaitReadable(std::span<const int> fds, int timeoutMs) {
  if (g_beforeBlocking) g_beforeBlocking();
  return SleepUntilReadable(fds, timeoutMs);
}

bool SleepUntilReadable(std::span<const int> fds, int timeoutMs) {
  EnsureWakePipe();
  std::vector<pollfd> polled;
  polled.reserve(fds.size() + 1);
  for (int fd : fds) {
    if (fd >= 0) polled.push_back(pollfd{fd, POLLIN, 0});
  }
  const size_t wakeIndex = polled.size();
  if (g_wakePipe[0] >= 0) polled.push_back(pollfd{g_wakePipe[0], POLLIN, 0});
  const int n = poll(polled.data(), polled.size(), timeoutMs);
  bool readable = false;
  if (n > 0) {
    for (size_t i = 0; i < wakeIndex; ++i) {
      if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) readable = true;
    }
    if (wakeIndex < polled.size() && polled[wakeIndex].revents) DrainWakePipe();
  }
  return readable;
}

void WakeWaits() { WakeFromSignal(); }

void ResetEventsForTest() {
  g_pendingTerminate.store(0);
  g_pendingInterrupt.store(false);
  g_pendingResize.store(false);
  g_pendingStop.store(false);
  g_resizeHandler = nullptr;
  g_beforeBlocking = nullptr;
  g_beforeStop = nullptr;
  g_afterContinue = nullptr;
}

}  // namespace corvane
