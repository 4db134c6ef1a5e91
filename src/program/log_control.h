#pragma once
// The program's session log: Alt-L turning it on and off, the log asked for at start-up, the
// terminal's received bytes appended to it as the loop takes them, and its row-0 notices.

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// The file of a log when none was named: corvane.log in the home directory.
std::string DefaultSessionLogPath();

// Opens the log on `path` (kept for Alt-L, which then goes on with it) and says so on row 0,
// or why it is not on. True when it is on. Start-up calls it for --log FILE once the
// terminal is about to run, so that its notice shows.
bool StartSessionLog(const std::string& path);
// Alt-L: the log off when it is on, else on (the file named last, or the default one).
void ToggleSessionLog();
// Every way out: the file closed, nothing said.
void StopSessionLog();

// The terminal's hook while the log is on: the run of received bytes the loop has taken. A
// write that fails stops the log and says why on row 0, instead of losing bytes silently.
void LogReceivedRun(std::span<const uint8_t> run);

}  // namespace corvane
