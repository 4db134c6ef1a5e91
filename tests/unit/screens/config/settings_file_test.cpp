/*
 * Checks the byte layout of the settings file and what loading does with complete, short, missing
 * or out-of-range content. Each test gets its own temporary directory; it either saves a Settings
 * object and compares the raw bytes, or writes bytes by hand and loads them. Loaded() starts from
 * a default Settings, so a field the loader leaves alone shows its default. The expected files
 * share one shape: 14 bytes of numeric fields, the setup string with its terminator, then two
 * bytes for tallScreen.
 */
#include "screens/config/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 2400 bps, no parity, 1 stop bit, 8 data bits, COM1, ANSI.
const Bytes kDefaultHead = {0x60, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00};
// 10 characters plus 30 spaces make 40, the longest setup string that still leaves room for a
// terminator in the 41 bytes read for it.
const std::string kDefaultSetup = "ATZ S11=50" + std::string(30, ' ');

// Clearing the whole field first supplies the terminator, since memcpy copies only the characters.
// The length is not checked here, so text must be shorter than modemSetup.
void SetSetup(Settings& s, std::string_view text) {
  std::memset(s.modemSetup, 0, sizeof s.modemSetup);
  std::memcpy(s.modemSetup, text.data(), text.size());
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvane-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = (dir_ / "corvane.def").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Bytes FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const Bytes& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Settings Loaded() const {
    Settings s;
    LoadSettings(s, path_);
    return s;
  }

  std::filesystem::path dir_;
  std::string path_;
};

struct SaveCase {
  const char* name;
  std::string setup;
  uint16_t tallScreen;
  Bytes expected;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SavedFiles : public SettingsFile, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavedFiles, HoldTheFieldsInOrderAndReadBack) {
  const SaveCase& tc = GetParam();
  Settings s;
  SetSetup(s, tc.setup);
  s.tallScreen = tc.tallScreen;
  SaveSettings(s, path_);
  EXPECT_EQ(FileBytes(), tc.expected);
  // 17 is the 14 bytes of numeric fields, one terminator and two bytes of tallScreen: "ATZ" gives
  // 17 + 3 = 20.
  EXPECT_EQ(FileBytes().size(), 17 + tc.setup.size());
  const Settings back = Loaded();
  EXPECT_STREQ(back.modemSetup, tc.setup.c_str());
  EXPECT_EQ(back.tallScreen, tc.tallScreen);
}

// In the three-byte tails the first 0 ends the string and the other two are tallScreen, low byte
// first. The string is stored without padding.
INSTANTIATE_TEST_SUITE_P(Golden, SavedFiles,
                         ::testing::Values(SaveCase{"Default57Bytes", kDefaultSetup, 0,
                                                    Concat({kDefaultHead, TextBytes(kDefaultSetup), {0, 0, 0}})},
                                           SaveCase{"Atz20Bytes", "ATZ", 1,
                                                    Concat({kDefaultHead, TextBytes("ATZ"), {0, 1, 0}})},
                                           SaveCase{"EmptyString17Bytes", "", 1, Concat({kDefaultHead, {0, 1, 0}})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, EveryStoredFieldIsLittleEndianAtItsOffset) {
  Settings s;
  s.baudRate = 115200;  // 0x0001C200
  s.parity = 0x38;
  s.stopBits = 2;
  s.dataBits = 7;
  s.comPort = 3;
  s.emulation = kEmulationVt52;
  SetSetup(s, "AT");
  s.tallScreen = 1;
  s.autoAnswer = 1;  // not stored
  s.transferDisplay = 2;
  SaveSettings(s, path_);
  // Offsets: speed 0, parity 4, stop bits 6, data bits 8, port 10, emulation 12, string 14. The
  // two characters and their terminator end at offset 16, which puts tallScreen at 17.
  const Bytes expected = {0x00, 0xC2, 0x01, 0x00, 0x38, 0x00, 0x02, 0x00, 0x07, 0x00,
                          0x03, 0x00, 0x03, 0x00, 'A',  'T',  0x00, 0x01, 0x00};
  EXPECT_EQ(FileBytes(), expected);
  const Settings back = Loaded();
  EXPECT_EQ(back.baudRate, 115200u);
  EXPECT_EQ(back.parity, 0x38);
  EXPECT_EQ(back.stopBits, 2);
  EXPECT_EQ(back.dataBits, 7);
  EXPECT_EQ(back.comPort, 3);
  EXPECT_EQ(back.emulation, kEmulationVt52);
  // Both were set to nonzero values before saving, so the zeros here come from the fresh Settings
  // and not from the file.
  EXPECT_EQ(back.autoAnswer, 0);
  EXPECT_EQ(back.transferDisplay, 0);
}

TEST_F(SettingsFile, AStringWithoutNulIsCutTo40AndReadingGoesOnAfterIts41Bytes) {
  const std::string text(41, 'Q');
  // The reader takes bytes 14 to 54 as the string and drops the last Q in favour of a terminator;
  // tallScreen then comes from bytes 55 and 56.
  WriteFile(Concat({kDefaultHead, TextBytes(text), {0x01, 0x00}}));
  const Settings s = Loaded();
  EXPECT_EQ(std::string(s.modemSetup), std::string(40, 'Q'));
  EXPECT_EQ(s.tallScreen, 1);
}

struct ShortCase {
  const char* name;
  size_t length;  // bytes kept of a full file
  uint32_t baudRate;
  uint16_t parity;
  uint16_t comPort;
  std::string setup;
  uint16_t tallScreen;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortFiles : public SettingsFile, public ::testing::WithParamInterface<ShortCase> {};

// A full file of 9600 bps, odd parity, COM4, "ATDT", tall screen, cut short: the fields it
// covers are read, a field cut in two and those after it keep their defaults.
TEST_P(ShortFiles, FillOnlyTheFieldsTheyCover) {
  const ShortCase& tc = GetParam();
  Bytes full = {0x80, 0x25, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00, 0x03, 0x00, 0x01, 0x00};
  full = Concat({full, TextBytes("ATDT"), {0x00, 0x01, 0x00}});
  full.resize(tc.length);
  WriteFile(full);
  const Settings s = Loaded();
  EXPECT_EQ(s.baudRate, tc.baudRate);
  EXPECT_EQ(s.parity, tc.parity);
  EXPECT_EQ(s.comPort, tc.comPort);
  EXPECT_EQ(std::string(s.modemSetup), tc.setup);
  EXPECT_EQ(s.tallScreen, tc.tallScreen);
}

// At 11 bytes only one of the port's two bytes is there, so the port stays 0. At 16 the string has
// "AT" but no terminator, and the default string is kept whole; at 19 the terminator at offset 18
// is present, so "ATDT" is taken.
INSTANTIATE_TEST_SUITE_P(Cut, ShortFiles,
                         ::testing::Values(ShortCase{"Empty", 0, 2400, 0x00, 0, kDefaultSetup, 0},
                                           ShortCase{"HalfTheSpeed", 2, 2400, 0x00, 0, kDefaultSetup, 0},
                                           ShortCase{"SpeedOnly", 4, 9600, 0x00, 0, kDefaultSetup, 0},
                                           ShortCase{"InsideThePort", 11, 9600, 0x08, 0, kDefaultSetup, 0},
                                           ShortCase{"InsideTheString", 16, 9600, 0x08, 3, kDefaultSetup, 0},
                                           ShortCase{"WithoutTallScreen", 19, 9600, 0x08, 3, "ATDT", 0},
                                           ShortCase{"HalfOfTallScreen", 20, 9600, 0x08, 3, "ATDT", 0},
                                           ShortCase{"Whole", 21, 9600, 0x08, 3, "ATDT", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, AMissingFileLeavesTheDefaultsAndAnUncreatableOneIsNotWritten) {
  Settings s;
  // 300 is not the default, so finding it again after the load shows that a missing file leaves
  // the object untouched and does not reset it to 2400.
  s.baudRate = 300;
  LoadSettings(s, path_);
  EXPECT_EQ(s.baudRate, 300u);
  const std::string nowhere = (dir_ / "no-such-dir" / "corvane.def").string();
  SaveSettings(s, nowhere);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_EQ(s.baudRate, 300u);
}

// Loading needs read access only. Root may write any file, so as root the load runs in a
// child that has become nobody.
TEST_F(SettingsFile, AFileTheUserCannotWriteIsStillRead) {
  Settings s;
  s.baudRate = 9600;
  SaveSettings(s, path_);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(Loaded().baudRate, 9600u);
    return;
  }
  // mkdtemp creates the directory with mode 0700; without search permission the unprivileged child
  // could not reach the file at all.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user id last, because giving up root also takes away the right to
    // change groups. The access check confirms that the new user really cannot write the file,
    // without which the load would prove nothing.
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0 || access(path_.c_str(), W_OK) == 0) {
      _exit(2);
    }
    // _exit ends the child at once, so it does not go on into TearDown and remove the directory
    // the parent is using. The verdict travels in the exit status, as a failed expectation in the
    // child would not reach the parent.
    _exit(Loaded().baudRate == 9600 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the defaults were kept; 2: could not become nobody";
}

// The speed field holds any speed a device runs at, all 32 bits of it, little-endian.
TEST_F(SettingsFile, SpeedsAboveTheMenusListRoundTrip) {
  for (const uint32_t speed : {230400u, 921600u, 1000000u, 4000000u, 12345678u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(speed);
    Settings s;
    s.baudRate = speed;
    SaveSettings(s, path_);
    const Bytes bytes = FileBytes();
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4),
              (Bytes{static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed >> 16),
                     static_cast<uint8_t>(speed >> 24)}));
    EXPECT_EQ(Loaded().baudRate, speed);
  }
}

// Values outside the lists are not taken where a lookup depends on them (the field keeps its
// value); the port index and the speed are taken as they stand.
TEST_F(SettingsFile, ValuesOutsideTheListsKeepTheFieldAsItWas) {
  const Bytes head = {0x39, 0x30, 0x00, 0x00,  // 12345 bps: taken
                      0x10, 0x00,              // parity 0x10: not one of the five
                      0x03, 0x00,              // 3 stop bits: taken (selects two)
                      0x09, 0x00,              // 9 data bits
                      0x06, 0x00,              // COM7: taken
                      0x04, 0x00};             // emulation 4 would end the program at once
  // The leading 0 is an empty string, which replaces the default one; the other two bytes are
  // tallScreen 5, which is not reduced to 0 or 1.
  WriteFile(Concat({head, {0x00, 0x05, 0x00}}));
  const Settings s = Loaded();
  EXPECT_EQ(s.baudRate, 12345u);
  EXPECT_EQ(s.parity, 0x00);
  EXPECT_EQ(s.stopBits, 3);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.comPort, 6);
  EXPECT_EQ(s.emulation, kEmulationAnsi);
  EXPECT_STREQ(s.modemSetup, "");
  EXPECT_EQ(s.tallScreen, 5);
}

}  // namespace
}  // namespace corvane
