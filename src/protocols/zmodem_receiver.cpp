// The ZMODEM receiver: invites with ZRINIT, takes each ZFILE, opens the file where the
// target decision says (new, beside what is there under a new name, skipped, or resumed
// after a crash once the sender's CRC of the part already here agrees), takes the data and
// answers every damaged header or subpacket with ZRPOS of the last good offset.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/result_codes.h"
#include "platform/system/unique_fd.h"
#include "protocols/crc.h"
#include "protocols/received_name.h"
#include "protocols/transfer_line.h"
#include "protocols/zmodem_file_info.h"
#include "protocols/zmodem_session.h"
#include "protocols/zmodem_target.h"

namespace corvane {
namespace {

constexpr int kHeaderWaitMs = 10000;         // silence before ZRINIT or ZRPOS is sent again
constexpr int kInviteTries = 4;              // ZRINITs before a silent sender counts as gone
constexpr int kRetryLimit = 20;              // errors in a row, without progress, before giving up
constexpr uint64_t kSilenceLimitMs = 60000;  // a sender that sends nothing at all for this long is gone
constexpr int kOverAndOutMs = 1000;
constexpr size_t kWriteBuffer = 256 * 1024;

enum class FileEnd { kDone, kSkipped, kFailed };

class Receiver {
 public:
  explicit Receiver(ZmodemContext& context, TransferLine& line) : context_(context), session_(context, line) {}
  ~Receiver() { CloseFile(); }

  int16_t Run();

 private:
  // --- Session level.
  void SendZrinit();
  void SendHeader(const ZHeader& header);
  int16_t Fail(int16_t code);
  // Ends the session on `code`; the cancel sequence goes out unless the other side cancelled.
  int16_t End(int16_t code) { return code == SWCREMOTEABORT ? Finish(code) : Fail(code); }
  // Reads the subpacket that follows a header carrying one; false when it is damaged.
  bool ReadSubpacket(std::vector<uint8_t>& into, ZWait& outcome);
  // Answers the headers that may come at any time; true when handled.
  bool AnswerCommon(const ZHeader& header);
  int16_t Finish(int16_t code);

  // --- One file.
  FileEnd ReceiveFile(const ZHeader& zfile, std::span<const uint8_t> infoBytes);
  // Where the file goes and from which offset; false when it is skipped (ZSKIP sent).
  bool OpenTarget(const ZHeader& zfile, const ZFileInfo& info);
  // Creates the file under the name offered (`nameItself`, when free) or a new one beside
  // it; false when it is skipped (ZSKIP sent).
  bool CreateTarget(bool nameItself);
  // Asks the sender for the CRC-32 of its first `length` bytes and compares it with ours.
  bool PrefixMatches(uint64_t length, FileEnd& end);
  FileEnd ReceiveData();
  void SendRpos();
  bool WriteData(std::span<const uint8_t> data);
  bool FlushFile();
  bool CompleteFile();
  void CloseFile();
  void Skip(int16_t code);

  ZmodemContext& context_;
  ZmodemSession session_;
  ZHeader lastSent_{};
  bool zrinitSent_ = false;
  bool escapeControls_ = false;  // the sender announced it escapes every control byte
  std::vector<uint8_t> attn_;
  int16_t endCode_ = SWCSUCCESSFUL;
  int16_t lastError_ = SWCTIMEDOUT;
  int16_t skipped_ = SWCSUCCESSFUL;  // why the last file left out was skipped

  UniqueFd file_;
  std::string name_;  // the plain name offered, before any new name
  ZFileInfo info_;
  uint32_t offset_ = 0;     // the next file offset wanted
  uint32_t skipBytes_ = 0;  // data the sender repeats from before `offset_`
  std::vector<uint8_t> pending_;
  uint64_t lastRposMs_ = 0;
  bool resyncing_ = false;
  bool compareWhole_ = false;  // ZMCRC: an identical file here is skipped
  int errors_ = 0;
};

void Receiver::SendHeader(const ZHeader& header) {
  lastSent_ = header;
  session_.SendHex(header);
}

void Receiver::SendZrinit() {
  uint8_t flags = kZCanFdx | kZCanOvio | kZCanFc32;
  if (escapeControls_) flags |= kZEscCtl;
  SendHeader(ZHeader::WithFlags(kZRInit, flags));
  zrinitSent_ = true;
}

int16_t Receiver::Fail(int16_t code) {
  session_.SendCancel();
  return Finish(code);
}

int16_t Receiver::Finish(int16_t code) {
  CloseFile();
  session_.MessageFor(code);
  return code;
}

bool Receiver::ReadSubpacket(std::vector<uint8_t>& into, ZWait& outcome) {
  outcome = session_.Next(kHeaderWaitMs);
  if (outcome != ZWait::kSubpacket) return false;
  into.assign(session_.decoder.data.begin(), session_.decoder.data.end());
  return true;
}

bool Receiver::AnswerCommon(const ZHeader& header) {
  switch (header.type) {
    case kZChallenge:
      SendHeader(ZHeader::AtPosition(kZAck, header.Position()));
      return true;
    case kZFreeCnt: {
      struct statvfs fs {};
      const std::string dir = context_.path.empty() ? "." : context_.path;
      uint64_t space = 0;
      if (::statvfs(dir.c_str(), &fs) == 0) space = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
      SendHeader(ZHeader::AtPosition(kZAck, static_cast<uint32_t>(std::min<uint64_t>(space, UINT32_MAX))));
      return true;
    }
    case kZNak:
      SendHeader(lastSent_);
      return true;
    default:
      return false;
  }
}

int16_t Receiver::Run() {
  session_.Status(kZmodemEventStart);
  // A ZRQINIT already waiting is answered by the first ZRINIT, not by a second one.
  int invites = 0;
  bool early = true;
  for (;;) {
    const ZWait got = session_.Next(early ? 0 : kHeaderWaitMs);
    if (early && got == ZWait::kTimeout) {
      early = false;
      SendZrinit();
      ++invites;
      continue;
    }
    if (const std::optional<int16_t> code = session_.EndingCode(got)) return End(*code);
    switch (got) {
      case ZWait::kTimeout:
        if (++invites > kInviteTries) return Fail(SWCTIMEDOUT);
        SendZrinit();
        continue;
      case ZWait::kError:
        session_.MessageFor(session_.decoder.error);
        if (++errors_ > kRetryLimit) return Fail(session_.decoder.error);
        if (!early) SendHeader(ZHeader::AtPosition(kZNak, 0));
        continue;
      case ZWait::kSubpacket:
        continue;  // data of a frame nobody asked for
      case ZWait::kHeader:
        break;
      default:
        continue;  // ended above
    }
    const ZHeader header = session_.decoder.header;
    switch (header.type) {
      case kZRqInit:
        // Always answered: a sender may drop what came before its ZRQINIT went out.
        early = false;
        SendZrinit();
        continue;
      case kZSInit: {
        std::vector<uint8_t> attn;
        ZWait outcome{};
        if (!ReadSubpacket(attn, outcome)) {
          if (outcome == ZWait::kCancelled) return End(SWCREMOTEABORT);
          SendHeader(ZHeader::AtPosition(kZNak, 0));
          continue;
        }
        if ((header.Flag(0) & kZTEscCtl) != 0 && !escapeControls_) {
          escapeControls_ = true;
          session_.decoder.SetDropRawControls(true);
        }
        attn.erase(std::find(attn.begin(), attn.end(), 0), attn.end());
        if (attn.size() > 32) attn.resize(32);
        attn_ = std::move(attn);
        early = false;
        SendHeader(ZHeader::AtPosition(kZAck, 1));
        continue;
      }
      case kZFile: {
        early = false;
        std::vector<uint8_t> infoBytes;
        ZWait outcome{};
        if (!ReadSubpacket(infoBytes, outcome)) {
          if (outcome == ZWait::kCancelled || outcome == ZWait::kLocalAbort) return End(*session_.EndingCode(outcome));
          if (++errors_ > kRetryLimit) return Fail(SWCZMGARBLEDPACKET);
          SendHeader(ZHeader::AtPosition(kZNak, 0));
          continue;
        }
        switch (ReceiveFile(header, infoBytes)) {
          case FileEnd::kDone:
          case FileEnd::kSkipped:
            errors_ = 0;
            invites = 0;
            SendZrinit();
            continue;
          case FileEnd::kFailed:
            return endCode_;
        }
        continue;
      }
      case kZFin:
        SendHeader(ZHeader::AtPosition(kZFin, 0));
        session_.ReadOverAndOut(kOverAndOutMs);
        // A session that left a file out does not end as "Successful": its reason stands.
        return Finish(skipped_);
      case kZEof:
        // The sender did not hear our ZRINIT after its last file.
        if (zrinitSent_) SendZrinit();
        continue;
      case kZData:
        session_.decoder.HuntHeader();
        continue;
      case kZCommand: {
        // Commands from the remote side are never run.
        std::vector<uint8_t> ignored;
        ZWait outcome{};
        ReadSubpacket(ignored, outcome);
        SendHeader(ZHeader::AtPosition(kZCompl, 1));
        continue;
      }
      case kZStdErr: {
        std::vector<uint8_t> ignored;
        ZWait outcome{};
        ReadSubpacket(ignored, outcome);
        continue;
      }
      case kZAbort:
      case kZFErr:
        return Fail(SWCREMOTEABORT);
      default:
        if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
        AnswerCommon(header);
        continue;
    }
  }
}

// ---------------------------------------------------------------------------------------
// One file

void Receiver::Skip(int16_t code) {
  SendHeader(ZHeader::AtPosition(kZSkip, 0));
  session_.MessageFor(code);
  skipped_ = code;
}

FileEnd Receiver::ReceiveFile(const ZHeader& zfile, std::span<const uint8_t> infoBytes) {
  std::optional<ZFileInfo> info = DecodeFileInfo(infoBytes);
  if (!info) {
    Skip(SWCZMFILESKIPPED);
    return FileEnd::kSkipped;
  }
  info_ = *info;
  context_.usingCrc32 = session_.decoder.headerKind == ZHeaderKind::kBin32;
  FileEnd end = FileEnd::kDone;
  if (!OpenTarget(zfile, info_)) return FileEnd::kSkipped;
  if (compareWhole_) {
    compareWhole_ = false;
    if (PrefixMatches(offset_, end)) {
      CloseFile();
      Skip(SWCZMDATELENMATCH);
      return FileEnd::kSkipped;
    }
    if (end != FileEnd::kDone) return end;
    // Another file of the same length: it stays, this one goes beside it.
    CloseFile();
    if (!CreateTarget(false)) return FileEnd::kSkipped;
  }
  // A resume asks the sender about the part already here before any data moves; a file
  // here that is not the start of this one stays as it is.
  if (offset_ > 0 && !PrefixMatches(offset_, end)) {
    if (end != FileEnd::kDone) return end;
    CloseFile();
    if (!CreateTarget(false)) return FileEnd::kSkipped;
  }
  context_.fileSize = static_cast<int32_t>(std::min<uint64_t>(info_.size.value_or(0), INT32_MAX));
  context_.bytesDone = static_cast<int32_t>(offset_);
  session_.Status(kZmodemEventNewFile);
  session_.Status(kZmodemEventProgress);
  if (offset_ > 0) session_.Message(kZmodemCrashRecovery);
  if (::lseek(file_.Get(), static_cast<off_t>(offset_), SEEK_SET) < 0) {
    endCode_ = Fail(SWCFILESEEKERROR);
    return FileEnd::kFailed;
  }
  return ReceiveData();
}

bool Receiver::OpenTarget(const ZHeader& zfile, const ZFileInfo& info) {
  // The announced path is reduced to a plain name in the receiving directory.
  std::optional<std::string> name = SafeReceivedName(info.name);
  if (!name) {
    Skip(SWCZMFILESKIPPED);
    return false;
  }
  name_ = *name;
  const std::string path = InDirectory(context_.path, name_);
  struct stat st {};
  LocalFile local;
  local.exists = ::lstat(path.c_str(), &st) == 0;
  local.reserved = IsProgramDataFileName(name_) && IsProgramHome(context_.path);
  if (local.exists) {
    local.regular = S_ISREG(st.st_mode);
    local.size = static_cast<uint64_t>(st.st_size);
    local.mtime = static_cast<uint64_t>(st.st_mtime);
  }
  const TargetDecision decision = DecideZmodemTarget(local, info, {zfile.Flag(0), zfile.Flag(1)});
  compareWhole_ = false;
  offset_ = 0;
  pending_.clear();
  switch (decision.action) {
    case TargetAction::kSkip:
      Skip(decision.skipCode);
      return false;
    case TargetAction::kCreate:
      return CreateTarget(true);
    case TargetAction::kNewName:
      return CreateTarget(false);
    case TargetAction::kResume:
    case TargetAction::kCompareWhole:
      break;
  }
  // Read too: the part here is checked against the sender's CRC before anything is written.
  file_.Reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!file_.Valid() || ::fstat(file_.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
      opened.st_size != st.st_size) {
    // Changed since it was looked at: left alone.
    file_.Reset();
    return CreateTarget(false);
  }
  compareWhole_ = decision.action == TargetAction::kCompareWhole;
  offset_ = static_cast<uint32_t>(std::min<uint64_t>(local.size, UINT32_MAX));
  context_.fileName = name_;
  return true;
}

bool Receiver::CreateTarget(bool nameItself) {
  std::optional<CreatedFile> created = CreateReceivedFile(context_.path, name_, nameItself);
  if (!created) {
    Skip(SWCUNABLETOOPENFILE);
    return false;
  }
  file_.Reset(created->fd);
  context_.fileName = created->name;
  offset_ = 0;
  pending_.clear();
  return true;
}

bool Receiver::PrefixMatches(uint64_t length, FileEnd& end) {
  end = FileEnd::kDone;
  uint32_t local = 0;
  {
    uint32_t reg = kCrc32Initial;
    std::vector<uint8_t> chunk(64 * 1024);
    uint64_t done = 0;
    while (done < length) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - done));
      const ssize_t n = ::pread(file_.Get(), chunk.data(), want, static_cast<off_t>(done));
      if (n <= 0) return false;
      reg = Crc32Update(reg, std::span<const uint8_t>(chunk.data(), static_cast<size_t>(n)));
      done += static_cast<uint64_t>(n);
    }
    local = ~reg;
  }
  const ZHeader ask = ZHeader::AtPosition(kZCrc, static_cast<uint32_t>(length));
  SendHeader(ask);
  for (int tries = 0; tries < 3;) {
    const ZWait got = session_.Next(kHeaderWaitMs);
    if (const std::optional<int16_t> code = session_.EndingCode(got)) {
      endCode_ = End(*code);
      end = FileEnd::kFailed;
      return false;
    }
    switch (got) {
      case ZWait::kHeader: {
        const ZHeader& header = session_.decoder.header;
        if (header.type == kZCrc) return header.Position() == local;
        if (header.type == kZFile) {
          // The sender repeated its ZFILE: it did not hear the question.
          session_.decoder.HuntHeader();
          SendHeader(ask);
          ++tries;
        } else if (header.type == kZFin) {
          // The sender ended the session instead of answering.
          SendHeader(ZHeader::AtPosition(kZFin, 0));
          session_.ReadOverAndOut(kOverAndOutMs);
          endCode_ = Finish(SWCZMFILESKIPPED);
          end = FileEnd::kFailed;
          return false;
        } else if (!AnswerCommon(header)) {
          // A sender that does not know ZCRC: start over rather than trust the prefix.
          if (header.type == kZNak) return false;
        }
        continue;
      }
      case ZWait::kTimeout:
      case ZWait::kError:
        SendHeader(ask);
        ++tries;
        continue;
      default:
        continue;
    }
  }
  return false;
}

void Receiver::SendRpos() {
  if (!attn_.empty()) {
    // 0xDD asks for a break and 0xDE for a pause, neither of which this line has.
    std::vector<uint8_t> attn;
    for (uint8_t byte : attn_) {
      if (byte != 0xDD && byte != 0xDE) attn.push_back(byte);
    }
    session_.QueueRaw(attn);
  }
  SendHeader(ZHeader::AtPosition(kZRPos, offset_));
  lastRposMs_ = session_.NowMs();
  resyncing_ = true;
  skipBytes_ = 0;
  session_.decoder.HuntHeader();
}

bool Receiver::WriteData(std::span<const uint8_t> data) {
  pending_.insert(pending_.end(), data.begin(), data.end());
  return pending_.size() < kWriteBuffer || FlushFile();
}

bool Receiver::FlushFile() {
  if (!WriteAll(file_.Get(), pending_)) return false;
  pending_.clear();
  return true;
}

bool Receiver::CompleteFile() {
  bool good = FlushFile();
  // A longer file that was there before ends at the length sent.
  good = good && ::ftruncate(file_.Get(), static_cast<off_t>(offset_)) == 0;
  if (info_.mtime != 0) {
    const timespec times[2] = {{static_cast<time_t>(info_.mtime), 0}, {static_cast<time_t>(info_.mtime), 0}};
    ::futimens(file_.Get(), times);
  }
  // Read and write permissions only: a remote system decides no execute or set-id bits.
  if ((info_.mode & 0777) != 0) ::fchmod(file_.Get(), static_cast<mode_t>((info_.mode & 0666) | 0600));
  const bool closed = ::close(file_.Release()) == 0;
  return good && closed;
}

void Receiver::CloseFile() {
  if (!file_.Valid()) return;
  FlushFile();
  file_.Reset();
}

FileEnd Receiver::ReceiveData() {
  const uint64_t resyncMs = std::max<uint64_t>(3000, context_.speed > 0 ? 8192ull * 10 * 1000 / context_.speed : 0);
  errors_ = 0;
  SendRpos();
  auto failed = [this](int16_t code) {
    endCode_ = code;
    return FileEnd::kFailed;
  };
  for (;;) {
    int wait = kHeaderWaitMs;
    if (resyncing_) {
      const uint64_t since = session_.NowMs() - lastRposMs_;
      wait = since >= resyncMs ? 0 : static_cast<int>(resyncMs - since);
    }
    const ZWait got = session_.Next(wait);
    if (const std::optional<int16_t> code = session_.EndingCode(got)) return failed(End(*code));
    switch (got) {
      case ZWait::kTimeout:
        lastError_ = SWCTIMEDOUT;
        // While resyncing the sender may not have heard the ZRPOS: say it again. The waits
        // grow with a slow line, so a sender that says nothing at all ends the file by time.
        if (++errors_ > kRetryLimit || session_.SilentMs() >= kSilenceLimitMs) return failed(Fail(SWCTIMEDOUT));
        session_.MessageFor(SWCTIMEDOUT);
        SendRpos();
        continue;
      case ZWait::kError:
        // Damage in data that is being thrown away anyway changes nothing.
        if (resyncing_) continue;
        lastError_ = session_.decoder.error;
        session_.MessageFor(lastError_);
        if (++errors_ > kRetryLimit) return failed(Fail(lastError_));
        SendRpos();
        continue;
      case ZWait::kSubpacket: {
        if (resyncing_) {
          session_.decoder.HuntHeader();
          continue;
        }
        std::span<const uint8_t> data = session_.decoder.data;
        const uint8_t frameEnd = session_.decoder.frameEnd;
        const size_t skip = std::min<size_t>(skipBytes_, data.size());
        skipBytes_ -= static_cast<uint32_t>(skip);
        data = data.subspan(skip);
        if (!data.empty()) {
          if (!WriteData(data)) {
            SendHeader(ZHeader::AtPosition(kZFErr, 0));
            return failed(Fail(SWCFILEWRITEERROR));
          }
          offset_ += static_cast<uint32_t>(data.size());
          errors_ = 0;
        }
        context_.bytesDone = static_cast<int32_t>(std::min<uint32_t>(offset_, INT32_MAX));
        session_.Status(kZmodemEventProgress);
        if (frameEnd == kZCrcQ || frameEnd == kZCrcW) SendHeader(ZHeader::AtPosition(kZAck, offset_));
        continue;
      }
      case ZWait::kHeader:
        break;
      default:
        continue;  // ended above
    }
    const ZHeader header = session_.decoder.header;
    switch (header.type) {
      case kZData: {
        context_.usingCrc32 = session_.decoder.headerKind == ZHeaderKind::kBin32;
        const uint32_t at = header.Position();
        if (at <= offset_) {
          // A restart at or before what is here: the repeated part is dropped.
          resyncing_ = false;
          skipBytes_ = offset_ - at;
        } else {
          session_.decoder.HuntHeader();
          if (!resyncing_ || session_.NowMs() - lastRposMs_ >= 100) SendRpos();
        }
        continue;
      }
      case kZEof:
        if (header.Position() == offset_) {
          if (!CompleteFile()) {
            SendHeader(ZHeader::AtPosition(kZFErr, 0));
            return failed(Fail(SWCFILEWRITEERROR));
          }
          return FileEnd::kDone;
        }
        // An end sent before our ZRPOS reached the sender is ignored; any other means
        // data went missing.
        if (!resyncing_) SendRpos();
        continue;
      case kZFile: {
        // The sender did not hear our ZRPOS: the same answer again.
        std::vector<uint8_t> ignored;
        ZWait outcome{};
        ReadSubpacket(ignored, outcome);
        SendRpos();
        continue;
      }
      case kZFin:
        // The sender gave up on this file: what came stays, the session ends.
        CloseFile();
        endCode_ = SWCZMFILESKIPPED;
        SendHeader(ZHeader::AtPosition(kZFin, 0));
        session_.ReadOverAndOut(kOverAndOutMs);
        return failed(Finish(SWCZMFILESKIPPED));
      case kZSInit: {
        std::vector<uint8_t> ignored;
        ZWait outcome{};
        ReadSubpacket(ignored, outcome);
        SendHeader(ZHeader::AtPosition(kZAck, 1));
        continue;
      }
      case kZAbort:
      case kZFErr:
        return failed(Fail(SWCREMOTEABORT));
      default:
        // A frame of another kind (ZSTDERR, ZCOMMAND) is no file data.
        if (session_.decoder.InSubpacket()) session_.decoder.HuntHeader();
        AnswerCommon(header);
        continue;
    }
  }
}

}  // namespace

int16_t ZmodemReceive(ZmodemContext& context) {
  ZmodemLineHolder line(context);
  Receiver receiver(context, line.Line());
  return receiver.Run();
}

}  // namespace corvane
