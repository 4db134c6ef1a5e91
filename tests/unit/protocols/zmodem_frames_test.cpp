/*
 * Exercises ZEncoder and ZDecoder, partly against fixed wire bytes and partly against each other.
 * Most tests encode headers and subpackets into a byte vector, in some cases damage it or insert
 * noise, then pass it to Decode, which feeds a ZDecoder and records each event it reports in
 * order. The checks then compare that event list with what was sent. Several tests repeat the
 * decoding with different chunk sizes, because a read may end anywhere, even between a ZDLE and
 * the byte it escapes. Random data comes from fixed seeds, so a failure repeats on the next run.
 */
#include "protocols/zmodem_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_codes.h"
#include "protocols/crc.h"

namespace corvane {
namespace {

// The length comes from the view, so a NUL inside the text is kept as long as the caller gave the
// view an explicit size.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The bytes a ZMODEM sender always escapes (ZDLE, DLE, XON, XOFF and their 8-bit forms).
constexpr uint8_t kEscaped[] = {0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93};

// What the decoder reported, in order: headers, subpackets, errors, cancels.
struct Seen {
  // Header, kind, frame end and error are copied from the decoder at every event, so a field that
  // the event does not concern just shows what the decoder held at that moment.
  ZEvent event;
  ZHeader header;
  ZHeaderKind kind = ZHeaderKind::kHex;
  // Filled for subpackets only and empty for other events.
  std::vector<uint8_t> data;
  uint8_t frameEnd = 0;
  int16_t error = 0;
};

// Appends a byte ZDLE-escaped when it must be.
void PushEscaped(std::vector<uint8_t>& out, uint8_t byte) {
  // Masking off the top bit makes the 8-bit forms match too: 0x91 gives 0x11 and goes out as ZDLE
  // 0xD1. CR is escaped whatever came before it, which is more than the encoder does, but the
  // decoder must undo any such pair.
  const uint8_t low = byte & 0x7F;
  if (low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18 || low == 0x0D) {
    out.push_back(kZDle);
    out.push_back(byte ^ 0x40);
  } else {
    out.push_back(byte);
  }
}

// Feeds the wire in pieces of chunk bytes, or all at once when chunk is 0. The caller owns the
// decoder, so its state carries over from one call to the next; HuntHeaderDropsAnUnwantedStream
// depends on that.
std::vector<Seen> Decode(ZDecoder& decoder, std::span<const uint8_t> wire, size_t chunk = 0) {
  std::vector<Seen> seen;
  size_t at = 0;
  while (at < wire.size()) {
    const size_t take = chunk == 0 ? wire.size() - at : std::min(chunk, wire.size() - at);
    auto piece = wire.subspan(at, take);
    // Feed may stop early to report an event, so the rest of the piece is offered again until it
    // is used up. The loop ends only if Feed consumes something whenever it reports kNone.
    while (!piece.empty()) {
      const ZDecoder::Result result = decoder.Feed(piece);
      piece = piece.subspan(result.used);
      if (result.event == ZEvent::kNone) continue;
      Seen s{result.event, decoder.header, decoder.headerKind, {}, decoder.frameEnd, decoder.error};
      // Copied at once, because the decoder goes on to later subpackets before the test looks at
      // the list.
      if (result.event == ZEvent::kSubpacket) s.data.assign(decoder.data.begin(), decoder.data.end());
      seen.push_back(std::move(s));
    }
    at += take;
  }
  return seen;
}

// Starts from a new decoder, so nothing from an earlier stream can affect the result.
std::vector<Seen> Decode(std::span<const uint8_t> wire, size_t chunk = 0) {
  ZDecoder decoder;
  return Decode(decoder, wire, chunk);
}

TEST(ZmodemFrames, HexHeadersMatchWhatLrzszSends) {
  struct Row {
    const char* name;
    ZHeader header;
    std::string_view wire;
  };
  // The literals are split after \x18 because a hex escape takes in every hex digit that follows,
  // and 'B' is one. After 'B' come two digits of type, eight of header bytes and four of CRC: 01,
  // 00000023, be50 for ZRINIT.
  const Row rows[] = {
      {"ZRQINIT", ZHeader::AtPosition(kZRqInit, 0),
       std::string_view("**\x18"
                        "B00000000000000\r\x8a\x11")},
      {"ZRINIT with CANFC32 CANOVIO CANFDX", ZHeader::WithFlags(kZRInit, 0x23),
       std::string_view("**\x18"
                        "B0100000023be50\r\x8a\x11")},
      {"ZFIN has no XON", ZHeader::AtPosition(kZFin, 0),
       std::string_view("**\x18"
                        "B0800000000022d\r\x8a")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZEncoder encoder;
    std::vector<uint8_t> out;
    encoder.AppendHexHeader(out, row.header);
    EXPECT_EQ(out, Bytes(row.wire));
    const auto seen = Decode(out);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, ZEvent::kHeader);
    EXPECT_EQ(seen[0].header, row.header);
    EXPECT_EQ(seen[0].kind, ZHeaderKind::kHex);
  }
}

TEST(ZmodemFrames, Bin32FileHeaderMatchesLrzsz) {
  ZEncoder encoder;
  std::vector<uint8_t> out;
  encoder.AppendBinaryHeader(out, ZHeader::AtPosition(kZFile, 0), true);
  // ZPAD, ZDLE and 'C' lead in, then type 04, four zero position bytes and the four bytes of the
  // CRC-32. None of the last nine needs escaping, so the header is exactly 12 bytes.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x2a, 0x18, 0x43, 0x04, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x51, 0xa2, 0x33}));
}

TEST(ZmodemFrames, FlagsAndPositionsUseTheDocumentsByteOrder) {
  const ZHeader flags = ZHeader::WithFlags(kZFile, 1, 2, 3, 4);
  // Flags are stored backwards, with flag 0 in the last byte, while a position goes low byte
  // first, so 0x12345678 has 0x78 in byte 0. The same four bytes therefore read differently
  // depending on the header type.
  EXPECT_EQ(flags.bytes, (std::array<uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(flags.Flag(0), 1);
  EXPECT_EQ(flags.Flag(3), 4);
  EXPECT_EQ(ZHeader::AtPosition(kZRPos, 0x12345678).Position(), 0x12345678u);
  EXPECT_EQ(ZHeader::AtPosition(kZRPos, 0x12345678).bytes[0], 0x78);
}

// Every byte value, each header kind, each frame end, each escaping mode.
TEST(ZmodemFrames, HeadersAndSubpacketsRoundTrip) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  std::mt19937 random(7);
  std::vector<uint8_t> big(kZMaxSubpacket);
  for (uint8_t& b : big) b = static_cast<uint8_t>(random());
  // Mostly bytes that go out escaped, so ZDLE pairs follow each other.
  std::vector<uint8_t> heavy(kZMaxSubpacket);
  // About four bytes in five are drawn from the escaped set. The modulus 7 is the length of
  // kEscaped and has to change with it.
  for (uint8_t& b : heavy) b = random() % 10 < 8 ? kEscaped[random() % 7] : static_cast<uint8_t>(random());

  struct Row {
    const char* name;
    bool crc32;
    bool escapeControls;
    std::vector<uint8_t> data;
    uint8_t end;
  };
  const Row rows[] = {
      {"CRC-16, all values, ZCRCG", false, false, all, kZCrcG},
      {"CRC-32, all values, ZCRCE", true, false, all, kZCrcE},
      {"CRC-32, escape controls, ZCRCQ", true, true, all, kZCrcQ},
      {"CRC-16, escape controls, ZCRCW", false, true, all, kZCrcW},
      {"empty ZCRCE (empty file)", true, false, {}, kZCrcE},
      {"8192 random bytes (sz -8)", true, false, big, kZCrcW},
      {"8192 escape-heavy bytes", true, false, heavy, kZCrcG},
      {"@ then CR (Telenet rule)", true, false, Bytes("@\r@\x8d\xc0\r"), kZCrcE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZEncoder encoder(row.escapeControls);
    std::vector<uint8_t> wire;
    // Four different position bytes, so a mix-up in their order between encoder and decoder would
    // show.
    const ZHeader header = ZHeader::AtPosition(kZData, 0x01020304);
    encoder.AppendBinaryHeader(wire, header, row.crc32);
    encoder.AppendSubpacket(wire, row.data, row.end, row.crc32);
    // ZCRCG and ZCRCQ say that the frame goes on, so a closing ZCRCE subpacket must follow before
    // the next header. ZCRCE and ZCRCW end the frame themselves.
    if (row.end == kZCrcG || row.end == kZCrcQ) encoder.AppendSubpacket(wire, row.data, kZCrcE, row.crc32);
    encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZEof, 77), row.crc32);
    // Size 1 splits every escape pair, CRC and header between two Feed calls; the others move the
    // cuts to different places.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{16}, size_t{17}}) {
      SCOPED_TRACE(chunk);
      const auto seen = Decode(wire, chunk);
      const size_t subpackets = (row.end == kZCrcG || row.end == kZCrcQ) ? 2 : 1;
      // The ZDATA header, one or two subpackets and the ZEOF header: three events for a ZCRCE row,
      // four for a ZCRCG row.
      ASSERT_EQ(seen.size(), 2 + subpackets);
      EXPECT_EQ(seen[0].event, ZEvent::kHeader);
      EXPECT_EQ(seen[0].header, header);
      EXPECT_EQ(seen[0].kind, row.crc32 ? ZHeaderKind::kBin32 : ZHeaderKind::kBin16);
      EXPECT_EQ(seen[1].event, ZEvent::kSubpacket);
      EXPECT_EQ(seen[1].data, row.data);
      EXPECT_EQ(seen[1].frameEnd, row.end);
      EXPECT_EQ(seen.back().event, ZEvent::kHeader);
      EXPECT_EQ(seen.back().header.type, kZEof);
    }
  }
}

TEST(ZmodemFrames, EscapedSetsAreThoseLrzszUses) {
  // Sends each byte value as a one-byte subpacket and sees whether the output starts with ZDLE.
  // The encoder is new each time, so no earlier '@' can cause a CR to be escaped; that is why 0x0D
  // is not in the first list.
  auto escapedValues = [](bool escapeControls) {
    std::vector<int> escaped;
    for (int b = 0; b < 256; ++b) {
      ZEncoder encoder(escapeControls);
      std::vector<uint8_t> out;
      const uint8_t byte = static_cast<uint8_t>(b);
      encoder.AppendSubpacket(out, std::span(&byte, 1), kZCrcE, true);
      if (out[0] == kZDle) escaped.push_back(b);
    }
    return escaped;
  };
  EXPECT_EQ(escapedValues(false), (std::vector<int>{0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}));
  const auto all = escapedValues(true);
  // The two control ranges, 0x00 to 0x1F and 0x80 to 0x9F, hold 32 values each. DEL and its 8-bit
  // form lie outside them and go out plain even in this mode.
  EXPECT_EQ(all.size(), 64u);
  EXPECT_EQ(std::count(all.begin(), all.end(), 0x7F) + std::count(all.begin(), all.end(), 0xFF), 0);
}

// Long subpackets are escaped many bytes at a time; the result must be the byte-by-byte
// one, the CR-after-'@' rule included where a byte and the one before it straddle a step.
TEST(ZmodemFrames, LongSubpacketsEscapeAsByteByByte) {
  // A plain model of the encoder to compare with. It handles one byte at a time and remembers the
  // last byte put on the wire.
  auto byteWise = [](std::span<const uint8_t> data, uint8_t frameEnd, bool escapeControls) {
    std::vector<uint8_t> out;
    uint8_t last = 0;
    auto put = [&](uint8_t byte) {
      const uint8_t low = byte & 0x7F;
      // Only 0x18 itself counts as ZDLE, so 0x98 goes out plain unless control characters are
      // escaped. The other values match with or without the top bit.
      const bool escape = byte == kZDle || low == 0x10 || low == 0x11 || low == 0x13 ||
                          (low == 0x0D && (last & 0x7F) == '@') || (escapeControls && (byte & 0x60) == 0);
      if (escape) out.push_back(kZDle);
      out.push_back(escape ? byte ^ 0x40 : byte);
      // Takes the byte as sent, not as given: an escaped 0x00 leaves as ZDLE 0x40, so what counts
      // as the previous byte is '@'.
      last = out.back();
    };
    for (uint8_t byte : data) put(byte);
    out.push_back(kZDle);
    out.push_back(frameEnd);
    last = frameEnd;
    // The CRC covers the unescaped data and then the frame end byte, but not the ZDLE before it.
    // It is inverted, sent low byte first, and escaped like data.
    const uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Initial, data), frameEnd);
    for (int i = 0; i < 4; ++i) put(static_cast<uint8_t>(crc >> (8 * i)));
    return out;
  };
  std::mt19937 random(11);
  std::vector<uint8_t> noise(kZMaxSubpacket);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> values(1000);
  // 7 has no common factor with 256, so each run of 256 entries holds every byte value once, in
  // steps that wrap: entry 37 is 259, stored as 3.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7);
  // "@" then CR at every offset of a 16-byte step, and a CR after an escaped byte that
  // comes out as '@' (only with control escaping).
  std::vector<uint8_t> atCr(64, 'x');
  // Both parities of '@' and CR are mixed. At i = 16, for example, 0xC0 lands at 15 and 0x0D at
  // 16, so the pair lies across the border between two 16-byte steps.
  for (size_t i = 1; i < atCr.size(); i += 5) {
    atCr[i - 1] = (i % 2 != 0) ? '@' : 0xC0;
    atCr[i] = (i % 3 != 0) ? 0x0D : 0x8D;
  }
  atCr[40] = 0x00;
  atCr[41] = 0x0D;
  // Every byte here needs escaping, so the data part doubles in length on the wire.
  std::vector<uint8_t> specials(40, kZDle);
  for (bool escapeControls : {false, true}) {
    for (const std::vector<uint8_t>* data : {&noise, &values, &atCr, &specials}) {
      // Dropping leading bytes shifts the data against the steps and changes the length of the
      // tail. With 15 skipped, the '@' at 30 and the CR at 31 become offsets 15 and 16.
      for (size_t skip : {size_t{0}, size_t{3}, size_t{15}}) {
        const auto part = std::span<const uint8_t>(*data).subspan(skip);
        // The model starts with no previous byte, so each comparison needs a new encoder too.
        ZEncoder encoder(escapeControls);
        std::vector<uint8_t> out;
        encoder.AppendSubpacket(out, part, kZCrcG, true);
        EXPECT_EQ(out, byteWise(part, kZCrcG, escapeControls)) << part.size() << " bytes, controls " << escapeControls;
      }
    }
  }
}

TEST(ZmodemFrames, DecoderAcceptsWhatOtherSendersDo) {
  struct Row {
    const char* name;
    std::string_view wire;
    std::vector<uint8_t> data;  // of the subpacket after the header, if any
  };
  // All three rows spell the same ZRINIT header, so one expected value serves for them. The
  // decoder has to ignore digit case and the parity bit, and skip an XON between digits.
  const Row rows[] = {
      {"upper-case hex and plain LF",
       std::string_view("**\x18"
                        "B0100000023BE50\r\n"),
       {}},
      {"hex digits with parity",
       std::string_view("**\x18"
                        "B\xb0\xb1\x30\x30\x30\x30\x30\x30\x32\x33\x62\x65\x35\x30\r\n"),
       {}},
      {"XON inside a hex header",
       std::string_view("**\x18"
                        "B01000000\x11"
                        "23be50\r\x8a"),
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto seen = Decode(Bytes(row.wire));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, ZEvent::kHeader);
    EXPECT_EQ(seen[0].header, ZHeader::WithFlags(kZRInit, 0x23));
  }
}

TEST(ZmodemFrames, SubpacketDecodingRules) {
  // A ZSINIT hex header with its CRC-16 Attn subpacket, as sz -e sends it.
  ZEncoder encoder;
  std::vector<uint8_t> wire;
  encoder.AppendHexHeader(wire, ZHeader::WithFlags(kZSInit, kZTEscCtl));
  // The explicit length of 1 keeps the NUL, which would otherwise end the string and leave the
  // subpacket empty. The last argument selects CRC-16.
  encoder.AppendSubpacket(wire, Bytes(std::string_view("\0", 1)), kZCrcW, false);
  auto seen = Decode(wire);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].event, ZEvent::kSubpacket);
  EXPECT_EQ(seen[1].data, std::vector<uint8_t>{0});

  // ZRUB0/ZRUB1 and raw flow control inside data.
  ZEncoder plain;
  std::vector<uint8_t> header;
  plain.AppendBinaryHeader(header, ZHeader::AtPosition(kZData, 0), true);
  const std::vector<uint8_t> expected{0x7F, 'a', 0xFF};
  // Built by hand because the encoder sends 0x7F and 0xFF plain. ZDLE ZRUB0 decodes to 0x7F and
  // ZDLE ZRUB1 to 0xFF, while the raw 0x11 and 0x93 vanish, leaving the three expected bytes.
  std::vector<uint8_t> body{kZDle, kZRub0, 0x11, 'a', 0x93, kZDle, kZRub1, kZDle, kZCrcE};
  // Computed over the decoded bytes, so neither the escapes nor the dropped flow control count
  // towards it.
  const uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Initial, expected), kZCrcE);
  // A CRC byte may happen to be a control value; sent raw it would be dropped or taken for ZDLE,
  // so it is escaped as needed.
  for (int i = 0; i < 4; ++i) PushEscaped(body, static_cast<uint8_t>(crc >> (8 * i)));
  header.insert(header.end(), body.begin(), body.end());
  seen = Decode(header);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].data, expected);
}

// Raw XON/XOFF anywhere in the data (line noise or a modem's flow control) are dropped,
// whether they fall among plain bytes or between ZDLE pairs, and wherever a read ends.
TEST(ZmodemFrames, RawFlowControlInsideDataIsDropped) {
  std::mt19937 random(5);
  for (bool heavy : {false, true}) {
    SCOPED_TRACE(heavy ? "escape-heavy" : "random");
    std::vector<uint8_t> data(3000);
    // The condition groups as (heavy && random() % 10 < 8), so the plain run draws one number per
    // byte and never picks from kEscaped.
    for (uint8_t& b : data) b = heavy && random() % 10 < 8 ? kEscaped[random() % 7] : static_cast<uint8_t>(random());
    ZEncoder encoder;
    std::vector<uint8_t> wire;
    encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 0), true);
    const size_t start = wire.size();
    encoder.AppendSubpacket(wire, data, kZCrcE, true);
    // Raw flow control every few bytes of the data part (never inside the CRC).
    static constexpr uint8_t kRaw[] = {0x11, 0x13, 0x91, 0x93};
    // The header is copied untouched; noise goes in from the subpacket on.
    std::vector<uint8_t> noisy(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(start));
    for (size_t i = start; i < wire.size(); ++i) {
      // The last 12 bytes are left alone: ZDLE and the frame end take 2, and four CRC bytes take
      // up to 8 when escaped. Insertions come 11 bytes apart, so i / 11 grows by one each time and
      // walks through all four values. One can also land between a ZDLE and its second byte.
      if (i < wire.size() - 12 && (i - start) % 11 == 3) noisy.push_back(kRaw[(i / 11) % 4]);
      noisy.push_back(wire[i]);
    }
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{16}, size_t{33}}) {
      SCOPED_TRACE(chunk);
      const auto seen = Decode(noisy, chunk);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].event, ZEvent::kSubpacket);
      EXPECT_EQ(seen[1].data, data);
    }
  }
}

// Each kind of damage is an error event, and the next good header is still found.
TEST(ZmodemFrames, DamageIsReportedAndTheNextHeaderFound) {
  ZEncoder encoder;
  std::vector<uint8_t> good;
  // Appended after each damaged stream below, as the header that the decoder must find again.
  encoder.AppendHexHeader(good, ZHeader::AtPosition(kZRPos, 4096));

  std::vector<uint8_t> data(100, 'x');
  std::vector<uint8_t> frame;
  encoder.AppendBinaryHeader(frame, ZHeader::AtPosition(kZData, 0), true);
  const size_t headerEnd = frame.size();
  encoder.AppendSubpacket(frame, data, kZCrcG, true);

  std::vector<uint8_t> overlong;
  encoder.AppendBinaryHeader(overlong, ZHeader::AtPosition(kZData, 0), true);
  // One byte over the limit and no frame end, so the length alone has to stop the decoder.
  overlong.insert(overlong.end(), kZMaxSubpacket + 1, 'y');

  struct Row {
    const char* name;
    std::vector<uint8_t> damaged;
    int16_t code;
  };
  std::vector<Row> rows;
  {
    auto hex = good;
    // Offsets 0 to 3 are the two pads, ZDLE and 'B', and 4 and 5 the type, so 6 is the first digit
    // of the position. Offset 17, changed below, is the last CRC digit.
    hex[6] = 'x';
    rows.push_back({"bad hex digit", hex, SWCZMBADHEXDIGIT});
    hex = good;
    hex[17] = hex[17] == '0' ? '1' : '0';
    rows.push_back({"hex header CRC", hex, SWCBADBLOCKCHECK});
    // Copied afresh from frame for each case, so that every row carries a single kind of damage.
    auto bin = frame;
    bin[4] ^= 0x01;
    // Cut off at the end of the header, so that the header CRC is the only thing to fail.
    rows.push_back({"binary header CRC", std::vector<uint8_t>(bin.begin(), bin.begin() + headerEnd), SWCBADBLOCKCHECK});
    // Five bytes reach as far as the first position byte, so the frame end arrives while the
    // header is still incomplete.
    bin = std::vector<uint8_t>(frame.begin(), frame.begin() + 5);
    bin.push_back(kZDle);
    bin.push_back(kZCrcG);
    rows.push_back({"frame end inside a header", bin, SWCZMGARBLEDPACKET});
    bin = frame;
    // The data is all 'x', which is never escaped, so wire offsets after headerEnd equal data
    // offsets.
    bin[headerEnd + 10] = kZDle;
    bin[headerEnd + 11] = 0x05;
    rows.push_back({"bad escape in data", bin, SWCZMBADESCAPE});
    bin = frame;
    // Turns 'x' (0x78) into '|' (0x7C), another plain byte, so only the CRC can reveal the change.
    bin[headerEnd + 50] ^= 0x04;
    rows.push_back({"data CRC", bin, SWCBADBLOCKCHECK});
    rows.push_back({"overlong subpacket", overlong, SWCMAXLENGTHREACHED});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto wire = row.damaged;
    wire.insert(wire.end(), good.begin(), good.end());
    const auto seen = Decode(wire);
    bool sawError = false;
    for (const Seen& s : seen) {
      if (s.event == ZEvent::kError) {
        // One damage may lead to several errors, but each must carry the code of its row.
        EXPECT_EQ(s.error, row.code);
        sawError = true;
      }
      // Data that failed a check must never be handed over as a subpacket.
      EXPECT_NE(s.event, ZEvent::kSubpacket);
    }
    EXPECT_TRUE(sawError);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().event, ZEvent::kHeader);
    EXPECT_EQ(seen.back().header, ZHeader::AtPosition(kZRPos, 4096));
  }
}

TEST(ZmodemFrames, FiveCansAbortFourDoNot) {
  const std::vector<uint8_t> four{'x', 0x18, 0x18, 0x18, 0x18, 'y'};
  for (const Seen& s : Decode(four)) EXPECT_NE(s.event, ZEvent::kCancel);
  // The backspace after the fifth CAN must not produce another event.
  const std::vector<uint8_t> five{'x', 0x18, 0x18, 0x18, 0x18, 0x18, 0x08};
  const auto seen = Decode(five);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, ZEvent::kCancel);

  // Also in the middle of a subpacket.
  ZEncoder encoder;
  std::vector<uint8_t> wire;
  encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 0), true);
  // CAN and ZDLE are the same byte, 0x18, so here the run starts out looking like escapes. The
  // unfinished "ab" is not reported: the list holds just the header and the cancel.
  wire.insert(wire.end(), {'a', 'b', 0x18, 0x18, 0x18, 0x18, 0x18});
  const auto inData = Decode(wire);
  ASSERT_EQ(inData.size(), 2u);
  EXPECT_EQ(inData[1].event, ZEvent::kCancel);
}

// With every control character escaped, data bytes 2A 01 look like ZPAD ZDLE 'A' on the wire:
// a receiver hunting after an error meets such false headers and must carry on.
TEST(ZmodemFrames, FalseHeaderStartsInsideEscapedDataAreSkipped) {
  ZEncoder encoder(true);
  std::vector<uint8_t> payload;
  // On the wire 2A 01 becomes 2A 18 41 and 2A 03 becomes 2A 18 43, the starts of two kinds of
  // binary header. 18 69 becomes 18 58 69, so the 69 is plain data and not a frame end. Each round
  // adds 6 bytes, 1200 in all.
  for (int i = 0; i < 200; ++i) payload.insert(payload.end(), {0x2A, 0x01, 0x2A, 0x03, 0x18, 0x69});
  std::vector<uint8_t> wire;
  // Two subpackets with no header before them put the decoder in the state of a receiver that is
  // hunting.
  encoder.AppendSubpacket(wire, payload, kZCrcG, true);
  encoder.AppendSubpacket(wire, payload, kZCrcE, true);
  encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 1200), true);
  encoder.AppendSubpacket(wire, payload, kZCrcW, true);
  ZDecoder decoder;
  decoder.SetDropRawControls(true);
  const auto seen = Decode(decoder, wire);
  // How many events the false starts cause is left open; only the final header and its subpacket
  // are fixed.
  ASSERT_GE(seen.size(), 2u);
  const Seen& last = seen.back();
  EXPECT_EQ(last.event, ZEvent::kSubpacket);
  EXPECT_EQ(last.data, payload);
  EXPECT_EQ(seen[seen.size() - 2].header, ZHeader::AtPosition(kZData, 1200));
}

TEST(ZmodemFrames, HuntHeaderDropsAnUnwantedStream) {
  ZEncoder encoder;
  std::vector<uint8_t> wire;
  encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 999), true);
  const size_t headerEnd = wire.size();
  encoder.AppendSubpacket(wire, std::vector<uint8_t>(500, 'q'), kZCrcG, true);
  encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 0), true);
  ZDecoder decoder;
  auto seen = Decode(decoder, std::span(wire).first(headerEnd));
  ASSERT_EQ(seen.size(), 1u);
  // The decoder has just read a ZDATA header and would take what follows as its data. After this
  // call the intact subpacket must give neither a subpacket nor an error event, only the next
  // header.
  decoder.HuntHeader();
  seen = Decode(decoder, std::span(wire).subspan(headerEnd));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header, ZHeader::AtPosition(kZData, 0));
}

// The decoder's fast paths (whole runs of data, escape-heavy data) must read a stream
// exactly as the byte-at-a-time path does, damage included: ZDLEs at every offset of a
// block, a ZDLE with no valid escape after it, CANs, frame ends and flow control amid data.
TEST(ZmodemFrames, EscapeHeavyStreamsDecodeAlikeWholeAndInPieces) {
  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;  // put in place of one wire byte, every 97 bytes
  };
  const std::vector<Damage> damages = {
      {"none", {}},
      {"ZDLE then a byte that is no escape", {kZDle, 0x05}},
      {"two ZDLEs", {kZDle, kZDle}},
      {"a lone ZDLE", {kZDle}},
      {"a frame end", {kZDle, kZCrcE}},
      {"a frame end that goes on", {kZDle, kZCrcG}},
      {"raw XON and XOFF", {0x11, 0x93}},
      {"a header start", {'*', '*', kZDle, 'B'}},
  };
  // Compares two event lists field by field, apart from the header kind.
  auto same = [](const std::vector<Seen>& a, const std::vector<Seen>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].event != b[i].event || a[i].data != b[i].data || a[i].frameEnd != b[i].frameEnd ||
          a[i].error != b[i].error || !(a[i].header == b[i].header)) {
        return false;
      }
    }
    return true;
  };
  ZEncoder encoder;
  for (const Damage& damage : damages) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(damage.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      std::vector<uint8_t> wire;
      encoder.AppendBinaryHeader(wire, ZHeader::AtPosition(kZData, 0), true);
      for (int packet = 0; packet < 6; ++packet) {
        std::vector<uint8_t> data(200 + random() % 1800);
        for (uint8_t& b : data) {
          // One draw serves three choices: the remainder by 10 picks the kind of byte, the bits
          // from 8 up the escaped value, and the bits from 16 up the plain one.
          const uint32_t r = random();
          b = r % 10 < 8 ? kEscaped[(r >> 8) % std::size(kEscaped)] : static_cast<uint8_t>(r >> 16);
        }
        // The first five subpackets keep the frame open and the sixth closes it, so that the ZEOF
        // header can follow.
        encoder.AppendSubpacket(wire, data, packet == 5 ? kZCrcE : kZCrcG, true);
      }
      encoder.AppendHexHeader(wire, ZHeader::AtPosition(kZEof, 0));
      if (!damage.bytes.empty()) {
        // Starts past the first header, which takes at most 21 bytes even if fully escaped. 97 is
        // 6 * 16 + 1, so each hit falls one place further in a 16-byte block: with seed 1, 41 is
        // at offset 9 and 138 at offset 10. The copy overwrites as many bytes as the damage has,
        // so the wire keeps its length.
        for (size_t at = 40 + seed; at + damage.bytes.size() < wire.size(); at += 97) {
          std::copy(damage.bytes.begin(), damage.bytes.end(), wire.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      // One byte per Feed call gives the reference that the larger reads must match.
      const std::vector<Seen> byteWise = Decode(wire, 1);
      ASSERT_FALSE(byteWise.empty());
      if (damage.bytes.empty()) {
        // One ZDATA header, six subpackets and the ZEOF header. A damaged stream has no fixed
        // count; it only has to decode the same way at every chunk size.
        EXPECT_EQ(byteWise.size(), 8u);
        EXPECT_EQ(byteWise.back().header, ZHeader::AtPosition(kZEof, 0));
      }
      EXPECT_TRUE(same(Decode(wire), byteWise));
      EXPECT_TRUE(same(Decode(wire, 37), byteWise));
      EXPECT_TRUE(same(Decode(wire, 4096), byteWise));
    }
  }
}

}  // namespace
}  // namespace corvane
