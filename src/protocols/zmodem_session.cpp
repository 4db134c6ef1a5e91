/*
 * Carries a ZMODEM engine's traffic in both directions over one TransferLine. Incoming bytes are
 * read in blocks into in_ and fed to the decoder until an event is complete; what is left between
 * inPos_ and inEnd_ stays for the following Next or ReadOverAndOut. Outgoing frames gather in out_
 * and reach the line only at Flush. Between reads, Next also looks at the keyboard and the
 * carrier, so a local abort comes back as one more wait result.
 */
#include "protocols/zmodem_session.h"

#include <algorithm>

#include "common/result_codes.h"
#include "protocols/port_transfer_line.h"
#include "protocols/transfer_line.h"

namespace corvane {
namespace {

constexpr size_t kReadBuffer = 32 * 1024;
// How often a long wait looks at the keyboard and the carrier.
constexpr int kLocalCheckMs = 100;

}  // namespace

ZmodemSession::ZmodemSession(ZmodemContext& context, TransferLine& line)
    : context_(context), line_(line), in_(kReadBuffer) {
  out_.reserve(64 * 1024);
  lastHeardMs_ = line_.NowMs();
}

uint64_t ZmodemSession::NowMs() { return line_.NowMs(); }

uint64_t ZmodemSession::SilentMs() {
  const uint64_t now = line_.NowMs();
  // A clock reading behind lastHeardMs_ gives 0; the unsigned subtraction would otherwise wrap to
  // a huge silence.
  return now > lastHeardMs_ ? now - lastHeardMs_ : 0;
}

// kTimeout here means nothing to report. After a look, three unforced calls within 20 ms are
// skipped and the fourth looks again, even if the clock has not moved.
ZWait ZmodemSession::CheckLocal(bool force) {
  const uint64_t now = line_.NowMs();
  // By time on a real line; by count too, for a clock that stands still while bytes flow.
  if (!force && localChecked_ && now - lastLocalCheckMs_ < 20 && ++localSkips_ < 4) return ZWait::kTimeout;
  localChecked_ = true;
  localSkips_ = 0;
  lastLocalCheckMs_ = now;
  if ((context_.options & kZmodemOptionNoKeyboardCancel) == 0) {
    // Other keys are taken and dropped so they do not reach the terminal afterwards.
    while (std::optional<uint16_t> key = line_.TakeKey()) {
      if (*key == context_.cancelKey) return ZWait::kLocalAbort;
    }
  }
  if (line_.LineLost()) return ZWait::kNoCarrier;
  if ((context_.options & kZmodemOptionWatchCarrier) != 0 && !line_.CarrierPresent()) return ZWait::kNoCarrier;
  return ZWait::kTimeout;
}

ZWait ZmodemSession::Next(int timeoutMs) {
  const uint64_t deadline = line_.NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  bool readOnce = false;
  for (;;) {
    while (inPos_ < inEnd_) {
      const ZDecoder::Result result = decoder.Feed(std::span(in_.data() + inPos_, inEnd_ - inPos_));
      inPos_ += result.used;
      switch (result.event) {
        case ZEvent::kNone:
          break;
        case ZEvent::kHeader:
          return ZWait::kHeader;
        case ZEvent::kSubpacket:
          return ZWait::kSubpacket;
        case ZEvent::kError:
          return ZWait::kError;
        case ZEvent::kCancel:
          return ZWait::kCancelled;
      }
    }
    inPos_ = inEnd_ = 0;
    const uint64_t now = line_.NowMs();
    // The deadline counts even while bytes keep coming that complete nothing.
    const bool due = now >= deadline;
    const ZWait local = CheckLocal(due);
    if (local != ZWait::kTimeout) return local;
    // A timeout of 0 is due at once, yet readOnce lets one non-waiting read happen before giving
    // up.
    if (due && readOnce) return ZWait::kTimeout;
    // Sliced so that a key or a lost carrier is noticed during a long wait: 250 ms on a silent
    // line becomes waits of 100, 100 and 50.
    const int left = due ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, kLocalCheckMs));
    inEnd_ = line_.ReadSome(std::span(in_), left);
    if (inEnd_ > 0) lastHeardMs_ = line_.NowMs();
    readOnce = true;
  }
}

std::optional<int16_t> ZmodemSession::EndingCode(ZWait got) const {
  switch (got) {
    case ZWait::kCancelled:
      return SWCREMOTEABORT;
    case ZWait::kLocalAbort:
      return context_.direction == 0 && decoder.InSubpacket() ? SWCABORT : SWCLOCALABORT;
    case ZWait::kNoCarrier:
      return SWCNOCARRIER;
    default:
      return std::nullopt;
  }
}

bool ZmodemSession::ReadOverAndOut(int timeoutMs) {
  const uint64_t deadline = line_.NowMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  int os = 0;
  for (;;) {
    while (inPos_ < inEnd_) {
      const uint8_t byte = in_[inPos_++];
      // The two must be adjacent but may arrive in separate reads: "OxO" resets the count, "xOO"
      // matches.
      os = byte == 'O' ? os + 1 : 0;
      if (os == 2) return true;
    }
    inPos_ = inEnd_ = 0;
    const uint64_t now = line_.NowMs();
    if (now >= deadline) return false;
    inEnd_ = line_.ReadSome(std::span(in_), static_cast<int>(std::min<uint64_t>(deadline - now, kLocalCheckMs)));
  }
}

void ZmodemSession::QueueHex(const ZHeader& header) { encoder.AppendHexHeader(out_, header); }

void ZmodemSession::QueueBinary(const ZHeader& header, bool crc32) { encoder.AppendBinaryHeader(out_, header, crc32); }

void ZmodemSession::QueueSubpacket(std::span<const uint8_t> data, uint8_t frameEnd, bool crc32) {
  encoder.AppendSubpacket(out_, data, frameEnd, crc32);
}

void ZmodemSession::QueueRaw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void ZmodemSession::Flush() {
  if (out_.empty()) return;
  line_.Write(out_);
  out_.clear();
}

void ZmodemSession::SendCancel() {
  // Queued frames go out ahead of the cancel bytes, which bypass out_; DropQueued beforehand
  // discards them instead.
  Flush();
  line_.Write(kZmodemCancelSequence);
  line_.Drain(2000);
}

void ZmodemSession::Status(uint16_t event) {
  if (context_.statusFn != nullptr) context_.statusFn(context_, event);
}

void ZmodemSession::Message(std::string_view text) {
  // Stored first, because the callback gets only the context and the event number.
  context_.message = std::string(text);
  Status(kZmodemEventMessage);
}

// Without a line the context must carry a port, which is dereferenced here; a borrowed line must
// outlive the holder.
ZmodemLineHolder::ZmodemLineHolder(ZmodemContext& context) {
  if (context.line != nullptr) {
    line_ = context.line;
  } else {
    owned_ = std::make_unique<PortTransferLine>(*context.port);
    line_ = owned_.get();
  }
}

// Defined here, where TransferLine is a complete type, as deleting through owned_ requires.
ZmodemLineHolder::~ZmodemLineHolder() = default;

}  // namespace corvane
