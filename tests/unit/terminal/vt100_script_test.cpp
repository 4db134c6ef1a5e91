// The VT-100 emulation's parser, sequences, replies and keys, as scripts (see
// screen_script.h): the program's 25-row screen, window rows 0-23, baseAttr and curAttr 0x0F
// as at the start of a run, scrollbackLine 24. Replies land in ?sent with the key strings.

#include "terminal/vt100_terminal.h"
#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

static_assert(static_cast<int>(Vt100Parser::State::kEscapeIntermediate) == 3, "kVt100StateNames order");
constexpr std::array<std::string_view, 4> kVt100StateNames = {"ground", "escape", "csi", "intermediate"};

// The parser with its keys, which follow the keypad modes the host set.
class Vt100Target final : public ScriptTarget {
 public:
  void Feed(TerminalContext& term, uint8_t byte) override { parser_.Feed(term, byte, *host_); }
  void Key(TerminalContext& term, uint16_t key, HostSender& sender) override {
    Vt100TranslateKey(term, key, sender, parser_.KeyModes());
  }
  void Connect(HostSender& sender) override { host_ = &sender; }
  std::string StateName() const override {
    return std::string(kVt100StateNames.at(static_cast<std::size_t>(parser_.CurrentState())));
  }
  std::string ParamText() const override { return std::string(parser_.ParamText()); }

 private:
  Vt100Parser parser_;
  HostSender* host_ = nullptr;
};

std::unique_ptr<ScriptTarget> MakeVt100() { return std::make_unique<Vt100Target>(); }

const int kLine = __LINE__;
constexpr std::string_view kScript = R"SCRIPT(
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

!ESC ( B selects ASCII for G0: nothing is shown
  send "\e(B"
  ?line 0 = ""
  ?state = ground

!ESC = and ESC > change the keypad mode only, not the cursor keys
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

!control bytes inside a sequence are carried out and the sequence goes on
  cursor 3,10
  send "\e[5\r\n\aC"
  ?cursor = 4,5
  ?beeps = 1
  send "\e[2\bC"
  ?cursor = 4,6
  send "\e[\v2D"
  ?cursor = 5,4

!CAN and SUB cancel a sequence without showing anything
  send "\e[5\x18C\e[3\x1aD\e(\x18X"
  ?text 0,0 = "CDX"
  ?state = ground

!an intermediate waits for its final, controls carried out meanwhile
  send "\e("
  ?state = intermediate
  send "\r0q\e(Bq"
  ?text 0,0 = "\xC4q"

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

!unknown finals and escapes are dropped without a reply
  cursor 4,4
  send "\e[5Z\e[?25l\e[4h\e[?7h\e1\e<\e[?6n\e[7n\e[x"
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

!relative moves by default 1, by 0 as by 1, stopping at the edges
  cursor 10,10
  send "\e[A\e[2B\e[C\e[3D"
  ?cursor = 11,8
  send "\e[0A"
  ?cursor = 10,8
  send "\e[0B\e[0B"
  ?cursor = 12,8
  send "\e[0C"
  ?cursor = 12,9
  send "\e[0D\e[0D"
  ?cursor = 12,7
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

!ESC E moves down to winLeft; on the bottom row the window scrolls
  cursor 5,9
  send "\eE"
  ?cursor = 6,0
  put 0,0 "TOP"
  put 23,0 "LAST"
  cursor 23,9
  send "\eE"
  ?cursor = 23,0
  ?line 22 = "LAST"
  ?line 0 = ""

!ESC 7, text, ESC 8 puts the cursor and its attribute back
  cursor 5,10
  send "\e7\e[20;30H\e[5mHERE\e8X"
  ?cursor = 5,11
  ?curattr = 0F
  ?attr 5,10..10 = 0F
  ?text 19,29 = "HERE"
  ?attr 19,29..29 = 8F

!ESC 7 saves the character sets and the shift, ESC 8 brings them back
  send "\e(0\e)B\e7\e(B\x0E\e[5;1Hq\e8q"
  ?text 4,0 = "q"
  ?text 0,0 = "\xC4"
  send "\e[3;1H\e(B\e)0\x0E\e7\x0F\e[6;1Hq\e8q"
  ?text 5,0 = "q"
  ?text 2,0 = "\xC4"

!ESC 8 brings back the origin mode saved with the cursor
  send "\e[5;10r\e[?6h\e7\e[?6l\e8\e[H"
  ?cursor = 4,0

!ESC 8 without a save of the run keeps the attribute and goes to the saved cursor
  curattr 1E
  saved 3,3
  send "\e8"
  ?cursor = 3,3
  ?curattr = 1E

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

!insert and delete lines fill with baseAttr; a count of 0 is 1
  put 5,0 "five"
  put 6,0 "six"
  cursor 5,3
  curattr 1E
  send "\e[L"
  ?blank 5 0F
  ?line 6 = "five"
  send "\e[2M"
  ?line 5 = "six"
  put 20,0 "A"
  put 21,0 "B"
  cursor 20,0
  send "\e[0M"
  ?line 20 = "B"
  ?line 21 = ""
  send "\e[0L"
  ?line 20 = ""
  ?line 21 = "B"
  put 2,0 "ABC"
  cursor 2,0
  send "\e[0P"
  ?text 2,0 = "BC "
  send "\e[0@"
  ?text 2,0 = " BC"

!insert and delete lines stay inside the region, and do nothing outside it
  put 9,0 "nine"
  put 10,0 "ten"
  put 20,0 "twenty"
  send "\e[5;10r"
  cursor 8,0
  send "\e[L"
  ?line 9 = ""
  ?line 10 = "ten"
  send "\e[M\e[M"
  ?line 9 = ""
  ?line 10 = "ten"
  cursor 20,0
  send "\e[L\e[M"
  ?line 20 = "twenty"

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

!ESC [ 5 ; 10 r homes the cursor; ESC D on the region's bottom row scrolls only rows 4 to 9
  put 3,0 "three"
  put 4,0 "four"
  put 5,0 "five"
  put 9,0 "nine"
  put 10,0 "ten"
  put 23,0 "bottom"
  cursor 23,2
  send "\e[5;10r"
  ?cursor = 0,0
  cursor 9,2
  send "\eD"
  ?line 3 = "three"
  ?line 4 = "five"
  ?line 8 = "nine"
  ?blank 9 0F
  ?line 10 = "ten"
  ?line 23 = "bottom"
  ?cursor = 9,2

!below the region, ESC D and LF move down and stop on the window's bottom row
  put 4,0 "four"
  put 23,0 "bottom"
  send "\e[5;10r"
  cursor 15,2
  send "\n\eD"
  ?cursor = 17,2
  cursor 23,2
  send "\eD\n\eE"
  ?cursor = 23,0
  ?line 23 = "bottom"
  ?line 4 = "four"

!above the region, ESC D moves down into it and ESC M stops on the window's top row
  put 0,0 "zero"
  put 4,0 "four"
  send "\e[5;10r"
  cursor 3,0
  send "\eD"
  ?cursor = 4,0
  ?line 4 = "four"
  cursor 0,0
  send "\eM"
  ?cursor = 0,0
  ?line 0 = "zero"
  ?line 4 = "four"

!ESC M on the region's top row scrolls only the region down
  put 0,0 "zero"
  put 4,0 "four"
  put 9,0 "nine"
  put 10,0 "ten"
  send "\e[5;10r"
  cursor 4,0
  curattr 1E
  send "\eM"
  ?line 0 = "zero"
  ?blank 4 1E
  ?line 5 = "four"
  ?line 9 = ""
  ?line 10 = "ten"
  ?cursor = 4,0

!a line feed and the wrap on the region's bottom row scroll the region
  put 0,0 "TOP"
  put 4,0 "four"
  put 5,0 "five"
  put 10,0 "ten"
  send "\e[5;10r"
  cursor 9,0
  send "\n"
  ?line 4 = "five"
  ?line 0 = "TOP"
  ?line 10 = "ten"
  ?cursor = 9,0
  cursor 9,79
  send "AB"
  ?text 8,79 = "A"
  ?text 9,0 = "B"
  ?line 0 = "TOP"
  ?line 10 = "ten"
  ?sbline = 24

!a line feed that moves nothing and scrolls nothing hands no row to the scrollback
  send "\e[5;10r"
  put 23,0 "bottom"
  cursor 23,0
  send "\n\n\n"
  ?sbline = 24
  ?slot 1..4999 empty
  cursor 9,0
  send "\n"
  ?sbline = 24
  ?slot 1..4999 empty
  cursor 15,0
  send "\n"
  ?sbline = 24
  ?slot 16 written

!a line feed on the window's bottom row with the whole window as region hands the row over
  put 0,0 "TOP"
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
  send "\e[5;99r"
  ?cursor = 2,5
  cursor 20,5
  send "\eD"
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
  cursor 1,0
  send "\eD"
  ?line 0 = "one"
  ?blank 1 0F

# ---- the last column, autowrap -------------------------------------------------------

!the last column waits for the next printable character before it wraps
  cursor 5,78
  send "AB"
  ?text 5,78 = "AB"
  ?cursor = 5,79
  ?line 6 = ""
  send "C"
  ?text 6,0 = "C"
  ?cursor = 6,1

!CR LF after the last column makes one new line, not two
  cursor 5,79
  send "A\r\nB"
  ?text 5,79 = "A"
  ?text 6,0 = "B"
  ?line 7 = ""

!on the bottom row the window scrolls only when the character after the last column comes
  put 0,0 "TOP"
  cursor 23,79
  send "Z"
  ?line 0 = "TOP"
  ?sbline = 24
  send "Y"
  ?line 0 = ""
  ?text 22,79 = "Z"
  ?text 23,0 = "Y"
  ?sbline = 25

!a move, BS or TAB from the last column cancels the wrap
  cursor 5,78
  send "AB\e[DC"
  ?text 5,78 = "CB"
  ?cursor = 5,79
  send "\bD"
  ?text 5,78 = "DB"
  send "\e[6;79HEF\tG"
  ?text 5,78 = "EG"
  ?line 6 = ""
  send "\e[7;80HH\e[7;80HI"
  ?text 6,79 = "I"
  ?line 7 = ""

!with autowrap off the last column is written over
  send "\e[?7l"
  cursor 5,78
  send "ABCD"
  ?text 5,78 = "AD"
  ?cursor = 5,79
  ?line 6 = ""
  send "\e[?7h\e[6;79HEFG"
  ?text 5,78 = "EF"
  ?text 6,0 = "G"

!SGR keeps a pending wrap; other sequences end it
  cursor 5,79
  send "A\e[1mB"
  ?text 6,0 = "B"
  ?attr 6,0..0 = 0F
  cursor 8,79
  send "A\e[KB"
  ?text 8,79 = "B"

# ---- tab stops -----------------------------------------------------------------------

!tab stops every 8 at start; TBC 3 clears them all, HTS sets one, TBC 0 clears the one at the cursor
  send "\tA\tB"
  ?text 0,8 = "A"
  ?text 0,16 = "B"
  send "\r\e[3g\tC"
  ?text 0,79 = "C"
  send "\r\e[5C\eH\e[10C\eH\r\tD\tE"
  ?text 0,5 = "D"
  ?text 0,15 = "E"
  send "\r\e[5C\e[g\r\tF"
  ?text 0,15 = "F"
  send "\r\e[0g\tG\tH"
  ?text 0,15 = "G"
  ?text 0,79 = "H"

# ---- character sets --------------------------------------------------------------------

!ESC ( 0 shows the DEC line-drawing set as PC glyphs, ESC ( B brings ASCII back
  send "\e(0lqqk\e(Bx"
  ?text 0,0 = "\xDA\xC4\xC4\xBFx"

!the whole line-drawing set, and what lies outside it
  send "\e(0_`abcdefghijklmnopqrstuvwxyz{|}~AZ09^"
  ?text 0,0 = " \x04\xB1\xFE\xFE\xFE\xFE\xF8\xF1\xFE\xFE\xD9\xBF\xDA\xC0\xC5~\xC4\xC4\xC4_\xC3\xB4\xC1\xC2\xB3\xF3\xF2\xE3\xFE\x9C\xFAAZ09^"

!ESC ) 0 puts the line-drawing set in G1; SO shows it, SI goes back to G0
  send "\e)0x\x0Ex\x0Fx"
  ?text 0,0 = "x\xB3x"

!ESC ( A is the United Kingdom set: # is the pound sign
  send "#\e(A#a\e(1#"
  ?text 0,0 = "#\x9Ca#"

# ---- reports ----------------------------------------------------------------------------

!DSR 5 reports a good status; DSR 6 the cursor, counted from 1
  send "\e[5n"
  ?sent = "\e[0n"
  cursor 9,19
  send "\e[6n"
  ?sent = "\e[10;20R"
  cursor 23,79
  send "\e[6n"
  ?sent = "\e[24;80R"

# ---- origin mode -------------------------------------------------------------------------

!origin mode addresses the region: home is its top row, positions stay inside it, DSR counts from it
  send "\e[5;10r\e[?6h"
  ?cursor = 4,0
  send "\e[6n"
  ?sent = "\e[1;1R"
  send "\e[3;5H"
  ?cursor = 6,4
  send "\e[6n"
  ?sent = "\e[3;5R"
  send "\e[99;99H"
  ?cursor = 9,79
  send "\e[6n"
  ?sent = "\e[6;80R"
  send "\e[?6l"
  ?cursor = 0,0
  send "\e[99;99H\e[6n"
  ?sent = "\e[24;80R"

!DSR 6 with origin mode on and the cursor left above the region reports row 1, not 0 or less
  send "\e[5;10r\e[?6h"
  cursor 1,7
  send "\e[6n"
  ?sent = "\e[1;8R"

!cursor up and down stop at the region's margins from inside it, at the window's from outside
  send "\e[5;10r"
  cursor 7,3
  send "\e[99A"
  ?cursor = 4,3
  send "\e[99B"
  ?cursor = 9,3
  cursor 2,3
  send "\e[99A"
  ?cursor = 0,3
  cursor 12,3
  send "\e[99B"
  ?cursor = 23,3
  send "\e[99A"
  ?cursor = 4,3

!a region of one line is refused
  put 0,0 "TOP"
  cursor 6,6
  send "\e[5;5r"
  ?cursor = 6,6
  cursor 23,0
  send "\n"
  ?line 0 = ""

# ---- DECALN, DECCOLM, line feeds, reset -----------------------------------------------

!ESC # 8 fills the window with E, resets the margins and homes the cursor
  send "\e[5;10r\e[?6h"
  cursor 7,7
  send "\e#8"
  ?text 0,0 = "EEEEEEEEEE"
  ?text 23,70 = "EEEEEEEEEE"
  ?attr 0,0..1 = 0F 0F
  ?cursor = 0,0
  cursor 23,0
  send "\n"
  ?line 0 = "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"
  ?blank 23 0F

!double-width and double-height lines show in single width
  send "\e#6AB\e#3C\e#4D\e#5E"
  ?text 0,0 = "ABCDE"

!switching the 132-column mode keeps 80 columns but clears the window and homes the cursor
  put 5,0 "TEXT"
  send "\e[5;10r"
  cursor 5,5
  send "\e[?3h"
  ?blank 0..23 0F
  ?cursor = 0,0
  cursor 9,0
  send "\n"
  ?cursor = 10,0

!VT and FF are line feeds; in new-line mode a line feed also returns the carriage
  put 0,0 "TOP"
  cursor 3,4
  send "\v\f"
  ?cursor = 5,4
  ?line 0 = "TOP"
  send "\e[20h\n"
  ?cursor = 6,0
  key 1C0D
  ?sent = "\r\n"
  send "\e[20l"
  key 1C0D
  ?sent = "\r"

!ESC c resets modes, sets, tab stops, region and keypad, and clears the window
  put 5,0 "TEXT"
  send "\e[5;10r\e[?1h\e=\e(0\e[1m\e[3g\e[?6h\e[?7l\e[20h"
  cursor 5,5
  send "\ec"
  ?blank 0..23 0F
  ?cursor = 0,0
  ?curattr = 0F
  send "q\tq"
  ?text 0,0 = "q"
  ?text 0,8 = "q"
  key 4800
  key 4C35
  ?sent = "\e[A5"
  cursor 9,0
  send "\n"
  ?cursor = 10,0
  cursor 3,79
  send "AB"
  ?text 4,0 = "B"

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

!the keypad with NumLock on types its characters at start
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
  key 4A2D
  key 372A
  key 4E2B
  key E00D
  ?sent = "0123456789-*+\r"

!after ESC = the keypad with NumLock on sends the application-keypad strings
  send "\e="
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
