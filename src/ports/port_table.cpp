#include "ports/port_table.h"

#include <cstdlib>
#include <string>

#include "common/ascii_case.h"
#include "common/result_codes.h"
#include "modem/builtin_modem.h"
#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"

namespace corvane {

PortAssignment LookUpPort(int index) {
  if (index < 0 || index >= kPortCount) return {};
  const std::string name = "CORVANE_COM" + std::to_string(index + 1);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') {
    if (index == 0) return PortAssignment{PortAssignment::Kind::kBuiltInModem, {}};
    return {};
  }
  if (EqualsNoCase(value, "modem")) return PortAssignment{PortAssignment::Kind::kBuiltInModem, {}};
  return PortAssignment{PortAssignment::Kind::kDevice, value};
}

PortHandle CommOpen(int index, uint32_t rxQueueSize, uint32_t txQueueSize, uint16_t /*options*/, int16_t& reason) {
  if (index < 0 || index >= kPortCount) {
    reason = SWCINVALIDPORT;
    return nullptr;
  }
  if (rxQueueSize == 0 || txQueueSize == 0) {
    reason = SWCINVALIDPARAMETER;
    return nullptr;
  }
  const PortAssignment assignment = LookUpPort(index);
  std::unique_ptr<PortDevice> device;
  switch (assignment.kind) {
    case PortAssignment::Kind::kUnassigned:
      reason = SWCNOUARTPRESENT;
      return nullptr;
    case PortAssignment::Kind::kBuiltInModem:
      device = CreateBuiltInModem();
      if (!device) {
        reason = SWCNOUARTPRESENT;
        return nullptr;
      }
      break;
    case PortAssignment::Kind::kDevice:
      device = TtyDevice::Open(assignment.path, reason);
      if (!device) return nullptr;
      break;
  }
  PortHandle port = CommOpenDevice(std::move(device), rxQueueSize, txQueueSize);
  if (!port) {
    reason = SWCNOMEMORY;
    return nullptr;
  }
  reason = SWCSUCCESSFUL;
  return port;
}

}  // namespace corvane
