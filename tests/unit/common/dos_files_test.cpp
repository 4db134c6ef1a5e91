#include "common/dos_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane-dos-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "CORVANE.DEF") << "x";
    std::ofstream(dir_ / "Macros.Mac  ") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string In(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(DosFiles, MatchesWithoutRegardToCaseOrTrailingSpaces) {
  struct Row {
    const char* asked;
    const char* found;
  };
  const Row rows[] = {
      {"corvane.def", "CORVANE.DEF"},  {"CORVANE.DEF", "CORVANE.DEF"}, {"macros.mac", "Macros.Mac  "},
      {"MACROS.MAC ", "Macros.Mac  "}, {"missing.dat", "missing.dat"},  // not found: the name as asked, for creating it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    EXPECT_EQ(FindFileNoCase(In(row.asked)), In(row.found));
  }
}

}  // namespace
}  // namespace corvane
