/*
 * Switches a port to the settings of a binary transfer and back, carrying the earlier ones in a
 * snapshot.
 */
#include "protocols/saved_port_settings.h"

#include "platform/serial/line_settings.h"
#include "platform/serial/port.h"

namespace corvane {

PortSettingsSnapshot PreparePortForTransfer(Port& port) {
  // Everything is read before the first setter runs, or the snapshot would hold the transfer's
  // values.
  const LineSettings line = GetLineSettings(port);
  PortSettingsSnapshot saved;
  saved.flowControl = XonXoffEnabled(port) ? 1 : 0;
  saved.driverFlag = DcdFlowEnabled(port) ? 1 : 0;
  saved.parity = line.parity;
  saved.dataBits = line.dataBits;
  // Turning XON/XOFF off also lets go of output an XOFF was holding.
  SetXonXoff(port, 0);
  SetDcdFlow(port, 0);
  SetParity(port, kParityNone);
  SetDataBits(port, 8);
  return saved;
}

void RestorePortAfterTransfer(Port& port, const PortSettingsSnapshot& saved) {
  SetParity(port, saved.parity);
  SetDataBits(port, saved.dataBits);
  // Preparing left both flow controls off, so only those saved as on need a call.
  if (saved.flowControl != 0) SetXonXoff(port, 1);
  if (saved.driverFlag != 0) SetDcdFlow(port, 1);
}

}  // namespace corvane
