/*
 * Moves a file over the port one byte at a time in two loops. Sending reads a chunk and waits for
 * queue room before each byte; receiving gathers bytes in a buffer that is written when full and
 * once more after the loop. Both place the cursor first if echo is on and poll the cancel key as
 * they go. Once the file is open each ending is a break, so the closing steps after the loop run
 * for every outcome.
 */
#include "screens/transfer/ascii_transfer.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "common/result_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/system/events.h"
#include "platform/video/video.h"
#include "protocols/port_transfer_line.h"
#include "terminal/terminal_context.h"
#include "screens/transfer/transfer_clock.h"

namespace corvane {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads a waiting key, if any; true when it is the cancel key, or Ctrl-Break confirmed (the
// program then ends once the transfer has returned). A key look is where nothing is half
// done: pending signals are processed here.
bool CancelKeyPressed(const TerminalContext& term) {
  ProcessPendingSignals();
  if (KeyReady() == 0) return false;
  const uint16_t key = ReadKey();
  if (key == kKeyCtrlBreak) return AskTransferBreakQuestion();
  if (key == term.exitKey) return true;
  // An exit key below 256 is compared with the low byte alone, so 0x1B also matches a key read as
  // 0x011B; a larger one must match in full.
  return term.exitKey < 256 && (key & 0xFF) == term.exitKey;
}

void Prepare(TerminalContext& term, int16_t echo) {
  if (echo == 0) return;
  // A row or column of 0 counts as unset and becomes the window's first.
  if (term.row == 0) term.row = term.winTop;
  if (term.col == 0) term.col = term.winLeft;
  SetCursor(term.row, term.col);
}

void Echo(TerminalContext& term, int16_t echo, uint8_t byte) {
  if (echo == 0) return;
  TerminalPutChar(term, byte);
  MaybeFlushDisplay();
}

}  // namespace

int16_t AsciiSend(TerminalContext& term, Port& port, std::string_view name, int16_t echo) {
  Prepare(term, echo);
  File file(std::fopen(std::string(name).c_str(), "rb"));
  if (!file) return SWCUNABLETOOPENFILE;
  std::array<uint8_t, kAsciiSendChunk> buffer{};
  int16_t result = SWCSUCCESSFUL;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (std::ferror(file.get())) {
      result = SWCUNABLETOOPENFILE;
      break;
    }
    if (got == 0) break;
    bool cancelled = false;
    for (size_t i = 0; i < got && !cancelled; ++i) {
      // PutByte is reached only when the queue has room; the short waits keep the cancel key
      // working while a full queue drains.
      while (TxQueueFull(port) && !cancelled) {
        cancelled = CancelKeyPressed(term);
        if (!cancelled) WaitTxDrained(port, 10);
      }
      if (cancelled) break;
      PutByte(port, buffer[i]);
      Echo(term, echo, buffer[i]);
      cancelled = CancelKeyPressed(term);
    }
    if (cancelled) {
      result = SWCLOCALABORT;
      break;
    }
    // A short read is the end of the file: 2500 bytes come as 1024, 1024 and 452. A file of
    // exactly 2048 ends at the empty third read instead.
    if (got < buffer.size()) break;
  }
  FlushDisplay();
  return result;
}

int16_t AsciiReceive(TerminalContext& term, Port& port, std::string_view name, int16_t echo, int16_t idleSeconds) {
  Prepare(term, echo);
  File file(std::fopen(std::string(name).c_str(), "wb"));
  if (!file) return SWCUNABLETOOPENFILE;
  std::array<uint8_t, kAsciiWriteChunk> buffer{};
  size_t held = 0;
  int16_t result = SWCSUCCESSFUL;
  for (;;) {
    if (!RxQueueEmpty(port)) {
      const int byte = GetByte(port);
      if (byte >= 0) {
        buffer[held++] = static_cast<uint8_t>(byte);
        Echo(term, echo, static_cast<uint8_t>(byte));
      }
    }
    // Emptied before another byte can be stored, so held is a valid index at the top of the loop.
    if (held == buffer.size()) {
      std::fwrite(buffer.data(), 1, held, file.get());
      held = 0;
    }
    if (RxQueueEmpty(port) && idleSeconds != kNoIdleLimit) {
      bool cancelled = false;
      FlushDisplay();
      // A key or a byte ends the wait early; cancelled tells the two apart, and a byte is read on
      // the next pass.
      const bool silent = CountSecondChanges(idleSeconds, PortWakeFd(port), [&] {
        cancelled = CancelKeyPressed(term);
        return cancelled || !RxQueueEmpty(port);
      });
      if (cancelled) {
        result = SWCLOCALABORT;
        break;
      }
      if (silent) {
        result = SWCTIMEDOUT;
        break;
      }
    }
    if (CancelKeyPressed(term)) {
      result = SWCLOCALABORT;
      break;
    }
  }
  if (held > 0) std::fwrite(buffer.data(), 1, held, file.get());
  FlushDisplay();
  return result;
}

}  // namespace corvane
