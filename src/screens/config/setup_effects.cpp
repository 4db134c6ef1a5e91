/*
 * Carries out what a setup menu returned: the value is checked or looked up in its table, stored
 * in the program's Settings or handed to the open port, and the status line is redrawn where it
 * shows the result. The functions share one static SetupContext, so SetSetupContext has to run
 * before a choice can have an effect; until then the pointers are null and the choices return
 * without doing anything. RunPortParameters joins menu and effect for the port settings, and saves
 * at the end.
 */
#include "screens/config/setup_effects.h"

#include <optional>
#include <utility>

#include "screens/config/setting_values.h"
#include "screens/config/settings_file.h"
#include "screens/config/setup_menus.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

SetupContext& Context() {
  static SetupContext context;
  return context;
}

// Asked afresh for each choice, because ChooseComPort may have changed the program's port since
// the last one.
Port* CurrentPort() { return Context().currentPort ? Context().currentPort() : nullptr; }

void RedrawStatusLine() {
  if (Context().drawStatusLine) Context().drawStatusLine();
}

// A line setting: store it, set it on the open port, show it.
template <class T>
void ApplyLineSetting(const std::optional<T>& chosen, T Settings::*field, int16_t (*setOnPort)(Port&, T)) {
  // An empty `chosen` means the table had no setting for the menu's value; nothing is stored, sent
  // or redrawn then.
  Settings* settings = Context().settings;
  if (!chosen || !settings) return;
  settings->*field = *chosen;
  Port* port = CurrentPort();
  // The setting is stored even with no port open. On a negative result lineRefused runs after the
  // store, so it finds the refused value in Settings and can replace it; the redraw comes last to
  // show whichever value stands.
  if (port && setOnPort(*port, *chosen) < 0 && Context().lineRefused) Context().lineRefused();
  RedrawStatusLine();
}

void ApplyFlowControl(int16_t value, void (*setOnPort)(Port&, int)) {
  if (value != 0 && value != 1) return;
  if (Port* port = CurrentPort()) setOnPort(*port, value);
}

}  // namespace

// Replaces the whole context: an operation left null in the new one is skipped from then on, even
// if the old one had it.
void SetSetupContext(SetupContext context) { Context() = std::move(context); }
const SetupContext& CurrentSetupContext() { return Context(); }

void ChooseComPort(int16_t value) {
  // COM1 is index 0, so zero has to pass.
  if (value < 0 || !Context().openPort) return;
  Context().openPort(value);
}

// The menu value is a choice number, not the setting itself: "9600" arrives here as 11 and is
// translated by SpeedForChoice. The three functions below work the same way.
void ChooseBaudRate(int16_t value) { ApplyLineSetting(SpeedForChoice(value), &Settings::baudRate, SetSpeed); }
void ChooseParity(int16_t value) { ApplyLineSetting(ParityForChoice(value), &Settings::parity, SetParity); }
void ChooseStopBits(int16_t value) { ApplyLineSetting(StopBitsForChoice(value), &Settings::stopBits, SetStopBits); }
void ChooseWordLength(int16_t value) { ApplyLineSetting(DataBitsForChoice(value), &Settings::dataBits, SetDataBits); }

void ChooseXonXoff(int16_t value) { ApplyFlowControl(value, SetXonXoff); }
void ChooseRtsCts(int16_t value) { ApplyFlowControl(value, SetRtsCts); }
void ChooseDcdFlow(int16_t value) { ApplyFlowControl(value, SetDcdFlow); }

bool ChooseEmulation(int16_t value) {
  Settings* settings = Context().settings;
  // The range is checked while the value is still signed; cast first, -1 would become 65535.
  if (value < 0 || value > static_cast<int16_t>(kEmulationVt52) || !settings) return false;
  settings->emulation = static_cast<uint16_t>(value);
  RedrawStatusLine();
  return true;
}

void ChooseExitToDos(int16_t value) {
  // ChooseEmulation accepts nothing above kEmulationVt52, so the leave code enters Settings here
  // and not through the Terminal Menu.
  if (value == 1 && Context().settings) Context().settings->emulation = kEmulationLeave;
}

void ChooseTransferDisplay(int16_t value) {
  if (value >= 0 && value <= 2 && Context().settings)
    Context().settings->transferDisplay = static_cast<uint16_t>(value);
}

void ChooseScreenLines(int16_t value) {
  Settings* settings = Context().settings;
  if (!settings) return;
  if (value == 1) {
    if (AdapterClass() != 0) settings->tallScreen = 1;  // else it stays as it was
  } else {
    settings->tallScreen = 0;
  }
  // Goes by the stored flag, not the menu value: "Enable" on adapter class 0 may have left it at
  // 0. The font comes before LastScreenRow because the height of the characters decides how many
  // rows fit.
  LoadTextFont(settings->tallScreen == 1 ? 0 : 2);
  ClearScreen(kWindowAttr);
  if (ScreenLayout* layout = Context().layout) {
    layout->statusRow = LastScreenRow();
    // The window ends just above the status line: with a last row of 24, the status line is on 24
    // and `bottom` is 23.
    layout->bottom = layout->statusRow - 1;
  }
  RedrawStatusLine();
  if (Context().windowChanged) Context().windowChanged();
}

void RunPortParameters() {
  SetupMenus& m = Menus();
  // The Port Parameters window stays open under its sub-menu.
  switch (RunSetupMenu(m.portParameters, kPortParametersPlace)) {
    case kSetComPort:
      ChooseComPort(ChooseFromMenu(m.comPort, kComPortPlace));
      break;
    case kSetBaudRate:
      ChooseBaudRate(ChooseFromMenu(m.baud, kBaudPlace));
      break;
    case kSetParity:
      ChooseParity(ChooseFromMenu(m.parity, kParityPlace));
      break;
    case kSetStopBits:
      ChooseStopBits(ChooseFromMenu(m.stopBits, kStopBitsPlace));
      break;
    case kSetWordLength:
      ChooseWordLength(ChooseFromMenu(m.wordLength, kWordLengthPlace));
      break;
    case kSetXonXoff:
      ChooseXonXoff(ChooseFromMenu(m.xonXoff, kXonXoffPlace));
      break;
    case kSetRtsCts:
      ChooseRtsCts(ChooseFromMenu(m.rtsCts, kRtsCtsPlace));
      break;
    case kSetDcdFlow:
      ChooseDcdFlow(ChooseFromMenu(m.dcd, kDcdPlace));
      break;
    default:
      break;  // Esc
  }
  // ChooseFromMenu has already taken its own window off the stack, so the top one here is Port
  // Parameters. An effect that left a window open would make this close the wrong one.
  WindowCloseTop(m.stack);
  RedrawStatusLine();
  // Saving comes after the effect, so a value that lineRefused put back is what reaches the file.
  // An empty path turns saving off.
  if (Context().settings && !Context().settingsPath.empty()) SaveSettings(*Context().settings, Context().settingsPath);
}

}  // namespace corvane
