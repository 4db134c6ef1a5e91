// SSH dial strings: ATD's "ssh:" targets, the same in the phone book, and the malformed ones
// the modem answers with ERROR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/dial_target.h"
#include "modem/phone_book.h"

namespace corvane {
namespace {

using Kind = DialRequest::Kind;

struct SshDialRow {
  const char* dial;  // the text after ATD
  // When false, only the kind of the parsed request is checked, so the user, host and port of such
  // a row are never compared.
  bool valid;
  std::string user;
  std::string host;
  uint16_t port;
};

// The valid rows fix the defaults and the trimming: no user gives an empty one, no port gives 22,
// and brackets leave an IPv6 host, so "[2001:db8::5]:2022" yields host 2001:db8::5 and port 2022.
// Spaces around the target are dropped, but one inside the user makes the string invalid.
const std::vector<SshDialRow> kSshDialRows = {
    {"T ssh:guest@bbs.example.org", true, "guest", "bbs.example.org", 22},
    {"Tssh:guest@bbs.example.org:2222", true, "guest", "bbs.example.org", 2222},
    {"T SSH:bbs.example.org", true, "", "bbs.example.org", 22},
    {"T ssh:Sysop_1.x-y@10.0.0.5", true, "Sysop_1.x-y", "10.0.0.5", 22},
    {"T ssh:new@[2001:db8::5]:2022", true, "new", "2001:db8::5", 2022},
    {"T ssh:[::1]", true, "", "::1", 22},
    {"T ssh: guest@host.example ", true, "guest", "host.example", 22},
    {"T ssh:555-0199", true, "", "555-0199", 22},  // a host name after ssh:, not a number
    {"T ssh:", false, "", "", 0},
    {"T ssh:guest@", false, "", "", 0},
    {"T ssh:@host.example", false, "", "", 0},
    {"T ssh:a@b@host.example", false, "", "", 0},
    {"T ssh:-oProxyCommand=x@host.example", false, "", "", 0},
    {"T ssh:gu est@host.example", false, "", "", 0},
    {"T ssh:guest@host.example:0", false, "", "", 0},
    {"T ssh:guest@host.example:22x", false, "", "", 0},
    {"T ssh:guest@[::1", false, "", "", 0},
    {"T ssh:guest@bad_host.example", false, "", "", 0},
    {"T ssh:guest@host;rm", false, "", "", 0},
    {"T raw:ssh:host.example", false, "", "", 0},
    {"T ssh:raw:host.example", false, "", "", 0},
    {"T ssh:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@h.example", false, "", "", 0},
};

TEST(SshDialString, Forms) {
  for (const SshDialRow& row : kSshDialRows) {
    SCOPED_TRACE(row.dial);
    const DialRequest request = ParseDialString(row.dial);
    if (!row.valid) {
      EXPECT_EQ(request.kind, Kind::kInvalid);
      continue;
    }
    // A wrong kind here ends the whole test, so the rows after it do not run.
    ASSERT_EQ(request.kind, Kind::kHost);
    // The fourth member is true for an ssh target and false for a plain one.
    const DialTarget expected{row.host, row.port, false, true, row.user};
    EXPECT_EQ(request.target, expected);
  }
}

TEST(SshDialString, PhoneBookEntries) {
  const std::vector<PhoneBookEntry> book = ParsePhoneBook(
      "555-0199 = ssh:guest@bbs.example.org\n"
      "555-0200 = SSH:[::1]:2222\n"
      "555-0201 = ssh:bad user@bbs.example.org\n"
      "555-0202 = bbs.example.org\n");
  // The entry with a space in its user is dropped alone; the one after it is still read, leaving
  // three.
  ASSERT_EQ(book.size(), 3u);
  // The book writes the number with a hyphen, yet the lookup by digits alone finds it.
  EXPECT_EQ(LookUpNumber(book, "5550199"), (DialTarget{"bbs.example.org", 22, false, true, "guest"}));
  EXPECT_EQ(LookUpNumber(book, "5550200"), (DialTarget{"::1", 2222, false, true, ""}));
  EXPECT_FALSE(LookUpNumber(book, "5550201"));
  // Without "ssh:" the default port is 23, not 22.
  EXPECT_EQ(LookUpNumber(book, "5550202"), (DialTarget{"bbs.example.org", 23, false, false, ""}));
}

}  // namespace
}  // namespace corvane
