// The ZMODEM sender: asks for ZRINIT, offers each file with ZFILE, streams its data in
// 1024-byte subpackets (ZCRCG, with a ZCRCQ now and then and a wait when too much is not
// yet acknowledged), goes back to where a ZRPOS says and restarts with ZCRCW, and ends the
// session with ZFIN and "OO".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "platform/system/unique_fd.h"
#include "protocols/crc.h"
#include "protocols/transfer_line.h"
#include "protocols/zmodem_file_info.h"
#include "protocols/zmodem_session.h"

namespace corvane {
namespace {

constexpr int kHeaderWaitMs = 10000;
constexpr int kInviteTries = 4;  // ZRQINITs before the receiver counts as absent
constexpr int kRetryLimit = 10;  // waits or restarts in a row without progress
constexpr size_t kSubpacket = 1024;
constexpr size_t kReadAhead = 64 * 1024;
// Output goes to the line in pieces of about a fifth of a second of line time (1 to 16 KiB),
// so a slow line still lets the keyboard and the reverse channel be looked at often. A
// program on a pseudo-terminal takes the largest pieces whatever speed the port is set to:
// each write then costs less than half the CPU of 1 KiB ones, and the looks still come every
// fraction of a millisecond. (A telnet call keeps the speed's pieces: its host may be slow.)
constexpr size_t kMinWriteChunk = 1024;
constexpr size_t kMaxWriteChunk = 16 * 1024;
// Unacknowledged data allowed in flight: generous on a clean line, small once the line has
// shown damage, so a receiver hunting for the next header after an error has little to skip.
constexpr uint32_t kCleanWindow = 256 * 1024;
constexpr uint32_t kNoisyWindow = 16 * 1024;
// A repeated ZRINIT this soon after our ZFILE crossed it on the line.
constexpr uint64_t kDuplicateWindowMs = 1000;

enum class FileEnd { kDone, kSkipped, kSessionEnd, kFailed };

// The data in flight in one ZDATA stream: how far the sender got and how far the receiver
// acknowledged, and the rules for when a subpacket asks for an acknowledgement, when the
// sender must stop and wait, and where a restart goes.
class Window {
 public:
  // What the receiver said it can take (ZRINIT): a buffer size (0 = unlimited) and whether
  // it cannot stream at all, so that every subpacket waits.
  void Configure(bool segmented, uint32_t receiverBuffer) {
    segmented_ = segmented;
    receiverBuffer_ = receiverBuffer;
  }
  // A new stream at `from` (the line's noise history carries over).
  void Start(uint32_t from) {
    sent_ = acked_ = restartAt_ = lastQuery_ = from;
    headerDue_ = true;
    waitAfterNext_ = false;
    stalls_ = 0;
    restarts_ = 0;
  }

  uint32_t Sent() const { return sent_; }
  uint32_t Acked() const { return acked_; }
  int Restarts() const { return restarts_; }
  // Unacknowledged data allowed: small once the line has shown damage.
  uint32_t Limit() const { return noisy_ ? kNoisyWindow : kCleanWindow; }
  bool Full() const { return sent_ - acked_ >= Limit(); }

  // Whether the next subpacket needs a ZDATA header in front (true once per call).
  bool TakeHeaderDue() { return std::exchange(headerDue_, false); }
  // How the subpacket that ends at `next` ends: ZCRCE at the end of the file, ZCRCW when
  // the receiver must answer before more comes, ZCRCQ every quarter window, else ZCRCG.
  uint8_t EndFor(uint32_t next, bool endOfFile) {
    if (endOfFile) return kZCrcE;
    if (waitAfterNext_ || (segmented_ && (receiverBuffer_ == 0 || next + kSubpacket - acked_ > receiverBuffer_))) {
      return kZCrcW;
    }
    if (next - lastQuery_ >= Limit() / 4) {
      lastQuery_ = next;
      return kZCrcQ;
    }
    return kZCrcG;
  }
  // The subpacket up to `next` is queued.
  void Advance(uint32_t next, uint8_t frameEnd) {
    sent_ = next;
    waitAfterNext_ = false;
    // ZCRCW ends the frame: data after it needs a ZDATA header of its own.
    if (frameEnd == kZCrcW) headerDue_ = true;
  }

  // A ZACK at `at`; one for more than was sent is someone else's and ignored.
  void Acknowledge(uint32_t at) {
    if (at <= sent_ && at > acked_) acked_ = at;
  }
  // A ZRPOS to `at`; false for a late duplicate, for data the receiver has acknowledged
  // since. Any other is obeyed, even for the offset just restarted at: a receiver asks
  // again when it threw away what was in flight, and a restart costs little.
  bool RestartAsked(uint32_t at) {
    if (at < acked_) return false;
    restartAt_ = at;
    return true;
  }
  // Goes back to where the receiver asked, or (timed out waiting) to the last
  // acknowledged offset; the first subpacket after it waits, and the line counts as noisy.
  void Restart() { RestartFrom(restartAt_); }
  void RestartFromAcked() { RestartFrom(acked_); }
  // A wait for an acknowledgement timed out: the next subpacket asks for one.
  void WaitAfterNext() { waitAfterNext_ = true; }

  // Restarts and time-outs in a row without an acknowledgement; true when over the limit.
  bool Stalled() { return ++stalls_ > kRetryLimit; }
  void Unstalled() { stalls_ = 0; }

 private:
  void RestartFrom(uint32_t at) {
    ++restarts_;
    sent_ = at;
    acked_ = std::max(acked_, at);
    lastQuery_ = at;
    headerDue_ = true;
    waitAfterNext_ = true;
    noisy_ = true;
  }

  bool segmented_ = false;
  uint32_t receiverBuffer_ = 0;
  bool noisy_ = false;
  uint32_t sent_ = 0;
  uint32_t acked_ = 0;
  uint32_t restartAt_ = 0;  // where the last ZRPOS sent us
  uint32_t lastQuery_ = 0;  // where the last ZCRCQ was
  bool headerDue_ = true;
  bool waitAfterNext_ = false;
  int stalls_ = 0;
  int restarts_ = 0;
};

class Sender {
 public:
  Sender(ZmodemContext& context, TransferLine& line) : context_(context), session_(context, line) {}
  ~Sender() { CloseFile(); }
  int16_t Run();

 private:
  int16_t Fail(int16_t code);
  // Ends the session on `code`; the cancel sequence goes out unless the other side cancelled.
  int16_t End(int16_t code);
  int16_t Finish(int16_t code) {
    session_.MessageFor(code);
    return code;
  }
  bool WaitForReceiver(int16_t& code);
  FileEnd SendFile(const MatchedFile& file);
  void SendZfile();
  void SendHeader(const ZHeader& header);
  FileEnd Stream(uint32_t from);
  // What a header from the receiver means while data flows.
  enum class Heard { kNothing, kAck, kRestart, kSkip, kEnd, kFailed };
  Heard Consider(const ZHeader& header);
  Heard HandleWait(ZWait got);
  // Acts on what the receiver said while streaming; true when the stream ends (`end`).
  bool React(Heard heard, FileEnd& end);
  bool ReadAt(uint32_t offset, size_t length, std::span<const uint8_t>& out);
  uint32_t FileCrc(uint32_t length);
  void CloseFile();
  void SessionEnd();

  ZmodemContext& context_;
  ZmodemSession session_;
  bool crc32_ = false;
  std::vector<uint8_t> infoBytes_;
  uint64_t zfileSentMs_ = 0;
  int16_t endCode_ = SWCSUCCESSFUL;

  UniqueFd file_;
  uint32_t size_ = 0;
  std::vector<uint8_t> readBuffer_;
  uint32_t readStart_ = 0;
  size_t readLength_ = 0;
  Window window_;
};

void Sender::SendHeader(const ZHeader& header) {
  if (crc32_) {
    session_.QueueBinary(header, true);
  } else {
    session_.QueueBinary(header, false);
  }
  session_.Flush();
}

int16_t Sender::Fail(int16_t code) {
  session_.SendCancel();
  CloseFile();
  return Finish(code);
}

int16_t Sender::End(int16_t code) {
  if (code != SWCREMOTEABORT) return Fail(code);
  CloseFile();
  return Finish(code);
}

void Sender::CloseFile() { file_.Reset(); }

bool Sender::WaitForReceiver(int16_t& code) {
  static constexpr uint8_t kRz[] = {'r', 'z', '\r'};
  session_.QueueRaw(kRz);
  session_.SendHex(ZHeader::AtPosition(kZRqInit, 0));
  for (int tries = 1;;) {
    const ZWait got = session_.Next(kHeaderWaitMs);
    if (const std::optional<int16_t> ending = session_.EndingCode(got)) {
      code = End(*ending);
      return false;
    }
    switch (got) {
      case ZWait::kTimeout:
      case ZWait::kError:
        if (got == ZWait::kTimeout && ++tries > kInviteTries) {
          code = Fail(SWCNOREMOTERESPONSE);
          return false;
        }
        session_.SendHex(ZHeader::AtPosition(kZRqInit, 0));
        continue;
      case ZWait::kHeader:
        break;
      default:
        continue;
    }
    const ZHeader& header = session_.decoder.header;
    switch (header.type) {
      case kZRInit: {
        const uint8_t caps = header.Flag(0);
        crc32_ = (caps & kZCanFc32) != 0;
        context_.usingCrc32 = crc32_;
        session_.encoder.SetEscapeControls((caps & kZEscCtl) != 0);
        const uint32_t buffer = static_cast<uint32_t>(header.bytes[0]) | static_cast<uint32_t>(header.bytes[1]) << 8;
        window_.Configure(buffer != 0 || (caps & kZCanOvio) == 0 || (caps & kZCanFdx) == 0, buffer);
        return true;
      }
      case kZChallenge:
        session_.SendHex(ZHeader::AtPosition(kZAck, header.Position()));
        continue;
      case kZNak:
        session_.SendHex(ZHeader::AtPosition(kZRqInit, 0));
        continue;
      case kZAbort:
      case kZFErr:
        code = Fail(SWCREMOTEABORT);
        return false;
      default:
        if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
        continue;
    }
  }
}

int16_t Sender::Run() {
  session_.Status(kZmodemEventStart);
  int16_t code = SWCSUCCESSFUL;
  if (!WaitForReceiver(code)) return code;
  readBuffer_.resize(kReadAhead);
  for (size_t i = 0; i < context_.files.size(); ++i) {
    const FileEnd end = SendFile(context_.files[i]);
    if (end == FileEnd::kFailed) return endCode_;
    // The receiver declined a file (or it could not be read): the session says so at the end.
    if (end == FileEnd::kSkipped && endCode_ == SWCSUCCESSFUL) endCode_ = SWCZMFILESKIPPED;
    if (end == FileEnd::kSessionEnd) break;
  }
  SessionEnd();
  return Finish(endCode_);
}

void Sender::SessionEnd() {
  // Every file is through: nothing said from here on turns that into a failure.
  for (int tries = 0; tries < 4; ++tries) {
    session_.SendHex(ZHeader::AtPosition(kZFin, 0));
    for (;;) {
      const ZWait got = session_.Next(kHeaderWaitMs);
      if (got == ZWait::kHeader && session_.decoder.header.type == kZFin) {
        static constexpr uint8_t kOverAndOut[] = {'O', 'O'};
        session_.QueueRaw(kOverAndOut);
        session_.Flush();
        session_.Line().Drain(2000);
        return;
      }
      if (got == ZWait::kHeader || got == ZWait::kSubpacket || got == ZWait::kError) {
        if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
        continue;
      }
      if (got == ZWait::kTimeout) break;
      return;  // a cancel or a local abort after the last file
    }
  }
}

bool Sender::ReadAt(uint32_t offset, size_t length, std::span<const uint8_t>& out) {
  if (offset < readStart_ || offset + length > readStart_ + readLength_) {
    size_t got = 0;
    while (got < readBuffer_.size()) {
      const ssize_t n =
          ::pread(file_.Get(), readBuffer_.data() + got, readBuffer_.size() - got, static_cast<off_t>(offset) + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    readStart_ = offset;
    readLength_ = got;
    if (got < length) return false;
  }
  out = std::span<const uint8_t>(readBuffer_.data() + (offset - readStart_), length);
  return true;
}

uint32_t Sender::FileCrc(uint32_t length) {
  // Length 0 asks for the whole file.
  const uint64_t want = length == 0 ? size_ : std::min<uint32_t>(length, size_);
  uint32_t reg = kCrc32Initial;
  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t done = 0;
  while (done < want) {
    const ssize_t n =
        ::pread(file_.Get(), chunk.data(), std::min<uint64_t>(chunk.size(), want - done), static_cast<off_t>(done));
    if (n <= 0) break;
    reg = Crc32Update(reg, std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)));
    done += static_cast<uint64_t>(n);
  }
  return ~reg;
}

void Sender::SendZfile() {
  session_.QueueBinary(ZHeader::WithFlags(kZFile, kZCBin), crc32_);
  session_.QueueSubpacket(infoBytes_, kZCrcW, crc32_);
  session_.Flush();
  zfileSentMs_ = session_.NowMs();
}

FileEnd Sender::SendFile(const MatchedFile& file) {
  file_.Reset(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file_.Valid() || ::fstat(file_.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > static_cast<off_t>(UINT32_MAX)) {
    CloseFile();
    session_.MessageFor(SWCUNABLETOOPENFILE);
    if (endCode_ == SWCSUCCESSFUL) endCode_ = SWCUNABLETOOPENFILE;
    return FileEnd::kSkipped;
  }
  size_ = static_cast<uint32_t>(st.st_size);
  readStart_ = 0;
  readLength_ = 0;
  std::string name = file.name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  context_.fileName = name;
  context_.fileSize = static_cast<int32_t>(std::min<uint32_t>(size_, INT32_MAX));
  context_.bytesDone = 0;
  session_.Status(kZmodemEventNewFile);

  ZFileInfo info;
  info.name = name;
  info.size = size_;
  info.mtime = static_cast<uint64_t>(std::max<time_t>(st.st_mtime, 0));
  info.mode = static_cast<uint32_t>(st.st_mode & 0177777);
  uint64_t bytesLeft = 0;
  uint32_t filesLeft = 0;
  bool counting = false;
  for (const MatchedFile& other : context_.files) {
    if (&other == &file) counting = true;
    if (counting) {
      ++filesLeft;
      bytesLeft += other.size;
    }
  }
  info.filesLeft = filesLeft;
  info.bytesLeft = bytesLeft;
  infoBytes_ = EncodeFileInfo(info);
  SendZfile();

  for (int tries = 0;;) {
    const ZWait got = session_.Next(kHeaderWaitMs);
    if (const std::optional<int16_t> code = session_.EndingCode(got)) {
      endCode_ = End(*code);
      return FileEnd::kFailed;
    }
    switch (got) {
      case ZWait::kTimeout:
      case ZWait::kError:
        if (++tries > kRetryLimit) {
          endCode_ = Fail(got == ZWait::kTimeout ? int16_t{SWCTIMEDOUT} : session_.decoder.error);
          return FileEnd::kFailed;
        }
        if (got == ZWait::kTimeout) SendZfile();
        continue;
      case ZWait::kHeader:
        break;
      default:
        continue;
    }
    const ZHeader header = session_.decoder.header;
    switch (header.type) {
      case kZRPos: {
        const FileEnd end = Stream(std::min(header.Position(), size_));
        CloseFile();
        return end;
      }
      case kZSkip:
        CloseFile();
        return FileEnd::kSkipped;
      case kZCrc:
        SendHeader(ZHeader::AtPosition(kZCrc, FileCrc(header.Position())));
        continue;
      case kZRInit:
        if (session_.NowMs() - zfileSentMs_ >= kDuplicateWindowMs) SendZfile();
        continue;
      case kZNak:
        SendZfile();
        continue;
      case kZChallenge:
        session_.SendHex(ZHeader::AtPosition(kZAck, header.Position()));
        continue;
      case kZFin:
        CloseFile();
        return FileEnd::kSessionEnd;
      case kZAbort:
      case kZFErr:
        endCode_ = Fail(SWCREMOTEABORT);
        return FileEnd::kFailed;
      default:
        if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
        continue;
    }
  }
}

Sender::Heard Sender::Consider(const ZHeader& header) {
  switch (header.type) {
    case kZAck:
      window_.Acknowledge(header.Position());
      return Heard::kAck;
    case kZRPos:
      return window_.RestartAsked(std::min(header.Position(), size_)) ? Heard::kRestart : Heard::kNothing;
    case kZSkip:
      return Heard::kSkip;
    case kZFin:
      return Heard::kEnd;
    case kZAbort:
    case kZFErr:
      endCode_ = Fail(SWCREMOTEABORT);
      return Heard::kFailed;
    case kZCrc:
      SendHeader(ZHeader::AtPosition(kZCrc, FileCrc(header.Position())));
      return Heard::kNothing;
    case kZChallenge:
      session_.SendHex(ZHeader::AtPosition(kZAck, header.Position()));
      return Heard::kNothing;
    default:
      if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
      return Heard::kNothing;
  }
}

Sender::Heard Sender::HandleWait(ZWait got) {
  if (const std::optional<int16_t> code = session_.EndingCode(got)) {
    endCode_ = End(*code);
    return Heard::kFailed;
  }
  return got == ZWait::kHeader ? Consider(session_.decoder.header) : Heard::kNothing;
}

bool Sender::React(Heard heard, FileEnd& end) {
  switch (heard) {
    case Heard::kRestart:
      session_.DropQueued();  // stale now
      if (window_.Stalled()) {
        endCode_ = Fail(SWCBADBLOCKCHECK);
        end = FileEnd::kFailed;
        return true;
      }
      window_.Restart();
      context_.bytesDone = static_cast<int32_t>(std::min<uint32_t>(window_.Sent(), INT32_MAX));
      return false;
    case Heard::kSkip:
      end = FileEnd::kSkipped;
      return true;
    case Heard::kEnd:
      end = FileEnd::kSessionEnd;
      return true;
    case Heard::kFailed:
      end = FileEnd::kFailed;
      return true;
    default:
      return false;
  }
}

FileEnd Sender::Stream(uint32_t from) {
  window_.Start(from);
  // The time a window takes on the line, for the waits (escaping may double it).
  const uint64_t lineMs = context_.speed > 0 ? uint64_t{kNoisyWindow} * 2 * 10 * 1000 / context_.speed : 0;
  const size_t writeChunk =
      context_.localPeer ? kMaxWriteChunk : std::clamp<size_t>(context_.speed / 10 / 5, kMinWriteChunk, kMaxWriteChunk);
  const int windowWaitMs = static_cast<int>(std::min<uint64_t>(2000 + lineMs, 60000));
  const int subpacketWaitMs = static_cast<int>(std::min<uint64_t>(2000 + lineMs / 16, 60000));

  context_.bytesDone = static_cast<int32_t>(std::min<uint32_t>(from, INT32_MAX));
  session_.Status(kZmodemEventProgress);

  for (;;) {
    if (window_.TakeHeaderDue()) session_.QueueBinary(ZHeader::AtPosition(kZData, window_.Sent()), crc32_);
    const uint32_t pos = window_.Sent();
    const size_t length = std::min<size_t>(kSubpacket, size_ - pos);
    std::span<const uint8_t> data;
    if (length > 0 && !ReadAt(pos, length, data)) {
      endCode_ = Fail(SWCUNABLETOOPENFILE);
      return FileEnd::kFailed;
    }
    const uint32_t next = pos + static_cast<uint32_t>(length);
    const uint8_t frameEnd = window_.EndFor(next, next == size_);
    session_.QueueSubpacket(data, frameEnd, crc32_);
    window_.Advance(next, frameEnd);
    context_.bytesDone = static_cast<int32_t>(std::min<uint32_t>(next, INT32_MAX));
    session_.Status(kZmodemEventProgress);
    const bool flushed = session_.Queued() >= writeChunk || frameEnd != kZCrcG;
    if (flushed) session_.Flush();

    FileEnd end = FileEnd::kDone;
    if (frameEnd == kZCrcE) {
      // End of file: ZEOF, answered by ZRINIT (done) or a ZRPOS (go back).
      session_.QueueBinary(ZHeader::AtPosition(kZEof, size_), crc32_);
      session_.Flush();
      bool again = false;
      for (int tries = 0; !again;) {
        const ZWait got = session_.Next(kHeaderWaitMs);
        if (got == ZWait::kHeader && session_.decoder.header.type == kZRInit) return FileEnd::kDone;
        if (got == ZWait::kTimeout) {
          if (++tries > kRetryLimit) {
            endCode_ = Fail(SWCTIMEDOUT);
            return FileEnd::kFailed;
          }
          session_.QueueBinary(ZHeader::AtPosition(kZEof, size_), crc32_);
          session_.Flush();
          continue;
        }
        const Heard heard = HandleWait(got);
        if (React(heard, end)) return end;
        again = heard == Heard::kRestart;
      }
      continue;
    }

    // Listen without waiting, once per piece written (what arrives between pieces waits in
    // the device for the next look); then wait while the receiver owes an answer.
    const int restartsBefore = window_.Restarts();
    while (flushed || window_.Full()) {
      const ZWait got = session_.Next(0);
      if (got == ZWait::kTimeout) break;
      const Heard heard = HandleWait(got);
      if (React(heard, end)) return end;
      if (heard == Heard::kAck) window_.Unstalled();
    }
    if (window_.Restarts() != restartsBefore) continue;
    const bool mustWait = frameEnd == kZCrcW || window_.Full();
    if (!mustWait) continue;
    session_.Flush();
    const uint32_t waitingFor = window_.Sent();
    while (window_.Restarts() == restartsBefore &&
           (frameEnd == kZCrcW ? window_.Acked() < waitingFor : window_.Full())) {
      const ZWait got = session_.Next(frameEnd == kZCrcW ? subpacketWaitMs : windowWaitMs);
      if (got == ZWait::kTimeout) {
        if (window_.Stalled()) {
          endCode_ = Fail(SWCTIMEDOUT);
          return FileEnd::kFailed;
        }
        // The acknowledgement may have been lost: the next subpacket asks for one, or
        // the unacknowledged one goes again.
        if (frameEnd != kZCrcW) {
          window_.WaitAfterNext();
          break;
        }
        session_.DropQueued();
        window_.RestartFromAcked();
        context_.bytesDone = static_cast<int32_t>(std::min<uint32_t>(window_.Sent(), INT32_MAX));
        break;
      }
      const Heard heard = HandleWait(got);
      if (React(heard, end)) return end;
      if (heard == Heard::kAck) window_.Unstalled();
    }
  }
}

}  // namespace

int16_t ZmodemSend(ZmodemContext& context) {
  ZmodemLineHolder line(context);
  Sender sender(context, line.Line());
  return sender.Run();
}

}  // namespace corvane
