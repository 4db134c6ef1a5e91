#pragma once
// Line settings of a serial port, in the UART's terms: speed in bits per second, parity as
// the line-control register code, data bits 5 to 8, stop bits 1 or 2.

#include <cstdint>

namespace corvane {

inline constexpr uint16_t kParityNone = 0x00;
inline constexpr uint16_t kParityOdd = 0x08;
inline constexpr uint16_t kParityEven = 0x18;
inline constexpr uint16_t kParityMark = 0x28;
inline constexpr uint16_t kParitySpace = 0x38;

// The port takes any speed from 1 bit per second to kMaxSpeed (eight digits, the status line's
// field; the fastest serial adapters run at 12 Mbit/s); whether the device runs at it is the
// device's to say (ApplyLine). 0 would mean "hang up" to a tty.
inline constexpr uint32_t kMaxSpeed = 99'999'999;

constexpr bool IsAcceptedSpeed(uint32_t speed) { return speed >= 1 && speed <= kMaxSpeed; }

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
