// The bytes the display writes for changed cells, with capability strings that show what
// they are: what is already so on the host (the cursor's place, the style) is not sent
// again, an attribute is turned off only by the reset of them all, and after the last
// column, or once something else has written, the next cell is placed anew.

#include "platform/video/host_text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace corvane {
namespace {

HostTerminalStrings Strings(bool colours) {
  HostTerminalStrings strings;
  strings.cursorAddress = [](int row, int col) { return "<" + std::to_string(row) + "," + std::to_string(col) + ">"; };
  if (colours) {
    strings.foreground = [](int colour) { return "F" + std::to_string(colour); };
    strings.background = [](int colour) { return "B" + std::to_string(colour); };
  }
  strings.exitAttributes = "0";
  strings.bold = "b";
  strings.blink = "k";
  strings.reverse = "r";
  strings.dim = "d";
  strings.enterAltCharset = "(";
  strings.exitAltCharset = ")";
  return strings;
}

const HostGlyph kA{"a"};
const HostGlyph kB{"b"};

class HostTextWriterTest : public testing::Test {
 protected:
  // Sixteen colours: attribute 0x07 is grey (ANSI 7) on black, 0x1F bright white (15) on blue (4).
  HostTextWriter writer_{Strings(true), ColourDepth::kSixteen, 80};
  HostStyle grey_ = StyleOfAttribute(0x07, ColourDepth::kSixteen);
  HostStyle whiteOnBlue_ = StyleOfAttribute(0x1F, ColourDepth::kSixteen);

  std::string Cell(int row, int col, const HostStyle& style, const HostGlyph& glyph = kA) {
    std::string out;
    writer_.Cell(out, row, col, style, glyph);
    return out;
  }
};

TEST_F(HostTextWriterTest, AnEchoInTheStyleBeforeItIsItsCharacterAlone) {
  EXPECT_EQ(Cell(2, 5, grey_), "<2,5>0F7B0a");
  EXPECT_EQ(Cell(2, 6, grey_, kB), "b");
  EXPECT_EQ(Cell(2, 9, grey_), "<2,9>a") << "a cell further on is placed, its style kept";
  std::string out;
  writer_.MoveTo(out, 2, 10);
  EXPECT_EQ(out, "") << "the cursor already stands there";
  writer_.MoveTo(out, 0, 0);
  EXPECT_EQ(out, "<0,0>");
}

TEST_F(HostTextWriterTest, StylesChangeByWhatDiffers) {
  Cell(0, 0, grey_);
  HostStyle boldGrey = grey_;
  boldGrey.bold = true;
  EXPECT_EQ(Cell(0, 1, boldGrey), "ba") << "an attribute added goes on its own";
  EXPECT_EQ(Cell(0, 2, grey_), "0F7B0a") << "one taken away resets them all, colours again";
  EXPECT_EQ(Cell(0, 3, whiteOnBlue_), "F15B4a") << "a colour pair changes only its colours";
  HostStyle whiteOnBlack = whiteOnBlue_;
  whiteOnBlack.pair = StyleOfAttribute(0x0F, ColourDepth::kSixteen).pair;
  EXPECT_EQ(Cell(0, 4, whiteOnBlack), "B0a") << "the same foreground is not sent again";
  EXPECT_EQ(Cell(0, 5, whiteOnBlack, HostGlyph{"q", true}), "(q)") << "a line-drawing glyph";
}

TEST_F(HostTextWriterTest, AfterTheLastColumnOrAnotherWriterTheCellIsPlacedAnew) {
  Cell(3, 78, grey_);
  EXPECT_EQ(Cell(3, 79, grey_), "a");
  EXPECT_EQ(Cell(4, 0, grey_), "<4,0>a") << "where a terminal waiting to wrap stands differs";
  writer_.Forget();
  EXPECT_EQ(Cell(4, 1, grey_), "<4,1>0F7B0a") << "nothing of the host is known any more";
  std::string out;
  writer_.ResetStyle(out);
  EXPECT_EQ(out, "0");
  EXPECT_EQ(Cell(4, 2, grey_), "F7B0a") << "after the reset the colours are set again";
}

// A terminal that cannot show dim and bold with colours (ncv 48) gets the colours alone.
TEST(HostTextWriterNoColourVideo, AttributesItCannotShowWithColoursAreLeftOut) {
  HostTerminalStrings strings = Strings(true);
  strings.notWithColours = 16 | 32;
  HostTextWriter writer(std::move(strings), ColourDepth::kEight, 80);
  HostStyle style = StyleOfAttribute(0x07, ColourDepth::kEight);
  style.dim = style.bold = style.blink = true;
  std::string out;
  writer.Cell(out, 0, 0, style, kA);
  EXPECT_EQ(out, "<0,0>0kF7B0a");
}

TEST(HostTextWriterMonochrome, AttributesAloneWithoutColours) {
  HostTextWriter writer(Strings(false), ColourDepth::kMonochrome, 80);
  const HostStyle reverse = StyleOfAttribute(0x70, ColourDepth::kMonochrome);
  ASSERT_TRUE(reverse.reverse);
  std::string out;
  writer.Cell(out, 0, 0, reverse, kA);
  writer.Cell(out, 0, 1, StyleOfAttribute(0x07, ColourDepth::kMonochrome), kB);
  EXPECT_EQ(out, "<0,0>0ra0b");
}

}  // namespace
}  // namespace corvane
