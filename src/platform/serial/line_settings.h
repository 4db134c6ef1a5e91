#pragma once
// Line settings of a serial port, in the UART's terms: speed in bits per second, parity as
// the line-control register code, data bits 5 to 8, stop bits 1 or 2.

#include <array>
#include <cstdint>

namespace corvane {

inline constexpr uint16_t kParityNone = 0x00;
inline constexpr uint16_t kParityOdd = 0x08;
inline constexpr uint16_t kParityEven = 0x18;
inline constexpr uint16_t kParityMark = 0x28;
inline constexpr uint16_t kParitySpace = 0x38;

// Every speed the port accepts (the 8250 divisor rule 115200 / speed).
inline constexpr std::array<uint32_t, 20> kAcceptedSpeeds = {50,   75,    110,   134,   150,   300,   600,
                                                             1200, 1800,  2000,  2400,  3600,  4800,  7200,
                                                             9600, 14400, 19200, 38400, 57600, 115200};

constexpr bool IsAcceptedSpeed(uint32_t speed) {
  for (uint32_t s : kAcceptedSpeeds) {
    if (s == speed) return true;
  }
  return false;
}

struct LineSettings {
  uint32_t speed = 2400;
  uint16_t parity = kParityNone;
  uint16_t dataBits = 8;
  uint16_t stopBits = 1;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The modem-status lines a device reports.
struct ModemStatus {
  bool cts = true;
  bool dcd = true;
};

}  // namespace corvane
