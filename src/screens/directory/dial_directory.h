#pragma once
// The dialing directory: nine entries of a board's name, number and line settings, and the
// directory file "dial.dat" of nine 172-byte records, in which each record holds its entry's
// text fields several times over, in overlapping blocks cut from the entry's image followed
// by the start of the next entry's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/file_replace.h"

namespace corvane {

inline constexpr int kDialEntryCount = 9;
inline constexpr size_t kDialRecordBytes = 172;
inline constexpr size_t kDialFileBytes = kDialEntryCount * kDialRecordBytes;  // 1548
inline constexpr size_t kDialEntryImageBytes = 57;

// Six zero-terminated texts in fixed buffers, and the parity line-control code that goes
// with parityText.
struct DialEntry {
  char name[25] = {};
  char number[15] = {};
  char speedText[7] = {};
  char parityText[6] = {};
  char stopText[2] = {};
  char dataText[2] = {};
  uint16_t parityCode = 0;
  friend bool operator==(const DialEntry&, const DialEntry&) = default;
};

using DialDirectory = std::array<DialEntry, kDialEntryCount>;

// Stores `text` in `field`, cut to fit with its terminator, the rest of the buffer zeroed.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

// A field's text up to its terminator (never past its buffer).
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return {field, n};
}

// What a spare entry holds, and what blanking an entry leaves: 24 dots, 14 dots, "2400  ",
// "NONE ", "1", "8", parity code 0.
DialEntry BlankDialEntry();
// Five boards in entries 1 to 5, spare entries 6 to 9.
DialDirectory BuiltInDirectory();

// The 1548 bytes of the file for `directory`.
std::array<uint8_t, kDialFileBytes> EncodeDirectory(const DialDirectory& directory);
// Reads the records in `bytes` into `directory`: every field whose bytes the data covers is
// taken, the rest stay as they are. Every text ends terminated within its buffer.
void DecodeDirectory(std::span<const uint8_t> bytes, DialDirectory& directory);

// Reads the file at `path` over `directory`; a file that is missing, not a regular file or
// unreadable leaves it as it is. Returns whether a file was read, and why one that exists
// was not (the caller then must not save over it).
DataFileLoad LoadDirectory(const std::string& path, DialDirectory& directory);
// Writes the file through a temporary file renamed over the old one, so that a save that
// fails leaves the old file as it was. Returns whether the file was written.
bool SaveDirectory(const std::string& path, const DialDirectory& directory);

// The program's directory, built in until LoadDirectory reads the file.
DialDirectory& Directory();

}  // namespace corvane
