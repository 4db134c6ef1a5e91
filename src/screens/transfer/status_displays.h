#pragma once
// The three transfer status displays, drawn straight into the screen over the terminal and
// removed afterwards: BoxStatus (a fifteen-row box for the XMODEM and YMODEM family, the
// default), LineStatus (one line on the row the program gives, the last screen row) and
// ZmodemBoxStatus (a thirteen-row box for ZMODEM). They read the context's counters and
// names and never change the transfer; where they stand, their attributes, the screen they
// cover and their hold are in the display record the transfer screens keep for the
// transfer. Each returns 1.

#include <cstdint>
#include <string_view>

#include "protocols/transfer_context.h"
#include "protocols/zmodem_context.h"
#include "screens/transfer/transfer_display.h"

namespace corvane {

// By `stage`: 0 opens (or, in a batch, starts the next file), 1 updates, 2 ends the file;
// the closing call of a batch arrives as a single-file end with `protocol` 1.
int16_t BoxStatus(const TransferContext& context, TransferDisplay& display);
int16_t LineStatus(const TransferContext& context, TransferDisplay& display);
// By event: 0 open, 1 progress, 2 new file, 3 close, 4 message (the message shown is taken
// out of the context); others are ignored.
int16_t ZmodemBoxStatus(ZmodemContext& context, uint16_t event, TransferDisplay& display);

// The name a display shows: the text after the last backslash, colon or slash; a name with
// no separator, or whose only one is its first character, whole.
std::string_view DisplayedFileName(std::string_view name);

}  // namespace corvane
