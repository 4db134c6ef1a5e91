// Host input bytes, as xterm, tmux, rxvt and the Linux console send them, decoded into PC
// key codes.

#include "platform/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Clock = KeyDecoder::Clock;

// Times are handed to the decoder as arguments, so these tests never sleep; an hour past the epoch
// keeps the start apart from a default time point.
const Clock::time_point kStart = Clock::time_point{} + 1h;

std::span<const uint8_t> Bytes(std::string_view text) {
  // The span borrows the text without copying it, so the text must outlive the Feed call that
  // reads it.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The loop tests whether a key is present, not its value, so Ctrl-Break, whose code is 0x0000, is
// collected like the rest and does not end the loop early.
std::vector<KeyCode> Take(KeyDecoder& decoder) {
  std::vector<KeyCode> keys;
  while (const auto key = decoder.TakeKey()) keys.push_back(*key);
  return keys;
}

// All bytes at once, then long enough for a pending ESC to stand alone.
std::vector<KeyCode> Decode(std::string_view bytes, bool utf8 = true) {
  // A fresh decoder for each case keeps a pending ESC or prefix from leaking into the next one.
  KeyDecoder decoder(utf8);
  decoder.Feed(Bytes(bytes), kStart);
  decoder.Tick(kStart + 1s);
  return Take(decoder);
}

struct DecodeCase {
  const char* name;
  // A plain literal ends at its first NUL, so the Ctrl-@ case needs the sv suffix; without it the
  // input would be empty.
  std::string_view bytes;
  std::vector<KeyCode> keys;
};

void ExpectDecodes(const std::vector<DecodeCase>& cases, bool utf8 = true) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(Decode(c.bytes, utf8), c.keys);
  }
}

TEST(KeyDecoder, TypedCharactersAndControlKeys) {
  // The high byte is the scan code and the low byte the character: 'a' is 0x1E with 0x61, and
  // Shift or Ctrl on that key changes only the low byte, to 0x41 or 0x01. CR and LF give one code,
  // as do DEL and BS, so Ctrl-H cannot be told from Backspace here.
  ExpectDecodes({
      {"a", "a", {0x1E61}},
      {"A", "A", {0x1E41}},
      {"1 and !", "1!", {0x0231, 0x0221}},
      {"space", " ", {0x3920}},
      {"Ctrl-A goes to the remote", "\x01", {0x1E01}},
      {"Ctrl-B", "\x02", {0x3002}},
      {"Ctrl-C is an ordinary key", "\x03", {0x2E03}},
      {"Ctrl-Q and Ctrl-S", "\x11\x13", {0x1011, 0x1F13}},
      {"Ctrl-X", "\x18", {0x2D18}},
      {"CR is Enter", "\r", {0x1C0D}},
      {"LF is Enter", "\n", {0x1C0D}},
      {"DEL is Backspace", "\x7F", {0x0E08}},
      {"BS is Backspace", "\b", {0x0E08}},
      {"Tab", "\t", {0x0F09}},
      {"Ctrl-\\ is Ctrl-Break", "\x1C", {0x0000}},
      {"Ctrl-@", "\0"sv, {0x0300}},
  });
}

TEST(KeyDecoder, EscapeAndAlt) {
  // An Alt key has a zero low byte, so the case of the letter is lost. Literals are split before
  // "d" and "1" because a hex escape swallows every hex digit after it; "x" is not one and can
  // follow directly.
  ExpectDecodes({
      {"a lone Esc, once the delay has passed", "\x1B", {0x011B}},
      {"Esc Esc", "\x1B\x1B", {0x011B, 0x011B}},
      {"Alt-X", "\x1Bx", {0x2D00}},
      {"Alt-Shift-X is Alt-X", "\x1BX", {0x2D00}},
      {"Alt-D",
       "\x1B"
       "d",
       {0x2000}},
      {"Alt-1",
       "\x1B"
       "1",
       {0x7800}},
      {"Alt-=", "\x1B=", {0x8300}},
      {"Alt-Enter", "\x1B\r", {0x1C00}},
      {"Alt-Backspace", "\x1B\x7F", {0x0E00}},
  });
}

TEST(KeyDecoder, CursorEditingAndFunctionKeys) {
  // The parameter after the semicolon is one plus the modifier bits (Shift 1, Alt 2, Ctrl 4), so 5
  // is Ctrl and 3 is Alt. In ESC ESC O P the first ESC becomes Alt on the sequence that the second
  // one starts. The console's ESC [ [ A must not end at its second bracket, or the A would be
  // typed as a letter. Keypad digits keep their character: 0x52 with '0' is 0x5230.
  ExpectDecodes({
      {"Up, normal mode", "\x1B[A", {0x4800}},
      {"Up, application mode", "\x1BOA", {0x4800}},
      {"Down Right Left", "\x1B[B\x1B[C\x1B[D", {0x5000, 0x4D00, 0x4B00}},
      {"Home and End, xterm", "\x1B[H\x1B[F", {0x4700, 0x4F00}},
      {"Home and End, application mode", "\x1BOH\x1BOF", {0x4700, 0x4F00}},
      {"Home and End, tmux and rxvt", "\x1B[1~\x1B[4~\x1B[7~\x1B[8~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"Ins Del PgUp PgDn", "\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"Ctrl-PgDn", "\x1B[6;5~", {0x7600}},
      {"Ctrl-PgUp", "\x1B[5;5~", {0x8400}},
      {"Ctrl-Home", "\x1B[1;5H", {0x7700}},
      {"Ctrl-Right", "\x1B[1;5C", {0x7400}},
      {"rxvt Ctrl-PgUp", "\x1B[5^", {0x8400}},
      {"F1-F4", "\x1BOP\x1BOQ\x1BOR\x1BOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F5 F6 F10", "\x1B[15~\x1B[17~\x1B[21~", {0x3F00, 0x4000, 0x4400}},
      {"F1 F2, rxvt", "\x1B[11~\x1B[12~", {0x3B00, 0x3C00}},
      {"F1, Linux console", "\x1B[[A", {0x3B00}},
      {"F11 F12", "\x1B[23~\x1B[24~", {0x8500, 0x8600}},
      {"Alt-F1, xterm", "\x1B[1;3P", {0x6800}},
      {"Alt-F1, ESC before the key", "\x1B\x1BOP", {0x6800}},
      {"Alt-F6", "\x1B[17;3~", {0x6D00}},
      {"Alt-F10", "\x1B[21;3~", {0x7100}},
      {"Shift-F1", "\x1B[1;2P", {0x5400}},
      {"Alt-Up", "\x1B[1;3A", {0x9800}},
      {"Shift-Tab", "\x1B[Z", {0x0F00}},
      {"keypad 0 and 9", "\x1BOp\x1BOy", {0x5230, 0x4939}},
      {"keypad Enter", "\x1BOM", {0x1C0D}},
  });
}

TEST(KeyDecoder, CommandKeyPrefix) {
  // After the prefix a digit means a function key, unlike ESC and a digit: 6 gives 0x68 + 5, hence
  // 0x6D00, and 0 counts as ten. Keys such as Enter and PgDn pass unchanged, and a break is never
  // turned into something else.
  ExpectDecodes({
      {"Ctrl-] x is Alt-X", "\x1Dx", {0x2D00}},
      {"Ctrl-] X is Alt-X", "\x1DX", {0x2D00}},
      {"Ctrl-] Ctrl-X is Alt-X", "\x1D\x18", {0x2D00}},
      {"Ctrl-] p is Alt-P", "\x1Dp", {0x1900}},
      {"Ctrl-] 1 is Alt-F1",
       "\x1D"
       "1",
       {0x6800}},
      {"Ctrl-] 6 is Alt-F6",
       "\x1D"
       "6",
       {0x6D00}},
      {"Ctrl-] 9 is Alt-F9",
       "\x1D"
       "9",
       {0x7000}},
      {"Ctrl-] 0 is Alt-F10",
       "\x1D"
       "0",
       {0x7100}},
      {"Ctrl-] twice is Ctrl-]", "\x1D\x1D", {0x1B1D}},
      {"Ctrl-] then PgDn is PgDn", "\x1D\x1B[6~", {0x5100}},
      {"Ctrl-] then Enter is Enter", "\x1D\r", {0x1C0D}},
      {"the prefix modifies one key only", "\x1Dxx", {0x2D00, 0x2D78}},
      {"Ctrl-] then Ctrl-\\ is still a break", "\x1D\x1C", {0x0000}},
  });
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  // These characters carry scan code 0. C3 A9 decodes to U+00E9, which is 0x82 in CP437. The
  // letters after malformed input show that a bad sequence is discarded without eating the next
  // good byte: in C3 41 only the C3 goes.
  ExpectDecodes({
      {"e acute is 0x82", "\xC3\xA9", {0x0082}},
      {"box corner is 0xC9", "\xE2\x95\x94", {0x00C9}},
      {"full block is 0xDB", "\xE2\x96\x88", {0x00DB}},
      {"a smiling face does not type Ctrl-A", "\xE2\x98\xBA", {}},
      {"no euro sign in CP437", "\xE2\x82\xAC", {}},
      {"a broken character, then the next byte",
       "\xC3"
       "A",
       {0x1E41}},
      {"overlong encoding",
       "\xC0\x80\xE0\x80\x80"
       "a",
       {0x1E61}},
      {"stray continuation and invalid bytes",
       "\x80\xFF"
       "b",
       {0x3062}},
      {"surrogate",
       "\xED\xA0\x80"
       "c",
       {0x2E63}},
  });
}

TEST(KeyDecoder, MetaBitIsAltWithoutUtf8) {
  // The top bit is taken off and read as Alt: 0xE1 is 0x80 + 0x61, so it becomes Alt-A. In UTF-8
  // mode the same byte would start a three-byte character.
  ExpectDecodes({{"meta a", "\xE1", {0x1E00}}, {"meta x", "\xF8", {0x2D00}}, {"meta CR", "\x8D", {0x1C00}}},
                /*utf8=*/false);
}

TEST(KeyDecoder, UnknownAndHostileSequencesAreDroppedWhole) {
  // Both strings are named locals because the table only holds views of them. Their final bytes
  // would mean Up and an editing key if the parameters were accepted, so an empty result shows the
  // whole sequence was refused.
  const std::string manyParams = "\x1B[" + std::string(100, ';') + "A";
  // Fifty nines overflow a 64-bit integer, so the number cannot simply be accumulated.
  const std::string longNumber = "\x1B[" + std::string(50, '9') + "~";
  // The trailing 'a' must arrive alone: a sequence dropped too early would leak its tail as typed
  // letters, and one dropped too late would swallow the 'a'.
  ExpectDecodes({
      {"unknown final",
       "\x1B[99z"
       "a",
       {0x1E61}},
      {"private marker",
       "\x1B[?1;2c"
       "a",
       {0x1E61}},
      {"intermediate byte",
       "\x1B[1 q"
       "a",
       {0x1E61}},
      {"a hundred parameters", manyParams, {}},
      {"a huge number", longNumber, {}},
      {"a control byte ends a sequence and counts itself", "\x1B[1\r", {0x1C0D}},
      {"an unfinished sequence at the delay is dropped", "\x1B[1;5", {}},
      {"ESC [ alone at the delay is Alt-[", "\x1B[", {0x1A00}},
  });
}

TEST(KeyDecoder, EscWaitsForItsDelayOnly) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed(Bytes("\x1B"), kStart);
  // ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), kStart + KeyDecoder::kEscDelay);
  // One millisecond early yields nothing, while a tick exactly at the deadline releases the key:
  // the bound is inclusive.
  decoder.Tick(kStart + KeyDecoder::kEscDelay - 1ms);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Tick(kStart + KeyDecoder::kEscDelay);
  EXPECT_EQ(Take(decoder), (std::vector<KeyCode>{0x011B}));
  // Once the ESC is delivered no deadline may remain, or a caller sleeping until it would wake for
  // nothing.
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  struct SplitCase {
    const char* name;
    std::string_view first, second;
    std::chrono::milliseconds gap;
    std::vector<KeyCode> keys;
  };
  // With no Tick between the two reads, the 50ms case needs Feed itself to settle the expired ESC
  // before it looks at the new bytes; otherwise they would join into Up. The command prefix has no
  // such limit and still applies after two seconds.
  const SplitCase cases[] = {
      {"ESC, then [A within the delay, is Up", "\x1B", "[A", 5ms, {0x4800}},
      {"ESC [, then 6~ within the delay, is PgDn", "\x1B[", "6~", 5ms, {0x5100}},
      {"UTF-8 split", "\xE2\x95", "\x94", 5ms, {0x00C9}},
      {"ESC, then [A after the delay, is Esc [ A", "\x1B", "[A", 50ms, {0x011B, 0x1A5B, 0x1E41}},
      {"Ctrl-], later x, is still Alt-X", "\x1D", "x", 2000ms, {0x2D00}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.Feed(Bytes(c.first), kStart);
    decoder.Feed(Bytes(c.second), kStart + c.gap);
    decoder.Tick(kStart + c.gap + 1s);
    EXPECT_EQ(Take(decoder), c.keys);
  }
}

}  // namespace
}  // namespace corvane
