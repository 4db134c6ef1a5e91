#pragma once
// The TTY emulation: no escape processing; typed characters are sent as they are.

#include "terminal/terminal_context.h"

namespace corvane {

class Port;

// Runs until the exit key is read.
void TtyTerminal(TerminalContext& term, Port& port);

// The TTY key rule: a key with a character sends that byte (echoed when localEcho is set);
// keys without one send nothing.
void TtyTranslateKey(TerminalContext& term, uint16_t key);

}  // namespace corvane
