#pragma once
// Which device each of COM1 to COM8 is: CORVANE_COM1..CORVANE_COM8 hold a device path (a
// serial device or a pseudo-terminal) or "modem" for the built-in modem. COM1 defaults to
// the built-in modem; COM2 to COM8 are unassigned unless set.

#include <string>

namespace corvane {

struct PortAssignment {
  enum class Kind { kUnassigned, kBuiltInModem, kDevice };
  Kind kind = Kind::kUnassigned;
  std::string path;  // for kDevice
};

// Reads the environment variable of the port index 0..7 (kUnassigned outside that range).
PortAssignment LookUpPort(int index);

}  // namespace corvane
