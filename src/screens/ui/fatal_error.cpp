#include "screens/ui/fatal_error.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "screens/ui/box.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

constexpr char kMemoryErrorText[] = "Memory Allocation Error, Closing all open communications ports.";

void (*g_exitCleanup)() = nullptr;
bool g_failNextAllocation = false;

}  // namespace

void SetFatalExitCleanup(void (*cleanup)()) { g_exitCleanup = cleanup; }

void FailNextAllocationForTest() { g_failNextAllocation = true; }

bool TakeInjectedAllocationFailure() {
  const bool fail = g_failNextAllocation;
  g_failNextAllocation = false;
  return fail;
}

void FatalMemoryError() {
  DrawBox(10, 3, 14, 70, kBoxAttr, kBoxAttr, 0);
  PutText(12, 5, kMemoryErrorText, kBoxAttr);
  WaitTicks(3);  // flushes the screen first, so the box is seen
  if (g_exitCleanup) g_exitCleanup();
  else ReleaseTimers();
  // The host terminal comes back from the full-screen display, which takes the box with
  // it; the message stays readable in the shell. Suspending allocates nothing, which
  // matters when memory really has run out.
  Display().Suspend();
  std::fprintf(stderr, "corvane: %s\n", kMemoryErrorText);
  std::exit(kMemoryErrorExitStatus);
}

}  // namespace corvane
