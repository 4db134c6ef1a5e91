#pragma once
// The built-in Hayes-compatible modem: a port device that COM ports assigned "modem" talk to.

#include <memory>

#include "platform/serial/port_device.h"

namespace corvane {

// A new modem in its power-on state, or none when it cannot be made.
std::unique_ptr<PortDevice> CreateBuiltInModem();

}  // namespace corvane
