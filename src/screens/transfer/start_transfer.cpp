/*
 * Turns a protocol index and a direction into one transfer and reports its result. StartTransfer
 * gets a name where one is needed, builds the target from it and hands that to the ASCII
 * functions, RunZmodem or RunXymodem. The last two create a context, attach a display through its
 * statusFn, run the engine and destroy the context; they return early with ran still false when no
 * context or engine is available.
 */
#include "screens/transfer/start_transfer.h"

#include <array>
#include <string>
#include <string_view>

#include "protocols/transfer_context.h"
#include "protocols/xymodem.h"
#include "protocols/zmodem_context.h"
#include "platform/video/video.h"
#include "screens/transfer/ascii_transfer.h"
#include "screens/transfer/file_name_prompt.h"
#include "screens/transfer/status_displays.h"
#include "screens/transfer/transfer_display.h"

namespace corvane {
namespace {

constexpr int16_t kAsciiIdleSeconds = 10;
constexpr uint16_t kTransferDisplayLine = 1;
constexpr uint16_t kTransferDisplayNone = 2;

TransferOutcome RunZmodem(const TransferSetup& setup, uint16_t direction, std::string_view name) {
  TransferOutcome outcome;
  TransferDisplay display;  // outlives the context, whose destruction closes it
  int16_t reason = 0;
  // A download's files go to the download directory, whatever names the sender gives them.
  ZmodemHandle context = ZmodemCreate(setup.port, direction, 0, reason, name);
  if (!context) return outcome;
  context->statusFn = [&display](ZmodemContext& c, uint16_t event) { return ZmodemBoxStatus(c, event, display); };
  // Hidden only after the context check, so the early return cannot leave the cursor off.
  SetCursorVisible(0);
  outcome.result = direction == kTransferUpload ? ZmodemSend(*context) : ZmodemReceive(*context);
  outcome.ran = true;
  SetCursorVisible(1);
  ZmodemDestroy(std::move(context));
  return outcome;
}

TransferOutcome RunXymodem(const TransferSetup& setup, uint16_t protocol, uint16_t direction, std::string_view name) {
  TransferOutcome outcome;
  // A direction other than upload counts as receive. A protocol without an engine gives null and
  // ends here.
  const TransferEngine engine = EngineFor(protocol, direction == kTransferUpload ? kDirectionSend : kDirectionReceive);
  if (engine == nullptr) return outcome;
  // Declared before the context so that it is destroyed after it: statusFn keeps a reference to
  // it.
  TransferDisplay display;
  int16_t reason = 0;
  TransferHandle context = TransferCreate(setup.port, protocol, direction == kTransferUpload ? 1 : 0, 0, reason, name);
  if (!context) return outcome;
  if (setup.transferDisplay == kTransferDisplayLine) {
    // The line display takes only its row from here; the box keeps the position that display
    // starts with.
    display.row = setup.statusRow;
    context->statusFn = [&display](TransferContext& c) { return LineStatus(c, display); };
  } else if (setup.transferDisplay == kTransferDisplayNone) {
    context->statusFn = nullptr;
  } else {
    context->statusFn = [&display](TransferContext& c) { return BoxStatus(c, display); };
  }
  SetCursorVisible(0);
  outcome.result = engine(*context);
  outcome.ran = true;
  SetCursorVisible(1);
  TransferDestroy(std::move(context));
  return outcome;
}

// What a transfer is given to name its file or files: a pattern or name to send as typed; a
// batch download's directory; a download's name where it is to be written.
std::string TransferName(std::string_view downloadDirectory, std::string_view typed, bool upload, bool batch) {
  if (upload) return std::string(typed);
  if (batch) return std::string(downloadDirectory);
  return DownloadPath(downloadDirectory, typed);
}

}  // namespace

TransferOutcome StartTransfer(const TransferSetup& setup, uint16_t protocol, uint16_t direction) {
  const int row = CursorRow();
  const int col = CursorCol();
  std::array<char, 80> name{};
  const bool upload = direction == kTransferUpload;
  const bool batch = IsBatchTransfer(protocol);
  // A batch upload passes 0 because its text may be a pattern. A batch download is not asked at
  // all, and name stays empty.
  if (upload || !batch) PromptTransferFileName(name, direction, batch && upload ? 0 : 1, setup.downloadDirectory);
  const std::string_view typed(name.data());
  TransferOutcome outcome;
  // An empty name stops the transfer except for a batch download: protocol 2 downloads with typed
  // empty, while protocol 0 after Esc returns with ran false.
  if (!typed.empty() || (batch && !upload)) {
    // Lives until the engine has returned, so the views of it passed down stay valid.
    const std::string target = TransferName(setup.downloadDirectory, typed, upload, batch);
    if (protocol == kProtocolAscii) {
      outcome.result = upload ? AsciiSend(setup.terminal, setup.port, target, 1)
                              : AsciiReceive(setup.terminal, setup.port, target, 1, kAsciiIdleSeconds);
      outcome.ran = true;
    } else if (protocol == kProtocolZmodem) {
      outcome = RunZmodem(setup, direction, target);
    } else {
      outcome = RunXymodem(setup, protocol, direction, target);
    }
  }
  SetCursor(row, col);
  return outcome;
}

}  // namespace corvane
