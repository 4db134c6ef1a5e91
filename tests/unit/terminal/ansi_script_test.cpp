// The ANSI emulation's parser, sequences and keys, as scripts (see screen_script.h): the
// program's 25-row screen, window rows 0-23, baseAttr and curAttr 0x0F as at the start of a
// run, scrollbackLine 24.

#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

// The ?state checks of the script compare the parser's state by name, and the table handed to the
// target lists those names in the order of the enumerators. Pinning this enumerator at 2 stops the
// build when a state is added or taken away ahead of it. Without that, the case that sends ESC [ 2
// would still run but find the state under a neighbour's name, so ?state = csi could fail for a
// correct parser or pass for the wrong state. When the enumerators change, the table, this number
// and the names used in the script have to change together.
static_assert(static_cast<int>(AnsiParser::State::kControlSequence) == 2, "kSequenceStateNames order");

// A factory rather than one shared object: the function itself is handed to RegisterScreenScript
// at the end, and each call makes a new target, which the caller owns through the returned
// pointer. The cases rely on a fresh start: the first leaves the cursor at 0,9, yet the next
// expects its B at 0,0 without moving the cursor there. State that a case can change therefore
// belongs inside the target; a static object here would carry it over and make a result depend on
// which cases ran before.
std::unique_ptr<ScriptTarget> MakeAnsi() {
  // Parser and key translation are fixed as template arguments, so send and key steps exercise the
  // emulation's own code with no port or run loop in between. The parser has to live as long as
  // its case, not just one send: "X\e[2" leaves it in csi with "2" collected, and the J of the
  // next send completes the clear. The script also counts on a target without the ANSI-BBS
  // profile: after ESC [ 6 n it expects ?sent = "", and 0x03 draws no glyph. A target with the
  // profile on would need other expectations, not this script.
  return std::make_unique<ParserTarget<AnsiParser, AnsiTranslateKey>>(kSequenceStateNames);
}

const int kLine = __LINE__;
// The raw literal leaves backslashes alone, so \e, \r and \xC9 reach the script runner as typed
// and are decoded there. A ?sent check covers only what went out since the last one: once "ab" is
// checked, Backspace is checked as "\b" alone. Expected slots follow scrollbackLine - 23 + row in
// a ring of 1 to 4999: with 24, row 5 gives slot 6; with 10, row 0 gives -13, and adding 4999
// gives 4986. Handing over the bottom row adds 1 and erase display 23 more: 4990 + 1 + 23 = 5014,
// less 4999 is 15.
constexpr std::string_view kScript = R"SCRIPT(
# ---- parser -------------------------------------------------------------------------

!text and controls in ground go to the teletype output
  send "AB\bC\tD"
  ?text 0,0 = "AC      D"
  ?cursor = 0,9
  ?state = ground

!ESC ( B drops the ESC and the ( and shows B
  send "\e(B"
  ?text 0,0 = "B"
  ?cursor = 0,1
  ?state = ground

!ESC ESC [ A shows [ and A
  send "\e\e[A"
  ?text 0,0 = "[A"
  ?cursor = 0,2

!a sequence split across reads
  send "X\e[2"
  ?state = csi
  ?params = "2"
  send "J"
  ?state = ground
  ?blank 0..23 0F
  ?cursor = 0,0

!ESC inside a sequence is collected, so ESC [ 1 ESC [ 2 J clears at the J
  put 3,0 "TEXT"
  cursor 3,2
  send "\e[1\e[2"
  ?state = csi
  ?params = "1\e[2"
  send "J"
  ?blank 0..23 0F
  ?cursor = 0,0

!ESC in ground empties the parameter text
  send "\e[12Z"
  ?state = ground
  send "\e"
  ?state = escape
  ?params = ""
  send "["
  ?state = csi
  send "3"
  ?params = "3"

!control bytes inside a sequence are collected, not acted on
  cursor 3,10
  send "\e[\r\n5C"
  ?cursor = 3,15
  ?sbline = 24

!49 parameter characters still make a sequence
  send "\e["
  repeat 48 "0"
  send "3B"
  ?cursor = 3,0
  ?state = ground

!the 50th parameter character abandons the sequence and is dropped
  send "\e["
  repeat 49 "0"
  ?state = csi
  send "3"
  ?state = ground
  send "B"
  ?text 0,0 = "B"
  ?cursor = 0,1

!an ESC as the 50th parameter character starts the next sequence
  send "\e["
  repeat 49 "1"
  send "\e"
  ?state = escape
  ?params = ""
  send "[2;3H"
  ?cursor = 1,2
  ?line 0 = ""

!a NUL in the parameter text ends it, as the C string it is
  send "\e[2\x003B"
  ?cursor = 2,0

!unknown finals are dropped, and a cursor report request sends nothing
  cursor 4,4
  send "\e[6n\e[5Z\e[?25l\e[=3h"
  ?sent = ""
  ?cursor = 4,4
  ?line 4 = ""
  ?state = ground

!the at sign is a final character
  put 0,0 "AB"
  send "\e[@"
  ?text 0,0 = " AB"

# ---- cursor up and down, with their double hand-over ---------------------------------

!cursor up by default 1
  cursor 10,5
  send "\e[A"
  ?cursor = 9,5

!cursor up by 3 inside the window
  cursor 10,5
  send "\e[3A"
  ?cursor = 7,5

!ESC [ 5 A on the second row stops on the top row
  cursor 1,7
  send "\e[5A"
  ?cursor = 0,7

!ESC [ 0 A does not move
  cursor 10,5
  send "\e[0A"
  ?cursor = 10,5

!cursor up from a middle row hands that row over twice to the same slot
  put 5,0 "MIDDLE"
  cursor 5,6
  send "\e[A"
  ?slot 6 = "MIDDLE"
  ?sbline = 24
  ?cursor = 4,6

!cursor up from the bottom row hands it over twice: the ring advances by two
  cursor 23,0
  send "BOTTOM\e[A"
  ?slot 24 = "BOTTOM"
  ?slot 25 = "BOTTOM"
  ?sbline = 26
  ?cursor = 22,6

!cursor up past the top from the bottom row hands it over once
  cursor 23,0
  send "LOW\e[30A"
  ?slot 24 = "LOW"
  ?slot 25 empty
  ?sbline = 25
  ?cursor = 0,3

!cursor down by default 1 and by 2
  cursor 3,1
  send "\e[B"
  ?cursor = 4,1
  send "\e[2B"
  ?cursor = 6,1

!ESC [ 5 B two rows above the bottom stops on it
  cursor 21,9
  send "\e[5B"
  ?cursor = 23,9
  ?sbline = 24

!cursor down on the bottom row stays and hands the row over once
  cursor 23,0
  send "\e[B"
  ?cursor = 23,0
  ?sbline = 25

!ESC [ 0 B on the bottom row stays and hands the row over twice
  cursor 23,0
  send "\e[0B"
  ?cursor = 23,0
  ?sbline = 26

!negative counts do not move, whichever way
  cursor 10,10
  send "\e[-5A"
  ?cursor = 10,10
  send "\e[-5B\e[-5C\e[-5D"
  ?cursor = 10,10

!huge counts stop at the window's edges
  cursor 10,10
  send "\e[99999999999A"
  ?cursor = 0,10
  send "\e[99999999999B"
  ?cursor = 23,10
  send "\e[99999999999C"
  ?cursor = 23,79
  send "\e[99999999999D"
  ?cursor = 23,0

# ---- cursor forward and back ---------------------------------------------------------

!cursor forward by default 1, by 0 and stopping at the right edge
  cursor 2,10
  send "\e[C"
  ?cursor = 2,11
  send "\e[0C"
  ?cursor = 2,11
  send "\e[100C"
  ?cursor = 2,79

!cursor back by default 1 and stopping at the left edge
  cursor 2,10
  send "\e[D"
  ?cursor = 2,9
  send "\e[200D"
  ?cursor = 2,0
  send "\e[D"
  ?cursor = 2,0

!forward and back stop at a narrower window's edges
  window 2,5,20,70
  cursor 10,10
  send "\e[99C"
  ?cursor = 10,70
  send "\e[99D"
  ?cursor = 10,5

!forward and back never hand rows over
  cursor 23,5
  send "\e[3C\e[2D"
  ?sbline = 24

# ---- cursor position -----------------------------------------------------------------

!ESC [ 10 ; 20 H is row 9 column 19
  send "\e[10;20H"
  ?cursor = 9,19

!ESC [ H and ESC [ 0 ; 0 H go to the top left corner
  cursor 9,9
  send "\e[H"
  ?cursor = 0,0
  cursor 9,9
  send "\e[0;0H"
  ?cursor = 0,0

!ESC [ 99 ; 99 H goes to the bottom right corner of the window
  send "\e[99;99H"
  ?cursor = 23,79

!a line alone, a column alone and a trailing semicolon
  send "\e[5H"
  ?cursor = 4,0
  send "\e[;5H"
  ?cursor = 0,4
  send "\e[7;H"
  ?cursor = 6,0

!f is the same as H
  send "\e[3;4f"
  ?cursor = 2,3

!positions count from a narrower window's corner and stay inside it
  window 2,5,20,70
  send "\e[1;1H"
  ?cursor = 2,5
  send "\e[3;4H"
  ?cursor = 4,8
  send "\e[99;99H"
  ?cursor = 20,70
  send "\e[-5;-5H"
  ?cursor = 2,5

!cursor position hands the row it leaves over
  put 23,0 "LEAVING"
  cursor 23,7
  send "\e[5;5H"
  ?slot 24 = "LEAVING"
  ?sbline = 25

# ---- erase display and erase line ----------------------------------------------------

!ESC [ 2 J clears the window in curAttr, homes, hands the row over and skips a page
  put 5,0 "HELLO"
  put 23,0 "BOTTOM"
  cursor 5,5
  send "\e[44m\e[2J"
  ?blank 0..23 1F
  ?cursor = 0,0
  ?slot 6 = "HELLO"
  ?slot 24 empty
  ?sbline = 47

!ESC [ J, ESC [ 0 J and ESC [ 1 J clear the whole window too
  put 0,0 "abc"
  put 20,70 "xyz"
  cursor 10,10
  send "\e[J"
  ?blank 0..23 0F
  ?cursor = 0,0
  put 20,70 "xyz"
  cursor 10,10
  send "\e[0J"
  ?blank 0..23 0F
  put 0,0 "abc"
  cursor 10,10
  send "\e[1J"
  ?blank 0..23 0F
  ?cursor = 0,0

!erase display from the bottom row advances the ring by one more
  cursor 23,0
  send "\e[2J"
  ?sbline = 48

!erase display in a narrower window leaves the rest
  window 2,5,20,70
  fill "#" 07
  cursor 10,10
  send "\e[2J"
  ?blank 2..20 0F
  ?cursor = 2,5

!ESC [ K blanks from the cursor to the right edge in curAttr
  put 3,0 "ABCDEFGHIJKLMNOP"
  cursor 3,10
  curattr 1E
  send "\e[K"
  ?text 3,0 = "ABCDEFGHIJ      "
  ?attr 3,9..79 = 07 1E*70
  ?cursor = 3,10

!ESC [ 1 K and ESC [ 2 K erase to the right edge as well
  put 3,0 "ABCDEFGHIJ"
  cursor 3,4
  send "\e[1K"
  ?text 3,0 = "ABCD      "
  put 3,0 "ABCDEFGHIJ"
  cursor 3,6
  send "\e[2K"
  ?text 3,0 = "ABCDEF    "

!erase line stops at a narrower window's right edge
  window 2,5,20,70
  fill "#" 07
  cursor 4,60
  send "\e[K"
  ?text 4,58 = "##           ##"

# ---- line editing --------------------------------------------------------------------

!insert lines pushes the rows down, new ones blank in baseAttr
  put 5,0 "five"
  put 6,0 "six"
  put 21,0 "twenty-one"
  put 23,0 "twenty-three"
  cursor 5,3
  curattr 1E
  send "\e[2L"
  ?blank 5..6 0F
  ?line 7 = "five"
  ?line 8 = "six"
  ?line 23 = "twenty-one"
  ?cursor = 5,3

!insert lines by default 1
  put 5,0 "five"
  cursor 5,0
  send "\e[L"
  ?blank 5 0F
  ?line 6 = "five"

!delete lines pulls the rows up, blanks at the bottom in baseAttr
  put 5,0 "five"
  put 7,0 "seven"
  put 23,0 "last"
  cursor 5,3
  curattr 1E
  send "\e[2M"
  ?line 5 = "seven"
  ?line 21 = "last"
  ?blank 22..23 0F
  ?cursor = 5,3

!ESC [ 0 L and ESC [ 0 M blank from the cursor's row to the bottom
  fill "x" 07
  cursor 20,4
  send "\e[0L"
  ?blank 20..23 0F
  ?line 19 = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
  fill "y" 07
  cursor 21,4
  send "\e[0M"
  ?blank 21..23 0F
  ?line 20 = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"

!counts beyond the window are limited to it
  fill "z" 07
  cursor 12,0
  send "\e[99M"
  ?blank 12..23 0F
  fill "z" 07
  send "\e[99L"
  ?blank 12..23 0F
  ?line 11 = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"

!negative line counts change nothing
  fill "n" 07
  cursor 12,0
  send "\e[-2L\e[-2M"
  ?line 12 = "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
  ?line 23 = "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"

!line editing inside a narrower window moves only its columns
  window 2,5,20,70
  fill "#" 07
  put 10,5 "ten"
  cursor 10,30
  send "\e[L"
  ?text 10,3 = "##    "
  ?text 11,3 = "##ten"
  send "\e[3M"
  ?text 10,3 = "#######"

# ---- character editing ---------------------------------------------------------------

!ESC [ 4 at sign inserts four blanks in baseAttr; the row's end is lost
  put 2,0 "ABCDEFGHIJ" 4E
  put 2,72 "1234WXYZ" 4E
  cursor 2,2
  curattr 1E
  send "\e[4@"
  ?text 2,0 = "AB    CDEFGHIJ"
  ?attr 2,0..7 = 4E 4E 0F 0F 0F 0F 4E 4E
  ?text 2,76 = "1234"
  ?cursor = 2,2

!ESC [ 3 P deletes three and pulls the rest left, blanks at the right end in baseAttr
  put 2,0 "ABCDEFGHIJ" 4E
  put 2,76 "WXYZ" 4E
  cursor 2,2
  curattr 1E
  send "\e[3P"
  ?text 2,0 = "ABFGHIJ "
  ?attr 2,0..6 = 4E*7
  ?text 2,72 = " WXYZ   "
  ?attr 2,77..79 = 0F 0F 0F
  ?cursor = 2,2

!ESC [ 0 at sign and ESC [ 0 P change nothing
  put 2,0 "ABCDEF"
  cursor 2,2
  send "\e[0@\e[0P\e[-3@\e[-3P"
  ?text 2,0 = "ABCDEF"
  ?attr 2,0..5 = 07*6

!character counts beyond the row are limited to the window
  put 2,0 "ABCDEF"
  put 2,79 "Z"
  cursor 2,2
  send "\e[99P"
  ?text 2,0 = "AB  "
  ?attr 2,0..79 = 07 07 0F*78
  put 2,0 "ABCDEF"
  send "\e[200@"
  ?text 2,0 = "AB    "

!character editing inside a narrower window stops at its right edge
  window 2,5,20,70
  fill "#" 07
  put 3,5 "abc"
  cursor 3,5
  send "\e[2@"
  ?text 3,4 = "#  abc#"
  ?text 3,69 = "###"
  send "\e[5P"
  ?text 3,4 = "##"
  ?text 3,65 = "#     #"

# ---- select graphic rendition --------------------------------------------------------

!ESC [ m resets to light grey 07, not baseAttr
  send "\e[1;44m\e[mA"
  ?curattr = 07
  ?attr 0,0..0 = 07

!values act in order: ESC [ 0 ; 1 ; 33 ; 44 m is bright yellow on blue
  send "\e[0;1;33;44m"
  ?curattr = 1E

!ESC [ 1 ; 0 m ends at 07
  send "\e[1;0m"
  ?curattr = 07

!a foreground code keeps the bright bit
  send "\e[0m\e[1m\e[31mR"
  ?curattr = 0C
  ?attr 0,0..0 = 0C

!the eight foreground colours with bits 0 and 2 exchanged
  send "\e[0m\e[30mA\e[31mB\e[32mC\e[33mD\e[34mE\e[35mF\e[36mG\e[37mH"
  ?attr 0,0..7 = 00 04 02 06 01 05 03 07

!the eight background colours keep the foreground, bright and blink
  send "\e[0;1;5m\e[40mA\e[41mB\e[42mC\e[43mD\e[44mE\e[45mF\e[46mG\e[47mH"
  ?attr 0,0..7 = 8F CF AF EF 9F DF BF FF

!blink and bright set their bits
  send "\e[0m\e[5m"
  ?curattr = 87
  send "\e[1m"
  ?curattr = 8F

!reverse exchanges the colours and keeps bright and blink; twice restores
  send "\e[0;1;5;33;44m"
  ?curattr = 9E
  send "\e[7m"
  ?curattr = E9
  send "\e[7m"
  ?curattr = 9E

!ESC [ 8 m makes the following text invisible
  send "\e[8mX"
  ?curattr = 00
  ?attr 0,0..0 = 00

!unsupported values change nothing
  send "\e[1;34m\e[4m\e[2m\e[39m\e[49m\e[22m\e[90m\e[-1m\e[99999m"
  ?curattr = 09

!an empty parameter reads as 0 and a trailing semicolon ends the list
  send "\e[1;44m\e[;31m"
  ?curattr = 04
  send "\e[1;44m\e[32;m"
  ?curattr = 1A

!the sub-parameters of 38 and 48 belong to them: no blink, bright or colour from them
  send "\e[0m\e[38;5;196m"
  ?curattr = 07
  send "\e[0m\e[48;5;1m"
  ?curattr = 07
  send "\e[0m\e[38;5;5;48;5;1m"
  ?curattr = 07
  send "\e[0m\e[38;2;5;1;7m"
  ?curattr = 07
  send "\e[0m\e[48;2;255;0;0m"
  ?curattr = 07

!values after the sub-parameters of 38 and 48 act as usual
  send "\e[0m\e[38;5;100;1m"
  ?curattr = 0F
  send "\e[0m\e[5;38;2;1;2;3;44m"
  ?curattr = 97

!38 and 48 cut short by the end of the sequence change nothing
  send "\e[0m\e[38m\e[48m\e[38;5m\e[48;5;m\e[38;2m\e[38;2;1m\e[48;2;1;5m\e[38;2;1;5;m"
  ?curattr = 07
  ?state = ground

!after 38 only 5 and 2 are sub-parameters; the colon form is one value
  send "\e[0m\e[38;1m"
  ?curattr = 0F
  send "\e[0m\e[38:5:5m\e[48:2:1:5:5m"
  ?curattr = 07

!the codes of the ANSI-BBS profile change nothing here
  send "\e[0;1;33;44m\e[39;49;91;104m"
  ?curattr = 1E

!without the profile the control range's glyphs are not drawn and status requests get no answer
  send "A\x01\x02\x03\x0b\x10\x16\x1a\x1fB\e[5n\e[6n"
  ?text 0,0 = "AB"
  ?cursor = 0,2
  ?sent = ""

# ---- save and restore cursor ---------------------------------------------------------

!save and restore the cursor, handing over the row left
  cursor 5,10
  send "\e[s\e[20;30HHERE\e[u"
  ?cursor = 5,10
  ?slot 20 = "                             HERE"
  send "X"
  ?text 5,10 = "X"

!restore limits a saved cursor outside the window to it
  window 2,5,20,70
  saved 0,0
  cursor 10,10
  send "\e[u"
  ?cursor = 2,5
  saved 24,79
  send "\e[u"
  ?cursor = 20,70

# ---- keys ----------------------------------------------------------------------------

!a key with a character sends that byte, not shown without local echo
  key 1E61
  ?sent = "a"
  ?line 0 = ""
  ?cursor = 0,0

!Alt-E toggles local echo and sends nothing
  key 1200
  ?echo = 1
  ?sent = ""
  key 1200
  ?echo = 0

!with local echo the typed byte is shown, and an echoed Backspace erases
  echo 1
  key 1E61
  key 3062
  ?sent = "ab"
  ?text 0,0 = "ab"
  key 0E08
  ?sent = "\b"
  ?text 0,0 = "a "
  ?cursor = 0,1

!Enter sends CR, Esc sends ESC; their echo acts as teletype output
  echo 1
  cursor 3,5
  key 1C0D
  ?sent = "\r"
  ?cursor = 3,0
  key 011B
  ?sent = "\e"
  ?cursor = 3,0
  ?line 3 = ""

!the cursor and editing keys send their strings
  key 4800
  ?sent = "\e[A"
  key 5000
  ?sent = "\e[B"
  key 4D00
  ?sent = "\e[C"
  key 4B00
  ?sent = "\e[D"
  key 4700
  ?sent = "\e[H"
  key 4F00
  ?sent = "\e[K"
  key 5300
  ?sent = "\x7F"
  key 7600
  ?sent = "\e[H\e[2J"
  key 7700
  ?sent = "\e[L"
  key 8400
  ?sent = "\e[M"

!key strings are not echoed
  echo 1
  cursor 4,4
  key 4800
  key 5300
  ?sent = "\e[A\x7F"
  ?cursor = 4,4
  ?line 4 = ""

!function keys, PgUp, PgDn, Ins and other Alt keys send nothing
  key 3B00
  key 4400
  key 4900
  key 5100
  key 5200
  key 1E00
  key 2D00
  key 6D00
  ?sent = ""

!keypad digits with NumLock on send plain digits
  key 4F31
  key 4838
  key 5230
  ?sent = "180"

# ---- scrollback -----------------------------------------------------------------------

!30 line feeds on the bottom row after start-up give scrollbackLine 54
  cursor 23,0
  repeat 30 "\n"
  ?sbline = 54
  ?slot 1..23 empty
  ?slot 24..53 written
  ?slot 54..4999 empty

!editing, erase line, colours and save cursor hand no row over
  cursor 23,5
  send "\e[K\e[L\e[M\e[@\e[P\e[1;44m\e[s\e[6n"
  ?sbline = 24
  ?slot 1..4999 empty

!each row lands in the slot of its place in the window
  cursor 22,0
  send "one\r\ntwo\r\nthree\r\n"
  ?slot 23 = "one"
  ?slot 24 = "two"
  ?slot 25 = "three"
  ?slot 26 empty
  ?sbline = 26
  send "\e[1;1Htop\e[24;1H"
  ?slot 4 = "top"

!the rows of an early screen above slot 1 go to the end of the ring
  sbline 10
  cursor 0,0
  send "first\n"
  ?slot 4986 = "first"
  ?sbline = 10

!the ring wraps from 4999 to 1 as the bottom row is handed over
  sbline 4998
  cursor 23,0
  send "a\r\nb\r\nc\r\n"
  ?slot 4998 = "a"
  ?slot 4999 = "b"
  ?slot 1 = "c"
  ?sbline = 2

!erase display near the end of the ring wraps the page skip
  sbline 4990
  cursor 23,0
  send "\e[J"
  ?sbline = 15

!a BBS screen: clear, a boxed title in colour, then text scrolling past the bottom
  send "\e[2J\e[1;37;44m\xC9\xCD\xCD\xBB\e[0m\r\n\e[1;33m\xBA\e[0mOK\e[1;33m\xBA\e[0m\r\n"
  ?sbline = 47
  ?text 0,0 = "\xC9\xCD\xCD\xBB"
  ?attr 0,0..3 = 1F*4
  ?text 1,0 = "\xBAOK\xBA"
  ?attr 1,0..3 = 0E 07 07 0E
  ?slot 24 = "\xC9\xCD\xCD\xBB"
  ?slot 25 = "\xBAOK\xBA"
  ?cursor = 2,0

!without the profile the ansi entry's additions do nothing
  put 0,0 "ABCDEFGH"
  cursor 0,2
  send "\e[3X\e[3b\e[4hZ\e[4l\e[10G\e[5d\e[2I\e[Z\e[S\e[T\e[3g\eH\e[?25l"
  ?text 0,0 = "ABZDEFGH"
  ?cursor = 0,3
  ?visible = 1
  send "\e[1K"
  ?text 0,0 = "ABZ     "
)SCRIPT";

// Namespace scope takes no bare statement, so the call runs as the initializer of a constant,
// before main; GoogleTest needs tests registered before RUN_ALL_TESTS. The script's view and kLine
// are compile-time constants, so they are ready whatever order other files' initializers run in.
// __FILE__ and kLine describe one place together: if the script moves to another file, this call
// and kLine have to move with it, or the pair points at the wrong text. In a static library, a
// linker may leave out an object file that nothing refers to, and the cases would then disappear
// without an error.
const bool kRegistered = RegisterScreenScript("AnsiScript", kScript, MakeAnsi, __FILE__, kLine);

}  // namespace
}  // namespace corvane::test
