// The ring's lines in the order they scrolled past, and the search among them: the oldest
// line found behind the newest, backwards through the ring with its wrap from slot 1 to
// 4999, on from the newest after the oldest, letters in either case.

#include "scrollback/scrollback_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/video/video.h"

namespace corvane {
namespace {

// Checks how scrollback slots are ordered and searched, first on rings made up in memory, then on
// one written by the capture code. Texts become rows of 80 character and attribute pairs, and a
// reader function hands out the row of a slot, so the code under test reads both kinds of ring the
// same way. WrittenSpan turns the newest slot into the range worth reading, and FindBackward
// searches within that range.
ScrollbackRow RowOf(std::string_view text) {
  ScrollbackRow row{};
  for (size_t c = 0; c < 80; ++c) {
    row[2 * c] = c < text.size() ? static_cast<uint8_t>(text[c]) : ' ';
    row[2 * c + 1] = 0x0F;
  }
  return row;
}

// A ring of a few written slots; every other slot reads as never written.
SlotRowReader FakeRing(std::map<uint32_t, std::string> lines) {
  return [lines = std::move(lines)](uint32_t slot, ScrollbackRow& row) {
    const auto it = lines.find(slot);
    // A slot missing from the map gives a row of zero bytes, unlike RowOf(""), which gives spaces
    // with an attribute. The read still reports success, so an absent slot is not a read error.
    row = it == lines.end() ? ScrollbackRow{} : RowOf(it->second);
    return true;
  };
}

TEST(ScrollbackSpan, CountsAndIndexesAcrossTheRingsEnd) {
  // Slots 4990 to 4999 are ten and slots 1 to 10 another ten, so the count is 20. Index 9 is the
  // last slot before the wrap and index 10 is slot 1, as there is no slot 0.
  const ScrollbackSpan span{4990, 10};
  EXPECT_EQ(span.Count(), 20u);
  EXPECT_EQ(span.SlotAt(0), 4990u);
  EXPECT_EQ(span.SlotAt(9), 4999u);
  EXPECT_EQ(span.SlotAt(10), 1u);
  EXPECT_EQ(span.IndexOf(1), 10u);
  EXPECT_EQ(span.IndexOf(10), 19u);
  EXPECT_FALSE(span.IndexOf(11).has_value());
  EXPECT_FALSE(span.IndexOf(4989).has_value());
  EXPECT_EQ((ScrollbackSpan{11, 10}.Count()), 4999u) << "the whole ring";
  EXPECT_EQ((ScrollbackSpan{7, 7}.Count()), 1u);
}

TEST(WrittenSpan, ReachesBackToTheOldestWrittenSlot) {
  struct Case {
    const char* what;
    std::map<uint32_t, std::string> lines;
    uint32_t newest;
    int bottom;
    uint32_t oldest;
  };
  std::map<uint32_t, std::string> full;
  for (uint32_t slot = 1; slot <= kScrollbackSlots; ++slot) full.emplace(slot, std::string(1, 'x'));
  // The window's own slots count even when unwritten: newest 24 with bottom 23 starts at 24 - 23 =
  // 1. With bottom 48 the window itself wraps, to 24 - 48 + 4999 = 4975. A written slot behind the
  // window moves the start further back, as slot 5 does behind a window of 31 to 54.
  const Case cases[] = {
      {"empty ring: the window only", {}, 24, 23, 1},
      {"written behind the window", {{5, "a"}, {30, "b"}}, 54, 23, 5},
      {"a blank gap inside counts", {{2, "a"}, {40, "b"}}, 54, 23, 2},
      {"early rows of a tall screen at the ring's end", {{4975, "a"}, {1, "b"}}, 24, 48, 4975},
      {"a full ring reaches round to the slot after the newest", full, 100, 23, 101},
  };
  for (const Case& c : cases) {
    const ScrollbackSpan span = WrittenSpan(c.newest, c.bottom, FakeRing(c.lines));
    EXPECT_EQ(span.oldest, c.oldest) << c.what;
    EXPECT_EQ(span.newest, c.newest) << c.what;
  }
}

TEST(FindBackward, Cases) {
  // Slots 4990 to 10: the ring's end lies inside.
  const ScrollbackSpan span{4990, 10};
  const SlotRowReader ring = FakeRing({{4990, "the oldest line"},
                                       {4995, "alpha before the end"},
                                       {1, "first after the end"},
                                       {3, "beta"},
                                       {5, "ab ab ab"},
                                       {8, "ALPHA in capitals"},
                                       {10, "the newest line"},
                                       {20, "outside the span: gamma"}});
  struct Case {
    const char* what;
    std::string text;
    uint32_t slot;
    // Limits the start slot only: a match there has to begin left of this column. 80 takes in the
    // whole line, 0 leaves nothing of it.
    int before;
    std::optional<ScrollbackMatch> found;
  };
  // In slot 5 the text ab stands at columns 0, 3 and 6. From 80 the search gives 6, from 6 it
  // gives 3, and from 0 it goes through 4 to 1, 4999 to 4990, then 10 down to 5, where column 6 is
  // found again with wrapped set.
  const Case cases[] = {
      {"letters in either case", "alpha", 10, 80, ScrollbackMatch{8, 0, false}},
      {"typed in capitals", "ALPHA", 7, 80, ScrollbackMatch{4995, 0, false}},
      {"across the ring's end, 2 1 4999 ...", "Alpha", 2, 80, ScrollbackMatch{4995, 0, false}},
      {"past the oldest, on from the newest", "beta", 2, 80, ScrollbackMatch{3, 0, true}},
      {"the rightmost in a line first", "ab", 5, 80, ScrollbackMatch{5, 6, false}},
      {"then left of the last match", "ab", 5, 6, ScrollbackMatch{5, 3, false}},
      {"left of the line's start: older lines, round to the same line", "ab", 5, 0, ScrollbackMatch{5, 6, true}},
      {"the start line whole", "newest", 10, 80, ScrollbackMatch{10, 4, false}},
      {"a slot outside the span starts at the newest", "line", 11, 0, ScrollbackMatch{10, 11, false}},
      {"only outside the span", "gamma", 10, 80, std::nullopt},
      {"not found", "delta", 10, 80, std::nullopt},
      {"an empty text", "", 10, 80, std::nullopt},
      {"longer than a line", std::string(81, 'a'), 10, 80, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ScrollbackMatch> m = FindBackward(c.text, span, c.slot, c.before, ring);
    ASSERT_EQ(m.has_value(), c.found.has_value()) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->slot, c.found->slot) << c.what;
    EXPECT_EQ(m->column, c.found->column) << c.what;
    EXPECT_EQ(m->wrapped, c.found->wrapped) << c.what;
  }
}

TEST(FindBackward, AnEmptyRingHasNoMatchAndATextAtALinesEndIsFound) {
  const ScrollbackSpan span = WrittenSpan(24, 23, FakeRing({}));
  EXPECT_FALSE(FindBackward("x", span, 24, 80, FakeRing({})).has_value());
  const std::string line = std::string(76, '.') + "tail";
  const auto m = FindBackward("TAIL", span, 24, 80, FakeRing({{12, line}}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->slot, 12u);
  EXPECT_EQ(m->column, 76);
}

// The same search over the ring the capture writes, lap two: the newest lines are in slots
// 1 to 40 and the older ones at the ring's end.
TEST(FindBackward, OverTheCapturedRing) {
  ResetHeadlessVideo(25);
  const std::string path = testing::TempDir() + "/corvane-find-" + std::to_string(::getpid()) + ".sb";
  ASSERT_TRUE(CreateScrollbackFile(path));
  SetScrollbackLine(4960);
  // Number i goes to slot 4959 + i, up to number 40 in slot 4999; number 41 goes to slot 1 and
  // number 80 to slot 40.
  for (int i = 1; i <= 80; ++i) {
    PutText(23, 0, "number " + std::to_string(i) + std::string(70, ' '), 0x0F);
    CaptureLine(23, 23);
  }
  const uint32_t newest = ScrollbackLine();  // 4960 + 80, wrapped: 41
  EXPECT_EQ(newest, 41u);
  const ScrollbackSpan span = WrittenSpan(newest, 23, RingRowReader());
  EXPECT_EQ(span.oldest, 4960u);
  const auto m = FindBackward("NUMBER 35 ", span, newest, 80, RingRowReader());
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->slot, 4994u);  // 4960 + 34
  // Starting from the last match's slot and column goes on to older lines. Numbers 40 to 49
  // contain the text too, but they are newer than 35 and would be met only after the wrap.
  const auto again = FindBackward("number 4", span, m->slot, m->column, RingRowReader());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->slot, 4963u) << "number 4, older still";
  CloseScrollbackFile();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane
