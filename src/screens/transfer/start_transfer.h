#pragma once
// The one way into a file transfer: the protocol picked in the "Transfer Menu" and the
// direction (1 upload with PgUp, anything else download with PgDn). Asks for a name where
// the protocol needs one, creates the engine's context with the display the settings ask
// for (ZMODEM always has its own box), runs the engine with the cursor hidden and puts the
// cursor back where it stood.
//
// Protocol indexes, the menu's order: 0 XMODEM, 1 YMODEM, 2 YMODEM Batch, 3 ASCII,
// 4 1K-XMODEM, 5 1K-XMODEM-G, 6 YMODEM-G Batch, 7 ZMODEM.

#include <cstdint>
#include <string_view>

#include "protocols/transfer_context.h"

namespace corvane {

class Port;
struct TerminalContext;

inline constexpr uint16_t kProtocolAscii = 3;
inline constexpr uint16_t kProtocolZmodem = 7;
inline constexpr uint16_t kTransferUpload = kDirectionSend;
inline constexpr uint16_t kTransferDownload = kDirectionReceive;

// `transferDisplay`: 0 box, 1 line, 2 none. `statusRow`: the last screen row, where the
// line display goes. `downloadDirectory`: where a download's files go (empty: the current
// directory): the batch protocols' files, and a name typed for a download unless it starts
// with "/".
struct TransferSetup {
  Port& port;
  TerminalContext& terminal;
  uint16_t transferDisplay = 0;
  int statusRow = 24;
  std::string_view downloadDirectory{};
};

struct TransferOutcome {
  int16_t result = 0;  // the engine's code; meaningless when no transfer ran
  bool ran = false;    // false after an empty name or a context that could not be created
};

TransferOutcome StartTransfer(const TransferSetup& setup, uint16_t protocol, uint16_t direction);

// The batch protocols: on download the sender names the files, on upload the name typed
// may be a pattern.
constexpr bool IsBatchTransfer(uint16_t protocol) { return IsBatchProtocol(protocol) || protocol == kProtocolZmodem; }

}  // namespace corvane
