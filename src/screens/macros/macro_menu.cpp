/*
 * Shows the function-key macros five to a page and lets the user edit, save or load them.
 * MacroMenu redraws the page, waits for one key and acts on it, with the page number as its one
 * piece of view state. Edits go straight into the table returned by Macros(), so they take effect
 * at once and remain after leaving, but reach the disk only through the save key. Saving and
 * loading share the current macro file name, which loading another file changes.
 */
#include "screens/macros/macro_menu.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "screens/macros/macro_table.h"
#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "screens/ui/attributes.h"
#include "screens/ui/box.h"
#include "screens/ui/key_input.h"
#include "screens/ui/line_input.h"
#include "screens/ui/notice.h"
#include "screens/ui/popup.h"

namespace corvane {
namespace {

// A 100-byte macro is shown and edited as two rows of 50.
constexpr int kHalfLine = kMacroSize / 2;
// These codes hold the scan code in the high byte and the character in the low byte, so each
// letter needs one code per case.
constexpr KeyCode kKeyLowerX = 0x2D78;
constexpr KeyCode kKeyUpperX = 0x2D58;
constexpr KeyCode kKeyLowerS = 0x1F73;
constexpr KeyCode kKeyUpperS = 0x1F53;
constexpr KeyCode kKeyLowerF = 0x2166;
constexpr KeyCode kKeyUpperF = 0x2146;
constexpr KeyCode kKeyMain1 = 0x0231;  // 1 to 5 on the main keyboard: 0x0231..0x0635
constexpr KeyCode kKeyMain5 = 0x0635;

// Bytes drawn as their glyphs, a 0 byte as a blank.
void DrawBytes(int row, int col, std::span<const uint8_t> bytes, uint8_t attr) {
  for (size_t i = 0; i < bytes.size(); ++i) PutChar(row, col + static_cast<int>(i), bytes[i] ? bytes[i] : ' ', attr);
}

void DrawMenu(int page) {
  DrawBox(1, 2, 22, 77, kBoxAttr, kBoxAttr, 2);
  PutText(2, 21, "V A R I D A V    M A C R O    M E N U", kBoxAttr);
  const MacroTable& table = Macros();
  for (int p = 1; p <= 5; ++p) {
    // The second macro on page 1 is 1 * 5 + 2 = F7, held in slot 6. Each macro takes three rows: a
    // header on 3p + 1 and its two halves below, so p = 5 ends on row 18, above the help on row
    // 20.
    const int m = page * 5 + p;
    char header[64];
    std::snprintf(header, sizeof header, "** Macro Number %d **   F%d Macro   **", p, m);
    PutText(3 * p + 1, 10, header, kBoxAttr);
    const std::span<const uint8_t> slot = std::span(table).subspan(static_cast<size_t>(m - 1) * kMacroSize, kMacroSize);
    DrawBytes(3 * p + 2, 10, slot.first(kHalfLine), kHighlightAttr);
    DrawBytes(3 * p + 3, 10, slot.subspan(kHalfLine), kHighlightAttr);
  }
  SetCursorVisible(1);
  PutText(20, 10, "X = Exit, S = Save, F = New Macro File", kBoxAttr);
  PutText(21, 10, "Enter Macro number to edit           =>", kBoxAttr);
}

void EditMacro(int page, int position) {
  const int m = page * 5 + position;
  const std::span<uint8_t> slot = std::span(Macros()).subspan(static_cast<size_t>(m - 1) * kMacroSize, kMacroSize);
  int n = EditMacroLine(3 * position + 2, 10, slot.first(kHalfLine), kHalfLine);
  // The second half is offered only when the first took its full 50 keys. With 12 more keys n
  // becomes 62, and bytes 62 to 99 are cleared below, so nothing of a longer old macro is left in
  // the table or the saved file.
  if (n == kHalfLine) n += EditMacroLine(3 * position + 3, 10, slot.subspan(kHalfLine), kHalfLine);
  std::fill(slot.begin() + n, slot.end(), uint8_t{0});
}

// A file the table was loaded from but could not be read is not written over: row 0 says so.
void SaveTable(const std::string& homeDirectory) {
  const MacroFileName& name = CurrentMacroFileName();
  const std::string path = MacroFilePath(homeDirectory, std::string_view(name.data()));
  // The path must be built as LoadOtherFile builds it, since the refusal is found by comparing
  // path strings.
  if (const std::string_view refusal = MacroSaveRefusal(path); !refusal.empty()) {
    ShowNotice(0, FileNotReadNotice(path, refusal));
    return;
  }
  SaveMacros(path, Macros());
}

// The typed name plus ".MAC". A name that would reach outside the home directory is
// refused: the old name and the table stay as they were.
void LoadOtherFile(const std::string& homeDirectory) {
  MacroFileName& name = CurrentMacroFileName();
  // The prompt edits the current name in place, so a copy is needed to put it back if the new one
  // is refused.
  const MacroFileName old = name;
  const std::string_view typed =
      PromptLine(21, 10, "Enter new Corvane Macro file name to load  =>", std::span(name), 8, true);
  const std::string full = std::string(typed) + ".MAC";
  if (!IsPlainFileName(full)) {
    name = old;
    return;
  }
  // Eight typed characters plus ".MAC" make at most 12, so the name and its NUL fit the 14 bytes
  // of MacroFileName.
  std::copy(full.begin(), full.end(), name.begin());
  name[full.size()] = '\0';
  const std::string path = MacroFilePath(homeDirectory, full);
  // Loading clears the table first. If the file is missing, the new name stays with ten empty
  // macros and no notice, which is how a new macro file is started.
  const DataFileLoad load = LoadProgramMacros(path);
  if (!load.unreadable.empty()) ShowNotice(0, FileNotReadNotice(path, load.unreadable));
}

}  // namespace

int EditMacroLine(int row, int col, std::span<uint8_t> buffer, int length) {
  // Keeps the writes below inside the buffer, whatever length is asked for.
  length = std::clamp(length, 0, static_cast<int>(buffer.size()));
  SetCursor(row, col);
  PutText(row, col, std::string(static_cast<size_t>(length), ' '), kHighlightAttr);
  SetCursor(row, col);
  int count = 0;
  KeyCode key = 0;
  // The key is tested after it has been stored and counted, which is why Alt-X becomes part of the
  // line and of the returned count.
  while (count < length && key != kKeyAltX) {
    key = NextKey();
    const uint8_t byte = KeyChar(key);
    buffer[static_cast<size_t>(count)] = byte;
    PutChar(row, col + count, byte, kHighlightAttr);
    ++count;
    SetCursor(row, col + count);
  }
  // A full line has no room for the ending 0; the caller tells this by the count being equal to
  // the length.
  if (count < length) buffer[static_cast<size_t>(count)] = 0;
  SetCursor(row, col);
  PutText(row, col, std::string(static_cast<size_t>(length), ' '), kBoxAttr);
  // The redraw stops at the first 0 byte, the same place where MacroBytes ends a macro. A key
  // without a character, pressed mid-line, thus hides what was typed after it.
  const auto end = std::find(buffer.begin(), buffer.begin() + length, uint8_t{0});
  DrawBytes(row, col, std::span<const uint8_t>(buffer.begin(), end), kBoxAttr);
  return count;
}

void MacroMenu(int windowBottom, const std::string& homeDirectory) {
  const Popup window({0, 0, windowBottom, TextScreen::kColumns - 1});  // screen and cursor back on leaving
  SetCursorVisible(0);
  int page = 0;
  bool leave = false;
  while (!leave) {
    DrawMenu(page);
    const KeyCode key = NextKey();
    switch (key) {
      case kKeyAltX:
      case kKeyLowerX:
      case kKeyUpperX:
        leave = true;
        break;
      case kKeyPgUp:
        page = 0;
        break;
      case kKeyPgDn:
        page = 1;
        break;
      case kKeyLowerS:
      case kKeyUpperS:
        SaveTable(homeDirectory);
        break;
      case kKeyLowerF:
      case kKeyUpperF:
        LoadOtherFile(homeDirectory);
        break;
      default:
        // The range also covers codes that are not digits, so scan code and character must agree:
        // 0x0332 gives 3 - 1 = 2 and '2' - '0' = 2 and edits macro 2, while 0x0340 gives 2 against
        // 16 and is ignored.
        if (key >= kKeyMain1 && key <= kKeyMain5 && ((key >> 8) - 1) == KeyChar(key) - '0') {
          EditMacro(page, KeyChar(key) - '0');
        }
        break;
    }
  }
}

}  // namespace corvane
