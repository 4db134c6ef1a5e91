// The ANSI emulation with the ANSI-BBS profile on, as scripts (see screen_script.h): the
// status and cursor-position replies, the control range drawn as glyphs, and the extended,
// bright and default colours mapped onto PC attributes. Everything else is the emulation's
// usual behaviour (ansi_script_test.cpp), of which a few cases are repeated here.

#include "unit/terminal/screen_script.h"

namespace corvane::test {
namespace {

struct BbsAnsiParser : AnsiParser {
  BbsAnsiParser() { SetBbsProfile(true); }
};

std::unique_ptr<ScriptTarget> MakeBbsAnsi() {
  return std::make_unique<ParserTarget<BbsAnsiParser, AnsiTranslateKey>>(kSequenceStateNames);
}

const int kLine = __LINE__;
constexpr std::string_view kScript = R"SCRIPT(
# ---- replies ------------------------------------------------------------------------

!ESC [ 6 n answers the cursor position, 1-based
  cursor 4,9
  send "\e[6n"
  ?sent = "\e[5;10R"
  ?cursor = 4,9
  ?state = ground

!the position is counted from the window's corner
  window 2,5,20,70
  cursor 3,6
  send "\e[6n"
  ?sent = "\e[2;2R"
  cursor 20,70
  send "\e[6n"
  ?sent = "\e[19;66R"

!after the last column the position is that of the wrapped cursor
  cursor 0,79
  send "X\e[6n"
  ?sent = "\e[2;1R"

!ESC [ 5 n answers that all is well
  send "\e[5n"
  ?sent = "\e[0n"

!other status requests get no answer
  send "\e[n\e[0n\e[?6n\e[15n\e[c"
  ?sent = ""
  ?line 0 = ""

# ---- the control range -----------------------------------------------------------------

!the control bytes without a teletype meaning are drawn as their glyphs
  curattr 1E
  send "\x01\x02\x03\x04\x05\x06\x0b\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e\x1f"
  ?text 0,0 = "\x01\x02\x03\x04\x05\x06\x0b\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e\x1f"
  ?attr 0,0..22 = 1E*23
  ?cursor = 0,23

!NUL, BEL, BS, TAB, LF, FF, CR and SUB keep their meaning
  send "AB\b\x00\x1a\a\tC\r\nD"
  ?text 0,0 = "A       C"
  ?text 1,0 = "D"
  ?beeps = 1
  ?cursor = 1,1
  send "\f"
  ?blank 0..23 0F
  ?cursor = 0,0

!a glyph in the last column wraps at once, like a printable byte
  window 2,5,20,70
  cursor 20,70
  send "\x10\x11"
  ?text 19,70 = "\x10"
  ?text 20,5 = "\x11"
  ?cursor = 20,6

!ESC still starts a sequence, and control bytes inside one are collected, not drawn
  cursor 3,0
  send "\e[5\x03C"
  ?cursor = 3,5
  ?line 3 = ""

# ---- colours ------------------------------------------------------------------------

!90-97 are the bright foreground colours
  send "\e[0m\e[90mA\e[91mB\e[92mC\e[93mD\e[94mE\e[95mF\e[96mG\e[97mH"
  ?attr 0,0..7 = 08 0C 0A 0E 09 0D 0B 0F

!100-107 are the background colours of 40-47 (bit 7 stays blink)
  send "\e[0;1m\e[100mA\e[101mB\e[102mC\e[103mD\e[104mE\e[105mF\e[106mG\e[107mH"
  ?attr 0,0..7 = 0F 4F 2F 6F 1F 5F 3F 7F
  send "\e[0;5m\e[107m"
  ?curattr = F7

!39 is light grey (bright stays, as with 37) and 49 black
  send "\e[0;33;44m\e[39m"
  ?curattr = 17
  send "\e[49m"
  ?curattr = 07
  send "\e[0;1;5;31;46m\e[39;49m"
  ?curattr = 8F

!38;5 with 0-15 gives the sixteen system colours exactly
  send "\e[0m\e[38;5;0m"
  ?curattr = 00
  send "\e[38;5;1m"
  ?curattr = 04
  send "\e[38;5;3m"
  ?curattr = 06
  send "\e[38;5;8m"
  ?curattr = 08
  send "\e[38;5;9m"
  ?curattr = 0C
  send "\e[38;5;12m"
  ?curattr = 09
  send "\e[38;5;15m"
  ?curattr = 0F
  send "\e[1m\e[38;5;4m"
  ?curattr = 01

!38;5 with the colour cube: the nearest of the sixteen
  send "\e[0m\e[38;5;16m"
  ?curattr = 00
  send "\e[38;5;196m"
  ?curattr = 04
  send "\e[38;5;21m"
  ?curattr = 01
  send "\e[38;5;46m"
  ?curattr = 02
  send "\e[38;5;51m"
  ?curattr = 0B
  send "\e[38;5;201m"
  ?curattr = 0D
  send "\e[38;5;226m"
  ?curattr = 0E
  send "\e[38;5;208m"
  ?curattr = 06
  send "\e[38;5;214m"
  ?curattr = 0E
  send "\e[38;5;57m"
  ?curattr = 09
  send "\e[38;5;231m"
  ?curattr = 0F

!38;5 with the grey ramp: black, dark grey, light grey, white
  send "\e[0m\e[38;5;232m"
  ?curattr = 00
  send "\e[38;5;238m"
  ?curattr = 08
  send "\e[38;5;244m"
  ?curattr = 07
  send "\e[38;5;255m"
  ?curattr = 0F

!38;2 maps 24 bits to the nearest of the sixteen
  send "\e[0m\e[38;2;255;255;85m"
  ?curattr = 0E
  send "\e[38;2;170;85;0m"
  ?curattr = 06
  send "\e[38;2;128;128;128m"
  ?curattr = 07
  send "\e[38;2;0;0;0m"
  ?curattr = 00
  send "\e[38;2;90;90;250m"
  ?curattr = 09

!48 gives the nearest of the eight backgrounds, foreground and blink kept
  send "\e[0;1;5m\e[48;5;9m"
  ?curattr = CF
  send "\e[48;5;11m"
  ?curattr = EF
  send "\e[48;5;196m"
  ?curattr = CF
  send "\e[48;5;231m"
  ?curattr = FF
  send "\e[48;5;238m"
  ?curattr = 8F
  send "\e[48;2;255;255;0m"
  ?curattr = EF
  send "\e[48;2;0;0;200m"
  ?curattr = 9F

!extended colours and other values in one sequence act in order
  send "\e[0;38;5;196;1;48;2;0;170;0;5m"
  ?curattr = AC

!38 and 48 cut short or out of range change nothing, the values after them act
  send "\e[0;33;44m\e[38;5m\e[48;5;m\e[38;2;1;2m\e[48;2;1m"
  ?curattr = 16
  send "\e[38;5;256m\e[38;5;-1m\e[48;2;300;0;0m\e[38;2;0;0;256m"
  ?curattr = 16
  send "\e[38;5;999;1m"
  ?curattr = 1E

!after 38 only 5 and 2 are sub-parameters
  send "\e[0m\e[38;1m"
  ?curattr = 0F

!the classic values act as without the profile
  send "\e[0;1;33;44m"
  ?curattr = 1E
  send "\e[7m"
  ?curattr = 69
  send "\e[4;22;99m"
  ?curattr = 69
  send "\e[m"
  ?curattr = 07

# ---- what terminfo's ansi entry sends -------------------------------------------------

!ECH blanks n characters from the cursor in curAttr, 0 and none as 1, not past the edge
  put 2,0 "ABCDEFGH"
  cursor 2,2
  curattr 1E
  send "\e[3X"
  ?text 2,0 = "AB   FGH"
  ?attr 2,1..5 = 07 1E 1E 1E 07
  ?cursor = 2,2
  send "\e[0X\e[X"
  ?text 2,0 = "AB   FGH"
  cursor 2,78
  put 2,78 "YZ"
  send "\e[99X"
  ?text 2,78 = "  "

!REP repeats the last character shown, wrapping like it
  send "a\e[3b"
  ?text 0,0 = "aaaa"
  ?cursor = 0,4
  cursor 0,78
  send "\e[3b"
  ?text 0,78 = "aa"
  ?text 1,0 = "a"
  ?cursor = 1,1

!REP before any character repeats nothing, and a drawn control glyph is repeated too
  send "\e[5b"
  ?line 0 = ""
  send "\x03\e[b"
  ?text 0,0 = "\x03\x03"

!insert mode pushes the rest of the row right; ESC [ 4 l ends it
  put 0,0 "inYt"
  cursor 0,2
  send "\e[4hX\e[4lZ"
  ?text 0,0 = "inXZt"
  ?cursor = 0,4

!CHA and VPA: absolute column and row in the window, 0 and none as 1
  cursor 5,5
  send "\e[10G"
  ?cursor = 5,9
  send "\e[7d"
  ?cursor = 6,9
  send "\e[G\e[0d"
  ?cursor = 0,0
  send "\e[99G\e[99d"
  ?cursor = 23,79

!tab stops: every 8, HTS sets one, TBC 0 and 3 clear, CHT and CBT move by n stops
  send "\tA"
  ?text 0,8 = "A"
  send "\r\e[2I"
  ?cursor = 0,16
  send "\e[Z"
  ?cursor = 0,8
  send "\e[9Z"
  ?cursor = 0,0
  send "\e[3C\eH\r\tB"
  ?text 0,3 = "B"
  send "\r\e[3g\tC"
  ?text 0,79 = "C"
  ?cursor = 1,0
  send "\e[99I"
  ?cursor = 1,79

!SU and SD scroll the window by n lines, the cursor stays
  put 0,0 "zero"
  put 1,0 "one"
  put 23,0 "last"
  cursor 5,5
  send "\e[S"
  ?line 0 = "one"
  ?line 22 = "last"
  ?blank 23 0F
  send "\e[2T"
  ?line 2 = "one"
  ?blank 0..1 0F
  ?cursor = 5,5

!EL 1 and 2, ED 0 and 1 act by their parameter; ED 2 clears and homes as always
  fill "#" 07
  cursor 5,10
  send "\e[1K"
  ?text 5,0 = "           #"
  send "\e[2K"
  ?blank 5 0F
  fill "#" 07
  send "\e[J"
  ?text 5,9 = "# "
  ?blank 6..23 0F
  ?line 4 = "################################################################################"
  send "\e[1J"
  ?blank 0..4 0F
  ?cursor = 5,10
  send "\e[2J"
  ?blank 0..23 0F
  ?cursor = 0,0

!ESC [ ? 25 l hides the cursor and ESC [ ? 25 h shows it
  send "\e[?25l"
  ?visible = 0
  send "\e[?25h"
  ?visible = 1
)SCRIPT";

const bool kRegistered = RegisterScreenScript("AnsiBbsScript", kScript, MakeBbsAnsi, __FILE__, kLine);

}  // namespace
}  // namespace corvane::test
