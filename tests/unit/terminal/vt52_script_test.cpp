// The VT-52 emulation's parser, sequences, reply and keys, as scripts (see screen_script.h):
// the program's 25-row screen, window rows 0-23, baseAttr and curAttr 0x0F, scrollbackLine
// 24. The identify reply lands in ?sent with the key strings.

#include "terminal/vt52_terminal.h"
#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

// In the order of Vt52Parser::State.
constexpr std::array<std::string_view, 4> kVt52StateNames = {"ground", "escape", "row", "column"};
static_assert(static_cast<int>(Vt52Parser::State::kColumn) == 3);

std::unique_ptr<ScriptTarget> MakeVt52() {
  return std::make_unique<ParserTarget<Vt52Parser, Vt52TranslateKey>>(kVt52StateNames);
}

const int kLine = __LINE__;
constexpr std::string_view kScript = R"SCRIPT(
# ---- parser -------------------------------------------------------------------------

!a received BS moves left without erasing, and stays at winLeft
  send "ABC\b"
  ?text 0,0 = "ABC"
  ?cursor = 0,2
  send "\b\b\b"
  ?cursor = 0,0

!text and the other controls go to the teletype output
  cursor 23,0
  send "AB\tC\r\n"
  ?text 22,0 = "AB      C"
  ?cursor = 23,0
  ?sbline = 25

!an ANSI sequence drops the ESC and the [ and shows 2J
  put 5,0 "KEEP"
  send "\e[2J"
  ?text 0,0 = "2J"
  ?line 5 = "KEEP"
  ?state = ground

!unknown pairs are dropped with their ESC, a second ESC starts over
  cursor 5,5
  send "\e7\e(\e\eA"
  ?cursor = 4,5
  ?line 5 = ""
  ?line 4 = ""

# ---- cursor -------------------------------------------------------------------------

!ESC A on the top row and ESC B on the bottom row do nothing
  put 0,0 "TOP"
  cursor 0,4
  send "\eA"
  ?cursor = 0,4
  ?line 0 = "TOP"
  cursor 23,4
  send "\eB"
  ?cursor = 23,4
  ?line 0 = "TOP"
  ?sbline = 24

!ESC A, B, C and D move one step, stopping at the window's edges
  window 2,5,20,70
  cursor 10,10
  send "\eA\eB\eB\eC\eD\eD"
  ?cursor = 11,9
  cursor 10,70
  send "\eC"
  ?cursor = 10,70
  cursor 10,5
  send "\eD"
  ?cursor = 10,5

!ESC H homes to the window's corner
  window 2,5,20,70
  cursor 10,10
  send "\eH"
  ?cursor = 2,5

# ---- direct cursor address -----------------------------------------------------------

!ESC Y 0x25 0x2A is row winTop+5, column winLeft+10
  send "\eY\x25\x2A"
  ?cursor = 5,10
  window 2,5,20,70
  send "\eY\x25\x2A"
  ?cursor = 7,15

!ESC Y with 0x20 0x20 is the top-left corner of the window
  cursor 9,9
  send "\eY  "
  ?cursor = 0,0

!ESC Y beyond the window, and below 32, lands on the far edge
  send "\eY\x7F\x20"
  ?cursor = 23,0
  send "\eY\x20\x7F"
  ?cursor = 0,79
  send "\eY\x1F\x00"
  ?cursor = 23,79
  send "\eY\xFF\xFF"
  ?cursor = 23,79
  window 2,5,20,70
  send "\eY\x10\x33"
  ?cursor = 20,24

!ESC Y holds its state until the column byte
  send "\eY"
  ?state = row
  send "\x28"
  ?state = column
  send "\x21"
  ?state = ground
  ?cursor = 8,1

!any byte but ESC is an address byte, control bytes too
  send "\eY\r\n"
  ?cursor = 23,79
  ?sbline = 24

!ESC Y followed by ESC and H abandons the address and homes the cursor
  cursor 9,9
  send "\eY\e"
  ?state = escape
  send "H"
  ?cursor = 0,0
  send "\eY\x25\eH"
  ?cursor = 0,0
  ?line 0 = ""

# ---- reverse line feed and erasing -----------------------------------------------------

!ESC I below the top row moves up
  cursor 7,3
  send "\eI"
  ?cursor = 6,3

!ESC I on the top row scrolls the window down, a blank top line in baseAttr
  put 0,0 "TOP"
  put 23,0 "LOST"
  cursor 0,3
  curattr 1E
  send "\eI"
  ?blank 0 0F
  ?line 1 = "TOP"
  ?cursor = 0,3
  ?sbline = 24

!ESC I scrolls a narrower window only
  window 2,5,20,70
  fill "#" 07
  put 2,5 "top"
  cursor 2,5
  send "\eI"
  ?blank 2 0F
  ?text 3,5 = "top"

!ESC J in the middle blanks the rest of the row and every row below in baseAttr
  fill "#" 07
  cursor 10,40
  curattr 1E
  send "\eJ"
  ?text 10,38 = "##  "
  ?attr 10,39..40 = 07 0F
  ?blank 11..23 0F
  ?line 9 = "################################################################################"
  ?cursor = 10,40

!ESC K blanks to the end of the row in baseAttr and the cursor stays
  put 3,0 "ABCDEFGHIJ"
  cursor 3,4
  curattr 1E
  send "\eK"
  ?text 3,0 = "ABCD      "
  ?attr 3,4..4 = 0F
  ?cursor = 3,4

!characters are written in curAttr, left as an earlier run set it
  curattr 1E
  send "X"
  ?attr 0,0..0 = 1E
  curattr -1
  send "Y"
  ?curattr = 0F

# ---- identify and keypad modes --------------------------------------------------------

!ESC Z sends ESC / Z; nothing else is answered
  send "\eZ"
  ?sent = "\e/Z"
  send "\e[c\e[6n"
  ?sent = ""

!Up sends ESC O A until ESC =, then ESC A; ESC > brings back ESC O A
  key 4800
  ?sent = "\eOA"
  send "\e="
  key 4800
  key 5000
  key 4D00
  key 4B00
  ?sent = "\eA\eB\eC\eD"
  send "\e>"
  key 4800
  key 5000
  key 4D00
  key 4B00
  ?sent = "\eOA\eOB\eOC\eOD"

# ---- keys ----------------------------------------------------------------------------

!F1 to F4 send ESC P to ESC S
  key 3B00
  key 3C00
  key 3D00
  key 3E00
  ?sent = "\eP\eQ\eR\eS"

!End sends a NUL byte, Home ESC H, Del the byte 7F
  key 4F00
  key 4700
  key 5300
  ?sent = "\0\eH\x7F"

!the keypad sends the alternate-keypad strings
  key 5230
  key 4F31
  key 5032
  key 5133
  key 4B34
  key 4C35
  key 4D36
  key 4737
  key 4838
  key 4939
  ?sent = "\e?p\e?q\e?r\e?s\e?t\e?u\e?v\e?w\e?x\e?y"
  key 4A2D
  key 372A
  key 4E2B
  key E00D
  ?sent = "\e?m\e?l\e?M\e?M"

!Enter, Backspace, Tab and Esc send their bytes; PgUp a NUL
  key 1C0D
  key 0E08
  key 0F09
  key 011B
  key 4900
  ?sent = "\r\b\t\e\0"

!Alt-E toggles local echo; typed bytes are echoed, strings are not
  key 1200
  ?echo = 1
  ?sent = ""
  key 1E61
  key 3B00
  ?sent = "a\eP"
  ?text 0,0 = "a"
  ?cursor = 0,1
)SCRIPT";

const bool kRegistered = RegisterScreenScript("Vt52Script", kScript, MakeVt52, __FILE__, kLine);

}  // namespace
}  // namespace corvane::test
