// The host's character set: UTF-8 decoded into CP437 glyphs (the mapping, sequences split
// across reads, malformed bytes as stand-ins that never swallow the next character), typed
// characters encoded, and the variable that chooses it.

#include "terminal/host_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

// What the decoder makes of a byte stream: glyphs shown, and the bytes the parser gets, in
// order ("G:xx" for a glyph, "P:xx" for a byte passed on).
std::string Decode(std::string_view bytes, Utf8Decoder& decoder) {
  std::string out;
  char item[8];
  for (const char c : bytes) {
    // char may be signed, so 0xC3 has to become a uint8_t before the decoder sees it.
    const Utf8Decoder::Step step = decoder.Feed(static_cast<uint8_t>(c));
    for (uint8_t i = 0; i < step.count; ++i) {
      std::snprintf(item, sizeof item, "G:%02X ", step.glyphs[i]);
      out += item;
    }
    if (step.passThrough) {
      std::snprintf(item, sizeof item, "P:%02X ", static_cast<uint8_t>(c));
      out += item;
    }
  }
  return out;
}

// A new decoder for each call keeps one case's unfinished sequence out of the next. A sequence
// still open when the bytes end adds nothing to the result.
std::string Decode(std::string_view bytes) {
  Utf8Decoder decoder;
  return Decode(bytes, decoder);
}

// utf8 is read as a C string, so a case cannot contain a zero byte.
struct MappingCase {
  const char* name;
  const char* utf8;
  uint8_t glyph;
};

// Each row is one complete character. For C3 A9 the low five bits of C3 (3) and the low six of A9
// (0x29) give 3 * 64 + 41 = 233, which is U+00E9, shown as glyph 0x82.
TEST(Utf8Decoder, MapsCharactersToTheirCp437Glyphs) {
  const MappingCase cases[] = {
      {"e acute", "\xC3\xA9", 0x82},
      {"u diaeresis", "\xC3\xBC", 0x81},
      {"pound sign", "\xC2\xA3", 0x9C},
      {"box horizontal", "\xE2\x94\x80", 0xC4},
      {"box vertical", "\xE2\x94\x82", 0xB3},
      {"double corner", "\xE2\x95\x94", 0xC9},
      {"full block", "\xE2\x96\x88", 0xDB},
      {"light shade", "\xE2\x96\x91", 0xB0},
      {"greek alpha", "\xCE\xB1", 0xE0},
      {"greek capital sigma", "\xCE\xA3", 0xE4},
      {"arrow up (a control-range glyph)", "\xE2\x86\x91", 0x18},
      {"arrow left (the glyph of ESC's byte)", "\xE2\x86\x90", 0x1B},
      {"smiling face", "\xE2\x98\xBA", 0x01},
      {"infinity", "\xE2\x88\x9E", 0xEC},
      {"square root", "\xE2\x88\x9A", 0xFB},
      {"degree", "\xC2\xB0", 0xF8},
      {"check mark: none on a PC", "\xE2\x9C\x93", kHostStandInGlyph},
      {"emoji, four bytes: none", "\xF0\x9F\x98\x80", kHostStandInGlyph},
      {"C1 control U+0085: none", "\xC2\x85", kHostStandInGlyph},
      {"U+10FFFF, the last code point: none", "\xF4\x8F\xBF\xBF", kHostStandInGlyph},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole string is compared, so an extra glyph or a byte leaking to the parser fails the
    // case too.
    char expected[8];
    std::snprintf(expected, sizeof expected, "G:%02X ", c.glyph);
    EXPECT_EQ(Decode(c.utf8), expected);
  }
}

TEST(Utf8Decoder, PassesAsciiOn) { EXPECT_EQ(Decode("a\x1b["), "P:61 P:1B P:5B "); }

// One decoder serves all three calls, which stand for three reads. 'h' goes on at once while E2 is
// held, 94 yields nothing, and 80 completes U+2500 as glyph C4 before '!' is passed on.
TEST(Utf8Decoder, DecodesASequenceSplitAcrossReadsWhole) {
  Utf8Decoder decoder;
  EXPECT_EQ(Decode("h\xE2", decoder), "P:68 ");
  EXPECT_TRUE(decoder.InSequence());
  EXPECT_EQ(Decode("\x94", decoder), "");
  EXPECT_EQ(Decode("\x80!", decoder), "G:C4 P:21 ");
  EXPECT_FALSE(decoder.InSequence());
}

struct MalformedCase {
  const char* name;
  const char* bytes;
  const char* expected;
};

TEST(Utf8Decoder, ShowsMalformedBytesAsStandInsAndKeepsTheNextCharacter) {
  // Some literals are split because a hex escape takes every hex digit after it: "\x80a" in one
  // piece would be read as the single escape 80A.
  const MalformedCase cases[] = {
      {"stray continuation byte",
       "\x80"
       "a",
       "G:FE P:61 "},
      {"two stray continuation bytes", "\xBF\xBF", "G:FE G:FE "},
      {"lead byte cut short by ASCII",
       "\xC3"
       "a",
       "G:FE P:61 "},
      {"lead byte cut short by ESC", "\xE2\x94\x1b", "G:FE P:1B "},
      {"lead byte cut short by another character", "\xE2\xC3\xA9", "G:FE G:82 "},
      {"C0 and C1 leads are overlong", "\xC0\xAF\xC1\x81", "G:FE G:FE G:FE G:FE "},
      {"overlong three-byte form", "\xE0\x80\x80", "G:FE G:FE G:FE "},
      {"surrogate", "\xED\xA0\x80", "G:FE G:FE G:FE "},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "G:FE G:FE G:FE G:FE "},
      {"F5 to FF never start a character",
       "\xF5\xFF"
       "b",
       "G:FE G:FE P:62 "},
      {"CP437 art bytes: DB B2 is a character (U+06F2), B1 a stray", "\xDB\xB2\xB1", "G:FE G:FE "},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.expected);
  }
}

TEST(Utf8Decoder, ResetForgetsACharacterInProgress) {
  Utf8Decoder decoder;
  // Two of three bytes are held here. Without the reset the 80 that follows would complete glyph
  // C4, but after it 80 is a stray.
  Decode("\xE2\x94", decoder);
  decoder.Reset();
  EXPECT_EQ(Decode("\x80"
                   "a",
                   decoder),
            "G:FE P:61 ");
}

TEST(FeedHostByte, DecodesOnlyTheTextPath) {
  // Bytes for the parser and glyphs for the screen are collected apart, so a byte that takes the
  // wrong route shows up in the wrong string.
  std::string fed;
  std::string shown;
  Utf8Decoder decoder;
  const auto feed = [&](uint8_t b) { fed += static_cast<char>(b); };
  const auto print = [&](uint8_t g) { shown += static_cast<char>(g); };
  // A decoded arrow left is the glyph 0x1B, shown, never an ESC for the parser.
  for (const char c : std::string_view("A\xE2\x86\x90"
                                       "B"))
    FeedHostByte(HostCharset::kUtf8, decoder, true, c, feed, print);
  EXPECT_EQ(fed, "AB");
  EXPECT_EQ(shown, "\x1B");
  // Inside an escape sequence the bytes are the parser's, whatever they are.
  fed.clear();
  // shown is cleared only here, so the last check covers both the escape sequence step and the
  // CP437 step: neither may print a glyph.
  shown.clear();
  FeedHostByte(HostCharset::kUtf8, decoder, false, 0xC3, feed, print);
  EXPECT_EQ(fed, "\xC3");
  // With CP437 every byte is the parser's.
  fed.clear();
  for (const char c : std::string_view("\xC3\xA9")) FeedHostByte(HostCharset::kCp437, decoder, true, c, feed, print);
  EXPECT_EQ(fed, "\xC3\xA9");
  EXPECT_EQ(shown, "");
}

TEST(EncodeTypedCharacter, SendsAsciiAsItIsAndPcGlyphsAsUtf8) {
  struct Case {
    uint8_t ch;
    std::string_view utf8;
  };
  // Control codes go out unchanged although they have glyphs too: 0x01 is sent as the byte 01, not
  // as the smiling face that decodes to glyph 01. The round trip through the decoder therefore
  // holds only from 0x80 up.
  const Case cases[] = {
      {'a', "a"},         {0x0D, "\r"},       {0x01, "\x01"},         {0x7F, "\x7F"},
      {0x82, "\xC3\xA9"}, {0x9C, "\xC2\xA3"}, {0xC4, "\xE2\x94\x80"}, {0xE0, "\xCE\xB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    std::array<char, 4> out{};
    EXPECT_EQ(EncodeTypedCharacter(c.ch, out), c.utf8);
  }
}

TEST(EncodeTypedCharacter, EveryHighGlyphComesBackThroughTheDecoder) {
  // The counter is an int because a uint8_t could never exceed 0xFF and the loop would not end.
  for (int ch = 0x80; ch <= 0xFF; ++ch) {
    SCOPED_TRACE(ch);
    std::array<char, 4> out{};
    const std::string_view utf8 = EncodeTypedCharacter(static_cast<uint8_t>(ch), out);
    Utf8Decoder decoder;
    std::string shown;
    for (const char c : utf8) {
      const Utf8Decoder::Step step = decoder.Feed(static_cast<uint8_t>(c));
      for (uint8_t i = 0; i < step.count; ++i) shown += static_cast<char>(step.glyphs[i]);
    }
    // Passed bytes are not collected, so a high glyph encoded as ASCII would leave shown empty and
    // stop here, before shown[0] is read.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(shown[0]), ch);
  }
}

// The whole value must match, in either case: "utf-8x" and "utf-16" fall back to CP437, as does an
// unset variable, written here as nullptr.
TEST(HostCharsetFromEnvironment, IsUtf8OnlyWhenTheVariableSaysSo) {
  struct Case {
    const char* value;
    HostCharset expected;
  };
  const Case cases[] = {{nullptr, HostCharset::kCp437}, {"utf-8", HostCharset::kUtf8},  {"UTF-8", HostCharset::kUtf8},
                        {"utf8", HostCharset::kUtf8},   {"cp437", HostCharset::kCp437}, {"utf-16", HostCharset::kCp437},
                        {"", HostCharset::kCp437},      {"utf-8x", HostCharset::kCp437}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      ::setenv(kHostCharsetVariable, c.value, 1);
    } else {
      ::unsetenv(kHostCharsetVariable);
    }
    // The variable has to be read anew on each call. A result remembered from the first case would
    // fail the second.
    EXPECT_EQ(HostCharsetFromEnvironment(), c.expected);
  }
  ::unsetenv(kHostCharsetVariable);
}

}  // namespace
}  // namespace corvane
