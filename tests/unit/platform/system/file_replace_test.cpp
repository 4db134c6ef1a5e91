// Small data files read whole: what is read of each kind of file, never blocking on a FIFO
// or a device, and the words for an existing file that could not be read; and a replace
// that cannot be done leaving the old file.

#include "platform/system/file_replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit/unprivileged.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SmallFiles : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvane-files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SmallFiles, WhatIsReadOfEachKindOfFile) {
  std::ofstream(dir_ / "plain") << "0123456789";
  std::ofstream(dir_ / "empty");
  fs::create_directory(dir_ / "directory");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // no writer: a read would wait
  struct Row {
    const char* what;
    std::string path;
    std::optional<std::string> bytes;
    const char* unreadable;
  };
  const Row rows[] = {
      {"regular, cut at the limit", dir_ / "plain", "01234567", ""},
      {"empty", dir_ / "empty", "", ""},
      {"missing", dir_ / "missing", std::nullopt, ""},
      {"below a file", dir_ / "plain" / "below", std::nullopt, ""},
      {"directory", dir_ / "directory", std::nullopt, "not a regular file"},
      {"fifo", dir_ / "fifo", std::nullopt, "not a regular file"},
      {"device", "/dev/null", std::nullopt, "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const SmallFile file = ReadSmallFile(row.path, 8);
    ASSERT_EQ(file.bytes.has_value(), row.bytes.has_value());
    if (row.bytes) {
      EXPECT_EQ(std::string(file.bytes->begin(), file.bytes->end()), *row.bytes);
    }
    EXPECT_EQ(file.unreadable, row.unreadable);
  }
}

// As nobody when run as root, who reads any file.
TEST_F(SmallFiles, AFileWithoutReadPermissionSaysWhy) {
  test::RunUnprivileged(dir_, [&] {
    std::ofstream(dir_ / "locked") << "kept";
    fs::permissions(dir_ / "locked", fs::perms::none);
    const SmallFile file = ReadSmallFile(dir_ / "locked", 8);
    EXPECT_FALSE(file.bytes);
    EXPECT_EQ(file.unreadable, "Permission denied");
  });
}

TEST_F(SmallFiles, AReplaceOverADirectoryFailsAndLeavesIt) {
  fs::create_directory(dir_ / "target");
  const std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(ReplaceFileContents(dir_ / "target", bytes));
  EXPECT_TRUE(fs::is_directory(dir_ / "target"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace corvane
