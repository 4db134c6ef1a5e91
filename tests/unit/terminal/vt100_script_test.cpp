// The VT-100 emulation's parser, sequences, replies and keys, as scripts (see
// screen_script.h): the program's 25-row screen, window rows 0-23, baseAttr and curAttr 0x0F
// as at the start of a run, scrollbackLine 24. Replies land in ?sent with the key strings.

#include "terminal/vt100_terminal.h"
#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

static_assert(static_cast<int>(Vt100Parser::State::kControlSequence) == 2, "kSequenceStateNames order");

std::unique_ptr<ScriptTarget> MakeVt100() {
  return std::make_unique<ParserTarget<Vt100Parser, Vt100TranslateKey>>(kSequenceStateNames);
}

const int kLine = __LINE__; constexpr std::string_view kScript = R"SCRIPT(
# ---- parser -------------------------------------------------------------------------

!a received BS moves left without erasing, and stays at winLeft
  send "ABC\b"
  ?text 0,0 = "ABC"
  ?cursor = 0,2
  send "\b\b\b"
  ?cursor = 0,0
  ?text 0,0 = "ABC"

!TAB, CR, LF and BEL act as teletype output
  cursor 4,3
  send "\tX\r\n\a"
  ?text 4,8 = "X"
  ?cursor = 5,0
  ?beeps = 1

!ESC ( B drops the ESC and the ( and shows B
  send "\e(B"
  ?text 0,0 = "B"
  ?state = ground

!ESC = and ESC > are dropped with their ESC and change no mode
  send "\e=\e>"
  ?line 0 = ""
  ?cursor = 0,0
  send "\e[?1h\e>"
  key 4800
  ?sent = "\eOA"

!a second ESC starts over: ESC ESC [ A is cursor up, nothing shown
  cursor 5,5
  send "\e\e[A"
  ?cursor = 4,5
  ?line 5 = ""

!ESC [ 5 ESC [ 2 J abandons the first sequence at the second ESC and blanks the window
  put 3,0 "TEXT"
  cursor 3,2
  send "\e[5\e"
  ?state = escape
  ?params = ""
  send "[2J"
  ?blank 0..23 0F
  ?cursor = 3,2

!control bytes inside a sequence are collected, not acted on
  cursor 3,10
  send "\e[5\r\n\aC"
  ?cursor = 3,15
  ?beeps = 0
  ?sbline = 24

!ESC D followed by X: the index is carried out and X is shown
  cursor 3,4
  send "\eDX"
  ?text 4,4 = "X"
  ?cursor = 4,5

!49 parameter characters still make a sequence
  send "\e["
  repeat 48 "0"
  send "3B"
  ?cursor = 3,0

!the 50th parameter character abandons the sequence and is dropped
  send "\e["
  repeat 49 "0"
  ?state = csi
  send "3"
  ?state = ground
  send "B"
  ?text 0,0 = "B"

!unknown finals and escapes are dropped, and a cursor report request sends nothing
  cursor 4,4
  send "\e[6n\e[5Z\e[?25l\e[4h\e[?7h\e1\e<"
  ?sent = ""
  ?cursor = 4,4
  ?line 4 = ""
  ?state = ground

# ---- replies --------------------------------------------------------------------------

!ESC Z, ESC [ c and ESC [ 0 c each send the identity
  send "\eZ"
  ?sent = "\e[?1;2c"
  send "\e[c"
  ?sent = "\e[?1;2c"
  send "\e[0c"
  ?sent = "\e[?1;2c"

!every sequence ending in c is answered, whatever its parameters
  send "\e[>c\e[?1;2c\e[99;=;c"
  ?sent = "\e[?1;2c\e[?1;2c\e[?1;2c"

!an identify request abandoned by an ESC is not answered
  send "\e[\e[5C"
  ?sent = ""

# ---- cursor-key mode ------------------------------------------------------------------

!Up sends ESC [ A, ESC O A after ESC [ ? 1 h, ESC [ A again after ESC [ ? 1 l
  key 4800
  ?sent = "\e[A"
  send "\e[?1h"
  key 4800
  key 5000
  key 4D00
  key 4B00
  ?sent = "\eOA\eOB\eOC\eOD"
  send "\e[?1l"
  key 4800
  ?sent = "\e[A"

!modes that only begin with 1 are not mode 1: ? 1049 h and ? 12 h leave the cursor keys
  send "\e[?1049h\e[?12h\e[?10h\e[?100h"
  key 4800
  ?sent = "\e[A"

!? 1049 l does not reset mode 1 either
  send "\e[?1h\e[?1049l\e[?12l"
  key 4800
  ?sent = "\eOA"

!a list that names mode 1 acts on it, wherever it stands
  send "\e[?1;1049h"
  key 4800
  ?sent = "\eOA"
  send "\e[?1049;1l"
  key 4800
  ?sent = "\e[A"
  send "\e[?25;01h"
  key 4800
  ?sent = "\eOA"

!ANSI mode 1 without the ? is not the cursor-key mode
  send "\e[1h"
  key 4800
  ?sent = "\e[A"

# ---- cursor movement ------------------------------------------------------------------

!relative moves by default 1, by 0 not at all, stopping at the edges
  cursor 10,10
  send "\e[A\e[2B\e[C\e[3D"
  ?cursor = 11,8
  send "\e[0A\e[0B\e[0C\e[0D"
  ?cursor = 11,8
  send "\e[99A\e[99D"
  ?cursor = 0,0
  send "\e[99B\e[99C"
  ?cursor = 23,79

!moves and positions hand no row to the scrollback
  cursor 23,0
  send "LOW\e[A\e[B\e[5;5H\e[2J\e[H"
  ?sbline = 24
  ?slot 1..4999 empty

!cursor position: 1-based, 0 counts as 1, limited to the window
  send "\e[10;20H"
  ?cursor = 9,19
  send "\e[0;0H"
  ?cursor = 0,0
  send "\e[99;99f"
  ?cursor = 23,79
  send "\e[5H"
  ?cursor = 4,0
  send "\e[;5H"
  ?cursor = 0,4

!positions count from a narrower window's corner and stay inside it
  window 2,5,20,70
  send "\e[3;4H"
  ?cursor = 4,8
  send "\e[99;99H"
  ?cursor = 20,70
  send "\e[-5;-5H"
  ?cursor = 2,5

!ESC E moves down to winLeft; on the bottom row it only returns to winLeft
  cursor 5,9
  send "\eE"
  ?cursor = 6,0
  put 0,0 "TOP"
  cursor 23,9
  send "\eE"
  ?cursor = 23,0
  ?line 0 = "TOP"

!ESC 7, text, ESC 8 puts the cursor back but not the attribute
  cursor 5,10
  send "\e7\e[20;30H\e[5mHERE\e8X"
  ?cursor = 5,11
  ?curattr = 8F
  ?attr 5,10..10 = 8F
  ?text 19,29 = "HERE"

!the saved cursor is limited to the window when restored
  window 2,5,20,70
  saved 24,79
  send "\e8"
  ?cursor = 20,70

# ---- erase in display and in line ----------------------------------------------------

!ESC [ 2 J blanks the window in curAttr and leaves the cursor where it was
  put 5,0 "HELLO"
  put 23,0 "BOTTOM"
  cursor 5,3
  curattr 1E
  send "\e[2J"
  ?blank 0..23 1E
  ?cursor = 5,3

!ESC [ J at the top-left corner blanks the whole window
  fill "#" 07
  send "\e[J"
  ?blank 0..23 0F
  ?cursor = 0,0

!ESC [ 0 J blanks from the cursor to the end of the window
  fill "#" 07
  cursor 10,40
  send "\e[0J"
  ?text 10,38 = "##  "
  ?blank 11..23 0F
  ?line 9 = "################################################################################"
  ?cursor = 10,40

!ESC [ 1 J on row 5 column 10 blanks rows 0 to 4 and columns 0 to 10 of row 5
  fill "#" 07
  cursor 5,10
  send "\e[1J"
  ?blank 0..4 0F
  ?text 5,0 = "           ##"
  ?attr 5,10..11 = 0F 07
  ?line 6 = "################################################################################"
  ?cursor = 5,10

!the selective form ? acts the same, and other values do nothing
  fill "#" 07
  cursor 10,40
  send "\e[3J\e[9K\e[?1J"
  ?blank 0..9 0F
  ?text 10,39 = "  #"
  ?line 11 = "################################################################################"

!erase in line: to the right edge, from the left edge, the whole row
  put 3,0 "ABCDEFGHIJ"
  cursor 3,4
  send "\e[K"
  ?text 3,0 = "ABCD      "
  put 3,0 "ABCDEFGHIJ"
  send "\e[1K"
  ?text 3,0 = "     FGHIJ"
  put 3,0 "ABCDEFGHIJ"
  put 3,79 "Z"
  send "\e[?2K"
  ?blank 3 0F
  ?cursor = 3,4

!erasing stays inside a narrower window
  window 2,5,20,70
  fill "#" 07
  cursor 10,30
  send "\e[2K\e[1J\e[J"
  ?blank 2..20 0F
  ?cursor = 10,30

# ---- editing --------------------------------------------------------------------------

!insert and delete characters fill with baseAttr
  put 2,0 "ABCDEF" 4E
  cursor 2,2
  curattr 1E
  send "\e[2@"
  ?text 2,0 = "AB  CDEF"
  ?attr 2,2..3 = 0F 0F
  send "\e[3P"
  ?text 2,0 = "ABDEF"

!insert and delete lines fill with baseAttr; a count of 0 blanks to the bottom
  put 5,0 "five"
  put 6,0 "six"
  cursor 5,3
  curattr 1E
  send "\e[L"
  ?blank 5 0F
  ?line 6 = "five"
  send "\e[2M"
  ?line 5 = "six"
  fill "x" 07
  cursor 20,0
  send "\e[0M"
  ?blank 20..23 0F

# ---- select graphic rendition: no colours --------------------------------------------

!ESC [ 1 ; 31 m gives bold only; ESC [ m and ESC [ 0 m restore baseAttr, not 07
  baseattr 07
  curattr 07
  send "\e[1;31m"
  ?curattr = 0F
  send "\e[44;32mA"
  ?curattr = 0F
  baseattr 0F
  send "\e[5m\e[m"
  ?curattr = 0F
  send "\e[5;0m"
  ?curattr = 0F

!underline shows bright on a colour adapter, blink sets bit 7
  baseattr 07
  send "\e[0;4m"
  ?curattr = 0F
  send "\e[0;5m"
  ?curattr = 87

!reverse exchanges the colours and keeps bright and blink; twice restores
  baseattr 17
  send "\e[0;1;5;7m"
  ?curattr = F9
  send "\e[7m"
  ?curattr = 9F

# ---- scrolling region ------------------------------------------------------------------

!with the region equal to the window, ESC D on the bottom row scrolls the window up
  put 0,0 "TOP"
  put 23,0 "BOTTOM"
  cursor 23,3
  curattr 1E
  send "\eD"
  ?line 22 = "BOTTOM"
  ?blank 23 1E
  ?cursor = 23,3
  ?sbline = 24

!ESC M on the top row scrolls the window down, the new line in curAttr
  put 0,0 "TOP"
  put 23,0 "BOTTOM"
  cursor 0,3
  curattr 1E
  send "\eM"
  ?blank 0 1E
  ?line 1 = "TOP"
  ?cursor = 0,3
  send "\eM"
  ?line 2 = "TOP"

!ESC M below the top row only moves up
  cursor 7,3
  send "\eM"
  ?cursor = 6,3

!after ESC [ 5 ; 10 r, ESC D on the bottom row scrolls only rows 4 to 9
  put 3,0 "three"
  put 4,0 "four"
  put 5,0 "five"
  put 9,0 "nine"
  put 10,0 "ten"
  put 23,0 "bottom"
  cursor 23,2
  send "\e[5;10r"
  ?cursor = 23,2
  send "\eD"
  ?line 3 = "three"
  ?line 4 = "five"
  ?line 8 = "nine"
  ?blank 9 0F
  ?line 10 = "ten"
  ?line 23 = "bottom"
  ?cursor = 23,2

!ESC D on the region's last row just moves the cursor down
  send "\e[5;10r"
  put 4,0 "four"
  cursor 9,0
  send "\eD"
  ?cursor = 10,0
  ?line 4 = "four"

!ESC M on the top row scrolls only the region down
  put 0,0 "zero"
  put 4,0 "four"
  put 9,0 "nine"
  put 10,0 "ten"
  send "\e[5;10r"
  cursor 0,0
  send "\eM"
  ?line 0 = "zero"
  ?blank 4 0F
  ?line 5 = "four"
  ?line 10 = "ten"

!line feeds and wraps scroll the whole window whatever the region
  put 0,0 "TOP"
  send "\e[5;10r"
  cursor 23,0
  send "\n"
  ?line 0 = ""
  ?sbline = 25

!ESC [ r sets the region back to the whole window
  put 0,0 "TOP"
  send "\e[5;10r\e[r"
  cursor 23,0
  send "\eD"
  ?line 0 = ""

!a region reaching below the window scrolls only inside the window
  window 2,5,20,70
  fill "#" 07
  put 7,5 "seven"
  cursor 20,5
  send "\e[5;99r\eD"
  ?text 6,5 = "seven"
  ?blank 20 0F
  ?text 21,5 = "####"
  ?text 5,5 = "####"

!a region wholly below the window scrolls the whole window
  window 2,5,20,70
  fill "#" 07
  put 3,5 "three"
  cursor 20,5
  send "\e[30;40r\eD"
  ?text 2,5 = "three"
  ?blank 20 0F
  cursor 2,5
  send "\eM"
  ?blank 2 0F
  ?text 3,5 = "three"

!an upside-down region scrolls the whole window
  put 0,0 "TOP"
  send "\e[10;5r"
  cursor 23,0
  send "\eD"
  ?line 0 = ""

!a region set with 0 counting as 1
  put 0,0 "zero"
  put 1,0 "one"
  send "\e[0;2r"
  cursor 23,0
  send "\eD"
  ?line 0 = "one"
  ?blank 1 0F

# ---- keys ----------------------------------------------------------------------------

!F1 to F4 are PF1 to PF4
  key 3B00
  key 3C00
  key 3D00
  key 3E00
  ?sent = "\eOP\eOQ\eOR\eOS"

!Home, End and Del
  key 4700
  key 4F00
  key 5300
  ?sent = "\e[H\e[K\x7F"

!the keypad with NumLock on sends the application-keypad strings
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
  ?sent = "\eOp\eOq\eOr\eOs\eOt\eOu\eOv\eOw\eOx\eOy"
  key 4A2D
  key 372A
  key 4E2B
  key E00D
  ?sent = "\eOm\eOl\eOM\eOM"

!Enter, the keypad point, Backspace, Tab and Esc send their bytes
  key 1C0D
  key 342E
  key 0E08
  key 0F09
  key 011B
  ?sent = "\r.\b\t\e"

!a key without a character, PgUp, F5 or an Alt key, sends one NUL byte
  key 4900
  key 3F00
  key 1E00
  ?sent = "\0\0\0"

!Alt-E toggles local echo and sends nothing; typed bytes are echoed, strings are not
  key 1200
  ?echo = 1
  ?sent = ""
  key 1E61
  key 4800
  ?sent = "a\e[A"
  ?text 0,0 = "a"
  ?cursor = 0,1
  key 1200
  ?echo = 0
)SCRIPT";

const bool kRegistered = RegisterScreenScript("Vt100Script", kScript, MakeVt100, __FILE__, kLine);

}  // namespace
}  // namespace corvane::test
