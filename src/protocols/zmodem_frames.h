#pragma once
// ZMODEM framing: headers (hex, binary with CRC-16, binary with CRC-32) and data subpackets
// with ZDLE escaping, as the ZMODEM document (Forsberg, 1988) defines them. The encoder
// appends wire bytes to a buffer; the decoder is a byte-driven machine that hunts for
// headers, decodes them and the subpackets that follow, and reports damage as an event the
// engine answers with ZRPOS, never as something fatal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

inline constexpr uint8_t kZPad = '*';
inline constexpr uint8_t kZDle = 0x18;  // also CAN
inline constexpr uint8_t kZBin = 'A';
inline constexpr uint8_t kZHex = 'B';
inline constexpr uint8_t kZBin32 = 'C';
inline constexpr uint8_t kZRub0 = 'l';  // ZDLE l = 0x7F
inline constexpr uint8_t kZRub1 = 'm';  // ZDLE m = 0xFF

// Subpacket ends (the byte after ZDLE).
inline constexpr uint8_t kZCrcE = 'h';  // frame ends, a header follows
inline constexpr uint8_t kZCrcG = 'i';  // frame goes on, no answer
inline constexpr uint8_t kZCrcQ = 'j';  // frame goes on, ZACK wanted
inline constexpr uint8_t kZCrcW = 'k';  // frame ends, ZACK wanted

enum ZFrameType : uint8_t {
  kZRqInit = 0,
  kZRInit = 1,
  kZSInit = 2,
  kZAck = 3,
  kZFile = 4,
  kZSkip = 5,
  kZNak = 6,
  kZAbort = 7,
  kZFin = 8,
  kZRPos = 9,
  kZData = 10,
  kZEof = 11,
  kZFErr = 12,
  kZCrc = 13,
  kZChallenge = 14,
  kZCompl = 15,
  kZCan = 16,
  kZFreeCnt = 17,
  kZCommand = 18,
  kZStdErr = 19,
};
inline constexpr uint8_t kZFrameTypeCount = 20;

// ZRINIT ZF0 capabilities.
inline constexpr uint8_t kZCanFdx = 0x01;
inline constexpr uint8_t kZCanOvio = 0x02;
inline constexpr uint8_t kZCanBrk = 0x04;
inline constexpr uint8_t kZCanFc32 = 0x20;
inline constexpr uint8_t kZEscCtl = 0x40;
inline constexpr uint8_t kZEsc8 = 0x80;
// ZSINIT ZF0.
inline constexpr uint8_t kZTEscCtl = 0x40;
// ZFILE ZF0 conversion.
inline constexpr uint8_t kZCBin = 1;
inline constexpr uint8_t kZCNl = 2;
inline constexpr uint8_t kZCResum = 3;
// ZFILE ZF1 management (low five bits), plus "skip unless present here".
inline constexpr uint8_t kZMMask = 0x1F;
inline constexpr uint8_t kZMNewL = 1;
inline constexpr uint8_t kZMCrc = 2;
inline constexpr uint8_t kZMApnd = 3;
inline constexpr uint8_t kZMClob = 4;
inline constexpr uint8_t kZMNew = 5;
inline constexpr uint8_t kZMDiff = 6;
inline constexpr uint8_t kZMProt = 7;
inline constexpr uint8_t kZMChng = 8;
inline constexpr uint8_t kZMSkNoLoc = 0x80;

// The most data one subpacket may carry: the document says 1024, lrzsz sends up to 8192.
inline constexpr size_t kZMaxSubpacket = 8192;

// Header: a type and four bytes, either a position (P0 first, little-endian) or flags, sent
// in the order ZF3 ZF2 ZF1 ZF0.
struct ZHeader {
  uint8_t type = 0;
  std::array<uint8_t, 4> bytes{};

  uint32_t Position() const {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  // ZF0 .. ZF3.
  uint8_t Flag(int n) const { return bytes[3 - n]; }

  static ZHeader AtPosition(uint8_t type, uint32_t position) {
    return ZHeader{type,
                   {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                    static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)}};
  }
  static ZHeader WithFlags(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0) {
    return ZHeader{type, {f3, f2, f1, f0}};
  }
  friend bool operator==(const ZHeader&, const ZHeader&) = default;
};

enum class ZHeaderKind : uint8_t { kHex, kBin16, kBin32 };

// Builds wire bytes. Binary headers and subpackets are escaped: ZDLE, XON, XOFF and DLE
// (with and without bit 7) always, CR after '@' (the Telenet rule), and with
// `escapeControls` every byte whose low seven bits are a control character.
class ZEncoder {
 public:
  explicit ZEncoder(bool escapeControls = false);
  void SetEscapeControls(bool on);
  bool EscapesControls() const { return escapeControls_; }

  // ZPAD ZPAD ZDLE B, 14 hex digits, CR LF|0x80, and XON except after ZACK and ZFIN.
  void AppendHexHeader(std::vector<uint8_t>& out, const ZHeader& header);
  void AppendBinaryHeader(std::vector<uint8_t>& out, const ZHeader& header, bool crc32);
  // The CRC covers the data and the frame end, not the ZDLE before it.
  void AppendSubpacket(std::vector<uint8_t>& out, std::span<const uint8_t> data, uint8_t frameEnd, bool crc32);

 private:
  uint8_t* Escape(uint8_t* at, uint8_t byte);
  // Escapes `data` to `at`, as Escape byte by byte would; returns the end.
  uint8_t* EscapeData(uint8_t* at, std::span<const uint8_t> data);

  bool escapeControls_ = false;
  // Per byte value: 0 sent as is, 1 escaped, 2 escaped only after '@' (CR).
  std::array<uint8_t, 256> rule_{};
  uint8_t lastSent_ = 0;
};

enum class ZEvent : uint8_t {
  kNone,       // all bytes used, nothing complete yet
  kHeader,     // `header` and `headerKind` are valid
  kSubpacket,  // `data` and `frameEnd` are valid
  kError,      // `error` holds the code; the decoder is hunting for the next header again
  kCancel,     // five CANs in a row: the other side aborted
};

// Decodes what the other side sends. After a header of a type that carries data (ZFILE,
// ZDATA, ZSINIT, ZCOMMAND, ZSTDERR) it reads subpackets until one ends with ZCRCE or ZCRCW,
// with the CRC the header used (hex and ZBIN: CRC-16, ZBIN32: CRC-32). Any damage (bad CRC,
// bad escape, bad hex digit, a frame end inside a header, an overlong subpacket) is an
// error event, after which it hunts for the next header.
class ZDecoder {
 public:
  ZDecoder();

  // Consumes bytes up to and including one that completes an event, which it returns with
  // the count consumed; kNone when all were consumed without one. `data` stays valid until
  // the next Feed.
  struct Result {
    ZEvent event = ZEvent::kNone;
    size_t used = 0;
  };
  Result Feed(std::span<const uint8_t> bytes);

  // Drops a subpacket stream the engine does not want (a ZDATA at the wrong offset) and
  // looks for the next header.
  void HuntHeader();
  // The engine asked the sender to escape every control character: raw ones are noise.
  void SetDropRawControls(bool on);
  // The caller timed out in the middle of something: start over, hunting.
  void Reset();

  bool InSubpacket() const { return state_ >= State::kData; }
  bool Hunting() const { return state_ <= State::kHuntKind; }
  // Bytes skipped while hunting since the last header.
  uint64_t Garbage() const { return garbage_; }

  ZHeader header;
  ZHeaderKind headerKind = ZHeaderKind::kHex;
  uint8_t frameEnd = 0;
  std::span<const uint8_t> data;
  int16_t error = 0;

 private:
  enum class State : uint8_t {
    kHunt,       // looking for ZPAD
    kHuntDle,    // ZPAD seen, ZDLE wanted (more ZPADs allowed)
    kHuntKind,   // ZPAD ZDLE seen, A, B or C wanted
    kHexDigits,  // 14 hex digits
    kBinHeader,  // 5 bytes and the CRC, escaped
    kData,       // subpacket data, escaped
    kCrc,        // the subpacket's CRC bytes, escaped
  };
  enum class Escaped : uint8_t { kByte, kFrameEnd, kBad, kSkip };

  // The fast path of Feed: a run of subpacket data (plain bytes and whole escape pairs)
  // from bytes[i] on, straight into the buffer, up to the first byte that needs Step;
  // returns where it stopped. An overlong subpacket sets `event` to the error.
  size_t DataRun(std::span<const uint8_t> bytes, size_t i, ZEvent& event);
  ZEvent Step(uint8_t byte);
  Escaped Unescape(uint8_t byte, uint8_t& out);
  // One escaped byte of a binary header, subpacket data or a CRC: true with the byte in
  // `out`; otherwise `event` says what came instead (nothing yet, damage, or, after data,
  // the frame end, which moves on to the CRC).
  bool TakeEscaped(uint8_t byte, uint8_t& out, ZEvent& event);
  ZEvent Fail(int16_t code);
  // As Fail; a ZPAD that broke a header may start the next one.
  ZEvent FailAt(uint8_t byte, int16_t code);
  ZEvent HeaderDone();
  ZEvent SubpacketDone();

  State state_ = State::kHunt;
  bool afterDle_ = false;
  bool dropRawControls_ = false;
  bool subpacketCrc32_ = false;
  int hexTrailer_ = 0;  // CR / LF of a hex header still to be skipped
  int canRun_ = 0;
  uint64_t garbage_ = 0;
  size_t headerFill_ = 0;
  size_t headerNeed_ = 0;
  std::array<uint8_t, 9> headerBytes_{};
  uint8_t hexHigh_ = 0;
  bool hexHaveHigh_ = false;
  size_t crcFill_ = 0;
  std::array<uint8_t, 4> crcBytes_{};
  size_t dataFill_ = 0;
  std::vector<uint8_t> buffer_;
  // Per byte value: 1 when the data fast path must stop at it.
  std::array<uint8_t, 256> special_{};
};

}  // namespace corvane
