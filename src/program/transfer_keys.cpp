#include "program/transfer_keys.h"

#include <cstdlib>
#include <string_view>

#include "screens/config/setup_menus.h"
#include "program/program.h"
#include "program/start_screens.h"
#include "platform/serial/port.h"
#include "protocols/port_transfer_line.h"
#include "protocols/transfer_context.h"
#include "protocols/zmodem_context.h"
#include "screens/transfer/start_transfer.h"

namespace corvane {
namespace {

TransferOutcome Transfer(uint16_t protocol, uint16_t direction) {
  Program& program = Prog();
  Port* port = CurrentPort();
  if (port == nullptr) return {};
  const TransferSetup setup{*port, program.terminal, program.settings.transferDisplay, program.layout.statusRow,
                            program.start.downloads ? std::string_view(*program.start.downloads) : std::string_view()};
  const TransferOutcome outcome = StartTransfer(setup, protocol, direction);
  // Ctrl-Break answered "Y" during the transfer: the engine has ended and given the line
  // back, so the port can be closed now.
  if (AbortConfirmed()) EndAfterConfirmedAbort();
  return outcome;
}

// A sender on the remote side starts a download at once, as PgDn with ZMODEM would; a
// receiver there gets the upload name prompt, and is told to stop when no file goes.
void StartZmodemForRemote(TerminalContext&, ZmodemHeader header) {
  if (header == ZmodemHeader::kSenderStarting) {
    Transfer(kProtocolZmodem, kTransferDownload);
    return;
  }
  if (header != ZmodemHeader::kReceiverReady) return;
  if (Transfer(kProtocolZmodem, kTransferUpload).ran) return;
  if (Port* port = CurrentPort()) SendBytes(*port, kZmodemCancelSequence);
}

}  // namespace

void RunTransferKey(uint16_t direction) {
  const int16_t protocol = ChooseFromMenu(Menus().transfer, kTransferPlace);
  if (protocol < 0) return;
  Transfer(static_cast<uint16_t>(protocol), direction);
}

void InstallTransfers() {
  SetTransferBreakQuestion(ConfirmAbortDuringTransfer);
  const char* autostart = std::getenv("CORVANE_ZMODEM_AUTO");
  const bool off = autostart != nullptr && std::string_view(autostart) == "0";
  Prog().terminal.zmodemStart = off ? nullptr : StartZmodemForRemote;
}

}  // namespace corvane
