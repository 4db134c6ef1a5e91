/*
 * Checks the macro table's 1000-byte file, the rules for its name, and the playback of a macro
 * over a serial port. The file tests use a temporary directory and a table of their own. The
 * playback test fills the program's shared table and sends a slot through a pseudo-terminal,
 * reading at the other end what a modem would get. That shared table and the port's environment
 * variable are put back at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/macros/macro_table.h"
#include "ports/port_table.h"
#include "platform/serial/port.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class MacroFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvane-mac-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name = "corvane.mac") const { return (dir_ / name).string(); }
  void Write(const std::vector<uint8_t>& bytes, const std::string& name = "corvane.mac") const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name = "corvane.mac") const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

// Every byte value, zeros included, so that nothing is treated as text on the way.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The factor 7 is odd, so 256 bytes in a row take 256 different values. Byte 1 is 10, a line
  // feed, and byte 219 is 0 (219 * 7 + 3 = 1536), which would cut a text copy short.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_F(MacroFile, ThousandBytesRoundTrip) {
  const std::vector<uint8_t> bytes = Pattern(1000);
  Write(bytes);
  MacroTable table{};
  ASSERT_TRUE(LoadMacros(Path(), table).read);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), bytes.begin()));
  // Without this, Read could return the bytes written by the test and not those of the save.
  fs::remove(Path());
  ASSERT_TRUE(SaveMacros(Path(), table));
  EXPECT_EQ(Read(), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(MacroFile, ShortOversizedMissingAndDirectory) {
  struct Case {
    const char* what;
    size_t size;  // of the file; 0 for none
    bool directory;
    bool read;
    size_t filled;  // table bytes from the file; the rest are 0
  };
  // "empty" and "missing" both fill nothing, but an existing file of no bytes counts as read.
  for (const Case& c : std::initializer_list<Case>{{"short", 250, false, true, 250},
                                                   {"empty", 0, false, true, 0},
                                                   {"oversized", 4000, false, true, 1000},
                                                   {"missing", 0, false, false, 0},
                                                   {"directory", 0, true, false, 0}}) {
    SCOPED_TRACE(c.what);
    // The case before may have left a file or a directory under this name.
    fs::remove_all(Path());
    if (c.directory) {
      fs::create_directory(Path());
    } else if (c.read) {
      Write(Pattern(c.size));
    }
    MacroTable table;
    // A value the pattern of a short file cannot explain at the end of the table: the load has to
    // clear what it does not fill, even when it fails.
    table.fill(0xEE);
    EXPECT_EQ(LoadMacros(Path(), table).read, c.read);
    const std::vector<uint8_t> pattern = Pattern(1000);
    for (size_t i = 0; i < table.size(); ++i) {
      ASSERT_EQ(table[i], i < c.filled ? pattern[i] : 0) << i;
    }
  }
}

TEST_F(MacroFile, SaveOverADirectoryFailsAndLeavesIt) {
  fs::create_directory(Path());
  EXPECT_FALSE(SaveMacros(Path(), MacroTable{}));
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(MacroFile, DefaultNameIsTheFileStartUpReads) {
  Write(Pattern(10));
  // Two spaces pad the name. It is shared by the whole process, so this holds while no earlier
  // test has set another.
  EXPECT_EQ(std::string(CurrentMacroFileName().data()), "CORVANE.MAC  ");
  // The lookup ignores case and the padding, and gives the name as it stands on disk, corvane.mac.
  EXPECT_EQ(MacroFilePath(dir_.string(), CurrentMacroFileName().data()), Path());
  // Without such a file the trailing spaces do not reach the name created.
  fs::remove(Path());
  EXPECT_EQ(MacroFilePath(dir_.string(), "CORVANE.MAC  "), Path("CORVANE.MAC"));
}

TEST(MacroFileName, OnlyPlainNames) {
  // A slash or a name that means a directory is refused. A backslash is an ordinary character in a
  // POSIX file name and passes.
  for (const char* good : {"BBS.MAC", ".MAC", "...MAC", "A B.MAC", "X\\Y.MAC"}) {
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  }
  for (const char* bad : {"../x.MAC", "/etc.MAC", "a/b.MAC", ".", "..", ""}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

TEST(MacroPlayback, HundredByteMacroHasNoTerminatorAndPlaysInFull) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Points the first port at the slave end, so it has to be set before CommOpen.
  setenv("CORVANE_COM1", ttyname(slave), 1);
  int16_t reason = 0;
  PortHandle port = CommOpen(0, 12000, 4000, 0, reason);
  ASSERT_TRUE(port);
  termios raw{};
  tcgetattr(master, &raw);
  // Raw mode turns off echo and newline changes, so the master end sees the bytes as they were
  // sent.
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);

  MacroTable& table = Macros();
  table.fill(0);
  // Fills slot 1, bytes 100 to 199, to the last byte. Playback that ran on to a zero byte would
  // also send the Z at 200.
  for (int i = 0; i < kMacroSize; ++i) table[static_cast<size_t>(kMacroSize + i)] = static_cast<uint8_t>('A' + i % 26);
  table[2 * kMacroSize] = 'Z';  // the next slot, which must not follow
  EXPECT_EQ(MacroBytes(1).size(), 100u);
  SendMacro(*port, 1);
  SendMacro(*port, 3);  // empty: nothing

  std::string received;
  // A read may return part of the macro, so it loops. A timeout leaves `received` short and the
  // comparison below fails; the test does not hang.
  while (received.size() < 100) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    received.append(buf, static_cast<size_t>(n));
  }
  pollfd p{master, POLLIN, 0};
  // A quiet 200 ms shows that neither the next slot's Z nor anything from the empty slot 3 was
  // sent.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "bytes after the macro";
  std::string want;
  for (int i = 0; i < kMacroSize; ++i) want += static_cast<char>('A' + i % 26);
  EXPECT_EQ(received, want);
  table.fill(0);
  CommClose(std::move(port), 0);
  close(master);
  close(slave);
  unsetenv("CORVANE_COM1");
}

}  // namespace
}  // namespace corvane
