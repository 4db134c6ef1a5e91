#pragma once
// The XMODEM and YMODEM engine operations. Each takes a context from TransferCreate (with the
// matching protocol and direction), runs the whole transfer and returns its result code:
// SWCSUCCESSFUL, or the code of the event that ended it (SWCTIMEDOUT, SWCREMOTEABORT,
// SWCLOCALABORT, SWCABORT, SWCNOCARRIER, SWCBADBLOCKCHECK, SWCBADBLOCKNUMBER,
// SWCNOREMOTERESPONSE, SWCUNABLETOOPENFILE, SWCFILEWRITEERROR, SWCEOTDETECTED for a batch
// file that ended short of its announced size).
//
//   index 0  XmodemSend / XmodemReceive            128-byte blocks, checksum or CRC-16
//   index 1  YmodemSend / YmodemReceive            XMODEM-1K (the menu's "YMODEM")
//   index 4  Xmodem1kSend / Xmodem1kReceive        XMODEM-1K
//   index 5  Xmodem1kGSend / Xmodem1kGReceive      XMODEM-1K streamed, no ACK per block
//   index 2  YmodemBatchSend / YmodemBatchReceive  YMODEM batch
//   index 6  YmodemGBatchSend / YmodemGBatchReceive  YMODEM-G batch, streamed
//
// The three single-file receivers (0, 1, 4) are one engine that takes 128- and 1024-byte
// blocks alike. The 1024-byte senders send whole 1024-byte blocks, then the file's tail in
// 128-byte blocks; every sender pads its last block with zero bytes. A receiver invites
// with "C" ("G" for 5 and 6) and falls back to NAK and the checksum when the sender does
// not answer. Ctrl-X (0x2D18) cancels with four CAN and five BS.

#include <cstdint>

#include "protocols/transfer_context.h"

namespace corvane {

int16_t XmodemSend(TransferContext& context);
int16_t XmodemReceive(TransferContext& context);
int16_t YmodemSend(TransferContext& context);
int16_t YmodemReceive(TransferContext& context);
int16_t YmodemBatchSend(TransferContext& context);
int16_t YmodemBatchReceive(TransferContext& context);
int16_t Xmodem1kSend(TransferContext& context);
int16_t Xmodem1kReceive(TransferContext& context);
int16_t Xmodem1kGSend(TransferContext& context);
int16_t Xmodem1kGReceive(TransferContext& context);
int16_t YmodemGBatchSend(TransferContext& context);
int16_t YmodemGBatchReceive(TransferContext& context);

// The operation for a protocol index and direction, for callers that dispatch on them;
// none for an index without an XMODEM/YMODEM engine.
using TransferEngine = int16_t (*)(TransferContext& context);
TransferEngine EngineFor(uint16_t protocol, uint16_t direction);

}  // namespace corvane
