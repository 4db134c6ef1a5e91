/*
 * Builds the setup menus from short tables of text and value, and runs them on one shared window
 * stack. Menus and stack live in a single static SetupMenus, which BuildSetupMenus must fill
 * before a menu is run. The value of the picked item is what the Choose functions and
 * RunPortParameters act on, so the numbers in these tables and the checks there have to agree.
 */
#include "screens/config/setup_menus.h"

#include <string_view>
#include <utility>

#include "screens/ui/box.h"
#include "screens/ui/attributes.h"

namespace corvane {
namespace {

struct ItemRow {
  std::string_view text;
  int16_t value;
};

// N is deduced from the braced list, so a row added to a table needs no count changed. Items are
// added in the order written.
template <size_t N>
Menu BuildMenu(std::string_view title, const ItemRow (&items)[N]) {
  Menu menu = MenuCreate(title);
  for (const ItemRow& item : items) MenuAddItem(menu, item.text, item.value, kBoxAttr);
  return menu;
}

// Shared by the three flow-control menus; 0 and 1 are the two values ApplyFlowControl accepts.
constexpr ItemRow kDisableEnable[] = {{"Disable", 0}, {"Enable", 1}};

}  // namespace

SetupMenus& Menus() {
  static SetupMenus menus;
  return menus;
}

// Every member is assigned anew, the stack included, so this must not run while a menu window is
// open.
void BuildSetupMenus() {
  SetupMenus& m = Menus();
  // These values are the case labels in RunPortParameters, not row positions: the first row
  // returns 5. An item without a case there would do nothing.
  m.portParameters = BuildMenu("Port Parameters", {{"Set COM Port", kSetComPort},
                                                   {"Set Baud Rate", kSetBaudRate},
                                                   {"Set Parity", kSetParity},
                                                   {"Set Stop Bits", kSetStopBits},
                                                   {"Set Word Length", kSetWordLength},
                                                   {"XON/XOFF Flow Control", kSetXonXoff},
                                                   {"RTS/CTS Flow Control", kSetRtsCts},
                                                   {"DCD Flow Control", kSetDcdFlow}});
  m.transfer = BuildMenu("Transfer Menu", {{"XMODEM", 0},
                                           {"YMODEM", 1},
                                           {"YMODEM Batch", 2},
                                           {"ASCII", 3},
                                           {"1K-XMODEM", 4},
                                           {"1K-XMODEM-G", 5},
                                           {"YMODEM-G Batch", 6},
                                           {"ZMODEM", 7}});
  // The values count the rows from 0 to 16 and are looked up by SpeedForChoice; a speed inserted
  // in the middle needs that lookup changed with it.
  m.baud = BuildMenu("Baud Menu", {{"50", 0},
                                   {"75", 1},
                                   {"110", 2},
                                   {"150", 3},
                                   {"300", 4},
                                   {"600", 5},
                                   {"1200", 6},
                                   {"2400", 7},
                                   {"3600", 8},
                                   {"4800", 9},
                                   {"7200", 10},
                                   {"9600", 11},
                                   {"14400", 12},
                                   {"19200", 13},
                                   {"38400", 14},
                                   {"57600", 15},
                                   {"115200", 16}});
  m.parity = BuildMenu("Parity Menu", {{"NONE", 0}, {"ODD", 1}, {"EVEN", 2}, {"SPACE", 3}, {"MARK", 4}});
  // The rows run from long to short but the values count up from the shortest word, so the length
  // is the value plus 5: 3 gives 8 bits, 0 gives 5.
  m.wordLength = BuildMenu("Word Length Menu", {{"8 (Eight)", 3}, {"7 (Seven)", 2}, {"6 (Six)", 1}, {"5 (Five)", 0}});
  m.comPort = BuildMenu("COM Port Menu", {{"COM1", 0}, {"COM2", 1}, {"COM3", 2}, {"COM4", 3}});
  // ChooseEmulation stores these values unchanged as the emulation code, without a table between.
  m.terminal =
      BuildMenu("Terminal Menu",
                {{"TTY Emulation", 0}, {"ANSI Emulation", 1}, {"VT-100 Emulation", 2}, {"VT-52 Emulation", 3}});
  m.stopBits = BuildMenu("Stopbit Menu", {{"1 (One)", 0}, {"2 (Two)", 1}});
  m.xonXoff = BuildMenu("Enable XON/XOFF", kDisableEnable);
  m.rtsCts = BuildMenu("Enable RTS/CTS", kDisableEnable);
  m.dcd = BuildMenu("Enable DCD", kDisableEnable);
  m.exitToDos = BuildMenu("Exit To DOS", {{"No", 0}, {"Yes", 1}});
  m.transferDisplay =
      BuildMenu("Transfer Display Status Type",
                {{"Box Status Display", 0}, {"Line Status Display", 1}, {"OFF (No Status Dispaly)", 2}});
  // Has its own table because "Enable" comes first here; the values mean the same as in
  // kDisableEnable.
  m.screenLines = BuildMenu("VGA/EGA 43 Lines", {{"Enable", 1}, {"Disable", 0}});
  m.stack = WindowStackCreate();
}

// The window stays on the stack, so each call needs a matching WindowCloseTop once the caller is
// done, as at the end of RunPortParameters.
int16_t RunSetupMenu(const Menu& menu, MenuPlace place) {
  return MenuRun(menu, place.row, place.col, kBoxAttr, kBoxAttr, Menus().stack);
}

int16_t ChooseFromMenu(const Menu& menu, MenuPlace place) {
  const int16_t value = RunSetupMenu(menu, place);
  // Takes off just the window that RunSetupMenu left on top; a parent menu below it, such as Port
  // Parameters, stays open.
  WindowCloseTop(Menus().stack);
  return value;
}

}  // namespace corvane
