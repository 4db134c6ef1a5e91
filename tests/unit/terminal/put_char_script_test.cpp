// Teletype output, byte by byte through TerminalPutChar, on the program's 25-row screen
// (window rows 0-23, the status row 24 below it; the runner checks after every case that
// nothing outside the window changed).

#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

class PutCharTarget final : public ScriptTarget {
 public:
  void Feed(TerminalContext& term, uint8_t byte) override { TerminalPutChar(term, byte); }
  void Key(TerminalContext&, uint16_t, HostSender&) override {}
};

std::unique_ptr<ScriptTarget> MakePutChar() { return std::make_unique<PutCharTarget>(); }

const int kLine = __LINE__;
constexpr std::string_view kScript = R"SCRIPT(
!printable byte in curAttr, cursor after it
  curattr 1E
  send "A"
  ?text 0,0 = "A"
  ?attr 0,0..1 = 1E 07
  ?cursor = 0,1

!unset curAttr takes baseAttr
  curattr -1
  send "A"
  ?curattr = 0F
  ?attr 0,0..0 = 0F

!0x7F and the PC graphics 0x80 to 0xFF are shown
  send "\x7F\x80\xB3\xC4\xDB\xFF "
  ?text 0,0 = "\x7F\x80\xB3\xC4\xDB\xFF "
  ?cursor = 0,7

!the 80th character wraps at once and hands its row over
  repeat 80 "x"
  ?cursor = 1,0
  ?line 1 = ""
  ?slot 1 = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
  ?sbline = 24

!the 80th character on the bottom row scrolls the window at once
  put 0,0 "TOP"
  cursor 23,0
  curattr 1F
  repeat 80 "y"
  ?cursor = 23,0
  ?line 22 = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
  ?blank 23 1F
  ?slot 24 = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
  ?sbline = 25

!wrap inside a narrower window goes to its left column
  window 2,5,20,70
  cursor 2,69
  send "AB"
  ?text 2,69 = "AB"
  ?cursor = 3,5

!BS steps back and erases
  send "ABCDE\b"
  ?text 0,0 = "ABCD "
  ?cursor = 0,4

!BS at winLeft erases there and stays
  window 0,5,23,79
  cursor 3,5
  put 3,5 "Z"
  curattr 1E
  send "\b"
  ?text 3,5 = " "
  ?attr 3,5..5 = 1E
  ?cursor = 3,5

!TAB from 0 goes to 8
  send "\t"
  ?cursor = 0,8

!TAB from 7 goes to 8 and from 8 to 16
  cursor 0,7
  send "\t"
  ?cursor = 0,8
  send "\t"
  ?cursor = 0,16

!TAB from 72 is limited to 79
  cursor 0,72
  send "\t"
  ?cursor = 0,79

!TAB at 79 stays and does not wrap
  cursor 0,79
  send "\t"
  ?cursor = 0,79
  ?sbline = 24

!TAB is limited to a narrower window
  window 0,0,23,70
  cursor 0,66
  send "\t"
  ?cursor = 0,70

!LF keeps the column and hands the row over
  put 5,0 "ROW5"
  cursor 5,7
  send "\n"
  ?cursor = 6,7
  ?slot 6 = "ROW5"
  ?sbline = 24

!LF on the bottom row scrolls, row and column unchanged
  put 23,0 "LAST"
  put 0,0 "FIRST"
  cursor 23,7
  send "\n"
  ?cursor = 23,7
  ?line 22 = "LAST"
  ?line 0 = ""
  ?blank 23 0F
  ?slot 24 = "LAST"
  ?sbline = 25

!CR alone only returns to winLeft
  window 0,4,23,79
  cursor 6,30
  send "\r"
  ?cursor = 6,4

!CR LF on the bottom row gives a fresh line with the cursor at its start
  cursor 23,0
  send "old line\r\n"
  ?cursor = 23,0
  ?line 22 = "old line"
  ?blank 23 0F

!FF blanks the window, homes, captures once and skips a page
  put 5,0 "FIVE"
  put 23,0 "BOTTOM"
  cursor 5,3
  curattr 1E
  send "\f"
  ?blank 0..23 1E
  ?cursor = 0,0
  ?slot 6 = "FIVE"
  ?slot 24 empty
  ?sbline = 47

!FF on the bottom row advances the ring by one more
  cursor 23,0
  send "\f"
  ?sbline = 48

!BEL beeps and moves nothing
  send "\a"
  ?beeps = 1
  ?cursor = 0,0
  ?line 0 = ""

!ignored control bytes, VT and ESC included, show nothing and stay put
  fill "." 07
  cursor 4,4
  send "\0\x01\x02\x03\x04\x05\x06\v\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\e\x1C\x1D\x1E\x1F"
  ?cursor = 4,4
  ?text 4,0 = "........."
  ?beeps = 0

!30 line feeds on the bottom row after start-up give scrollbackLine 54
  cursor 23,0
  repeat 30 "\n"
  ?sbline = 54
  ?cursor = 23,0
)SCRIPT";

const bool kRegistered = RegisterScreenScript("TerminalPutChar", kScript, MakePutChar, __FILE__, kLine);

}  // namespace
}  // namespace corvane::test
