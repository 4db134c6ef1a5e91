#pragma once
// The program's side of file transfers: PgUp and PgDn (the "Transfer Menu", then the
// transfer with the program's port, settings and terminal), and ZMODEM auto-start, which
// the terminal calls when a received ZMODEM header asks for a transfer.

#include <cstdint>

#include "screens/transfer/start_transfer.h"

namespace corvane {

// The "Transfer Menu" at row 10, column 12; a choice starts that protocol in `direction`
// (1 upload, 0 download).
void RunTransferKey(uint16_t direction);

// Unless CORVANE_ZMODEM_AUTO is "0", ZMODEM auto-start in the program's terminal (every
// transfer gets its display from StartTransfer).
void InstallTransfers();

}  // namespace corvane
