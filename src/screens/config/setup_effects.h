#pragma once
// What a choice in a setup menu changes, as one function per menu for the command keys.
// Each takes the menu's value (kMenuEscaped after Esc) and changes nothing for a value
// outside its menu.

#include <cstdint>
#include <string>

#include "screens/config/settings.h"

namespace corvane {

class Port;

// What the choices act on. Configuration cannot see the program itself, so the program
// hands over its settings and layout and the few operations of its own that a choice needs;
// a missing operation is skipped.
struct SetupContext {
  Settings* settings = nullptr;
  ScreenLayout* layout = nullptr;
  Port* (*currentPort)() = nullptr;        // the open port, or none
  Port* (*openPort)(int index) = nullptr;  // opens a port and makes it the program's
  void (*drawStatusLine)() = nullptr;
  // The open port refused the line settings just stored (a speed its device cannot make): the
  // settings go back to the line's, and the user is told.
  void (*lineRefused)() = nullptr;
  void (*windowChanged)() = nullptr;  // the terminal window must follow the layout
  std::string settingsPath;           // where SaveSettings writes
};

void SetSetupContext(SetupContext context);
const SetupContext& CurrentSetupContext();

// COM Port Menu: opens the chosen port (the old one stays when that fails).
void ChooseComPort(int16_t value);
// Baud, Parity, Stopbit and Word Length menus: the setting from its table, the port set to
// it (when the port refuses it, lineRefused), the status line redrawn.
void ChooseBaudRate(int16_t value);
void ChooseParity(int16_t value);
void ChooseStopBits(int16_t value);
void ChooseWordLength(int16_t value);
// The flow-control menus: 1 on, 0 off, on the open port only (not kept in Settings).
void ChooseXonXoff(int16_t value);
void ChooseRtsCts(int16_t value);
void ChooseDcdFlow(int16_t value);
// Terminal Menu: the emulation code, status line redrawn. Returns true on a choice (the
// running emulator must then end).
bool ChooseEmulation(int16_t value);
// Exit To DOS: "Yes" asks the program to leave (emulation 4).
void ChooseExitToDos(int16_t value);
// Transfer Display Status Type: 0 box, 1 line, 2 none; lasts until the program ends.
void ChooseTransferDisplay(int16_t value);
// VGA/EGA 43 Lines: "Enable" asks for the tall screen where the adapter has one; "Disable"
// and Esc ask for 25 lines. Then the font is loaded, the screen cleared, the status row and
// the window recomputed and the status line redrawn.
void ChooseScreenLines(int16_t value);

// The System Parameters command: the Port Parameters menu, the sub-menu of its choice and
// that choice's effect; then, also after Esc in either menu, the Port Parameters window
// closes, the status line is redrawn and the settings are saved.
void RunPortParameters();

}  // namespace corvane
