#pragma once
// The line settings a binary transfer needs, and the user's settings put back afterwards.
// For the transfer the port runs with 8 data bits, no parity, no XON/XOFF (a held output is
// released, since DC1/DC3 are data now) and no DCD flow control. DCD flow is the further
// driver flag the transfer contexts save and clear: while it is on, a carrier drop would
// silently hold output and discard input, whereas the engines watch the carrier themselves
// (when asked to) and end with a result code.

#include <cstdint>

namespace corvane {

class Port;

struct PortSettingsSnapshot {
  uint16_t flowControl = 0;  // 1 when XON/XOFF was on
  uint16_t driverFlag = 0;   // 1 when DCD flow control was on
  uint16_t parity = 0;
  uint16_t dataBits = 8;
};

// Saves the settings above and sets the transfer's.
PortSettingsSnapshot PreparePortForTransfer(Port& port);
// Puts back parity and data bits, and turns XON/XOFF and DCD flow on again where they were on.
void RestorePortAfterTransfer(Port& port, const PortSettingsSnapshot& saved);

// The same as a scope: prepares on construction, restores on destruction.
class SavedPortSettings {
 public:
  explicit SavedPortSettings(Port& port) : port_(&port), saved_(PreparePortForTransfer(port)) {}
  ~SavedPortSettings() {
    if (port_ != nullptr) RestorePortAfterTransfer(*port_, saved_);
  }
  SavedPortSettings(const SavedPortSettings&) = delete;
  SavedPortSettings& operator=(const SavedPortSettings&) = delete;

  const PortSettingsSnapshot& Saved() const { return saved_; }

 private:
  Port* port_;
  PortSettingsSnapshot saved_;
};

}  // namespace corvane
