// What the display backends rely on: the CP437 glyph table, the mapping of PC attributes to
// host colours, and the video service's coalescing and adapter rules.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <set>

#include "platform/system/events.h"
#include "platform/video/cp437.h"
#include "platform/video/host_colours.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

TEST(Cp437, EveryGlyphRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows as a blank, the same code point as byte 0x20, and would count
  // as a shared glyph.
  for (int ch = 1; ch < 256; ++ch) {
    const char32_t codePoint = Cp437ToUnicode(static_cast<uint8_t>(ch));
    EXPECT_TRUE(seen.insert(codePoint).second) << "two bytes share U+" << std::hex << static_cast<uint32_t>(codePoint);
    EXPECT_EQ(UnicodeToCp437(codePoint), static_cast<uint8_t>(ch)) << "byte 0x" << std::hex << ch;
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');  // NUL shows as a blank, and reads back as a space
}

TEST(Cp437, KnownGlyphs) {
  struct Glyph {
    uint8_t ch;
    char32_t codePoint;
  };
  const Glyph glyphs[] = {
      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
  };
  for (const Glyph& g : glyphs) EXPECT_EQ(Cp437ToUnicode(g.ch), g.codePoint) << "byte 0x" << std::hex << int{g.ch};
  // An extra mapping in one direction only: byte 0xE1 goes out as U+00DF, so a beta written to the
  // screen does not come back as a beta.
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);           // Greek beta reads as the sharp s
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());  // no euro sign in CP437
}

// A PC attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
// 0x9F is therefore 15 on 1 with blink, the same colours as 0x1F.
TEST(HostColours, AttributesOnEachColourDepth) {
  struct StyleCase {
    const char* name;
    uint8_t attr;
    ColourDepth depth;
    int foreground, background;  // of the style's pair; -1: no pair
    bool bold, blink, reverse, dim, hidden;
  };
  constexpr auto k8 = ColourDepth::kEight;
  constexpr auto k16 = ColourDepth::kSixteen;
  constexpr auto kRgb = ColourDepth::kDirect;
  constexpr auto kMono = ColourDepth::kMonochrome;
  // The PC counts blue as 1 and red as 4, ANSI the other way round, so those two bits swap: 0x34,
  // PC red (4) on cyan (3), becomes 1 on 6. Bright colours keep their 8 on top. With eight colours
  // there is no room for that 8, so brightness has to come from bold or dim; with direct colour
  // the numbers are RGB values.
  const StyleCase cases[] = {
      {"window 0x0F, 16 colours", 0x0F, k16, 15, 0, false, false, false, false, false},
      {"box 0x1F: PC blue is ANSI blue (4)", 0x1F, k16, 15, 4, false, false, false, false, false},
      {"notice 0x9F blinks", 0x9F, k16, 15, 4, false, true, false, false, false},
      {"bar 0x70", 0x70, k16, 0, 7, false, false, false, false, false},
      {"PC brown (6) is ANSI yellow (3)", 0x06, k16, 3, 0, false, false, false, false, false},
      {"PC red on cyan", 0x34, k16, 1, 6, false, false, false, false, false},
      {"8 colours: bright white is bold grey", 0x1F, k8, 7, 4, true, false, false, false, false},
      {"8 colours: blink and bright", 0x9F, k8, 7, 4, true, true, false, false, false},
      {"8 colours: black on black hides the glyph", 0x00, k8, 7, 0, false, false, false, false, true},
      {"8 colours: dark grey on black is dim grey", 0x08, k8, 7, 0, false, false, false, true, false},
      {"8 colours: dark grey on blue is bold black", 0x18, k8, 0, 4, true, false, false, false, false},
      {"24-bit: brown is 0xAA5500", 0x06, kRgb, 0xAA5500, 0x000000, false, false, false, false, false},
      {"24-bit: bright white on blue", 0x1F, kRgb, 0xFFFFFF, 0x0000AA, false, false, false, false, false},
      {"no colours: dark on light grey is reverse", 0x70, kMono, -1, -1, false, false, true, false, false},
      {"no colours: black on a colour is reverse", 0x30, kMono, -1, -1, false, false, true, false, false},
      {"no colours: a menu stays plain, so its bar stands out", 0x1F, kMono, -1, -1, true, false, false, false, false},
      {"no colours: bright is bold", 0x0F, kMono, -1, -1, true, false, false, false, false},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HostStyle style = StyleOfAttribute(c.attr, c.depth);
    // Pair 0 stands for no colours at all, which is why real pairs start at 1 and the monochrome
    // rows carry their look in the flags alone.
    if (c.foreground < 0) {
      EXPECT_EQ(style.pair, 0);
    } else {
      ASSERT_GE(style.pair, 1);
      ASSERT_LE(style.pair, ColourPairCount(c.depth));
      // The pair number is turned back into colours, so the numbering itself may change as long as
      // StyleOfAttribute and ColoursOfPair agree on it.
      const PairColours colours = ColoursOfPair(style.pair, c.depth);
      EXPECT_EQ(colours.foreground, c.foreground);
      EXPECT_EQ(colours.background, c.background);
    }
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.blink, c.blink);
    EXPECT_EQ(style.reverse, c.reverse);
    EXPECT_EQ(style.dim, c.dim);
    EXPECT_EQ(style.hidden, c.hidden);
  }
}

TEST(HostColours, EveryAttributeHasItsOwnPairWithSixteenColours) {
  std::set<int> pairs;
  // Bit 7 is blink, which travels as a style flag and needs no pair of its own. That leaves 16
  // foregrounds times 8 backgrounds, 128 attributes, and two of them sharing a pair would make the
  // set smaller.
  for (int attr = 0; attr < 128; ++attr)
    pairs.insert(StyleOfAttribute(static_cast<uint8_t>(attr), ColourDepth::kSixteen).pair);
  EXPECT_EQ(pairs.size(), 128u);
  EXPECT_EQ(*pairs.begin(), 1);
  EXPECT_EQ(*pairs.rbegin(), ColourPairCount(ColourDepth::kSixteen));
}

// The display and the event state are shared by the whole process and outlive a test, so both are
// reset around each one. The tests call ResetHeadlessVideo themselves as well, to choose the rows
// and to get the display whose presents they count.
class VideoService : public ::testing::Test {
 protected:
  void SetUp() override { ResetEventsForTest(); }
  void TearDown() override { ResetHeadlessVideo(); }
};

TEST_F(VideoService, FlushPresentsOnlyWhenSomethingChanged) {
  HeadlessDisplay& display = ResetHeadlessVideo(25);
  FlushDisplay();
  // Only the difference from this count matters, so the tests do not depend on how many presents
  // the setup made.
  const int first = display.Presents();
  FlushDisplay();
  EXPECT_EQ(display.Presents(), first);
  PutText(0, 0, "x", 0x07);
  FlushDisplay();
  EXPECT_EQ(display.Presents(), first + 1);
}

// Streaming output is presented at most every 20 ms: within that time a wait presents
// nothing while a deferral stands, and the delay left is known.
TEST_F(VideoService, PresentsAreDeferredWithinTheIntervalOnlyWhenAsked) {
  HeadlessDisplay& display = ResetHeadlessVideo(25);
  PutText(0, 0, "a", 0x07);
  FlushDisplay();
  const int first = display.Presents();
  EXPECT_EQ(PresentDelayMs(), 0) << "nothing changed since";
  PutText(0, 0, "b", 0x07);
  // The present just made started the 20 ms interval, so the new change has part of it left to
  // wait.
  const int delay = PresentDelayMs();
  EXPECT_GT(delay, 0);
  EXPECT_LE(delay, 20);
  {
    const PresentDeferral deferral;
    // A timeout of 0 makes this a single pass through the wait, which would normally show pending
    // changes; the deferral in scope holds them back.
    WaitReadable({}, 0);
    EXPECT_EQ(display.Presents(), first);
  }
  // With the deferral gone the same call presents, and the change made before it is still pending,
  // not lost.
  WaitReadable({}, 0);
  EXPECT_EQ(display.Presents(), first + 1);
}

// Only a present starts the pacing interval. A flush that found nothing to show (the idle
// loop's, before every sleep) must not make the next change wait: an echo that arrives after
// a quiet spell is shown at once.
TEST_F(VideoService, AFlushWithNothingToShowLeavesThePacingAlone) {
  HeadlessDisplay& display = ResetHeadlessVideo(25);
  PutText(0, 0, "a", 0x07);
  FlushDisplay();
  const int first = display.Presents();
  std::this_thread::sleep_for(std::chrono::milliseconds(25));  // past the 20 ms interval
  FlushDisplay();
  EXPECT_EQ(display.Presents(), first);
  PutText(0, 0, "b", 0x07);
  // The last present is at least 25 ms old, so no delay is left. Had the empty flush above
  // restarted the interval, nearly 20 ms would remain here.
  EXPECT_EQ(PresentDelayMs(), 0);
  MaybeFlushDisplay();
  EXPECT_EQ(display.Presents(), first + 1);
}

TEST_F(VideoService, AdapterAndFontFollowTheHostRows) {
  struct FontCase {
    int hostRows;
    int adapter;
    int rowsWithTheSmallFont;
  };
  // The limits are 43 and 50 host rows, with each step tested just below and at its edge. Rows in
  // between round down to a PC text mode: 49 host rows give 43, and 60 give 50.
  const FontCase cases[] = {{24, 0, 25}, {25, 0, 25}, {42, 0, 25}, {43, 1, 43}, {49, 1, 43}, {50, 2, 50}, {60, 2, 50}};
  for (const FontCase& c : cases) {
    SCOPED_TRACE("host rows " + std::to_string(c.hostRows));
    ResetHeadlessVideo(25, c.hostRows);
    EXPECT_EQ(AdapterClass(), c.adapter);
    LoadTextFont(0);
    // LastScreenRow counts from 0, so 43 rows end at row 42. Font 0 is the small one that uses the
    // taller modes; font 2 goes back to 25 rows on every adapter.
    EXPECT_EQ(LastScreenRow(), c.rowsWithTheSmallFont - 1);
    LoadTextFont(2);
    EXPECT_EQ(LastScreenRow(), 24);
  }
}

}  // namespace
}  // namespace corvane
