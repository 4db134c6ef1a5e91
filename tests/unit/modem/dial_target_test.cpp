// Dial strings, the phone book and the listening address.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "modem/dial_target.h"
#include "modem/phone_book.h"

namespace corvane {
namespace {

using Kind = DialRequest::Kind;

struct DialRow {
  const char* dial;  // the text after ATD
  Kind kind;
  std::string host;  // or the digits of a number
  uint16_t port;
  bool raw;
};

const std::vector<DialRow> kDialRows = {
    {"T5551234", Kind::kNumber, "5551234", 0, false},
    {"T (555) 123-4567", Kind::kNumber, "5551234567", 0, false},
    {"P 555.1234", Kind::kNumber, "5551234", 0, false},
    {"T 9,5551234", Kind::kNumber, "95551234", 0, false},
    {"Tbbs.example.org", Kind::kHost, "bbs.example.org", 23, false},
    {"T bbs.example.org:2323", Kind::kHost, "bbs.example.org", 2323, false},
    {"t127.0.0.1:6400", Kind::kHost, "127.0.0.1", 6400, false},
    {" 127.0.0.1", Kind::kHost, "127.0.0.1", 23, false},
    {"T[::1]:2323", Kind::kHost, "::1", 2323, false},
    {"T ::1", Kind::kHost, "::1", 23, false},
    {" towel.example.org", Kind::kHost, "towel.example.org", 23, false},
    {"Ttowel.example.org", Kind::kHost, "towel.example.org", 23, false},
    {" T towel.example.org", Kind::kHost, "towel.example.org", 23, false},
    {" pine.example.org:99", Kind::kHost, "pine.example.org", 99, false},
    {"Traw:10.0.0.5:5000", Kind::kHost, "10.0.0.5", 5000, true},
    {"T RAW:host.example", Kind::kHost, "host.example", 23, true},
    {"T raw:555-1234", Kind::kNumber, "5551234", 0, true},
    {"L", Kind::kLast, "", 0, false},
    {" l ", Kind::kLast, "", 0, false},
    {"T L", Kind::kLast, "", 0, false},
    {"Lhost.example", Kind::kHost, "Lhost.example", 23, false},
    {"", Kind::kEmpty, "", 0, false},
    {"T", Kind::kEmpty, "", 0, false},
    {"T   ", Kind::kEmpty, "", 0, false},
    {"T bad_host.org", Kind::kInvalid, "", 0, false},
    {"T host.org:0", Kind::kInvalid, "", 0, false},
    {"T host.org:65536", Kind::kInvalid, "", 0, false},
    {"T host.org:", Kind::kInvalid, "", 0, false},
    {"T host.org:23x", Kind::kInvalid, "", 0, false},
    {"T -host.org", Kind::kInvalid, "", 0, false},
    {"T [::1", Kind::kInvalid, "", 0, false},
    {"T 5551234;", Kind::kInvalid, "", 0, false},
    {"T a b", Kind::kInvalid, "", 0, false},
};

TEST(DialString, Forms) {
  for (const DialRow& row : kDialRows) {
    SCOPED_TRACE(row.dial);
    const DialRequest request = ParseDialString(row.dial);
    ASSERT_EQ(request.kind, row.kind);
    if (row.kind == Kind::kNumber) {
      EXPECT_EQ(request.digits, row.host);
      EXPECT_EQ(request.raw, row.raw);
    } else if (row.kind == Kind::kHost) {
      EXPECT_EQ(request.target, (DialTarget{row.host, row.port, row.raw}));
    }
  }
}

const char* const kBook =
    "# Boards I call\n"
    "\n"
    "(555) 123-4567 = bbs.example.org:2323\r\n"
    "555 1234 567 = second.example.org\n"
    "  777-0000   =   raw:10.0.0.5:5000  \n"
    "888 = 127.0.0.1\n"
    "; an old entry\n"
    "999 = bad_host\n"
    "no number = good.example.org\n"
    "12345 good.example.org\n"
    "4242 = [::1]:6400";

struct LookUpRow {
  const char* number;
  bool found;
  DialTarget target;
};

const std::vector<LookUpRow> kLookUpRows = {
    {"5551234567", true, {"bbs.example.org", 2323, false}},  // the first of two entries
    {"(555) 123-4567", true, {"bbs.example.org", 2323, false}},
    {"7770000", true, {"10.0.0.5", 5000, true}},
    {"888", true, {"127.0.0.1", 23, false}},
    {"4242", true, {"::1", 6400, false}},
    {"999", false, {}},
    {"12345", false, {}},
    {"555", false, {}},
    {"", false, {}},
};

TEST(PhoneBook, LooksUpByDigits) {
  const std::vector<PhoneBookEntry> book = ParsePhoneBook(kBook);
  EXPECT_EQ(book.size(), 5u);
  for (const LookUpRow& row : kLookUpRows) {
    SCOPED_TRACE(row.number);
    const std::optional<DialTarget> target = LookUpNumber(book, NumberDigits(row.number));
    ASSERT_EQ(target.has_value(), row.found);
    if (row.found) {
      EXPECT_EQ(*target, row.target);
    }
  }
}

TEST(PhoneBook, ReadsTheFileAtEveryLookUp) {
  const std::string path = ::testing::TempDir() + "phonebook-test.txt";
  EXPECT_FALSE(LookUpNumberInFile(path + ".missing", "888"));
  EXPECT_FALSE(LookUpNumberInFile("", "888"));
  std::ofstream(path) << kBook;
  EXPECT_EQ(LookUpNumberInFile(path, "888"), (DialTarget{"127.0.0.1", 23, false}));
  std::ofstream(path) << "888 = other.example.org:24\n";
  EXPECT_EQ(LookUpNumberInFile(path, "888"), (DialTarget{"other.example.org", 24, false}));
  std::remove(path.c_str());
}

// A FIFO named phonebook.txt (no writer: a read would wait for one) is not read; the dial
// goes on with the built-in boards at once.
TEST(PhoneBook, AFifoIsNotReadAndTheBuiltInBoardsStay) {
  const std::string path = ::testing::TempDir() + "phonebook-fifo-" + std::to_string(::getpid()) + ".txt";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(LookUpNumberInFile(path, "7145550101"), (DialTarget{"vert.synchro.net", 23, false}));
  EXPECT_FALSE(LookUpNumberInFile(path, "888"));
  std::remove(path.c_str());
}

struct ListenRow {
  const char* text;
  bool valid;
  DialTarget address;
};

const std::vector<ListenRow> kListenRows = {
    {"2323", true, {"127.0.0.1", 2323, false}},
    {"raw:2323", true, {"127.0.0.1", 2323, true}},
    {"0.0.0.0:23", true, {"0.0.0.0", 23, false}},
    {"192.168.1.5:6400", true, {"192.168.1.5", 6400, false}},
    {"localhost:2323", true, {"127.0.0.1", 2323, false}},
    {"[::1]:2323", true, {"::1", 2323, false}},
    {"bbs.example.org:23", false, {}},
    {"70000", false, {}},
    {"0", false, {}},
    {":23", false, {}},
    {"127.0.0.1", false, {}},
    {"[::1]", false, {}},
    {"", false, {}},
};

TEST(ListenAddress, Forms) {
  for (const ListenRow& row : kListenRows) {
    SCOPED_TRACE(row.text);
    const std::optional<DialTarget> address = ParseListenAddress(row.text);
    ASSERT_EQ(address.has_value(), row.valid);
    if (row.valid) {
      EXPECT_EQ(*address, row.address);
    }
  }
}

}  // namespace
}  // namespace corvane
