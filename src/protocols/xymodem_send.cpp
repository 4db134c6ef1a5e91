// The XMODEM and YMODEM senders.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "common/result_codes.h"
#include "protocols/file_pattern.h"
#include "protocols/xymodem_engine.h"
#include "protocols/ymodem_header.h"

namespace corvane::xymodem {
namespace {

// Reads the file in large pieces; blocks are cut from the piece in memory.
class FileReader {
 public:
  explicit FileReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

  // Fills `into` completely; false when the file ends early or cannot be read.
  bool Read(std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size()) {
      if (start_ == end_) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        start_ = 0;
        end_ = static_cast<size_t>(n);
      }
      const size_t n = std::min(into.size() - done, end_ - start_);
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), n,
                  into.begin() + static_cast<std::ptrdiff_t>(done));
      start_ += n;
      done += n;
    }
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

struct Invitation {
  int16_t code = 0;
  bool crc = false;
  bool stream = false;
};

// Waits up to `totalMs` for the receiver's invitation: "C" asks for CRC-16, "G" for CRC-16
// streamed (taken as "C" by a sender that does not stream), NAK for the checksum.
Invitation WaitInvitation(Session& s, Flavor flavor, int totalMs, int16_t timeoutCode) {
  const uint64_t deadline = s.Line().NowMs() + static_cast<uint64_t>(totalMs);
  for (;;) {
    const uint64_t now = s.Line().NowMs();
    if (now >= deadline) return {timeoutCode};
    const int byte = s.Get(static_cast<int>(deadline - now));
    switch (byte) {
      case kInterrupted:
        return {s.Interruption()};
      case kNoByte:
        return {timeoutCode};
      case kInviteCrc:
        return {0, true, false};
      case kInviteStream:
        return {0, true, flavor.streaming};
      case kNak:
        return {0, false, false};
      case kCan:
        if (s.SecondCan()) return {SWCREMOTEABORT};
        break;
      default:
        break;  // noise, or the rest of an earlier answer
    }
  }
}

// When the answer to what was just sent (`bytes` long) is overdue: half the block time-out
// (at least 4 s) after it has left, reckoned from the line speed. Shorter than the
// receiver's wait for a block, so that after a lost ACK the sender's repeat comes before the
// receiver's NAK; were both to cross, the sender would take the second answer for the next
// block's.
uint64_t AnswerDeadline(Session& s, size_t bytes) {
  const uint32_t speed = std::max<uint32_t>(s.Context().speed, 50);
  const uint64_t onLineMs = static_cast<uint64_t>(bytes) * 10 * 1000 / speed;
  return s.Line().NowMs() + onLineMs + static_cast<uint64_t>(std::max(s.BlockTimeoutMs() / 2, 4000));
}

// The receiver's answer to what was just sent, by `deadline`: 0 for ACK, SWCBADBLOCKCHECK
// for NAK, SWCTIMEDOUT for none, else the code that ends the transfer (a cancel from the
// receiver or an interruption). Other bytes (a late invitation, noise) are no answer.
int16_t AwaitAnswer(Session& s, uint64_t deadline) {
  for (;;) {
    const uint64_t now = s.Line().NowMs();
    const int byte = now >= deadline ? kNoByte : s.Get(static_cast<int>(deadline - now));
    switch (byte) {
      case kAck:
        return 0;
      case kNak:
        return SWCBADBLOCKCHECK;
      case kNoByte:
        return SWCTIMEDOUT;
      case kInterrupted:
        return s.Interruption();
      case kCan:
        if (s.SecondCan()) return SWCREMOTEABORT;
        break;
      default:
        break;
    }
  }
}

// An answer after which the same thing is sent again.
bool Repeatable(int16_t answer) { return answer == SWCBADBLOCKCHECK || answer == SWCTIMEDOUT; }

// Sends a framed block and waits for its ACK, sending it again on NAK or time-out up to the
// retry limit. `whileWaiting` runs once, right after the first send: the next block is
// built while the receiver checks this one, not after its ACK. A status call follows every
// failed attempt; the caller makes the one for success.
template <typename WhileWaiting>
int16_t SendAcked(Session& s, std::span<const uint8_t> frame, WhileWaiting&& whileWaiting) {
  TransferContext& c = s.Context();
  int16_t failure = SWCTIMEDOUT;
  for (uint16_t attempt = 0; attempt < std::max<uint16_t>(c.retryLimit, 1); ++attempt) {
    s.Send(frame);
    const uint64_t deadline = AnswerDeadline(s, frame.size());
    if (attempt == 0) whileWaiting();
    failure = AwaitAnswer(s, deadline);
    if (!Repeatable(failure)) return failure;
    s.Progress(failure);
  }
  return failure;
}

int16_t SendAcked(Session& s, std::span<const uint8_t> frame) {
  return SendAcked(s, frame, [] {});
}

// While streaming: a cancel from the receiver or the keyboard ends the transfer.
int16_t CheckWhileStreaming(Session& s) {
  for (;;) {
    const int byte = s.Get(0);
    if (byte == kInterrupted) return s.Interruption();
    if (byte == kNoByte) return 0;
    if (byte == kCan && s.SecondCan()) return SWCREMOTEABORT;
  }
}

// EOT until it is acknowledged. A NAK is the normal first answer of many receivers, so only
// a time-out gets a status call.
int16_t SendEot(Session& s) {
  TransferContext& c = s.Context();
  static constexpr uint8_t kEotByte[] = {kEot};
  for (uint16_t attempt = 0; attempt < std::max<uint16_t>(c.retryLimit, 1); ++attempt) {
    s.Send(kEotByte);
    const int16_t answer = AwaitAnswer(s, AnswerDeadline(s, 1));
    if (!Repeatable(answer)) return answer;
    if (answer == SWCTIMEDOUT) s.Progress(SWCTIMEDOUT);
  }
  return SWCTIMEDOUT;
}

uint32_t BlocksFor(uint32_t size, bool oneK) {
  if (!oneK) return (size + 127) / 128;
  return size / 1024 + (size % 1024 + 127) / 128;
}

// Frame bytes for the largest block: header, number, complement, 1024 data, CRC-16.
constexpr size_t kLargestFrame = 3 + 1024 + 2;

// One block read from the file and framed.
struct FramedBlock {
  int16_t code = 0;   // SWCUNABLETOOPENFILE when the file ended early or failed
  uint16_t size = 0;  // 128 or 1024
  uint32_t take = 0;  // file bytes in it; the rest is zero padding
  size_t length = 0;  // frame bytes
};

FramedBlock ReadAndFrame(FileReader& file, std::span<uint8_t> out, uint32_t remaining, uint8_t number, bool crc,
                         Flavor flavor) {
  std::array<uint8_t, 1024> data;
  FramedBlock block;
  block.size = flavor.oneK && remaining >= 1024 ? 1024 : 128;
  block.take = std::min<uint32_t>(remaining, block.size);
  if (!file.Read(std::span(data).first(block.take))) {
    block.code = SWCUNABLETOOPENFILE;
    return block;
  }
  std::fill(data.begin() + block.take, data.begin() + block.size, uint8_t{0});
  block.length = FrameBlock(out, number, std::span(data).first(block.size), crc);
  return block;
}

// The file's blocks, then EOT. The frame on the line is in c.blockBuffer; the next one is
// built in a second buffer and the two change places when the block is through.
int16_t SendData(Session& s, FileReader& file, bool crc, bool stream, Flavor flavor) {
  TransferContext& c = s.Context();
  c.blocksInFile = BlocksFor(c.fileSize, flavor.oneK);
  if (c.blockBuffer.size() < kLargestFrame) c.blockBuffer.resize(kLargestFrame);
  std::vector<uint8_t> nextBuffer(c.blockBuffer.size());
  uint32_t remaining = c.fileSize;
  FramedBlock current;
  if (remaining > 0) {
    current = ReadAndFrame(file, c.blockBuffer, remaining, static_cast<uint8_t>(c.blockNumber), crc, flavor);
  }
  while (remaining > 0) {
    if (current.code != 0) return current.code;
    c.blockSize = current.size;
    const std::span<const uint8_t> frame = std::span(c.blockBuffer).first(current.length);
    const uint32_t after = remaining - current.take;
    FramedBlock next;
    const auto buildNext = [&] {
      if (after > 0) next = ReadAndFrame(file, nextBuffer, after, static_cast<uint8_t>(c.blockNumber + 1), crc, flavor);
    };
    if (stream) {
      s.Send(frame);
      buildNext();
      if (const int16_t code = CheckWhileStreaming(s); code != 0) return code;
    } else if (const int16_t code = SendAcked(s, frame, buildNext); code != 0) {
      return code;
    }
    remaining = after;
    c.bytesDone += current.take;
    c.bytesLeft = remaining;
    ++c.blocksDone;
    ++c.blockNumber;
    s.Progress(0);
    std::swap(c.blockBuffer, nextBuffer);
    current = next;
  }
  return SendEot(s);
}

bool ShouldCancel(int16_t code) { return code != 0 && code != SWCREMOTEABORT; }

}  // namespace

int16_t SendSingle(TransferContext& c, TransferLine& line, Flavor flavor) {
  Session s(c, line);
  c.blockSize = flavor.oneK ? 1024 : 128;
  c.blocksInFile = BlocksFor(c.fileSize, flavor.oneK);
  c.bytesLeft = c.fileSize;
  s.StartFile();
  const Invitation invitation = WaitInvitation(s, flavor, c.retryLimit * s.BlockTimeoutMs(), SWCNOREMOTERESPONSE);
  int16_t code = invitation.code;
  if (code == 0) {
    c.blockCheck = invitation.crc ? kBlockCheckCrc16 : kBlockCheckChecksum;
    FileReader file(c.fileHandle);
    code = SendData(s, file, invitation.crc, invitation.stream, flavor);
  }
  s.FinishFile(code);
  return s.End(code, ShouldCancel(code));
}

namespace {

// Block 0 for one file (or the empty one that ends the batch) and the receiver's answer:
// ACK then a new invitation, or, streaming, the invitation alone.
int16_t SendHeader(Session& s, const YmodemFileInfo& info, bool crc, bool stream, Flavor flavor) {
  TransferContext& c = s.Context();
  const auto header = BuildYmodemHeader(info);
  if (!header) return SWCUNABLETOOPENFILE;
  const size_t length = FrameBlock(c.blockBuffer, 0, *header, crc);
  const std::span<const uint8_t> frame = std::span(c.blockBuffer).first(length);
  const bool last = info.name.empty();
  if (!stream) {
    if (const int16_t code = SendAcked(s, frame); code != 0 || last) return code;
    return WaitInvitation(s, flavor, c.retryLimit * s.BlockTimeoutMs(), SWCTIMEDOUT).code;
  }
  if (last) {
    // The batch's end is not acknowledged by every streaming receiver: wait a little for
    // an ACK, but the files were all confirmed already.
    s.Send(frame);
    const uint64_t deadline = s.Line().NowMs() + static_cast<uint64_t>(s.BlockTimeoutMs());
    for (;;) {
      const uint64_t now = s.Line().NowMs();
      const int byte = now >= deadline ? kNoByte : s.Get(static_cast<int>(deadline - now));
      if (byte == kAck || byte == kNoByte || byte == kInterrupted) return 0;
    }
  }
  int16_t failure = SWCTIMEDOUT;
  for (uint16_t attempt = 0; attempt < std::max<uint16_t>(c.retryLimit, 1); ++attempt) {
    s.Send(frame);
    const Invitation next = WaitInvitation(s, flavor, s.BlockTimeoutMs(), SWCTIMEDOUT);
    if (next.code != SWCTIMEDOUT && (next.code != 0 || next.crc)) return next.code;
    failure = next.code == 0 ? static_cast<int16_t>(SWCBADBLOCKCHECK) : next.code;  // NAK: block 0 came damaged
    s.Progress(failure);
  }
  return failure;
}

}  // namespace

int16_t SendBatch(TransferContext& c, TransferLine& line, Flavor flavor) {
  Session s(c, line);
  const std::vector<MatchedFile> files = FindMatchingFiles(c.requestedName);
  if (files.empty()) return s.End(SWCUNABLETOOPENFILE, false);

  Invitation invitation = WaitInvitation(s, flavor, c.retryLimit * s.BlockTimeoutMs(), SWCNOREMOTERESPONSE);
  int16_t code = invitation.code;
  const bool crc = invitation.crc;
  const bool stream = invitation.stream;
  if (code == 0) c.blockCheck = crc ? kBlockCheckCrc16 : kBlockCheckChecksum;

  for (size_t i = 0; code == 0 && i < files.size(); ++i) {
    const MatchedFile& file = files[i];
    c.fileName = file.name;
    c.blockSize = 1024;
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UINT32_MAX;
    c.fileSize = usable ? static_cast<uint32_t>(st.st_size) : 0;
    c.bytesLeft = c.fileSize;
    c.blocksInFile = BlocksFor(c.fileSize, true);
    s.StartFile();
    if (!usable) {
      code = SWCUNABLETOOPENFILE;
    } else {
      c.blockNumber = 0;
      c.blockSize = 128;
      code =
          SendHeader(s, YmodemFileInfo{file.name, c.fileSize, static_cast<uint64_t>(st.st_mtime)}, crc, stream, flavor);
      c.blockNumber = 1;
      if (code == 0) {
        FileReader reader(fd);
        code = SendData(s, reader, crc, stream, flavor);
      }
    }
    if (fd >= 0) ::close(fd);
    s.FinishFile(code);
    if (code == 0) {
      // The receiver asks for the next block 0.
      code = WaitInvitation(s, flavor, c.retryLimit * s.BlockTimeoutMs(), SWCTIMEDOUT).code;
    }
  }
  if (code == 0) {
    c.blockNumber = 0;
    c.blockSize = 128;
    code = SendHeader(s, YmodemFileInfo{}, crc, stream, flavor);
  }
  s.FinishBatch(code);
  return s.End(code, ShouldCancel(code));
}

}  // namespace corvane::xymodem
