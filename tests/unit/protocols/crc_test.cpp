/*
 * Checks the CRC-16, CRC-32 and 8-bit checksum against known values, then the span forms against
 * the byte-at-a-time forms, and last the property a receiver relies on: data followed by its own
 * check value gives a fixed result.
 */
#include "protocols/crc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace corvane {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc, KnownAnswers) {
  EXPECT_EQ(Crc16(Bytes("123456789")), 0x31C3);
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
  // Zero bytes leave the CRC-16 at zero, so it starts from zero and has no final inversion.
  EXPECT_EQ(Crc16(std::vector<uint8_t>(128, 0x00)), 0x0000);
  EXPECT_EQ(Crc16(std::vector<uint8_t>(128, 0x1A)), 0xF8B0);
  // The character codes 0x31 to 0x39 add up to 0x1DD, of which the low byte 0xDD is kept.
  EXPECT_EQ(Checksum8(Bytes("123456789")), static_cast<uint8_t>(0x1DD));
}

TEST(Crc, ByteFormMatchesSpanForm) {
  const auto text = Bytes("The quick brown fox");
  uint16_t crc16 = kCrc16Initial;
  uint32_t crc32 = kCrc32Initial;
  for (uint8_t byte : text) {
    crc16 = Crc16Update(crc16, byte);
    crc32 = Crc32Update(crc32, byte);
  }
  EXPECT_EQ(crc16, Crc16(text));
  // Crc32Update carries the running value uninverted; Crc32 inverts it at the end, hence the
  // complement here.
  EXPECT_EQ(~crc32, Crc32(text));
}

// The span forms take several bytes per step: every length and running start value must
// agree with the byte form, whatever the remainder.
TEST(Crc, SpanFormMatchesByteFormAtEveryLength) {
  std::vector<uint8_t> data(1100);
  uint32_t seed = 12345;
  for (uint8_t& byte : data) {
    // A fixed seed gives the same data on every run. The byte is taken from bit 16 up because the
    // low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17},
                        size_t{128}, size_t{1024}, size_t{1029}, size_t{1100}}) {
    for (uint16_t start : {uint16_t{0}, uint16_t{0xA55A}, uint16_t{0xFFFF}}) {
      uint16_t byteWise = start;
      for (size_t i = 0; i < length; ++i) byteWise = Crc16Update(byteWise, data[i]);
      EXPECT_EQ(Crc16Update(start, std::span(data).first(length)), byteWise) << length << " from " << start;
    }
    for (uint32_t start : {uint32_t{0}, kCrc32Initial, uint32_t{0x12345678}}) {
      uint32_t byteWise = start;
      for (size_t i = 0; i < length; ++i) byteWise = Crc32Update(byteWise, data[i]);
      EXPECT_EQ(Crc32Update(start, std::span(data).first(length)), byteWise) << length << " from " << start;
    }
  }
}

TEST(Crc, DataFollowedByItsCheckLeavesTheResidue) {
  std::vector<uint8_t> block(Bytes("123456789").begin(), Bytes("123456789").end());
  const uint16_t crc16 = Crc16(block);
  std::vector<uint8_t> with16 = block;
  // The CRC-16 goes high byte first, here 0x31 then 0xC3; in the other order the result would not
  // be zero.
  with16.push_back(static_cast<uint8_t>(crc16 >> 8));
  with16.push_back(static_cast<uint8_t>(crc16));
  EXPECT_EQ(Crc16(with16), 0);

  const uint32_t crc32 = Crc32(block);
  std::vector<uint8_t> with32 = block;
  // The CRC-32 goes low byte first, so 0xCBF43926 is appended as 26 39 F4 CB. The residue is
  // compared with the running value, before the final inversion.
  for (int i = 0; i < 4; ++i) with32.push_back(static_cast<uint8_t>(crc32 >> (8 * i)));
  EXPECT_EQ(Crc32Update(kCrc32Initial, with32), kCrc32Residue);
}

}  // namespace
}  // namespace corvane
