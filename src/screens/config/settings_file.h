#pragma once
// The settings file: eight fields of Settings, little-endian, without header or checksum.
//
//   offset 0       4      baudRate
//   offset 4       2      parity
//   offset 6       2      stopBits
//   offset 8       2      dataBits
//   offset 10      2      comPort
//   offset 12      2      emulation
//   offset 14      L + 1  modemSetup, its L characters (0 to 40) and a NUL
//   offset 15 + L  2      tallScreen
//
// 17 + L bytes in all, 57 with the 40-character default setup string.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "screens/config/settings.h"

namespace corvane {

inline constexpr size_t kSettingsFileMaxSize = 14 + kModemSetupSize + 2;

// The file's bytes for `settings`.
std::vector<uint8_t> EncodeSettings(const Settings& settings);

// Fills the fields that `bytes` covers, in file order; a field cut off by the end keeps its
// value, and so does every field after it. A setup string without a NUL in its 41 bytes is
// cut to 40 characters and reading goes on after those 41 bytes. A parity code other than
// the five, data bits outside 5 to 8 and an emulation code above 3 are not taken (the field
// keeps its value), so that no later lookup can go astray; other values are taken as they
// stand.
void DecodeSettings(std::span<const uint8_t> bytes, Settings& settings);

// Reads the file at `path` into `settings`, needing read access only; a file that cannot be
// read (missing, no permission, not a regular file) leaves every field as it is, silently.
void LoadSettings(Settings& settings, const std::string& path);
// Creates or truncates the file and writes the eight fields; a file that cannot be created
// is silently not written.
void SaveSettings(const Settings& settings, const std::string& path);

}  // namespace corvane
