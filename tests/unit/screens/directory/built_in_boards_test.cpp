#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screens/directory/dial_directory.h"
#include "modem/dial_target.h"
#include "modem/phone_book.h"

namespace corvane {
namespace {

// Each built-in entry dials as a telephone number, and the modem knows where it leads.
TEST(BuiltInBoards, EntriesDialAsNumbersTheModemKnows) {
  const DialDirectory d = BuiltInDirectory();
  for (size_t i = 0; i < kBuiltInBoards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FieldText(d[i].name).size(), 24u);
    EXPECT_EQ(FieldText(d[i].number).size(), 14u);
    EXPECT_EQ(FieldText(d[i].number).back(), ' ');
    EXPECT_EQ(FieldText(d[i].number).front(), '(');
    std::string dial = "T";  // appended, not "T" + string: GCC 12 warns falsely on that in a Release build
    dial += FieldText(d[i].number);
    const DialRequest request = ParseDialString(dial);
    ASSERT_EQ(request.kind, DialRequest::Kind::kNumber);
    const std::optional<DialTarget> target = BuiltInBoardTarget(request.digits);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, kBuiltInBoards[i].host);
    EXPECT_EQ(target->port, kBuiltInBoards[i].port);
    EXPECT_FALSE(target->raw);
  }
  EXPECT_EQ(FieldText(d[0].speedText), "14400 ");
  EXPECT_EQ(FieldText(d[4].speedText), "14400 ");
  EXPECT_EQ(FieldText(d[2].speedText), "2400  ");
}

TEST(BuiltInBoards, ThePhoneBookFileOverridesThem) {
  char dir[] = "/tmp/corvane-boards-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/phonebook.txt";
  const std::string digits = NumberDigits(kBuiltInBoards[0].number);
  // No file, or a file that does not name the number: the built-in host.
  EXPECT_EQ(LookUpNumberInFile(path, digits), BuiltInBoardTarget(digits));
  std::ofstream(path) << "555-0000 = elsewhere.example.org\n";
  EXPECT_EQ(LookUpNumberInFile(path, digits)->host, kBuiltInBoards[0].host);
  std::ofstream(path) << "714 555 0101 = 127.0.0.1:2323\n";
  EXPECT_EQ(LookUpNumberInFile(path, digits), (DialTarget{"127.0.0.1", 2323, false}));
  EXPECT_FALSE(LookUpNumberInFile(path, "888"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane
