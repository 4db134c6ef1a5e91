#pragma once
// The two block checks of the transfer protocols, table-driven.
// CRC-16/XMODEM: polynomial 0x1021, initial 0, not reflected, sent high byte first; running
// it over a block followed by its two check bytes gives 0.
// CRC-32 (ZMODEM, the zlib/Ethernet CRC): reflected polynomial 0xEDB88320, register
// initialised to 0xFFFFFFFF and complemented at the end, sent low byte first.

#include <cstdint>
#include <span>

namespace corvane {

inline constexpr uint16_t kCrc16Initial = 0x0000;
inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFF;
// The CRC-32 register (before the final complement) after data followed by its own CRC.
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3;

// Adds one byte to a running CRC-16.
uint16_t Crc16Update(uint16_t crc, uint8_t byte);
// Adds every byte of `bytes` to a running CRC-16.
uint16_t Crc16Update(uint16_t crc, std::span<const uint8_t> bytes);
// The CRC-16 of `bytes` from the initial value.
uint16_t Crc16(std::span<const uint8_t> bytes);

// Adds one byte to a running CRC-32 register (no final complement).
uint32_t Crc32Update(uint32_t reg, uint8_t byte);
uint32_t Crc32Update(uint32_t reg, std::span<const uint8_t> bytes);
// The finished CRC-32 of `bytes`: initial register, then the final complement.
uint32_t Crc32(std::span<const uint8_t> bytes);

// The XMODEM arithmetic checksum: the sum of the bytes modulo 256.
uint8_t Checksum8(std::span<const uint8_t> bytes);

}  // namespace corvane
