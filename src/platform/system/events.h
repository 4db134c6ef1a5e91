#pragma once
// Signals and blocking waits. Signal handlers only record the signal and wake the wait; the
// waits themselves only wait. The work happens where the loops that own the screen and the
// port call ProcessPendingSignals, on the program's thread, with nothing half done: a resize
// redraws, a SIGTSTP stops the process with the host terminal given back for the time, and
// SIGTERM or SIGHUP throws TerminationRequested so the program unwinds to its shutdown. An
// interrupt is taken by the keyboard as Ctrl-Break (TakeInterrupt).

#include <span>

namespace corvane {

struct TerminationRequested {
  int signal;
};

// SIGTERM, SIGHUP, SIGINT, SIGWINCH and SIGTSTP are caught; SIGPIPE is ignored. Installed
// before the display starts, so that curses leaves SIGTSTP to us.
void InstallSignalHandlers();

// Called on the program's thread for SIGWINCH when it is taken.
void SetResizeHandler(void (*handler)());
// Around the stop a SIGTSTP asks for (on the program's thread): `beforeStop` gives the host
// terminal back, `afterContinue` takes it again once the process is continued.
void SetStopHandlers(void (*beforeStop)(), void (*afterContinue)());

// Runs the handlers of the signals that arrived; throws TerminationRequested after SIGTERM
// or SIGHUP. Called by the loops that own the screen and the port, never inside the port
// layer.
void ProcessPendingSignals();

// True once SIGTERM or SIGHUP arrived and has not been processed yet: a wait that could last
// (a held line) gives up, so that its caller's loop can process it.
bool TerminationPending();

// True when SIGINT arrived since the last call (the keyboard turns it into Ctrl-Break).
bool TakeInterrupt();

// The host terminal is gone (its input ended or failed): taken like a SIGHUP.
void RequestHangUp();

// Called just before WaitReadable blocks, so that pending screen output is shown.
void SetBeforeBlockingHook(void (*hook)());

// Blocks until one of `fds` is readable, a signal arrives or `timeoutMs` passes (-1: no
// limit), after running the before-blocking hook. Returns true when one of `fds` is
// readable. Signals are left for ProcessPendingSignals.
bool WaitReadable(std::span<const int> fds, int timeoutMs);
// The same wait without the hook, for a loop that presents the screen itself.
bool SleepUntilReadable(std::span<const int> fds, int timeoutMs);

// Wakes the program's wait in WaitReadable (now, or the next one if none is under way), from
// any thread: something it should look at happened elsewhere.
void WakeWaits();

// Tests: forget recorded signals and installed hooks.
void ResetEventsForTest();

}  // namespace corvane
