/*
 * Draws the nine-line dialing directory and loops on a one-key prompt until an entry is dialed, a
 * number is typed by hand or the user leaves. DirectoryScreen opens a popup, lets RunScreen handle
 * the keys, then restores the window; if an entry was dialed, it passes that entry to WatchDial
 * along with the carrier state read just before the dial. The port, settings, directory and
 * callbacks come from one shared context, which SetDirectoryContext has to fill first: without a
 * directory and a layout the screen does not open. Revising and deleting change the directory in
 * place.
 */
#include "screens/directory/directory_screen.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "screens/config/setting_values.h"
#include "screens/config/setup_menus.h"
#include "modem/modem_commands.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "screens/directory/dial_watch.h"
#include "screens/ui/attributes.h"
#include "screens/ui/box.h"
#include "screens/ui/line_input.h"
#include "screens/ui/notice.h"
#include "screens/ui/popup.h"

namespace corvane {
namespace {

// The main prompt, the follow-up questions and the "Dialing" message share this row, so one
// replaces another.
constexpr int kPromptRow = 20;
constexpr int kPromptCol = 10;
// The Parity Menu's items in order, as the entry stores them.
constexpr std::array<std::string_view, 5> kParityNames{"NONE ", "ODD  ", "EVEN ", "SPACE", "MARK "};

DirectoryContext& Context() {
  static DirectoryContext context;
  return context;
}

Port* CurrentPort() { return Context().currentPort ? Context().currentPort() : nullptr; }

// The leading decimal digits of `text`, or none when it does not start with one.
std::optional<uint32_t> LeadingNumber(std::string_view text) {
  // "2400 " gives 2400. A leading space, an empty text or a number too large for 32 bits gives
  // none, since from_chars skips no blanks and reports overflow as an error.
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

void DrawDirectory(const DialDirectory& directory) {
  DrawBox(1, 2, 22, 77, kBoxAttr, kBoxAttr, 2);
  PutText(2, 22, "D I A L I N G    D I R E C T O R Y", kBoxAttr);
  PutText(4, 19, "Name               Number        Baud      P    S    W", kBoxAttr);
  for (int i = 0; i < kDialEntryCount; ++i) {
    const DialEntry& entry = directory[static_cast<size_t>(i)];
    // Entry 0 goes on row 6 and entry 8 on row 14, which leaves row 15 blank above the command
    // line on row 16.
    const int row = i + 6;
    PutText(row, 6, std::to_string(i + 1), kBoxAttr);
    PutText(row, 8, "-", kBoxAttr);
    PutText(row, 10, FieldText(entry.name), kBoxAttr);
    PutText(row, 35, FieldText(entry.number), kBoxAttr);
    PutText(row, 51, FieldText(entry.speedText), kBoxAttr);
    PutText(row, 60, FieldText(entry.parityText), kBoxAttr);
    PutText(row, 67, FieldText(entry.stopText), kBoxAttr);
    PutText(row, 72, FieldText(entry.dataText), kBoxAttr);
  }
  PutText(16, 12, "R Revise    M Manual Dialing    D Delete Entry    X eXit", kBoxAttr);
}

// One digit 1 to 9 at the prompt as an entry index 0 to 8, or none.
std::optional<size_t> AskEntry(std::string_view label) {
  const std::string_view answer = PromptLine(kPromptRow, kPromptCol, label, AnswerBuffer(), 1, false);
  if (answer.size() != 1 || answer[0] < '1' || answer[0] > '9') return std::nullopt;
  return static_cast<size_t>(answer[0] - '1');
}

// Edits the entry in place, question by question, so there is no undoing the earlier answers. A
// menu choice that maps to no value leaves its field as it was.
void ReviseEntry(DialEntry& entry) {
  PromptLine(kPromptRow, kPromptCol, "Enter Name=>", std::span(entry.name), 24, true);
  PromptLine(kPromptRow, kPromptCol, "Enter Phone Number=>", std::span(entry.number), 14, true);
  SetupMenus& menus = Menus();
  if (const auto speed = SpeedForChoice(ChooseFromMenu(menus.baud, kBaudPlace))) {
    SetField(entry.speedText, std::to_string(*speed));
  }
  const int16_t parity = ChooseFromMenu(menus.parity, kParityPlace);
  // ParityForChoice has to accept the choice before it is used as an index into kParityNames. The
  // shown text and the stored code are set together, because EntryLineSettings goes by the code
  // and the screen shows the text.
  if (const auto code = ParityForChoice(parity)) {
    SetField(entry.parityText, kParityNames[static_cast<size_t>(parity)]);
    entry.parityCode = *code;
  }
  if (const auto stop = StopBitsForChoice(ChooseFromMenu(menus.stopBits, kStopBitsPlace))) {
    SetField(entry.stopText, std::to_string(*stop));
  }
  if (const auto data = DataBitsForChoice(ChooseFromMenu(menus.wordLength, kWordLengthPlace))) {
    SetField(entry.dataText, std::to_string(*data));
  }
}

// Returns whether the line had its carrier when the number was dialed.
bool DialEntryNow(const DialEntry& entry) {
  // Writes the entry's line values into the program's own settings, so they stay in force after
  // the call. The port must be configured before DialNumber, or the dial command would go out at
  // the old speed.
  DirectoryContext& c = Context();
  SetCursorVisible(0);
  PutText(kPromptRow, 8, "Dialing ", kBoxAttr);
  if (c.restartClock) c.restartClock();
  PutText(kPromptRow, 16, FieldText(entry.name), kBoxAttr);
  if (c.settings) {
    *c.settings = EntryLineSettings(entry, *c.settings);
    if (Port* port = CurrentPort()) {
      const Settings& s = *c.settings;
      ConfigureLine(*port, s.baudRate, s.parity, s.dataBits, s.stopBits);
    }
  }
  Port* port = CurrentPort();
  if (port == nullptr) return false;
  // Read before the number is sent, so it tells of a carrier that was already there, not one this
  // dial brings up.
  const bool carrier = GetModemStatus(*port).dcd;
  DialNumber(*port, FieldText(entry.number));
  return carrier;
}

// Carries the result of a dial out of RunScreen, so the watching can start once the popup is gone.
struct EntryDialed {
  size_t index;
  bool carrierAtDial;
};

// Returns the entry dialed, or none when the screen was left otherwise.
std::optional<EntryDialed> RunScreen(DialDirectory& directory) {
  while (true) {
    // Redrawn on each pass, so a revised or deleted entry shows its new contents before the next
    // prompt.
    DrawDirectory(directory);
    SetCursorVisible(1);
    const std::string_view answer =
        PromptLine(kPromptRow, kPromptCol, "Enter Choice or Number to Dial=>", AnswerBuffer(), 1, true);
    const char choice = answer.empty() ? '\0' : answer[0];
    // The digit is one above the index: '3' dials directory[2]. The dial happens here, while the
    // screen is still up.
    if (choice >= '1' && choice <= '9') {
      const size_t index = static_cast<size_t>(choice - '1');
      return EntryDialed{index, DialEntryNow(directory[index])};
    }
    switch (choice) {
      case 'x':
      case 'X':
        return std::nullopt;
      case 'r':
      case 'R':
        if (const auto index = AskEntry("Enter Number to Revise=>")) ReviseEntry(directory[*index]);
        break;
      case 'm':
      case 'M': {
        const std::string_view number =
            PromptLine(kPromptRow, kPromptCol, "Enter Phone Number=>", AnswerBuffer(), 30, true);
        SetCursorVisible(0);
        // A number typed by hand goes out with the line settings as they are and without
        // restarting the clock. Returning none keeps DirectoryScreen from watching or redialing
        // it, as there is no entry behind it.
        if (Port* port = CurrentPort()) DialNumber(*port, number);
        SetCursorVisible(1);
        return std::nullopt;
      }
      case 'd':
      case 'D':
        if (const auto index = AskEntry("Enter Number to Delete=>")) directory[*index] = BlankDialEntry();
        break;
      default:
        break;
    }
  }
}

}  // namespace

void SetDirectoryContext(DirectoryContext context) { Context() = std::move(context); }
const DirectoryContext& CurrentDirectoryContext() { return Context(); }

// Starts from a copy of `current` and replaces just the fields the entry has a usable value for.
// With speed "2400", data "9" and stop "1", the speed becomes 2400 and the stop bits 1, while the
// data bits stay as they were because 9 is out of range.
Settings EntryLineSettings(const DialEntry& entry, const Settings& current) {
  Settings s = current;
  if (const auto speed = LeadingNumber(FieldText(entry.speedText)); speed && *speed > 0) s.baudRate = *speed;
  if (IsParityCode(entry.parityCode)) s.parity = entry.parityCode;
  if (const auto data = LeadingNumber(FieldText(entry.dataText)); data && *data >= 5 && *data <= 8) {
    s.dataBits = static_cast<uint16_t>(*data);
  }
  if (const auto stop = LeadingNumber(FieldText(entry.stopText)); stop && (*stop == 1 || *stop == 2)) {
    s.stopBits = static_cast<uint16_t>(*stop);
  }
  return s;
}

void DirectoryScreen() {
  DirectoryContext& c = Context();
  if (!c.directory || !c.layout) return;
  const ScreenLayout layout = *c.layout;
  Popup window({0, 0, layout.bottom, TextScreen::kColumns - 1});
  SetCursorVisible(0);
  // The directory's box starts on row 1, so redrawing it leaves this notice standing on row 0.
  if (!c.fileNotice.empty()) ShowNotice(0, c.fileNotice);

  const std::optional<EntryDialed> dialed = RunScreen(*c.directory);

  // The popup is closed before the status line and cursor are put back, so its restoring of the
  // screen cannot overwrite them. The dialing window also has to wait until the popup is gone.
  window.Close();
  if (c.drawStatusLine) c.drawStatusLine();
  SetCursor(window.CursorRowAtOpen(), window.CursorColAtOpen());
  if (!dialed) return;
  // A new call starts on a clear window, its first row saying whom it calls.
  const DialEntry entry = (*c.directory)[dialed->index];
  ShowDialingWindow(c, entry);
  if (Port* port = CurrentPort()) WatchDial(c, *port, entry, dialed->carrierAtDial);
}

}  // namespace corvane
