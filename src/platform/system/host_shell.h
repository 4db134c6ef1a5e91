#pragma once
// Runs the user's shell on the host terminal and waits for it to end. The caller hands the
// terminal over first (the display suspended) and takes it back afterwards.

#include <string_view>

namespace corvane {

// The shell to run: $SHELL when set and not empty, else /bin/sh.
std::string_view HostShellPath();

// Writes `banner` to standard output, runs the shell as an interactive child on the same
// terminal and waits for it. While it runs, Ctrl-C and Ctrl-\ belong to the shell: the
// program ignores SIGINT and SIGQUIT, as the C library's system() does. Returns the
// shell's exit status, or -1 when it could not be started.
int RunHostShell(std::string_view banner);

}  // namespace corvane
