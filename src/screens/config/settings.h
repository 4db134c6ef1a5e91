#pragma once
// The one record of what the user can set, with its built-in defaults. Eight fields are
// stored in the settings file; the rest start from their defaults at every start.

#include <cstdint>

namespace corvane {

inline constexpr int kModemSetupSize = 41;  // 40 characters and a NUL
inline constexpr uint16_t kEmulationTty = 0;
inline constexpr uint16_t kEmulationAnsi = 1;
inline constexpr uint16_t kEmulationVt100 = 2;
inline constexpr uint16_t kEmulationVt52 = 3;
inline constexpr uint16_t kEmulationLeave = 4;  // the user chose to leave; never stored

struct Settings {
  uint32_t baudRate = 2400;
  uint16_t parity = 0x00;
  uint16_t stopBits = 1;
  uint16_t dataBits = 8;
  uint16_t comPort = 0;
  uint16_t emulation = kEmulationAnsi;
  char modemSetup[kModemSetupSize] = "ATZ S11=50                              ";
  uint16_t tallScreen = 0;
  uint16_t autoAnswer = 0;
  uint16_t transferDisplay = 0;
  uint32_t rxQueueSize = 12000;
  uint32_t txQueueSize = 4000;
};

// The rows the program uses: the status line on the last row, the terminal window above it.
struct ScreenLayout {
  int savedLastRow = 24;
  int statusRow = 24;
  int top = 0;
  int left = 0;
  int bottom = 23;
  int right = 79;
};

}  // namespace corvane
