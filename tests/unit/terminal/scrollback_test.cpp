// The scrollback file itself: its size and zero fill, where a captured row lands in it byte
// for byte, the ring arithmetic, a capture without a file, the file shortened from outside,
// and a file another program holds.

#include "scrollback/scrollback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace corvane {
namespace {

class ScrollbackFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    path_ = testing::TempDir() + "/corvane-sb-" + std::to_string(::getpid()) + ".sb";
    ASSERT_TRUE(CreateScrollbackFile(path_));
    SetScrollbackLine(24);
  }
  void TearDown() override {
    CloseScrollbackFile();
    std::remove(path_.c_str());
  }

  // The file as it stands on disk (every capture reaches it as it is made).
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string path_;
};

TEST_F(ScrollbackFileTest, CreatedAsEightHundredThousandZeros) {
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 800000u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 800000);
}

TEST_F(ScrollbackFileTest, ReCreatingEmptiesTheRing) {
  PutText(23, 0, "OLD", 0x1E);
  CaptureLine(23, 23);
  CloseScrollbackFile();
  ASSERT_TRUE(CreateScrollbackFile(path_));
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 800000u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 800000);
}

TEST_F(ScrollbackFileTest, ARowIsItsEightyCellsAtSlotTimes160) {
  for (int c = 0; c < 80; ++c) PutChar(5, c, static_cast<uint8_t>(0x80 + c), static_cast<uint8_t>(c));
  CaptureLine(5, 23);  // slot 24 - 18 = 6
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 800000u);
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(bytes[6 * 160 + 2 * c], 0x80 + c) << "column " << c;
    EXPECT_EQ(bytes[6 * 160 + 2 * c + 1], c) << "column " << c;
  }
  // Nothing else was touched, the unused slot 0 included.
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 6 * 160, 0), 6 * 160);
  EXPECT_EQ(std::count(bytes.begin() + 7 * 160, bytes.end(), 0), 800000 - 7 * 160);
  EXPECT_EQ(ScrollbackLine(), 24u);
}

TEST_F(ScrollbackFileTest, TheBottomRowAdvancesTheRingAndSlotZeroStaysUnused) {
  SetScrollbackLine(4999);
  PutText(23, 0, "LAST", 0x07);
  CaptureLine(23, 23);
  EXPECT_EQ(ScrollbackLine(), 1u);
  PutText(23, 0, "NEXT", 0x07);
  CaptureLine(23, 23);
  EXPECT_EQ(ScrollbackLine(), 2u);
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_EQ(bytes[4999 * 160], 'L');
  EXPECT_EQ(bytes[1 * 160], 'N');
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 160, 0), 160);
}

TEST_F(ScrollbackFileTest, ReadingASlotBack) {
  PutText(23, 0, "BACK", 0x1E);
  CaptureLine(23, 23);
  uint8_t row[kScrollbackRowBytes] = {};
  ASSERT_TRUE(ReadScrollbackSlot(24, row));
  EXPECT_EQ(row[0], 'B');
  EXPECT_EQ(row[1], 0x1E);
  // Slot numbers wrap on reading too: 0 is 4999, 5023 is 24.
  ASSERT_TRUE(ReadScrollbackSlot(5023, row));
  EXPECT_EQ(row[0], 'B');
  ASSERT_TRUE(ReadScrollbackSlot(0, row));
  EXPECT_EQ(row[0], 0);
}

// Another process shortening the file (a download of that name, say) must not end the
// program at the next capture or read: the file gets its length back and the ring goes on.
TEST_F(ScrollbackFileTest, AFileShortenedFromOutsideKeepsTheRingGoing) {
  for (const off_t length : {off_t{60}, off_t{0}, off_t{400000}}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(::truncate(path_.c_str(), length), 0);
    uint8_t row[kScrollbackRowBytes] = {};
    EXPECT_TRUE(ReadScrollbackSlot(4990, row));
    for (int i = 0; i < 40; ++i) {
      PutText(23, 0, "LINE " + std::to_string(i), 0x0F);
      CaptureLine(23, 23);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 800000);
    // The last row captured is in the file at its slot, and reads back.
    const uint32_t last = WrapSlot(int64_t{ScrollbackLine()} - 1);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 800000u);
    EXPECT_EQ(std::string(bytes.begin() + last * 160, bytes.begin() + last * 160 + 14),
              "L\x0f"
              "I\x0f"
              "N\x0f"
              "E\x0f"
              " \x0f"
              "3\x0f"
              "9\x0f");
    ASSERT_TRUE(ReadScrollbackSlot(last, row));
    EXPECT_EQ(row[0], 'L');
  }
}

// A second program with the same home finds the file locked: it leaves the file as it is
// and keeps its own ring in memory.
TEST_F(ScrollbackFileTest, AFileAnotherProgramHoldsIsLeftAloneAndTheRingIsInMemory) {
  PutText(23, 0, "FIRST", 0x0F);
  CaptureLine(23, 23);  // slot 24, in the file
  const std::vector<uint8_t> first = FileBytes();
  // The first program's lock, taken on a description of its own as another process would.
  CloseScrollbackFile();
  const int other = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  EXPECT_FALSE(CreateScrollbackFile(path_));
  EXPECT_EQ(ScrollbackRingPlace(), ScrollbackPlace::kMemoryFileInUse);
  EXPECT_EQ(ScrollbackNotice(), "Scrollback kept in memory: corvane.sb is in use by another Corvane");
  SetScrollbackLine(24);
  uint8_t row[kScrollbackRowBytes] = {7};
  ASSERT_TRUE(ReadScrollbackSlot(24, row));
  EXPECT_EQ(row[0], 0) << "the memory ring starts empty";
  PutText(23, 0, "SECOND", 0x0F);
  CaptureLine(23, 23);
  ASSERT_TRUE(ReadScrollbackSlot(24, row));
  EXPECT_EQ(row[0], 'S');
  EXPECT_EQ(FileBytes(), first) << "the other program's file was touched";

  // Once the other program has gone, a new start takes the file again.
  ::close(other);
  ASSERT_TRUE(CreateScrollbackFile(path_));
  EXPECT_EQ(ScrollbackRingPlace(), ScrollbackPlace::kFile);
  EXPECT_EQ(ScrollbackNotice(), "");
}

struct WrapRow {
  int64_t slot;
  uint32_t wrapped;
};

TEST(ScrollbackRing, SlotsWrapIntoOneTo4999) {
  const WrapRow rows[] = {{1, 1}, {4999, 4999}, {5000, 1}, {0, 4999}, {-13, 4986}, {-4999, 4999}, {10000, 2}};
  for (const WrapRow& row : rows) EXPECT_EQ(WrapSlot(row.slot), row.wrapped) << row.slot;
}

TEST(ScrollbackRing, SkipPageAdvancesByTheBottomRow) {
  SetScrollbackLine(24);
  SkipPage(23);
  EXPECT_EQ(ScrollbackLine(), 47u);
  SetScrollbackLine(4990);
  SkipPage(23);
  EXPECT_EQ(ScrollbackLine(), 14u);
}

TEST(ScrollbackRing, WithoutAFileACaptureStillAdvances) {
  CloseScrollbackFile();
  ResetHeadlessVideo(25);
  SetScrollbackLine(24);
  CaptureLine(23, 23);
  EXPECT_EQ(ScrollbackLine(), 25u);
  uint8_t row[kScrollbackRowBytes] = {7};
  EXPECT_FALSE(ReadScrollbackSlot(24, row));
  EXPECT_EQ(row[0], 7);
}

TEST(ScrollbackRing, AFileThatCannotBeCreatedIsReported) {
  EXPECT_FALSE(CreateScrollbackFile("/nonexistent-dir/corvane.sb"));
  EXPECT_EQ(ScrollbackRingPlace(), ScrollbackPlace::kMemoryNoFile);
  EXPECT_EQ(ScrollbackNotice(), "Scrollback kept in memory: corvane.sb cannot be written");
  SetScrollbackLine(24);
  ResetHeadlessVideo(25);
  PutText(23, 0, "KEPT", 0x0F);
  CaptureLine(23, 23);  // in memory
  EXPECT_EQ(ScrollbackLine(), 25u);
  uint8_t row[kScrollbackRowBytes] = {};
  ASSERT_TRUE(ReadScrollbackSlot(24, row));
  EXPECT_EQ(row[0], 'K');
  CloseScrollbackFile();
}

}  // namespace
}  // namespace corvane
