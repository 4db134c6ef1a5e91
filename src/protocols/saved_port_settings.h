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

// The transfer contexts keep the saved settings in fields of their own (savedFlowControl,
// savedDriverFlag, savedParity, savedDataBits, with port and portPrepared): these two fill
// them when a context takes its port and put the port back from them when it ends.
template <class Context>
void PreparePortForContext(Context& context, Port& port) {
  const PortSettingsSnapshot saved = PreparePortForTransfer(port);
  context.port = &port;
  context.savedFlowControl = saved.flowControl;
  context.savedDriverFlag = saved.driverFlag;
  context.savedParity = saved.parity;
  context.savedDataBits = saved.dataBits;
  context.portPrepared = true;
}

template <class Context>
void RestorePortOfContext(Context& context) {
  if (!context.portPrepared || context.port == nullptr) return;
  RestorePortAfterTransfer(*context.port, PortSettingsSnapshot{context.savedFlowControl, context.savedDriverFlag,
                                                               context.savedParity, context.savedDataBits});
}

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
