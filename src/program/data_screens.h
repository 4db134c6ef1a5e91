#pragma once
// The dialing directory, the macro menu and the scrollback viewer, connected to the program:
// what each needs of the program's settings, layout, port, clock and status line.

namespace corvane {

// Hands the directory screen the program's settings, layout, directory, port and redraws.
void ConnectDirectoryScreen();

// Start-up: the dialing directory and the macros from their files in the home directory.
void LoadDirectoryFile();
void LoadMacroFile();
// Normal shutdown: the dialing directory back to its file, unless the file there could not
// be read at start-up.
void SaveDirectoryFile();
// Once the terminal is up: the top rows say what start-up could not do with the data files
// (the scrollback kept in memory, a directory or macro file that could not be read and is
// kept as it is, one row each), and the terminal starts on the row below them.
void ShowDataFileNotices();

// The command keys Alt-D, Alt-M and Alt-F6.
void OpenDirectoryScreen();
void OpenMacroMenu();
void OpenScrollbackViewer();

}  // namespace corvane
