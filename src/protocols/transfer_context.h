#pragma once
// The record through which an XMODEM or YMODEM transfer is configured and observed: created
// by TransferCreate for one transfer, handed to one engine operation (xymodem.h), given back
// to TransferDestroy. The program sets `statusFn` (its status display, which keeps its own
// record); the engines keep the counters, the stage and `lastCode` current and call
// `statusFn` as the transfer goes.
//
// Protocol indexes: 0 XMODEM (128-byte blocks, checksum or CRC-16), 1 and 4 XMODEM-1K, 2 YMODEM
// batch, 5 XMODEM-1K-G, 6 YMODEM-G batch (7, ZMODEM, has a context of its own).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/saved_port_settings.h"

namespace corvane {

class Port;
class TransferLine;
struct TransferContext;

inline constexpr uint16_t kProtocolXmodem = 0;
inline constexpr uint16_t kProtocolXmodem1kAsYmodem = 1;  // XMODEM-1K, offered in the menu as "YMODEM"
inline constexpr uint16_t kProtocolYmodemBatch = 2;
inline constexpr uint16_t kProtocolXmodem1k = 4;
inline constexpr uint16_t kProtocolXmodem1kG = 5;
inline constexpr uint16_t kProtocolYmodemGBatch = 6;

inline constexpr uint16_t kDirectionReceive = 0;
inline constexpr uint16_t kDirectionSend = 1;

inline constexpr uint16_t kBlockCheckCrc16 = 0;
inline constexpr uint16_t kBlockCheckChecksum = 1;
inline constexpr uint16_t kBlockCheckUnknown = 2;

inline constexpr uint16_t kStageStarting = 0;
inline constexpr uint16_t kStageRunning = 1;
inline constexpr uint16_t kStageFinished = 2;

// Options: a non-zero low byte ends the transfer with SWCNOCARRIER when the carrier drops;
// kOptionNoKeyboardCancel stops the engines looking at the keyboard.
inline constexpr uint16_t kOptionNoKeyboardCancel = 0x0002;

// The status function: called with the context, its meaning in `stage`; the value it
// returns is not used. A display binds its own record into it.
using TransferStatusFn = std::function<int16_t(TransferContext& context)>;

struct TransferContext {
  // The file being sent or received (single-file protocols), a POSIX descriptor; -1 for the
  // batch protocols, whose engines open and close each file themselves.
  int fileHandle = -1;
  Port* port = nullptr;
  uint32_t blockNumber = 0;
  uint16_t protocol = 0;
  uint16_t direction = 0;
  uint16_t blockSize = 128;
  uint16_t blockTimeout = 8;  // seconds
  uint16_t blockCheck = kBlockCheckUnknown;
  uint32_t fileSize = 0;
  uint32_t bytesLeft = 0;
  uint32_t bytesDone = 0;
  uint32_t blocksDone = 0;
  uint32_t blocksInFile = 0;
  int16_t lastCode = 0;
  uint16_t options = 0;
  uint16_t retryLimit = 10;
  // File name (single-file), pattern (batch send) or target directory (batch receive); a
  // batch engine sets it to the current file's name while that file is transferred.
  std::string fileName;
  std::vector<uint8_t> blockBuffer;  // blockSize + 6 bytes
  TransferStatusFn statusFn;
  uint16_t stage = kStageStarting;
  uint16_t savedFlowControl = 0;
  uint16_t savedDriverFlag = 0;
  uint16_t savedParity = 0;
  uint16_t savedDataBits = 8;

  // --- Kept by TransferCreate for the engines.
  std::string requestedName;  // `fileName` as passed: the batch pattern or directory
  uint32_t speed = 0;         // the port's bits per second at creation
  // The line the engines talk through; none means the port. Tests put a line of their own.
  TransferLine* line = nullptr;
  bool portPrepared = false;  // the port's settings were saved and must be put back

  TransferContext() = default;
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;
  // Closes the file and puts the port back if TransferDestroy has not.
  ~TransferContext();
};

using TransferHandle = std::unique_ptr<TransferContext>;

// The status function every new context starts with; none (no display) unless set here.
void SetDefaultTransferStatus(int16_t (*statusFn)(TransferContext& context));

// Creates the context for one transfer on `port`: checks the receive queue holds a block,
// opens the file of a single-file protocol (read for sending, created or truncated for
// receiving), saves the port's parity, data bits, XON/XOFF and DCD flow and sets 8N1 without
// them. On failure returns none and writes SWCNOMEMORY, SWCRECEIVEQUEUETOOSMALL or
// SWCUNABLETOOPENFILE to `resultOut`.
TransferHandle TransferCreate(Port& port, uint16_t protocol, uint16_t direction, uint16_t options, int16_t& resultOut,
                              std::string_view fileName);

// The same on a line the caller provides (tests and tools), with `speed` for the block
// time-out; no port settings are touched.
TransferHandle TransferCreateOnLine(TransferLine& line, uint32_t speed, uint16_t protocol, uint16_t direction,
                                    uint16_t options, int16_t& resultOut, std::string_view fileName);

// Closes the file of a single-file protocol and puts the port's settings back. Returns the
// close result for a single-file protocol (0 or -1), else 0.
int16_t TransferDestroy(TransferHandle context);

// The block time-out in seconds for a block size at a line speed: three times the block's
// time on the line, at least 8.
uint16_t BlockTimeoutSeconds(uint16_t blockSize, uint32_t speed);

constexpr bool IsBatchProtocol(uint16_t protocol) {
  return protocol == kProtocolYmodemBatch || protocol == kProtocolYmodemGBatch;
}

}  // namespace corvane
