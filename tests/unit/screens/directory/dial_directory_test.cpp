/*
 * Checks the 1548-byte dial directory file, nine records of 172 bytes, first in memory and then on
 * disk. The in-memory tests encode a directory, compare or overwrite its bytes, and decode them
 * over a built-in directory, so a field the decoder leaves alone shows its built-in value. A
 * record is cut from overlapping stretches of the entry, so a field can lie in it more than once
 * but is read from one place. The disk tests save and load in a temporary directory of their own
 * and look at what is left there after a failure.
 */
#include "screens/directory/dial_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unit/unprivileged.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// `from + size` must stay within the span, as nothing here checks it. The length is passed on, so
// zero bytes are kept.
std::string Bytes(std::span<const uint8_t> bytes, size_t from, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + from), size);
}
// Takes the array by reference, so N is the size of the field and the bytes after its terminator
// are kept.
template <size_t N>
std::string Buffer(const char (&field)[N]) {
  return std::string(field, N);
}
// Lays the text fields end to end, in the order the blocks are cut from: name at 0, number at 25,
// speed at 40, parity at 47, stop at 53 and data at 55, 57 bytes in total. parityCode is left out
// because a record stores it apart, at byte 170.
std::string Image(const DialEntry& e) {
  return Buffer(e.name) + Buffer(e.number) + Buffer(e.speedText) + Buffer(e.parityText) + Buffer(e.stopText) +
         Buffer(e.dataText);
}

// Every field with bytes left after its terminator, and different in every entry.
DialDirectory DirectoryWithLeftovers() {
  DialDirectory d = BuiltInDirectory();
  for (size_t i = 0; i < d.size(); ++i) {
    DialEntry& e = d[i];
    const char tag = static_cast<char>('a' + i);
    std::memset(e.name, tag, 24);
    e.name[3] = '\0';  // "aaa", then leftovers
    std::memset(e.number, 'N', 14);
    e.number[4] = '\0';
    e.number[14] = '\0';
    // The seventh byte copied is the literal's own terminator, so the field still ends in a zero:
    // "96", a zero, then X, Y, Z.
    std::memcpy(e.speedText, "96\0XYZ", 7);
    std::memcpy(e.parityText, "OD\0Q!", 6);
    e.stopText[0] = '2';
    e.dataText[0] = '7';
    // The high byte changes with the entry, 0x0008 for the first and 0x0808 for the ninth, so both
    // bytes of the code have to survive the file.
    e.parityCode = static_cast<uint16_t>(0x0100 * i + 0x08);
  }
  return d;
}

TEST(DialDirectoryFile, BuiltInDirectoryGivesEveryBlockInPlace) {
  const DialDirectory d = BuiltInDirectory();
  const auto file = EncodeDirectory(d);
  // Blocks of 24, 32, 32, 26, 28 and 28 bytes and 2 of parity code make 172, and nine records make
  // 1548.
  ASSERT_EQ(file.size(), 1548u);
  // The first record as the bytes stand.
  EXPECT_EQ(Bytes(file, 0, 24), "Vertrauen               ");
  // The name is stored without its terminator, so the number starts right at byte 24. The explicit
  // length keeps the zero byte, which a plain literal would lose.
  EXPECT_EQ(Bytes(file, 24, 15), std::string("(714)555-0101 \0", 15));
  EXPECT_EQ(Bytes(file, 39, 7), std::string("14400 \0", 7));
  // The rest of the number's 32-byte block: after 15 bytes of number and 7 of speed come parity,
  // stop and data, 6 + 2 + 2 bytes.
  EXPECT_EQ(Bytes(file, 46, 10), std::string("NONE \0"
                                             "1\0"
                                             "8\0",
                                             10));
  // The speed again, now at the start of its own block. Decoding takes the speed, parity, stop and
  // data texts from these block starts, not from the copies before them.
  EXPECT_EQ(Bytes(file, 56, 7), std::string("14400 \0", 7));
  EXPECT_EQ(Bytes(file, 88, 6), std::string("NONE \0", 6));
  EXPECT_EQ(Bytes(file, 114, 2), std::string("1\0", 2));
  EXPECT_EQ(Bytes(file, 142, 2), std::string("8\0", 2));
  // The data block has 28 bytes but the entry ends after 2 of them, so the next entry follows: its
  // 25-byte name field and the first character of its number.
  EXPECT_EQ(Bytes(file, 144, 26), std::string("Level 29                \0(", 26));
  EXPECT_EQ(Bytes(file, 170, 2), std::string("\0\0", 2));
  // Entry 6, the first spare.
  EXPECT_EQ(Bytes(file, 5 * 172, 24), std::string(24, '.'));
  EXPECT_EQ(Bytes(file, 5 * 172 + 56, 7), std::string("2400  \0", 7));
}

TEST(DialDirectoryFile, EachRecordHoldsItsBlocksOfTheExtendedImage) {
  const DialDirectory d = DirectoryWithLeftovers();
  const auto file = EncodeDirectory(d);
  for (size_t i = 0; i < d.size(); ++i) {
    SCOPED_TRACE(i);
    // The data block runs from 55 to 83, which is 26 bytes past the end of one entry. The last
    // entry has no successor and gets zeros there.
    std::string extended = Image(d[i]) + (i + 1 < d.size() ? Image(d[i + 1]).substr(0, 26) : std::string(26, '\0'));
    const size_t r = i * 172;
    EXPECT_EQ(Bytes(file, r + 0, 24), extended.substr(0, 24));
    EXPECT_EQ(Bytes(file, r + 24, 32), extended.substr(25, 32));
    EXPECT_EQ(Bytes(file, r + 56, 32), extended.substr(40, 32));
    EXPECT_EQ(Bytes(file, r + 88, 26), extended.substr(47, 26));
    EXPECT_EQ(Bytes(file, r + 114, 28), extended.substr(53, 28));
    EXPECT_EQ(Bytes(file, r + 142, 28), extended.substr(55, 28));
    // Low byte first: the second entry's 0x0108 is stored as 08 01.
    EXPECT_EQ(file[r + 170] | (file[r + 171] << 8), d[i].parityCode);
  }
}

TEST(DialDirectoryFile, LeftoverBytesAfterTerminatorsReadBackToTheSameEntries) {
  const DialDirectory written = DirectoryWithLeftovers();
  const auto file = EncodeDirectory(written);
  DialDirectory read = BuiltInDirectory();
  // Both directories start from BuiltInDirectory, which matters for the name's 25th byte: the file
  // does not hold it.
  DecodeDirectory(file, read);
  EXPECT_EQ(read, written);
  EXPECT_EQ(EncodeDirectory(read), file);
}

TEST(DialDirectoryFile, BytesOutsideTheReadPositionsAreIgnored) {
  const DialDirectory written = DirectoryWithLeftovers();
  auto file = EncodeDirectory(written);
  // Junk everywhere but the bytes each field is read from.
  for (size_t i = 0; i < 9; ++i) {
    uint8_t* r = file.data() + i * 172;
    // Bytes 0 to 38, 56 to 62, 88 to 93, 114 to 115, 142 to 143 and 170 to 171 of the record stay
    // as encoded.
    std::memset(r + 39, 0xEE, 17);  // the copies after the number's block
    std::memset(r + 63, 0xEE, 25);
    std::memset(r + 94, 0xEE, 20);
    std::memset(r + 116, 0xEE, 26);
    std::memset(r + 144, 0xEE, 26);
  }
  DialDirectory read = BuiltInDirectory();
  DecodeDirectory(file, read);
  EXPECT_EQ(read, written);
}

TEST(DialDirectoryFile, ShortFileFillsWhatItCovers) {
  const DialDirectory fromFile = DirectoryWithLeftovers();
  const auto file = EncodeDirectory(fromFile);
  const DialDirectory builtIn = BuiltInDirectory();
  struct Case {
    size_t length;
    size_t wholeEntries;
    // The code is the end of a record, so a file that holds it holds the whole entry; hence no row
    // sets codeOfNext.
    bool nameOfNext, numberOfNext, speedOfNext, codeOfNext;
  };
  // A field counts once its last byte is there. The name needs 24 bytes, the number 24 + 15 = 39,
  // the speed 56 + 7 = 63. At 171 the code still lacks its high byte and keeps the old value; at
  // 172 the entry is whole.
  for (const Case& c : std::initializer_list<Case>{{0, 0, false, false, false, false},
                                                   {23, 0, false, false, false, false},
                                                   {24, 0, true, false, false, false},
                                                   {38, 0, true, false, false, false},
                                                   {39, 0, true, true, false, false},
                                                   {63, 0, true, true, true, false},
                                                   {171, 0, true, true, true, false},
                                                   {172, 1, false, false, false, false},
                                                   {3 * 172 + 40, 3, true, true, false, false},
                                                   {1547, 8, true, true, true, false}}) {
    SCOPED_TRACE(c.length);
    DialDirectory read = builtIn;
    DecodeDirectory(std::span(file).first(c.length), read);
    for (size_t i = 0; i < 9; ++i) {
      if (i < c.wholeEntries) {
        EXPECT_EQ(read[i], fromFile[i]);
      } else if (i == c.wholeEntries) {
        const DialEntry& want = fromFile[i];
        const DialEntry& old = builtIn[i];
        EXPECT_EQ(Buffer(read[i].name), Buffer(c.nameOfNext ? want.name : old.name));
        EXPECT_EQ(Buffer(read[i].number), Buffer(c.numberOfNext ? want.number : old.number));
        EXPECT_EQ(Buffer(read[i].speedText), Buffer(c.speedOfNext ? want.speedText : old.speedText));
        EXPECT_EQ(read[i].parityCode, c.codeOfNext ? want.parityCode : old.parityCode);
      } else {
        EXPECT_EQ(read[i], builtIn[i]);
      }
    }
  }
}

TEST(DialDirectoryFile, TextsWithoutTerminatorEndWithinTheirBuffers) {
  // With no zero byte in the file, the terminators cannot come from it. The texts must stop one
  // short of the field size, such as 14 of 15 for the number.
  std::vector<uint8_t> file(1548, 'Z');
  DialDirectory read = BuiltInDirectory();
  DecodeDirectory(file, read);
  for (const DialEntry& e : read) {
    EXPECT_EQ(FieldText(e.name), std::string(24, 'Z'));
    EXPECT_EQ(FieldText(e.number), std::string(14, 'Z'));
    EXPECT_EQ(FieldText(e.speedText), std::string(6, 'Z'));
    EXPECT_EQ(FieldText(e.parityText), std::string(5, 'Z'));
    EXPECT_EQ(FieldText(e.stopText), "Z");
    EXPECT_EQ(FieldText(e.dataText), "Z");
  }
}

class DialDirectoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvane-dial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // A test may have taken away write permission, and remove_all could not empty the directory
    // then.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  std::string Path() const { return (dir_ / "dial.dat").string(); }
  // A missing file gives an empty vector, the same as an empty one.
  std::vector<uint8_t> Read() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(std::span<const uint8_t> bytes) const {
    std::ofstream out(Path(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  size_t EntriesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(DialDirectoryFiles, SavedAndLoadedBack) {
  const DialDirectory written = DirectoryWithLeftovers();
  ASSERT_TRUE(SaveDirectory(Path(), written));
  EXPECT_EQ(Read().size(), 1548u);
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left
  DialDirectory read = BuiltInDirectory();
  ASSERT_TRUE(LoadDirectory(Path(), read).read);
  EXPECT_EQ(read, written);
}

TEST_F(DialDirectoryFiles, OversizedFileReadsItsFirst1548Bytes) {
  std::vector<uint8_t> bytes(1548 + 5000, 0xCC);
  const auto file = EncodeDirectory(DirectoryWithLeftovers());
  std::copy(file.begin(), file.end(), bytes.begin());
  Write(bytes);
  DialDirectory read = BuiltInDirectory();
  ASSERT_TRUE(LoadDirectory(Path(), read).read);
  EXPECT_EQ(read, DirectoryWithLeftovers());
}

TEST_F(DialDirectoryFiles, MissingOrDirectoryLeavesTheBuiltInDirectory) {
  DialDirectory read = BuiltInDirectory();
  EXPECT_FALSE(LoadDirectory(Path(), read).read);
  fs::create_directory(Path());
  EXPECT_FALSE(LoadDirectory(Path(), read).read);
  EXPECT_EQ(read, BuiltInDirectory());
  // Saving over a directory fails and leaves it, with no temporary file beside it.
  EXPECT_FALSE(SaveDirectory(Path(), read));
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_EQ(EntriesInDir(), 1u);
}

// As nobody when run as root, who could write anyway.
TEST_F(DialDirectoryFiles, SaveThatCannotWriteLeavesTheOldFile) {
  test::RunUnprivileged(dir_, [&] {
    const auto old = EncodeDirectory(BuiltInDirectory());
    Write(old);
    // Closes the directory, not the file, so a save that wrote the old file in place would still
    // get through and show up here.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveDirectory(Path(), DirectoryWithLeftovers()));
    EXPECT_EQ(Read(), std::vector<uint8_t>(old.begin(), old.end()));
    // Unreadable: the built-in directory stays, and the load says why.
    fs::permissions(Path(), fs::perms::none);
    // Starts from entries that differ from the file's, so a load that changed something would be
    // seen.
    DialDirectory read = DirectoryWithLeftovers();
    const DataFileLoad load = LoadDirectory(Path(), read);
    EXPECT_FALSE(load.read);
    EXPECT_EQ(load.unreadable, "Permission denied");
    EXPECT_EQ(read, DirectoryWithLeftovers());
    fs::permissions(dir_, fs::perms::owner_all);
  });
}

// A file there that is not read is one the caller must keep: the load says why.
TEST_F(DialDirectoryFiles, AnExistingFileThatIsNotReadSaysWhy) {
  fs::create_directory(Path());
  DialDirectory read = BuiltInDirectory();
  EXPECT_EQ(LoadDirectory(Path(), read).unreadable, "not a regular file");
  fs::remove(Path());
  ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);  // no writer: a read would wait for one
  EXPECT_EQ(LoadDirectory(Path(), read).unreadable, "not a regular file");
  EXPECT_EQ(read, BuiltInDirectory());
  fs::remove(Path());
  // read is false for a missing file too; the empty text is what tells it from a file that must be
  // kept.
  EXPECT_EQ(LoadDirectory(Path(), read).unreadable, "") << "a missing file is nothing to keep";
}

}  // namespace
}  // namespace corvane
