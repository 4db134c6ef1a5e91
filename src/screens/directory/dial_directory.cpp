/*
 * Converts the dialing directory to and from its file of fixed 172-byte records, and holds the
 * program's one copy of it. Encoding lays an entry's texts end to end in an image, adds the start
 * of the next entry's image and cuts six overlapping blocks from the result. Decoding reads each
 * text from the start of its own block and ignores the repeated bytes after it. LoadDirectory
 * decodes over the entries already present, so a short file leaves the rest of them standing.
 */
#include "screens/directory/dial_directory.h"

#include <algorithm>
#include <cstring>

#include "modem/phone_book.h"
#include "platform/system/file_replace.h"

namespace corvane {
namespace {

// A record block: `size` bytes of the extended image from `imageOffset`, at `recordOffset`.
struct Block {
  size_t recordOffset;
  size_t size;
  size_t imageOffset;
};
// Each block starts where a field starts in the image (0, 25, 40, 47, 53, 55) and runs on into
// what follows it. In the record the blocks lie end to end, up to 142 + 28 = 170. The last one
// reads up to 55 + 28 = 83, exactly the length of the extended image.
constexpr std::array<Block, 6> kBlocks{
    {{0, 24, 0}, {24, 32, 25}, {56, 32, 40}, {88, 26, 47}, {114, 28, 53}, {142, 28, 55}}};
constexpr size_t kParityCodeOffset = 170;
// The extended image: the entry's 57 bytes and the first 26 of the next entry's.
constexpr size_t kExtendedImageBytes = kDialEntryImageBytes + 26;

using EntryImage = std::array<uint8_t, kDialEntryImageBytes>;

template <size_t N>
void PutField(EntryImage& image, size_t& at, const char (&field)[N]) {
  // Copies the whole buffer, terminator and padding included, so every field has a fixed place
  // whatever its text's length.
  std::memcpy(image.data() + at, field, N);
  at += N;
}

EntryImage ImageOf(const DialEntry& entry) {
  EntryImage image{};
  size_t at = 0;
  // The order of these calls fixes the offsets used in kBlocks, and the buffer sizes add up to the
  // 57 bytes of the image (25 + 15 + 7 + 6 + 2 + 2). Changing a buffer in DialEntry means changing
  // both, and the file format with them.
  PutField(image, at, entry.name);
  PutField(image, at, entry.number);
  PutField(image, at, entry.speedText);
  PutField(image, at, entry.parityText);
  PutField(image, at, entry.stopText);
  PutField(image, at, entry.dataText);
  return image;
}

// Takes a field from `record` at `offset` when the record holds all of its bytes. The last
// byte is forced to 0 when no terminator came before it, so the text ends within the buffer.
template <size_t N>
void TakeField(std::span<const uint8_t> record, size_t offset, char (&field)[N]) {
  // The number, 15 bytes at offset 24, needs a record of at least 39 bytes; with fewer, the old
  // number stays.
  if (record.size() < offset + N) return;
  std::memcpy(field, record.data() + offset, N);
  if (std::find(field, field + N - 1, '\0') == field + N - 1) field[N - 1] = '\0';
}

// Also cuts a text longer than `width`, since resize works both ways.
std::string Padded(std::string_view text, size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

}  // namespace

DialEntry BlankDialEntry() {
  DialEntry entry;
  SetField(entry.name, std::string(24, '.'));
  SetField(entry.number, std::string(14, '.'));
  SetField(entry.speedText, "2400  ");
  SetField(entry.parityText, "NONE ");
  SetField(entry.stopText, "1");
  SetField(entry.dataText, "8");
  entry.parityCode = 0;
  return entry;
}

DialDirectory BuiltInDirectory() {
  DialDirectory directory;
  directory.fill(BlankDialEntry());
  for (size_t i = 0; i < kBuiltInBoards.size(); ++i) {
    DialEntry& entry = directory[i];
    SetField(entry.name, Padded(kBuiltInBoards[i].name, 24));
    // Not padded, but SetField zeroes the rest of the buffer, so none of the blank entry's dots
    // remain behind the number.
    SetField(entry.number, kBuiltInBoards[i].number);
    // Entries 1 and 5 get the higher speed; both texts are six characters, which fills the buffer
    // up to its terminator.
    SetField(entry.speedText, i == 0 || i == 4 ? "14400 " : "2400  ");
  }
  return directory;
}

std::array<uint8_t, kDialFileBytes> EncodeDirectory(const DialDirectory& directory) {
  std::array<uint8_t, kDialFileBytes> file{};
  for (size_t i = 0; i < directory.size(); ++i) {
    std::array<uint8_t, kExtendedImageBytes> extended{};  // the ninth has no next entry: zeros
    const EntryImage own = ImageOf(directory[i]);
    std::copy(own.begin(), own.end(), extended.begin());
    if (i + 1 < directory.size()) {
      const EntryImage next = ImageOf(directory[i + 1]);
      // 83 - 57 = 26 bytes: the next entry's whole name buffer and the first character of its
      // number. Changing one entry therefore also changes the record before it.
      std::copy_n(next.begin(), kExtendedImageBytes - kDialEntryImageBytes, extended.begin() + kDialEntryImageBytes);
    }
    uint8_t* record = file.data() + i * kDialRecordBytes;
    for (const Block& block : kBlocks) {
      std::memcpy(record + block.recordOffset, extended.data() + block.imageOffset, block.size);
    }
    // Low byte first, whatever the machine's byte order: 0x0102 is written as 02 01.
    record[kParityCodeOffset] = static_cast<uint8_t>(directory[i].parityCode & 0xFF);
    record[kParityCodeOffset + 1] = static_cast<uint8_t>(directory[i].parityCode >> 8);
  }
  return file;
}

void DecodeDirectory(std::span<const uint8_t> bytes, DialDirectory& directory) {
  for (size_t i = 0; i < directory.size(); ++i) {
    const size_t start = i * kDialRecordBytes;
    // Has to come before subspan, which must not start past the end of the data.
    if (start >= bytes.size()) return;
    // The last record may be short. With 200 bytes, the second record has 28: its name is taken,
    // while its number and everything after it stay as they were.
    const std::span<const uint8_t> record = bytes.subspan(start, std::min(kDialRecordBytes, bytes.size() - start));
    DialEntry& entry = directory[i];
    // The name's block is its first 24 bytes; its 25th is always the terminator.
    if (record.size() >= 24) {
      std::memcpy(entry.name, record.data(), 24);
      entry.name[24] = '\0';
    }
    TakeField(record, 24, entry.number);
    TakeField(record, 56, entry.speedText);
    TakeField(record, 88, entry.parityText);
    TakeField(record, 114, entry.stopText);
    TakeField(record, 142, entry.dataText);
    // The code is the record's last two bytes, so it is taken from a complete record only.
    if (record.size() >= kParityCodeOffset + 2) {
      entry.parityCode = static_cast<uint16_t>(record[kParityCodeOffset] | (record[kParityCodeOffset + 1] << 8));
    }
  }
}

DataFileLoad LoadDirectory(const std::string& path, DialDirectory& directory) {
  SmallFile file = ReadSmallFile(path, kDialFileBytes);
  // Returns before decoding, so a failed read cannot alter an entry.
  if (!file.bytes) return {false, std::move(file.unreadable)};
  DecodeDirectory(*file.bytes, directory);
  return {true, {}};
}

bool SaveDirectory(const std::string& path, const DialDirectory& directory) {
  // The file's contents are complete in memory before ReplaceFileContents is called.
  const std::array<uint8_t, kDialFileBytes> bytes = EncodeDirectory(directory);
  return ReplaceFileContents(path, bytes);
}

DialDirectory& Directory() {
  // Built on the first call and shared by reference from then on, so a change made through one
  // caller is seen by the others.
  static DialDirectory directory = BuiltInDirectory();
  return directory;
}

}  // namespace corvane
