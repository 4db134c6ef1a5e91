#pragma once
// What the ZMODEM sender and receiver share: the line with its read buffer and the frame
// decoder in front of it, the encoder with an output buffer, the keyboard cancel, the
// carrier watch, the cancel sequence and the status calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocols/zmodem_context.h"
#include "protocols/zmodem_frames.h"

namespace corvane {

class TransferLine;

// What waiting for the other side gave.
enum class ZWait : uint8_t {
  kHeader,      // decoder.header
  kSubpacket,   // decoder.data, decoder.frameEnd
  kError,       // decoder.error: a damaged header or subpacket
  kTimeout,     // nothing complete within the time
  kCancelled,   // five CANs: the other side aborted
  kLocalAbort,  // the user pressed the cancel key
  kNoCarrier,   // the carrier dropped while watched
};

class ZmodemSession {
 public:
  ZmodemSession(ZmodemContext& context, TransferLine& line);

  // Waits up to `timeoutMs` (0: only what has arrived) for the next decoder event.
  ZWait Next(int timeoutMs);
  // The code a wait's outcome ends the session with: the other side's cancel, the user's
  // (SWCABORT while a receiver is inside a subpacket), a lost carrier. None for what the
  // engine answers itself: a header, a subpacket, damage, a time-out.
  std::optional<int16_t> EndingCode(ZWait got) const;
  // Waits up to `timeoutMs` for the two 'O's that end a session; true when they came.
  bool ReadOverAndOut(int timeoutMs);

  // Headers and subpackets go into the output buffer; Flush hands it to the line.
  void QueueHex(const ZHeader& header);
  void QueueBinary(const ZHeader& header, bool crc32);
  void QueueSubpacket(std::span<const uint8_t> data, uint8_t frameEnd, bool crc32);
  void QueueRaw(std::span<const uint8_t> bytes);
  void Flush();
  void DropQueued() { out_.clear(); }
  size_t Queued() const { return out_.size(); }
  void SendHex(const ZHeader& header) {
    QueueHex(header);
    Flush();
  }

  // Ten CANs and ten backspaces: what ends a session on an error or a cancel.
  void SendCancel();

  void Status(uint16_t event);
  // Puts `text` in the context's message and shows it (event 4).
  void Message(std::string_view text);
  void MessageFor(int16_t code) { Message(ZmodemMessageText(code)); }

  uint64_t NowMs();
  // How long nothing at all has come from the other side (since the session began, if
  // nothing ever came).
  uint64_t SilentMs();
  TransferLine& Line() { return line_; }
  ZmodemContext& Context() { return context_; }

  ZDecoder decoder;
  ZEncoder encoder;

 private:
  // Looks at the keyboard and the carrier (at most every few milliseconds).
  ZWait CheckLocal(bool force);

  ZmodemContext& context_;
  TransferLine& line_;
  std::vector<uint8_t> in_;
  size_t inPos_ = 0;
  size_t inEnd_ = 0;
  std::vector<uint8_t> out_;
  uint64_t lastLocalCheckMs_ = 0;
  uint64_t lastHeardMs_ = 0;
  bool localChecked_ = false;
  int localSkips_ = 0;
};

// The line a context talks through: its own, or one over its port.
class ZmodemLineHolder {
 public:
  explicit ZmodemLineHolder(ZmodemContext& context);
  ~ZmodemLineHolder();
  TransferLine& Line() { return *line_; }

 private:
  TransferLine* line_ = nullptr;
  std::unique_ptr<TransferLine> owned_;
};

}  // namespace corvane
