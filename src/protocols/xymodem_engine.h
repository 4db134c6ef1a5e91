#pragma once
// What the XMODEM/YMODEM senders and receivers share: the protocol bytes, the flavour of
// an engine operation, and a session that reads with time-outs while watching the keyboard
// and the carrier, sends the cancel sequence and makes the status calls.

#include <cstdint>
#include <memory>
#include <span>

#include "protocols/transfer_context.h"
#include "protocols/transfer_line.h"

namespace corvane::xymodem {

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kInviteCrc = 'C';
inline constexpr uint8_t kInviteStream = 'G';

inline constexpr uint16_t kCancelKey = 0x2D18;  // Ctrl-X

// Within a block the next byte must come within a second.
inline constexpr int kInterByteMs = 1000;
// The second CAN of a cancel must follow the first within a second.
inline constexpr int kSecondCanMs = 1000;

struct Flavor {
  bool oneK = false;       // 1024-byte data blocks (tail in 128-byte blocks)
  bool streaming = false;  // the G variants: no ACK per block
  bool batch = false;      // YMODEM: block 0 per file, directory and pattern
};

// Read results below zero.
inline constexpr int kNoByte = -1;       // time-out
inline constexpr int kInterrupted = -2;  // keyboard cancel or carrier loss: see Interruption()

class Session {
 public:
  Session(TransferContext& context, TransferLine& line) : context_(context), line_(line) {}

  TransferContext& Context() { return context_; }
  TransferLine& Line() { return line_; }

  // The next byte within `timeoutMs`, kNoByte, or kInterrupted. `inBlock` says a block is
  // half read, which makes a keyboard cancel SWCABORT rather than SWCLOCALABORT.
  int Get(int timeoutMs, bool inBlock = false);
  // Fills `into` with bytes, each within `interByteMs` of the one before. Returns the count
  // read (short on time-out) or kInterrupted.
  int GetExact(std::span<uint8_t> into, int interByteMs, bool inBlock);
  // Reads and drops bytes until the line has been quiet for `quietMs` (at most 10 s), so a
  // NAK is not answered by the rest of a damaged block.
  bool Purge(int quietMs = kInterByteMs);
  // Looks at the keyboard (unless `now`, at most every 50 ms or 64 calls) and the carrier; true and the
  // code in Interruption() when the transfer must end.
  bool Interrupted(bool inBlock, bool now = false);
  int16_t Interruption() const { return interruption_; }

  void Send(uint8_t byte) { line_.Write(std::span(&byte, 1)); }
  void Send(std::span<const uint8_t> bytes) { line_.Write(bytes); }
  // Four CAN and five BS, waited out of the transmit queue.
  void SendCancel();
  // Ends with `code`: sends the cancel sequence first when `cancel`, lets queued output go.
  int16_t End(int16_t code, bool cancel);

  // A CAN was read: true when a second one follows at once (the other side cancelled).
  bool SecondCan();

  // Stage 0 for a new file: zeroed counters, block 1.
  void StartFile();
  // Stage 1 with `code` as `lastCode` (0 after a good block).
  void Progress(int16_t code);
  // Stage 2 with the ending code.
  void FinishFile(int16_t code);
  // After a batch: the extra stage-2 call with `protocol` 1.
  void FinishBatch(int16_t code);

  int BlockTimeoutMs() const { return context_.blockTimeout * 1000; }

 private:
  void Call(uint16_t stage);

  TransferContext& context_;
  TransferLine& line_;
  int16_t interruption_ = 0;
  uint64_t lastPollMs_ = 0;
  bool polled_ = false;
  int quickChecks_ = 0;
};

// The block's size from its header byte (SOH 128, STX 1024), 0 for anything else.
constexpr uint16_t BlockSizeFor(int header) { return header == kSoh ? 128 : header == kStx ? 1024 : 0; }

// Builds `SOH|STX n ~n data check` in `out` (at least data.size() + 5 bytes); returns its size.
size_t FrameBlock(std::span<uint8_t> out, uint8_t number, std::span<const uint8_t> data, bool crc);

int16_t SendSingle(TransferContext& context, TransferLine& line, Flavor flavor);
int16_t SendBatch(TransferContext& context, TransferLine& line, Flavor flavor);
int16_t ReceiveSingle(TransferContext& context, TransferLine& line, Flavor flavor);
int16_t ReceiveBatch(TransferContext& context, TransferLine& line, Flavor flavor);

}  // namespace corvane::xymodem
