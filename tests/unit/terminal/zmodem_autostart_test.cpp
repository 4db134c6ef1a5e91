// The ZMODEM header recogniser alone: what it shows, what it holds back and what it
// recognises, for whole inputs and for the same inputs fed a byte at a time.

#include "terminal/zmodem_autostart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Runs the recogniser over the same inputs in two ways, in one call and one byte per call, and
// expects equal results, since a serial line may cut a header anywhere. Both ways collect the
// shown bytes through a callback and end at the first header; without one, they release what is
// still held back so that no byte is lost. The table of cases drives both, and a last test keeps
// one filter across several calls to look at its state between them.
struct FedResult {
  std::string shown;
  ZmodemHeader header = ZmodemHeader::kNone;
  size_t consumed = 0;  // of the whole input, up to the header
};

// The span only borrows the text, so the string behind it must outlive the call that reads it.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

FedResult FeedWhole(std::string_view input) {
  ZmodemAutostart filter;
  FedResult result;
  const auto step = filter.Feed(Bytes(input), [&](uint8_t b) { result.shown += static_cast<char>(b); });
  result.header = step.header;
  // For the sender case this is 9: three bytes of "rz\r", then two stars, 0x18, B and the two
  // digits that decide the type. The rest of the header is left to the caller.
  result.consumed = step.consumed;
  // A start cut short, such as "**\x18B0", is still held when the input ends and would be missing
  // from the shown text without this. After a recognised header there is nothing to give back.
  if (step.header == ZmodemHeader::kNone) filter.Release([&](uint8_t b) { result.shown += static_cast<char>(b); });
  return result;
}

FedResult FeedByBytes(std::string_view input) {
  ZmodemAutostart filter;
  FedResult result;
  for (size_t i = 0; i < input.size(); ++i) {
    const auto step = filter.Feed(Bytes(input.substr(i, 1)), [&](uint8_t b) { result.shown += static_cast<char>(b); });
    if (step.header != ZmodemHeader::kNone) {
      result.header = step.header;
      // Each step sees a single byte, so its own count says nothing about the whole input; the
      // index of the deciding byte plus one does.
      result.consumed = i + 1;
      return result;
    }
  }
  result.consumed = input.size();
  filter.Release([&](uint8_t b) { result.shown += static_cast<char>(b); });
  return result;
}

struct Case {
  const char* name;
  std::string input;
  std::string shown;  // shown before the header, or all of it when none is recognised
  ZmodemHeader header;
  size_t consumed;
};

// The literals are split after \x18 because a hex escape takes every hex digit that follows, and
// B, 0 and 8 would be read as part of it. In the three-star case the first star can no longer
// belong to a header, so it is shown while the last two stay held; the count of 7 still includes
// it.
const Case kCases[] = {
    {"PlainTextPasses", "login: ", "login: ", ZmodemHeader::kNone, 7},
    {"SzStartIsASender",
     std::string("rz\r**\x18"
                 "B00000000000000\r\x8a\x11",
                 22),
     "rz\r", ZmodemHeader::kSenderStarting, 9},
    {"RzStartIsAReceiver",
     std::string("**\x18"
                 "B0100000023be50\r\x8a\x11"),
     "", ZmodemHeader::kReceiverReady, 6},
    {"StarThenOtherIsShownInOrder", "a*b**c", "a*b**c", ZmodemHeader::kNone, 6},
    {"ThirdStarStartsTheHeaderOver",
     "***\x18"
     "B00",
     "*", ZmodemHeader::kSenderStarting, 7},
    {"BinaryHeaderIsNotAStart",
     "**\x18"
     "A00",
     "**\x18"
     "A00",
     ZmodemHeader::kNone, 6},
    {"OtherHexFrameIsNotAStart",
     "**\x18"
     "B08",
     "**\x18"
     "B08",
     ZmodemHeader::kNone, 6},
    {"StarsInAnsiArtPass", "****\x1b[0m", "****\x1b[0m", ZmodemHeader::kNone, 8},
    {"CutShortIsShownOnRelease",
     "ok **\x18"
     "B0",
     "ok **\x18"
     "B0",
     ZmodemHeader::kNone, 8},
};

class Recogniser : public testing::TestWithParam<Case> {};

TEST_P(Recogniser, WholeAndByteByByteAgree) {
  const Case& c = GetParam();
  for (const FedResult& got : {FeedWhole(c.input), FeedByBytes(c.input)}) {
    EXPECT_EQ(got.shown, c.shown);
    EXPECT_EQ(got.header, c.header);
    EXPECT_EQ(got.consumed, c.consumed);
  }
}

// The case name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Inputs, Recogniser, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(RecogniserState, HoldsAPrefixUntilDecidedAndForgetsAHeader) {
  ZmodemAutostart filter;
  std::string shown;
  auto show = [&](uint8_t b) { shown += static_cast<char>(b); };
  // The x cannot begin a header and is passed on at once, while the three bytes after it wait for
  // the next call.
  filter.Feed(Bytes("x**\x18"), show);
  EXPECT_EQ(shown, "x");
  EXPECT_TRUE(filter.Holding());
  EXPECT_EQ(filter.Feed(Bytes("B00"), show).header, ZmodemHeader::kSenderStarting);
  EXPECT_FALSE(filter.Holding());
  // After a header the filter starts afresh: the header's tail is shown as text.
  filter.Feed(Bytes("0000"), show);
  EXPECT_EQ(shown, "x0000");
}

}  // namespace
}  // namespace corvane
