// The XMODEM and YMODEM receivers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/result_codes.h"
#include "protocols/crc.h"
#include "protocols/received_name.h"
#include "protocols/xymodem_engine.h"
#include "protocols/ymodem_header.h"

namespace corvane::xymodem {
namespace {

// "C" (or "G") is tried this many times, this far apart, before falling back to NAK.
constexpr int kCrcInvitations = 4;
constexpr int kCrcInvitationMs = 3000;

// Collects verified data and writes it in large pieces; whatever was collected is written
// on every way out, so a failed transfer leaves exactly the good blocks on disk.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kSize); }
  ~FileWriter() { Flush(); }

  bool Write(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return buffer_.size() < kSize || Flush();
  }

  bool Flush() {
    size_t done = 0;
    while (done < buffer_.size() && !failed_) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failed_ = true;
      else done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return !failed_;
  }

 private:
  static constexpr size_t kSize = 64 * 1024;
  int fd_;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

// What the receiver has agreed with the sender: the block check and whether it streams,
// settled when the first block header answers an invitation.
struct Link {
  bool crc = true;
  bool stream = false;
  bool decided = false;
  int invitations = 0;    // sent before the check was settled
  bool ackTried = false;  // a silence while streaming was answered with ACK

  // The byte that asks the sender to start (or go on with the next file).
  uint8_t Invite(Flavor flavor) const {
    if (!crc) return kNak;
    return stream || (!decided && flavor.streaming) ? kInviteStream : kInviteCrc;
  }
  // Sends the next start-up invitation: "C" or "G" a few times, then NAK and the checksum.
  void SendStartInvitation(Session& s, Flavor flavor) {
    if (invitations >= kCrcInvitations) crc = false;
    ++invitations;
    s.Send(Invite(flavor));
  }
  int StartWaitMs(const Session& s) const { return crc ? kCrcInvitationMs : s.BlockTimeoutMs(); }
  void Decide(Session& s, Flavor flavor) {
    decided = true;
    stream = crc && flavor.streaming && invitations > 0 && invitations <= kCrcInvitations;
    s.Context().blockCheck = crc ? kBlockCheckCrc16 : kBlockCheckChecksum;
  }
};

struct Incoming {
  enum class Kind { kBlock, kEot, kFailure, kFatal };
  Kind kind = Kind::kFailure;
  int16_t code = 0;
  bool framed = false;  // a block header byte came
  uint8_t number = 0;
  uint16_t size = 0;
};

// One block (into the context's block buffer, header byte first) or EOT.
Incoming ReadBlock(Session& s, int firstByteMs, bool crc) {
  using Kind = Incoming::Kind;
  TransferContext& c = s.Context();
  const int header = s.Get(firstByteMs);
  if (header == kInterrupted) return {Kind::kFatal, s.Interruption()};
  if (header == kNoByte) return {Kind::kFailure, SWCTIMEDOUT};
  if (header == kEot) return {Kind::kEot};
  if (header == kCan) {
    if (s.SecondCan()) return {Kind::kFatal, SWCREMOTEABORT};
    return {Kind::kFailure, SWCBLOCKFRAMINGERROR};
  }
  const uint16_t size = BlockSizeFor(header);
  if (size == 0) return {Kind::kFailure, SWCBLOCKFRAMINGERROR};
  const size_t need = 2 + size + (crc ? 2 : 1);
  c.blockBuffer[0] = static_cast<uint8_t>(header);
  const int got = s.GetExact(std::span(c.blockBuffer).subspan(1, need), kInterByteMs, true);
  if (got == kInterrupted) return {Kind::kFatal, s.Interruption(), true};
  if (static_cast<size_t>(got) < need) return {Kind::kFailure, SWCTIMEDOUT, true};
  const uint8_t number = c.blockBuffer[1];
  if (static_cast<uint8_t>(number + c.blockBuffer[2]) != 0xFF) return {Kind::kFailure, SWCBADBLOCKNUMBER, true};
  const std::span<const uint8_t> data = std::span(c.blockBuffer).subspan(3, size);
  const bool good = crc ? Crc16(std::span(c.blockBuffer).subspan(3, size + 2u)) == 0
                        : Checksum8(data) == c.blockBuffer[3 + size];
  if (!good) return {Kind::kFailure, SWCBADBLOCKCHECK, true};
  c.blockSize = size;
  return {Kind::kBlock, 0, true, number, size};
}

std::span<const uint8_t> BlockData(const TransferContext& c, uint16_t size) {
  return std::span(c.blockBuffer).subspan(3, size);
}

// After a failed block: drop the rest of a damaged block and ask again. Before the check is
// settled the next invitation goes out instead; a time-out while a file's first block is
// awaited repeats the invitation (the sender may have missed it).
void AnswerFailure(Session& s, Link& link, Flavor flavor, const Incoming& in, bool awaitingFirst) {
  if (in.code != SWCTIMEDOUT && !s.Purge()) return;
  if (!link.decided) {
    link.SendStartInvitation(s, flavor);
  } else if (awaitingFirst && in.code == SWCTIMEDOUT && !in.framed) {
    s.Send(link.Invite(flavor));
  } else {
    s.Send(kNak);
  }
}

// The data blocks of one file up to its EOT. `size`, when the sender announced one, cuts
// the data to that length. `batch` makes a repeated block 0 a duplicate to answer again.
int16_t ReceiveData(Session& s, Link& link, Flavor flavor, FileWriter& out, std::optional<uint32_t> size, bool batch) {
  TransferContext& c = s.Context();
  uint8_t expected = 1;
  uint16_t errors = 0;
  bool sawEot = false;
  bool awaitingFirst = true;
  for (;;) {
    const int waitMs = link.decided ? s.BlockTimeoutMs() : link.StartWaitMs(s);
    const Incoming in = ReadBlock(s, waitMs, link.crc);
    if (in.framed && !link.decided) link.Decide(s, flavor);
    switch (in.kind) {
      case Incoming::Kind::kFatal:
        return in.code;
      case Incoming::Kind::kEot:
        // A first EOT is answered with NAK: a damaged block header can look like one, and a
        // sender that really ended sends it again.
        if (!sawEot) {
          sawEot = true;
          s.Send(kNak);
          continue;
        }
        s.Send(kAck);
        if (size && c.bytesDone < *size) return SWCEOTDETECTED;  // shorter than announced
        return 0;
      case Incoming::Kind::kBlock:
        sawEot = false;
        if (in.number == expected) {
          std::span<const uint8_t> data = BlockData(c, in.size);
          if (size) data = data.first(std::min<uint32_t>(data.size(), c.bytesLeft));
          if (!out.Write(data)) return SWCFILEWRITEERROR;
          if (!link.stream) s.Send(kAck);
          c.bytesDone += static_cast<uint32_t>(data.size());
          if (size) c.bytesLeft -= static_cast<uint32_t>(data.size());
          ++c.blocksDone;
          ++c.blockNumber;
          ++expected;
          errors = 0;
          awaitingFirst = false;
          s.Progress(0);
          continue;
        }
        if (in.number == static_cast<uint8_t>(expected - 1)) {
          // Our answer was lost and the sender repeats: answer again, keep nothing. A sender
          // that repeats a block while we stream took our "G" for "C" (lrzsz's sx does) and
          // waits for ACKs: from now on it gets them.
          if (link.stream && !(batch && in.number == 0)) link.stream = false;
          if (batch && in.number == 0) {
            if (!link.stream) s.Send(kAck);
            s.Send(link.Invite(flavor));
          } else if (!link.stream) {
            s.Send(kAck);
          }
          s.Progress(SWCREXMITACKEDBLOCK);
          continue;
        }
        s.Progress(SWCBADBLOCKNUMBER);
        return SWCBADBLOCKNUMBER;  // blocks were lost: the file cannot be put together
      case Incoming::Kind::kFailure:
        ++errors;
        s.Progress(in.code);
        // Streaming has no retransmission: any bad block ends it (a missing first block
        // of a file is only a lost invitation). The first silence after a block may be a
        // sender that took "G" for "C" and waits for an ACK (lrzsz's sx): it gets one,
        // and ACKs from then on.
        const bool silence = in.code == SWCTIMEDOUT && !in.framed;
        if (link.decided && link.stream && silence && !awaitingFirst && !link.ackTried) {
          link.ackTried = true;
          link.stream = false;
          s.Send(kAck);
          continue;
        }
        if (link.decided && link.stream && !(awaitingFirst && silence)) {
          s.Send(kNak);
          return in.code;
        }
        if (errors >= c.retryLimit) return in.code;
        AnswerFailure(s, link, flavor, in, awaitingFirst);
        if (s.Interruption() != 0) return s.Interruption();
        continue;
    }
  }
}

bool ShouldCancel(int16_t code) { return code != 0 && code != SWCREMOTEABORT; }

void PrepareBuffer(TransferContext& c) {
  // Any receiver takes 1024-byte blocks, whatever size the context was made for.
  if (c.blockBuffer.size() < 1024 + 6) c.blockBuffer.resize(1024 + 6);
}

}  // namespace

namespace {

// A context whose check was set to the checksum before the transfer asks with NAK at once,
// for senders that know nothing else.
Link StartingLink(const TransferContext& c) {
  Link link;
  if (c.blockCheck == kBlockCheckChecksum) {
    link.crc = false;
    link.invitations = kCrcInvitations;
  }
  return link;
}

}  // namespace

int16_t ReceiveSingle(TransferContext& c, TransferLine& line, Flavor flavor) {
  Session s(c, line);
  PrepareBuffer(c);
  Link link = StartingLink(c);
  c.fileSize = 0;
  c.bytesLeft = 0;
  c.blocksInFile = 0;
  s.StartFile();
  link.SendStartInvitation(s, flavor);
  int16_t code = 0;
  {
    FileWriter out(c.fileHandle);
    code = ReceiveData(s, link, flavor, out, std::nullopt, false);
    if (!out.Flush() && code == 0) code = SWCFILEWRITEERROR;
  }
  s.FinishFile(code);
  return s.End(code, ShouldCancel(code));
}

namespace {

// Block 0 of the next file, or of the batch's end (an empty name).
// A streaming sender does not wait for the batch's end to be acknowledged, and on a
// pseudo-terminal lrzsz's sb loses that last block at exit. After a complete file, this
// many silent waits for the next block 0 end the batch as if the empty block had come.
constexpr uint16_t kStreamEndWaits = 3;

// Block 0 of the next file, or of the batch's end (an empty name). `afterFile`: a file of
// the batch has been received whole.
int16_t ReceiveHeader(Session& s, Link& link, Flavor flavor, YmodemFileInfo& info, bool afterFile) {
  TransferContext& c = s.Context();
  uint16_t errors = 0;
  uint16_t silences = 0;
  for (;;) {
    const int waitMs = link.decided ? s.BlockTimeoutMs() : link.StartWaitMs(s);
    const Incoming in = ReadBlock(s, waitMs, link.crc);
    if (in.framed && !link.decided) link.Decide(s, flavor);
    Incoming failure = in;
    switch (in.kind) {
      case Incoming::Kind::kFatal:
        return in.code;
      case Incoming::Kind::kEot:
        // The previous file's EOT again: our ACK was lost.
        s.Send(kAck);
        s.Send(link.Invite(flavor));
        if (++errors >= c.retryLimit) return SWCTIMEDOUT;
        continue;
      case Incoming::Kind::kBlock:
        if (in.number == 0) {
          if (auto parsed = ParseYmodemHeader(BlockData(c, in.size))) {
            info = std::move(*parsed);
            return 0;
          }
        }
        failure.code = SWCBADBLOCKNUMBER;
        break;
      case Incoming::Kind::kFailure:
        if (afterFile && link.stream && in.code == SWCTIMEDOUT && !in.framed && ++silences >= kStreamEndWaits) {
          info = YmodemFileInfo{};
          return 0;
        }
        break;
    }
    c.lastCode = failure.code;
    if (++errors >= c.retryLimit) return failure.code;
    AnswerFailure(s, link, flavor, failure, true);
    if (s.Interruption() != 0) return s.Interruption();
  }
}

}  // namespace

int16_t ReceiveBatch(TransferContext& c, TransferLine& line, Flavor flavor) {
  Session s(c, line);
  PrepareBuffer(c);
  Link link = StartingLink(c);
  link.SendStartInvitation(s, flavor);
  int16_t code = 0;
  uint32_t filesDone = 0;
  for (;;) {
    YmodemFileInfo info;
    c.blockNumber = 0;
    code = ReceiveHeader(s, link, flavor, info, filesDone > 0);
    if (code != 0) break;
    if (info.name.empty()) {
      s.Send(kAck);  // the end of the batch
      break;
    }
    const std::optional<std::string> name = SafeReceivedName(info.name);
    // Sizes beyond the 32-bit counters cannot be cut to exactly: refused like a bad name.
    const bool sizeFits = !info.size || *info.size <= UINT32_MAX;
    // YMODEM cannot resume: whatever carries the name stays, the file goes beside it.
    const std::optional<CreatedFile> created = name && sizeFits ? CreateReceivedFile(c.requestedName, *name, true)
                                                                : std::nullopt;
    if (!created) {
      // A name that cannot be made safe, or a file that cannot be created: refused.
      c.fileName = info.name;
      code = SWCUNABLETOOPENFILE;
      break;
    }
    const int fd = created->fd;
    c.fileName = created->name;
    c.fileSize = static_cast<uint32_t>(std::min<uint64_t>(info.size.value_or(0), UINT32_MAX));
    c.bytesLeft = c.fileSize;
    c.blocksInFile = (c.fileSize + 1023) / 1024;
    s.StartFile();
    if (!link.stream) s.Send(kAck);
    s.Send(link.Invite(flavor));
    {
      FileWriter out(fd);
      std::optional<uint32_t> size;
      if (info.size) size = c.fileSize;
      code = ReceiveData(s, link, flavor, out, size, true);
      if (!out.Flush() && code == 0) code = SWCFILEWRITEERROR;
    }
    if (code == 0 && info.mtime != 0) {
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(info.mtime), 0}};
      ::futimens(fd, times);
    }
    if (::close(fd) != 0 && code == 0) code = SWCFILEWRITEERROR;
    s.FinishFile(code);
    if (code != 0) break;
    ++filesDone;
    s.Send(link.Invite(flavor));  // asks for the next file's block 0
  }
  s.FinishBatch(code);
  return s.End(code, ShouldCancel(code));
}

}  // namespace corvane::xymodem
