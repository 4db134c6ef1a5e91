/*
 * Turns the public entry points into engine runs and gives the senders and receivers their common
 * tools: interruptible reads, cancel and status calls, and block framing. An entry point passes
 * its context and a flavor to Over, which chooses the line and calls the matching Send or Receive
 * routine; the receivers build one Session there for the whole transfer. Blocking reads go through
 * Interrupted, which keeps the reason in the session while the caller sees only kInterrupted.
 * Status values are written into the context before the status function runs, so it finds them
 * current.
 */
#include "protocols/xymodem_engine.h"

#include <algorithm>
#include <array>

#include "common/result_codes.h"
#include "protocols/crc.h"
#include "protocols/port_transfer_line.h"
#include "protocols/xymodem.h"

namespace corvane::xymodem {
namespace {

// A wait is cut into slices this long, so the keyboard and the carrier are watched.
constexpr int kSliceMs = 100;
// Between waits, the keyboard is looked at no more often than this.
constexpr uint64_t kPollIntervalMs = 50;
// ... or after this many reads, whichever comes first.
constexpr int kPollEveryChecks = 64;

}  // namespace

bool Session::Interrupted(bool inBlock, bool now) {
  const uint64_t t = line_.NowMs();
  // After a full look, up to 63 calls within 50 ms return here; the 64th looks again, even if the
  // clock has barely moved.
  if (!now && polled_ && t - lastPollMs_ < kPollIntervalMs && ++quickChecks_ < kPollEveryChecks) return false;
  polled_ = true;
  quickChecks_ = 0;
  lastPollMs_ = t;
  // The low byte includes kOptionNoKeyboardCancel (0x0002), so that option turns on the carrier
  // watch too. This test comes before the keyboard one, so a lost line still ends a transfer that
  // ignores keys.
  if (line_.LineLost() || ((context_.options & 0x00FF) != 0 && !line_.CarrierPresent())) {
    interruption_ = SWCNOCARRIER;
    return true;
  }
  if ((context_.options & kOptionNoKeyboardCancel) != 0) return false;
  // Keys other than Ctrl-X are taken and dropped, so they cannot pile up behind a transfer.
  while (const auto key = line_.TakeKey()) {
    if (*key == kCancelKey) {
      interruption_ = inBlock ? SWCABORT : SWCLOCALABORT;
      return true;
    }
  }
  return false;
}

int Session::Get(int timeoutMs, bool inBlock) {
  uint8_t byte = 0;
  if (timeoutMs <= 0) {
    const bool got = line_.ReadSome(std::span(&byte, 1), 0) == 1;
    // A byte just read is dropped on an interruption, since the transfer is ending anyway.
    if (Interrupted(inBlock)) return kInterrupted;
    return got ? byte : kNoByte;
  }
  // The keyboard and the carrier are looked at before every wait; the read itself waits at
  // once, so an answer already on its way (the ACK of every block) costs one poll and one
  // read, without a separate look first.
  const uint64_t deadline = line_.NowMs() + static_cast<uint64_t>(timeoutMs);
  bool waited = false;
  for (;;) {
    if (Interrupted(inBlock, true)) return kInterrupted;
    const uint64_t now = line_.NowMs();
    // At least one read is made before giving up, even if the poll itself used up the time.
    if (waited && now >= deadline) return kNoByte;
    // A 250 ms wait becomes slices of about 100, 100 and 50 ms. Comparing before subtracting keeps
    // the unsigned difference from wrapping once the deadline has passed.
    const int slice = static_cast<int>(std::min<uint64_t>(deadline > now ? deadline - now : 0, kSliceMs));
    if (line_.ReadSome(std::span(&byte, 1), slice) == 1) return byte;
    waited = true;
  }
}

// Waiting bytes are taken in bulk, and Get is used only when the queue is empty. The time-out
// restarts with every byte: if a 1024-byte CRC block needs 1028 more bytes and the line falls
// silent after 500, the result is 500, which ReadBlock reports as SWCTIMEDOUT.
int Session::GetExact(std::span<uint8_t> into, int interByteMs, bool inBlock) {
  size_t done = 0;
  while (done < into.size()) {
    const size_t n = line_.ReadSome(into.subspan(done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    const int byte = Get(interByteMs, inBlock);
    if (byte == kInterrupted) return kInterrupted;
    if (byte == kNoByte) break;
    into[done++] = static_cast<uint8_t>(byte);
  }
  return static_cast<int>(done);
}

bool Session::Purge(int quietMs) {
  std::array<uint8_t, 1024> sink;
  const uint64_t limit = line_.NowMs() + 10000;
  for (;;) {
    if (Interrupted(false, true)) return false;
    // A line that never falls quiet also ends in true here, so true does not prove silence.
    if (line_.NowMs() >= limit) return true;
    if (line_.ReadSome(sink, 0) > 0) continue;
    const int byte = Get(quietMs);
    if (byte == kInterrupted) return false;
    if (byte == kNoByte) return true;
  }
}

void Session::SendCancel() {
  static constexpr std::array<uint8_t, 9> kCancel = {kCan, kCan, kCan, kCan, kBs, kBs, kBs, kBs, kBs};
  line_.Write(kCancel);
}

// The cancel bytes are queued before the drain, so the same wait covers them.
int16_t Session::End(int16_t code, bool cancel) {
  if (cancel) SendCancel();
  // Never flush output at the end: what was queued (the last ACK, the cancel) must go.
  line_.Drain(3000);
  context_.lastCode = code;
  return code;
}

// Any other byte read here is consumed and lost. An interruption also gives false, but its code
// stays in Interruption().
bool Session::SecondCan() {
  const int byte = Get(kSecondCanMs);
  return byte == kCan;
}

void Session::Call(uint16_t stage) {
  context_.stage = stage;
  // An empty std::function throws when called, hence the test. The call is synchronous, so a slow
  // status function delays the protocol.
  if (context_.statusFn != nullptr) context_.statusFn(context_);
}

// The file's size fields are not touched here; the receivers set them first so that the starting
// call shows them.
void Session::StartFile() {
  context_.bytesDone = 0;
  context_.blocksDone = 0;
  context_.blockNumber = 1;
  context_.lastCode = 0;
  Call(kStageStarting);
}

void Session::Progress(int16_t code) {
  context_.lastCode = code;
  Call(kStageRunning);
}

void Session::FinishFile(int16_t code) {
  context_.lastCode = code;
  Call(kStageFinished);
}

void Session::FinishBatch(int16_t code) {
  const uint16_t protocol = context_.protocol;
  context_.lastCode = code;
  // Protocol 1 is not a batch protocol, so this last call can be told from the end of a single
  // file; the real index is restored afterwards.
  context_.protocol = kProtocolXmodem1kAsYmodem;
  Call(kStageFinished);
  context_.protocol = protocol;
}

size_t FrameBlock(std::span<uint8_t> out, uint8_t number, std::span<const uint8_t> data, bool crc) {
  out[0] = data.size() == 1024 ? kStx : kSoh;
  out[1] = number;
  // Number and complement add up to 255, as with 1 and 254, which ReadBlock checks.
  out[2] = static_cast<uint8_t>(255 - number);
  std::copy(data.begin(), data.end(), out.begin() + 3);
  size_t n = 3 + data.size();
  if (crc) {
    const uint16_t check = Crc16(data);
    // High byte first, so that the receiver's CRC over data and check together comes to 0.
    out[n++] = static_cast<uint8_t>(check >> 8);
    out[n++] = static_cast<uint8_t>(check & 0xFF);
  } else {
    out[n++] = Checksum8(data);
  }
  return n;
}

namespace {

template <int16_t (*Run)(TransferContext&, TransferLine&, Flavor)>
int16_t Over(TransferContext& context, Flavor flavor) {
  if (context.line != nullptr) return Run(context, *context.line, flavor);
  if (context.port == nullptr) return SWCINVALIDPARAMETER;
  // This line lives only for the run, so an engine must not keep a reference to it.
  PortTransferLine line(*context.port);
  return Run(context, line, flavor);
}

constexpr Flavor kPlain{false, false, false};
constexpr Flavor kOneK{true, false, false};
constexpr Flavor kOneKG{true, true, false};
constexpr Flavor kBatch{true, false, true};
constexpr Flavor kBatchG{true, true, true};

}  // namespace
}  // namespace corvane::xymodem

namespace corvane {

using xymodem::Over;

int16_t XmodemSend(TransferContext& c) { return Over<xymodem::SendSingle>(c, xymodem::kPlain); }
int16_t XmodemReceive(TransferContext& c) { return Over<xymodem::ReceiveSingle>(c, xymodem::kPlain); }
int16_t YmodemSend(TransferContext& c) { return Over<xymodem::SendSingle>(c, xymodem::kOneK); }
int16_t YmodemReceive(TransferContext& c) { return Over<xymodem::ReceiveSingle>(c, xymodem::kOneK); }
int16_t Xmodem1kSend(TransferContext& c) { return Over<xymodem::SendSingle>(c, xymodem::kOneK); }
int16_t Xmodem1kReceive(TransferContext& c) { return Over<xymodem::ReceiveSingle>(c, xymodem::kOneK); }
int16_t Xmodem1kGSend(TransferContext& c) { return Over<xymodem::SendSingle>(c, xymodem::kOneKG); }
int16_t Xmodem1kGReceive(TransferContext& c) { return Over<xymodem::ReceiveSingle>(c, xymodem::kOneKG); }
int16_t YmodemBatchSend(TransferContext& c) { return Over<xymodem::SendBatch>(c, xymodem::kBatch); }
int16_t YmodemBatchReceive(TransferContext& c) { return Over<xymodem::ReceiveBatch>(c, xymodem::kBatch); }
int16_t YmodemGBatchSend(TransferContext& c) { return Over<xymodem::SendBatch>(c, xymodem::kBatchG); }
int16_t YmodemGBatchReceive(TransferContext& c) { return Over<xymodem::ReceiveBatch>(c, xymodem::kBatchG); }

TransferEngine EngineFor(uint16_t protocol, uint16_t direction) {
  // Any direction other than kDirectionSend selects the receiver.
  const bool send = direction == kDirectionSend;
  switch (protocol) {
    case kProtocolXmodem:
      return send ? XmodemSend : XmodemReceive;
    case kProtocolXmodem1kAsYmodem:
      return send ? YmodemSend : YmodemReceive;
    case kProtocolYmodemBatch:
      return send ? YmodemBatchSend : YmodemBatchReceive;
    case kProtocolXmodem1k:
      return send ? Xmodem1kSend : Xmodem1kReceive;
    case kProtocolXmodem1kG:
      return send ? Xmodem1kGSend : Xmodem1kGReceive;
    case kProtocolYmodemGBatch:
      return send ? YmodemGBatchSend : YmodemGBatchReceive;
    default:
      return nullptr;
  }
}

}  // namespace corvane
