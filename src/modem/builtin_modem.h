#pragma once
// The built-in Hayes-compatible modem: a port device that COM ports assigned "modem" talk to.
//
// Its phone book is "phonebook.txt" in the home directory (CORVANE, "." when unset). It
// answers incoming calls only when CORVANE_MODEM_LISTEN names where to listen ("2323" for
// 127.0.0.1:2323, or "address:port"; see ParseListenAddress) and S0 is above 0.

#include <memory>

#include "platform/serial/port_device.h"

namespace corvane {

inline constexpr const char* kModemListenVariable = "CORVANE_MODEM_LISTEN";

struct ModemOptions;
// The options the environment gives the built-in modem.
ModemOptions BuiltInModemOptions();

// A new modem in its power-on state, or none when it cannot be made.
std::unique_ptr<PortDevice> CreateBuiltInModem();

}  // namespace corvane
