#pragma once
// The program's session log: Alt-L turning it on and off, the log asked for at start-up, the
// terminal's received bytes appended to it as the loop takes them, and its row-0 notices.

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// The file of a log when none was named: corvane.log in the home directory.
std::string DefaultSessionLogPath();

// The log to start with (--log FILE): `path` is remembered now (Alt-L then goes on with it)
// and opened by StartRequestedSessionLog once the terminal is about to run, so that its
// notice shows; a file that does not open is said on row 0 and the program goes on.
void RequestSessionLog(std::string path);
// Start-up's part: opens the log RequestSessionLog asked for, if any.
void StartRequestedSessionLog();

// Opens the log on `path` (kept for Alt-L) and says so on row 0, or why it is not on. True
// when it is on.
bool StartSessionLog(const std::string& path);
// Alt-L: the log off when it is on, else on (the file named last, or the default one).
void ToggleSessionLog();
// Every way out: the file closed, nothing said.
void StopSessionLog();

// The terminal's hook while the log is on: the run of received bytes the loop has taken. A
// write that fails stops the log and says why on row 0, instead of losing bytes silently.
void LogReceivedRun(std::span<const uint8_t> run);

}  // namespace corvane
