#pragma once
// The fourteen setup menus and the one window stack every menu of the program uses, built
// once at start-up and kept for the whole run, with the place each menu is shown at.

#include <cstdint>

#include "screens/ui/menu.h"

namespace corvane {

struct SetupMenus {
  Menu portParameters;
  Menu transfer;
  Menu baud;
  Menu parity;
  Menu wordLength;
  Menu comPort;
  Menu terminal;
  Menu stopBits;
  Menu xonXoff;
  Menu rtsCts;
  Menu dcd;
  Menu exitToDos;
  Menu transferDisplay;
  Menu screenLines;
  WindowStack stack;
};

// The program-wide menus (empty until BuildSetupMenus).
SetupMenus& Menus();

// Builds the fourteen menus in their order, then the window stack. Running out of memory
// ends the program through FatalMemoryError.
void BuildSetupMenus();

// The top-left corner a menu is shown at.
struct MenuPlace {
  int row = 0;
  int col = 0;
};
inline constexpr MenuPlace kPortParametersPlace{7, 15};
inline constexpr MenuPlace kComPortPlace{1, 14};
inline constexpr MenuPlace kBaudPlace{1, 14};
inline constexpr MenuPlace kParityPlace{10, 19};
inline constexpr MenuPlace kStopBitsPlace{11, 22};
inline constexpr MenuPlace kWordLengthPlace{9, 16};
inline constexpr MenuPlace kXonXoffPlace{12, 60};
inline constexpr MenuPlace kRtsCtsPlace{14, 60};
inline constexpr MenuPlace kDcdPlace{14, 60};
inline constexpr MenuPlace kTerminalPlace{12, 60};
inline constexpr MenuPlace kExitToDosPlace{2, 2};
inline constexpr MenuPlace kTransferDisplayPlace{10, 12};
inline constexpr MenuPlace kScreenLinesPlace{2, 2};
inline constexpr MenuPlace kTransferPlace{10, 12};

// The values of the Port Parameters items.
inline constexpr int16_t kSetComPort = 5;
inline constexpr int16_t kSetBaudRate = 6;
inline constexpr int16_t kSetParity = 7;
inline constexpr int16_t kSetStopBits = 8;
inline constexpr int16_t kSetWordLength = 9;
inline constexpr int16_t kSetXonXoff = 10;
inline constexpr int16_t kSetRtsCts = 11;
inline constexpr int16_t kSetDcdFlow = 12;

// Runs `menu` at `place` with attributes 0x1F on the shared stack and leaves it open.
int16_t RunSetupMenu(const Menu& menu, MenuPlace place);
// Runs it and closes its window at once, before the caller acts on the value.
int16_t ChooseFromMenu(const Menu& menu, MenuPlace place);

}  // namespace corvane
