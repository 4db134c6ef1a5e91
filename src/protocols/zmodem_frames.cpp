#include "protocols/zmodem_frames.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/result_codes.h"
#include "protocols/crc.h"

namespace corvane {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsFlowControl(uint8_t byte) { return (byte & 0x7F) == kXon || (byte & 0x7F) == kXoff; }
constexpr bool IsControl(uint8_t byte) { return (byte & 0x60) == 0; }

bool CarriesData(uint8_t type) {
  return type == kZFile || type == kZData || type == kZSInit || type == kZCommand || type == kZStdErr;
}

int HexValue(uint8_t byte) {
  const uint8_t c = byte & 0x7F;  // parity ignored
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint16_t HeaderCrc16(std::span<const uint8_t> fiveBytes) { return Crc16(fiveBytes); }

// Of sixteen received bytes, how many are ZDLE or flow control (the bytes a receiver that
// keeps raw control bytes treats specially), and where the first is.
struct BlockHits {
  uint64_t count;
  size_t first;
};
BlockHits ScanBlock(const uint8_t* in) {
  using Block = uint8_t __attribute__((vector_size(16)));
  Block v;
  std::memcpy(&v, in, sizeof v);
  const Block low = v & 0x7F;
  const auto hit = (v == kZDle) | (low == kXon) | (low == kXoff);
  uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
  if ((halves[0] | halves[1]) == 0) return {0, 16};
  // Hit bytes are 0xFF: one bit of each, summed by a multiplication.
  constexpr uint64_t kOnes = 0x0101010101010101;
  const uint64_t count = ((halves[0] & kOnes) * kOnes >> 56) + ((halves[1] & kOnes) * kOnes >> 56);
  const size_t first = halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
  return {count, first};
}

// Escape-heavy data eight bytes at a time. For each pattern of ZDLEs among eight bytes, a
// step says how many it takes (seven when the last is a ZDLE, whose pair lies beyond), how
// many data bytes come out, which byte each comes from and which to flip back (the escaped
// ones, XOR 0x40). Two ZDLEs in a row have no step: the byte-wise path sees to them.
struct EightStep {
  bool valid = false;
  uint8_t consumed = 0;
  uint8_t produced = 0;
  std::array<uint8_t, 8> from{};
  uint64_t flip = 0;
};

constexpr std::array<EightStep, 256> MakeEightSteps() {
  std::array<EightStep, 256> steps{};
  for (unsigned zdles = 0; zdles < 256; ++zdles) {
    EightStep& step = steps[zdles];
    if ((zdles & (zdles >> 1)) != 0) continue;
    step.valid = true;
    step.consumed = (zdles & 0x80) != 0 ? 7 : 8;
    for (unsigned at = 0; at < step.consumed;) {
      const bool pair = ((zdles >> at) & 1) != 0;
      if (pair) step.flip |= uint64_t{0x40} << (8 * step.produced);
      step.from[step.produced++] = static_cast<uint8_t>(pair ? at + 1 : at);
      at += pair ? 2 : 1;
    }
  }
  return steps;
}
constexpr std::array<EightStep, 256> kEightSteps = MakeEightSteps();

constexpr uint64_t EveryByte(uint8_t byte) { return 0x0101010101010101ull * byte; }

// Bit k set where byte k of `word` is zero.
unsigned ZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = EveryByte(0x7F);
  const uint64_t high = ~(((word & kLow7) + kLow7) | word | kLow7);
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// Decodes in[0..8) into out[0..8) when it holds only data bytes and whole ZDLE pairs (a
// ZDLE last excepted); false, with nothing taken, otherwise. For a receiver that keeps raw
// control bytes, on a little-endian machine.
bool DecodeEight(const uint8_t* in, uint8_t* out, size_t& used, size_t& produced) {
  uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  const unsigned zdles = ZeroBytes(word ^ EveryByte(kZDle));
  const EightStep& step = kEightSteps[zdles];
  if (!step.valid) return false;
  // A ZDLE last is not taken; its pair would be bit 8.
  const unsigned escaped = (zdles << 1) & 0xFFu;
  const unsigned plain = 0xFFu & ~zdles & ~escaped;
  const uint64_t low = word & EveryByte(0x7F);
  const unsigned flow = ZeroBytes(low ^ EveryByte(kXon)) | ZeroBytes(low ^ EveryByte(kXoff));
  // An escaped byte is one of 0x40-0x5F or 0xC0-0xDF; anything else after a ZDLE is a frame
  // end or damage.
  const unsigned goodEscape = ZeroBytes((word & EveryByte(0x60)) ^ EveryByte(0x40));
  if ((flow & plain) != 0 || (escaped & ~goodEscape) != 0) return false;
  std::array<uint8_t, 8> gathered;
  for (size_t k = 0; k < 8; ++k) gathered[k] = in[step.from[k]];
  uint64_t data = 0;
  std::memcpy(&data, gathered.data(), sizeof data);
  data ^= step.flip;
  std::memcpy(out, &data, sizeof data);
  used = step.consumed;
  produced = step.produced;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Encoder

ZEncoder::ZEncoder(bool escapeControls) { SetEscapeControls(escapeControls); }

void ZEncoder::SetEscapeControls(bool on) {
  escapeControls_ = on;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    uint8_t rule = 0;
    if (byte == kZDle || (byte & 0x7F) == 0x10 || IsFlowControl(byte)) rule = 1;
    if ((byte & 0x7F) == 0x0D) rule = 2;
    if (on && IsControl(byte)) rule = 1;
    rule_[b] = rule;
  }
}

uint8_t* ZEncoder::Escape(uint8_t* at, uint8_t byte) {
  const uint8_t rule = rule_[byte];
  if (rule == 0 || (rule == 2 && (lastSent_ & 0x7F) != '@')) {
    *at++ = byte;
    lastSent_ = byte;
    return at;
  }
  *at++ = kZDle;
  *at++ = byte ^ 0x40;
  lastSent_ = byte ^ 0x40;
  return at;
}

uint8_t* ZEncoder::EscapeData(uint8_t* at, std::span<const uint8_t> data) {
  // Locals: stores through `at` could otherwise change the table and the last byte as far
  // as the compiler knows, and cost a reload and a store per byte.
  const uint8_t* const rule = rule_.data();
  const uint8_t* in = data.data();
  const uint8_t* const end = in + data.size();
  uint8_t last = lastSent_;
  // Without branches on the data: escape-heavy input makes them a coin toss. Two bytes are
  // stored every time; the second is overwritten next unless the byte was escaped (the
  // output has room for every input byte doubled).
  auto escapeOneBranchless = [&](uint8_t byte) {
    const uint8_t r = rule[byte];
    const bool escape = (r & 1) != 0 || (r == 2 && (last & 0x7F) == '@');
    const uint8_t flipped = byte ^ 0x40;
    at[0] = escape ? kZDle : byte;
    at[1] = flipped;
    at += 1 + static_cast<int>(escape);
    last = escape ? flipped : byte;
  };
  if (!escapeControls_ && std::endian::native == std::endian::little) {
    // Sixteen bytes at a time: a block without any of the few bytes that need a look (ZDLE,
    // DLE, XON, XOFF and CR, the last four with or without the high bit) goes out as it is,
    // one with a hit or two goes on after its first hit, one with more (escape-heavy data)
    // goes byte by byte.
    using Block = uint8_t __attribute__((vector_size(16)));
    while (end - in >= 16) {
      Block v;
      std::memcpy(&v, in, sizeof v);
      const Block low = v & 0x7F;
      const auto hit = (v == kZDle) | (low == 0x10) | (low == kXon) | (low == kXoff) | (low == 0x0D);
      uint64_t halves[2];
      std::memcpy(halves, &hit, sizeof halves);
      // Sixteen bytes always fit: the output has room for every input byte doubled, and
      // sixteen input bytes remain.
      std::memcpy(at, in, 16);
      // Hit bytes are 0xFF: one bit of each, summed by a multiplication.
      constexpr uint64_t kOnes = 0x0101010101010101;
      const uint64_t hits = ((halves[0] & kOnes) * kOnes >> 56) + ((halves[1] & kOnes) * kOnes >> 56);
      if (hits == 0) {
        at += 16;
        in += 16;
        last = in[-1];
      } else if (hits <= 2) {
        // Ordinary data: the bytes up to the first hit as they are, the hit escaped.
        const int plain = halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
        at += plain;
        in += plain;
        if (plain > 0) last = in[-1];
        const uint8_t byte = *in++;
        const uint8_t r = rule[byte];
        if (r == 0 || (r == 2 && (last & 0x7F) != '@')) {
          *at++ = byte;
          last = byte;
        } else {
          *at++ = kZDle;
          *at++ = byte ^ 0x40;
          last = byte ^ 0x40;
        }
      } else {
        for (int i = 0; i < 16; ++i) escapeOneBranchless(in[i]);
        in += 16;
      }
    }
  }
  while (in < end) escapeOneBranchless(*in++);
  lastSent_ = last;
  return at;
}

void ZEncoder::AppendHexHeader(std::vector<uint8_t>& out, const ZHeader& header) {
  std::array<uint8_t, 5> raw{header.type, header.bytes[0], header.bytes[1], header.bytes[2], header.bytes[3]};
  const uint16_t crc = HeaderCrc16(raw);
  out.push_back(kZPad);
  out.push_back(kZPad);
  out.push_back(kZDle);
  out.push_back(kZHex);
  auto hex = [&out](uint8_t byte) {
    out.push_back(static_cast<uint8_t>(kHexDigits[byte >> 4]));
    out.push_back(static_cast<uint8_t>(kHexDigits[byte & 0x0F]));
  };
  for (uint8_t byte : raw) hex(byte);
  hex(static_cast<uint8_t>(crc >> 8));
  hex(static_cast<uint8_t>(crc));
  out.push_back(0x0D);
  out.push_back(0x8A);
  lastSent_ = 0x8A;
  // XON un-sticks a sender that line noise stopped; ZACK and ZFIN go without it.
  if (header.type != kZAck && header.type != kZFin) {
    out.push_back(kXon);
    lastSent_ = kXon;
  }
}

void ZEncoder::AppendBinaryHeader(std::vector<uint8_t>& out, const ZHeader& header, bool crc32) {
  std::array<uint8_t, 5> raw{header.type, header.bytes[0], header.bytes[1], header.bytes[2], header.bytes[3]};
  const size_t base = out.size();
  out.resize(base + 3 + 2 * (5 + 4));
  uint8_t* p = out.data() + base;
  *p++ = kZPad;
  *p++ = kZDle;
  *p++ = crc32 ? kZBin32 : kZBin;
  lastSent_ = p[-1];
  for (uint8_t byte : raw) p = Escape(p, byte);
  if (crc32) {
    const uint32_t crc = Crc32(raw);
    for (int i = 0; i < 4; ++i) p = Escape(p, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    const uint16_t crc = HeaderCrc16(raw);
    p = Escape(p, static_cast<uint8_t>(crc >> 8));
    p = Escape(p, static_cast<uint8_t>(crc));
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

void ZEncoder::AppendSubpacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, uint8_t frameEnd, bool crc32) {
  const size_t base = out.size();
  out.resize(base + 2 * data.size() + 2 + 2 * 4);
  uint8_t* p = EscapeData(out.data() + base, data);
  *p++ = kZDle;
  *p++ = frameEnd;
  lastSent_ = frameEnd;
  if (crc32) {
    const uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Initial, data), frameEnd);
    for (int i = 0; i < 4; ++i) p = Escape(p, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    const uint16_t crc = Crc16Update(Crc16(data), frameEnd);
    p = Escape(p, static_cast<uint8_t>(crc >> 8));
    p = Escape(p, static_cast<uint8_t>(crc));
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

// ---------------------------------------------------------------------------------------
// Decoder

ZDecoder::ZDecoder() : buffer_(kZMaxSubpacket) { SetDropRawControls(false); }

void ZDecoder::SetDropRawControls(bool on) {
  dropRawControls_ = on;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    special_[b] = byte == kZDle || IsFlowControl(byte) || (on && IsControl(byte)) ? 1 : 0;
  }
}

void ZDecoder::Reset() {
  state_ = State::kHunt;
  afterDle_ = false;
  hexTrailer_ = 0;
  canRun_ = 0;
}

void ZDecoder::HuntHeader() {
  state_ = State::kHunt;
  afterDle_ = false;
  hexTrailer_ = 0;
}

ZDecoder::Escaped ZDecoder::Unescape(uint8_t byte, uint8_t& out) {
  if (!afterDle_) {
    if (byte == kZDle) {
      afterDle_ = true;
      return Escaped::kSkip;
    }
    // The sender escapes these; raw ones are flow control or noise.
    if (IsFlowControl(byte) || (dropRawControls_ && IsControl(byte))) return Escaped::kSkip;
    out = byte;
    return Escaped::kByte;
  }
  // A CAN after ZDLE may be the start of an abort: keep waiting, the CAN count decides.
  if (byte == kZDle || IsFlowControl(byte) || (dropRawControls_ && IsControl(byte))) return Escaped::kSkip;
  afterDle_ = false;
  switch (byte) {
    case kZCrcE:
    case kZCrcG:
    case kZCrcQ:
    case kZCrcW:
      out = byte;
      return Escaped::kFrameEnd;
    case kZRub0:
      out = 0x7F;
      return Escaped::kByte;
    case kZRub1:
      out = 0xFF;
      return Escaped::kByte;
    default:
      break;
  }
  if ((byte & 0x60) == 0x40) {
    out = byte ^ 0x40;
    return Escaped::kByte;
  }
  return Escaped::kBad;
}

bool ZDecoder::TakeEscaped(uint8_t byte, uint8_t& out, ZEvent& event) {
  event = ZEvent::kNone;
  switch (Unescape(byte, out)) {
    case Escaped::kByte:
      return true;
    case Escaped::kSkip:
      return false;
    case Escaped::kBad:
      event = FailAt(byte, SWCZMBADESCAPE);
      return false;
    case Escaped::kFrameEnd:
      break;
  }
  // A frame end belongs after data; inside a header or a CRC it is damage.
  if (state_ != State::kData) {
    event = Fail(SWCZMGARBLEDPACKET);
    return false;
  }
  frameEnd = out;
  crcFill_ = 0;
  state_ = State::kCrc;
  return false;
}

ZEvent ZDecoder::Fail(int16_t code) {
  error = code;
  state_ = State::kHunt;
  afterDle_ = false;
  hexTrailer_ = 0;
  return ZEvent::kError;
}

ZEvent ZDecoder::FailAt(uint8_t byte, int16_t code) {
  const ZEvent event = Fail(code);
  if (byte == kZPad) state_ = State::kHuntDle;
  return event;
}

ZEvent ZDecoder::HeaderDone() {
  header.type = headerBytes_[0];
  for (int i = 0; i < 4; ++i) header.bytes[i] = headerBytes_[1 + i];
  garbage_ = 0;
  afterDle_ = false;
  if (CarriesData(header.type)) {
    state_ = State::kData;
    subpacketCrc32_ = headerKind == ZHeaderKind::kBin32;
    dataFill_ = 0;
    hexTrailer_ = headerKind == ZHeaderKind::kHex ? 2 : 0;
  } else {
    state_ = State::kHunt;
    hexTrailer_ = 0;
  }
  return ZEvent::kHeader;
}

ZEvent ZDecoder::SubpacketDone() {
  const std::span<const uint8_t> body(buffer_.data(), dataFill_);
  bool good = false;
  if (subpacketCrc32_) {
    const uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Initial, body), frameEnd);
    const uint32_t got = static_cast<uint32_t>(crcBytes_[0]) | static_cast<uint32_t>(crcBytes_[1]) << 8 |
                         static_cast<uint32_t>(crcBytes_[2]) << 16 | static_cast<uint32_t>(crcBytes_[3]) << 24;
    good = crc == got;
  } else {
    const uint16_t crc = Crc16Update(Crc16(body), frameEnd);
    good = crc == static_cast<uint16_t>(crcBytes_[0] << 8 | crcBytes_[1]);
  }
  if (!good) return Fail(SWCBADBLOCKCHECK);
  data = body;
  if (frameEnd == kZCrcG || frameEnd == kZCrcQ) {
    state_ = State::kData;
    // The next subpacket is read into the same buffer, so `data` lives until the next Feed.
    dataFill_ = 0;
  } else {
    state_ = State::kHunt;
  }
  return ZEvent::kSubpacket;
}

size_t ZDecoder::DataRun(std::span<const uint8_t> bytes, size_t i, ZEvent& event) {
  const size_t n = bytes.size();
  const uint8_t* in = bytes.data();
  uint8_t* out = buffer_.data();
  size_t fill = dataFill_;
  const size_t start = i;
  for (;;) {
    // Every input byte gives at most one data byte, so up to `stop` the buffer cannot
    // overflow and needs no check per byte.
    const size_t stop = i + std::min(n - i, kZMaxSubpacket - fill);
    // Locals, so stores through `out` cannot make the compiler reload them.
    const uint8_t* const special = special_.data();
    const bool pairsAllowed = canRun_ == 0;
    const bool blockScan = !dropRawControls_ && std::endian::native == std::endian::little;
    bool stopped = false;
    // A plain byte, or ZDLE and an escaped byte (the common case of escape-heavy data),
    // chosen without a branch on the data; anything else (frame ends, CANs, flow
    // control) takes the byte-wise path. Ordinary data goes sixteen bytes at a time up
    // to its next ZDLE. The byte after each is looked at, so the last one before `stop`
    // goes the careful way below.
    while (i + 1 < stop) {
      size_t blockEnd = std::min(i + 16, stop - 1);
      if (blockScan && i + 16 <= stop) {
        // Sixteen bytes always fit: `stop` leaves room for one per input byte.
        const BlockHits hits = ScanBlock(in + i);
        if (hits.count <= 2) {
          // Ordinary data: the bytes up to the first hit as they are, then that one.
          std::memcpy(out + fill, in + i, 16);
          fill += hits.first;
          i += hits.first;
          if (hits.count == 0) continue;
          blockEnd = std::min(i + 1, stop - 1);
        } else if (pairsAllowed) {
          // Escape-heavy data: eight bytes a step while they hold only whole pairs.
          // Each step writes eight bytes, which fit as `stop` is at least eight on.
          bool whole = true;
          for (int half = 0; half < 2 && whole; ++half) {
            size_t used = 0, produced = 0;
            whole = i + 8 <= stop && DecodeEight(in + i, out + fill, used, produced);
            i += used;
            fill += produced;
          }
          if (whole) continue;
          blockEnd = std::min(i + 16, stop - 1);
        }
      }
      while (i < blockEnd) {
        const uint8_t byte = in[i];
        const uint8_t after = in[i + 1];
        const bool pair = pairsAllowed && byte == kZDle && (after & 0x60) == 0x40;
        if (special[byte] != 0 && !pair) {
          stopped = true;
          break;
        }
        out[fill++] = pair ? after ^ 0x40 : byte;
        i += 1 + static_cast<size_t>(pair);
      }
      if (stopped) break;
    }
    while (!stopped && i < stop) {
      const uint8_t byte = in[i];
      if (special[byte] == 0) {
        out[fill++] = byte;
        ++i;
        continue;
      }
      if (byte != kZDle || !pairsAllowed || i + 1 == n || (in[i + 1] & 0x60) != 0x40) {
        stopped = true;
        break;
      }
      out[fill++] = in[i + 1] ^ 0x40;
      i += 2;
    }
    if (stopped || i >= n) break;
    if (fill == kZMaxSubpacket) {
      // Full: one more data byte is too many.
      const uint8_t byte = in[i];
      const bool data = special_[byte] == 0 ||
                        (byte == kZDle && canRun_ == 0 && i + 1 < n && (in[i + 1] & 0x60) == 0x40);
      if (!data) break;
      dataFill_ = fill;
      event = Fail(SWCMAXLENGTHREACHED);
      return i + (special_[byte] == 0 ? 1 : 2);
    }
  }
  dataFill_ = fill;
  if (i != start) canRun_ = 0;
  return i;
}

ZDecoder::Result ZDecoder::Feed(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (state_ == State::kData && !afterDle_ && hexTrailer_ == 0) {
      ZEvent event = ZEvent::kNone;
      i = DataRun(bytes, i, event);
      if (event != ZEvent::kNone) return {event, i};
      if (i == n) break;
    }
    const uint8_t byte = bytes[i++];
    if (byte == kZDle) {
      if (++canRun_ >= 5) {
        Reset();
        return {ZEvent::kCancel, i};
      }
    } else {
      canRun_ = 0;
    }
    const ZEvent event = Step(byte);
    if (event != ZEvent::kNone) return {event, i};
  }
  return {ZEvent::kNone, n};
}

ZEvent ZDecoder::Step(uint8_t byte) {
  switch (state_) {
    case State::kHunt:
      if (byte == kZPad) {
        state_ = State::kHuntDle;
      } else {
        ++garbage_;
      }
      return ZEvent::kNone;

    case State::kHuntDle:
      if (byte == kZDle) {
        state_ = State::kHuntKind;
      } else if (byte != kZPad) {
        state_ = State::kHunt;
        ++garbage_;
      }
      return ZEvent::kNone;

    case State::kHuntKind:
      switch (byte) {
        case kZBin:
        case kZBin32:
          headerKind = byte == kZBin ? ZHeaderKind::kBin16 : ZHeaderKind::kBin32;
          headerNeed_ = byte == kZBin ? 7 : 9;
          headerFill_ = 0;
          afterDle_ = false;
          state_ = State::kBinHeader;
          return ZEvent::kNone;
        case kZHex:
          headerKind = ZHeaderKind::kHex;
          headerNeed_ = 7;
          headerFill_ = 0;
          hexHaveHigh_ = false;
          state_ = State::kHexDigits;
          return ZEvent::kNone;
        case kZDle:
          return ZEvent::kNone;  // perhaps CANs: the count decides
        case kZPad:
          state_ = State::kHuntDle;
          return ZEvent::kNone;
        default:
          state_ = State::kHunt;
          ++garbage_;
          return ZEvent::kNone;
      }

    case State::kHexDigits: {
      if (byte == kXon || byte == kXoff) return ZEvent::kNone;
      const int value = HexValue(byte);
      if (value < 0) return FailAt(byte, SWCZMBADHEXDIGIT);
      if (!hexHaveHigh_) {
        hexHigh_ = static_cast<uint8_t>(value);
        hexHaveHigh_ = true;
        return ZEvent::kNone;
      }
      hexHaveHigh_ = false;
      headerBytes_[headerFill_++] = static_cast<uint8_t>(hexHigh_ << 4 | value);
      if (headerFill_ < headerNeed_) return ZEvent::kNone;
      const uint16_t crc = HeaderCrc16(std::span(headerBytes_).first(5));
      if (crc != static_cast<uint16_t>(headerBytes_[5] << 8 | headerBytes_[6])) return Fail(SWCBADBLOCKCHECK);
      return HeaderDone();
    }

    case State::kBinHeader: {
      uint8_t out = 0;
      if (ZEvent event = ZEvent::kNone; !TakeEscaped(byte, out, event)) return event;
      headerBytes_[headerFill_++] = out;
      if (headerFill_ < headerNeed_) return ZEvent::kNone;
      const auto five = std::span(headerBytes_).first(5);
      bool good = false;
      if (headerKind == ZHeaderKind::kBin32) {
        const uint32_t got = static_cast<uint32_t>(headerBytes_[5]) | static_cast<uint32_t>(headerBytes_[6]) << 8 |
                             static_cast<uint32_t>(headerBytes_[7]) << 16 |
                             static_cast<uint32_t>(headerBytes_[8]) << 24;
        good = Crc32(five) == got;
      } else {
        good = HeaderCrc16(five) == static_cast<uint16_t>(headerBytes_[5] << 8 | headerBytes_[6]);
      }
      if (!good) return Fail(SWCBADBLOCKCHECK);
      return HeaderDone();
    }

    case State::kData: {
      if (hexTrailer_ > 0) {
        // The CR and LF that end a hex header come before its subpacket.
        const uint8_t low = byte & 0x7F;
        if ((hexTrailer_ == 2 && low == 0x0D) || low == 0x0A) {
          hexTrailer_ = low == 0x0D ? 1 : 0;
          return ZEvent::kNone;
        }
        hexTrailer_ = 0;
      }
      uint8_t out = 0;
      if (ZEvent event = ZEvent::kNone; !TakeEscaped(byte, out, event)) return event;
      if (dataFill_ == kZMaxSubpacket) return Fail(SWCMAXLENGTHREACHED);
      buffer_[dataFill_++] = out;
      return ZEvent::kNone;
    }

    case State::kCrc: {
      uint8_t out = 0;
      if (ZEvent event = ZEvent::kNone; !TakeEscaped(byte, out, event)) return event;
      crcBytes_[crcFill_++] = out;
      if (crcFill_ < (subpacketCrc32_ ? 4u : 2u)) return ZEvent::kNone;
      return SubpacketDone();
    }
  }
  return ZEvent::kNone;
}

}  // namespace corvane
