#pragma once
// Signals and blocking waits. Signal handlers only record the signal and wake the wait;
// the work happens at the next wait point, on the program's thread: a resize redraws, an
// interrupt becomes Ctrl-Break, a SIGTSTP stops the process with the host terminal given back
// for the time, and SIGTERM or SIGHUP throws TerminationRequested so the program unwinds to
// its shutdown.

#include <span>

namespace corvane {

struct TerminationRequested {
  int signal;
};

// SIGTERM, SIGHUP, SIGINT, SIGWINCH and SIGTSTP are caught; SIGPIPE is ignored. Installed
// before the display starts, so that curses leaves SIGTSTP to us.
void InstallSignalHandlers();

// Called on the program's thread for SIGWINCH and SIGINT when they are taken.
void SetResizeHandler(void (*handler)());
void SetInterruptHandler(void (*handler)());
// Around the stop a SIGTSTP asks for (on the program's thread): `beforeStop` gives the host
// terminal back, `afterContinue` takes it again once the process is continued.
void SetStopHandlers(void (*beforeStop)(), void (*afterContinue)());

// Runs the handlers of the signals that arrived; throws TerminationRequested after SIGTERM
// or SIGHUP. Every wait point calls it.
void ProcessPendingSignals();

// Called just before the program blocks, so that pending screen output is shown.
void SetBeforeBlockingHook(void (*hook)());

// Blocks until one of `fds` is readable, a signal arrives or `timeoutMs` passes (-1: no
// limit), after running the before-blocking hook; then processes pending signals.
// Returns true when one of `fds` is readable.
bool WaitReadable(std::span<const int> fds, int timeoutMs);

// Wakes the program's wait in WaitReadable (now, or the next one if none is under way), from
// any thread: something it should look at happened elsewhere.
void WakeWaits();

// Tests: forget recorded signals and installed hooks.
void ResetEventsForTest();

}  // namespace corvane
