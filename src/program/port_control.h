#pragma once
// The program's wrappers around the port layer: the one open port, configured from Settings.

namespace corvane {

class Port;

// Opens COM(index + 1) and makes it the program's port, configured with the line settings
// and with RTS and DTR raised. The open port is returned unchanged when it already is that
// index, unless its line is lost: that port is closed first and its device opened anew. On
// failure shows "Can't Open COM port..." for about two seconds, resets the terminal, and
// returns the previous port (or none; a lost line that did not open again is still lost);
// comPort is unchanged. Line settings the port refuses are NoteRefusedLine's.
Port* OpenPort(int index);

// Once the device behind the program's port is found gone: "Line lost: " and its path on
// row 0 in the notice attribute, until the port is opened anew.
void ShowLostLineNotice();

// Once the port tells why a call failed (the built-in modem's dial, after its result code):
// the reason on row 0 in the notice attribute, until TakeDownCallFailureNotice.
void ShowCallFailureNotice();
// The next key: the reason's notice goes, row 0 put back as it was (the key then acts as
// usual).
void TakeDownCallFailureNotice();

// The program's port refused the line settings of Settings (a speed its device cannot make,
// from the settings file or a menu) and its line stays as it was: row 0 says so, and the
// settings take the line's values back, so that the status line shows what is in use.
void NoteRefusedLine();

// Closes the program's port, if one is open, restoring its lines.
void ClosePort();

}  // namespace corvane
