#pragma once
// The screens of start-up and the emergency exit: the about screen, the port prompt that
// runs while no port opens, and the abort confirmation that answers Ctrl-Break.

namespace corvane {

// The about screen; keys typed during its first three seconds are discarded.
void ShowAboutScreen();

// Asks for another port until one opens. Esc in the port menu ends the program with exit
// status 1 (ProgramExit), after releasing the timer service.
void RunPortPrompt();

// The Ctrl-Break handler: "Y" closes the port, releases the timers and ends the program
// with status 0 (ProgramExit); anything else clears the window and returns.
void ConfirmAbort();

}  // namespace corvane
