#pragma once
// Which device each of COM1 to COM8 is: CORVANE_COM1..CORVANE_COM8 hold a device path (a
// serial device or a pseudo-terminal) or "modem" for the built-in modem. COM1 defaults to
// the built-in modem; COM2 to COM8 are unassigned unless set.

#include <cstdint>
#include <string>

#include "platform/serial/port.h"

namespace corvane {

struct PortAssignment {
  enum class Kind { kUnassigned, kBuiltInModem, kDevice };
  Kind kind = Kind::kUnassigned;
  std::string path;  // for kDevice
};

// Reads the environment variable of the port index 0..7 (kUnassigned outside that range).
PortAssignment LookUpPort(int index);

// Opens COM(index + 1) as the table assigns it, with queues of the given sizes; DTR and RTS
// raised, the three flow controls off. On failure returns none and writes the reason
// (SWCINVALIDPORT, SWCNOUARTPRESENT, SWCNOMEMORY ...).
PortHandle CommOpen(int index, uint32_t rxQueueSize, uint32_t txQueueSize, uint16_t options, int16_t& reason);

}  // namespace corvane
