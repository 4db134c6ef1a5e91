#pragma once
// The TTY emulation: no escape processing; typed characters are sent as they are.

#include "terminal/emulation.h"
#include "terminal/terminal_context.h"

namespace corvane {

// Runs until the exit key is read.
void TtyTerminal(TerminalContext& term, const PortSource& port);

// The TTY key rule: a key with a character sends that byte (echoed when localEcho is set);
// keys without one send nothing.
void TtyTranslateKey(TerminalContext& term, uint16_t key, HostSender& host);

}  // namespace corvane
