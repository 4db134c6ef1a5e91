#pragma once
// The screens of start-up and the emergency exit: the about screen, the port prompt that
// runs while no port opens, and the abort confirmation that answers Ctrl-Break.

namespace corvane {

// The about screen; keys typed during its first three seconds are discarded.
void ShowAboutScreen();

// Asks for another port until one opens. Esc in the port menu ends the program with exit
// status 1 (ProgramExit), after releasing the timer service.
void RunPortPrompt();

// The Ctrl-Break handler of the terminal and of the menus, where no transfer holds the port:
// "Y" closes the port, releases the timers and ends the program with status 0 (ProgramExit);
// anything else clears the window and returns. A break while the question is asked is
// ignored.
void ConfirmAbort();

// Ctrl-Break during a transfer, asked at a point where the engine holds nothing half done:
// the same question over the screen, which is put back after "N" (the transfer goes on
// with its display intact). "Y" shows the closing notice and returns true, leaving the port
// alone: the engine ends with its local-abort result, gives the line back, and the program
// then ends with EndAfterConfirmedAbort.
bool ConfirmAbortDuringTransfer();

// True once a transfer's abort was confirmed.
bool AbortConfirmed();

// The end of a confirmed abort: closes the port, releases the timers and ends the program
// with status 0 (ProgramExit).
[[noreturn]] void EndAfterConfirmedAbort();

}  // namespace corvane
