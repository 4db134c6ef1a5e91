#pragma once
// The program's one reaction to a failed allocation: a box saying so, the port closed, the
// timers released and exit status 157.

#include <new>
#include <type_traits>

namespace corvane {

inline constexpr int kMemoryErrorExitStatus = 157;  // the low byte of -99

// Shows the memory error box, waits 3 ticks, runs the exit cleanup, gives the host
// terminal back and ends the program with status 157.
[[noreturn]] void FatalMemoryError();

// What the program must undo before it ends (close the port, release the timer service).
// The UI cannot see the program, so the program installs it at start-up.
void SetFatalExitCleanup(void (*cleanup)());

// Tests: the next allocation made through AllocateOrDie fails as if memory had run out.
void FailNextAllocationForTest();
// True once for an injected failure (and clears it).
bool TakeInjectedAllocationFailure();

// Runs `make` (which allocates); running out of memory ends the program through
// FatalMemoryError instead of an exception.
template <class Make>
std::invoke_result_t<Make> AllocateOrDie(Make&& make) {
  try {
    if (TakeInjectedAllocationFailure()) throw std::bad_alloc();
    return make();
  } catch (const std::bad_alloc&) {
    FatalMemoryError();
  }
}

}  // namespace corvane
