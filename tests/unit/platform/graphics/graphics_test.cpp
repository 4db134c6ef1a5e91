// The graphics library: the compiled strokes against the Hershey font data they were made
// from, the font numbers and sizes, starting graphics and its result codes, colours outside
// the palette, the viewport, and where a justified text's ink lands.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

// One glyph read straight from a .jhf file: extents, then points with {-128, -128} for " R".
struct SourceGlyph {
  int left = 0;
  int right = 0;
  std::vector<std::pair<int, int>> points;
};

// Finds a glyph by counting records: the file starts at the space, character 32, so "A" (65) is
// record 33. Coordinates are letters counted from "R", so "I" stands for -9 and "R" for 0.
SourceGlyph ReadSourceGlyph(const std::string& face, char ch) {
  std::ifstream in(std::string(CORVANE_HERSHEY_FONT_DIR) + "/" + face + ".jhf");
  EXPECT_TRUE(in) << face;
  std::string line;
  std::string record;
  int index = 0;
  while (std::getline(in, line)) {
    // A long glyph may run over several lines, so lines are joined until the record holds its 8
    // header characters and two for each pair. Columns 5 to 7 give the number of pairs.
    record += line;
    const size_t pairs = std::stoul(record.substr(5, 3));
    if (record.size() < 8 + 2 * pairs) continue;
    if (index++ == ch - 32) {
      SourceGlyph glyph;
      glyph.left = record[8] - 'R';
      glyph.right = record[9] - 'R';
      // The count includes the pair of extents read above, so the points start at 1 and there is
      // one fewer than the count says.
      for (size_t i = 1; i < pairs; ++i) {
        const char x = record[8 + 2 * i];
        const char y = record[9 + 2 * i];
        // This pair lifts the pen and is no position; read as a coordinate, its blank would become
        // x = -50.
        if (x == ' ' && y == 'R') {
          glyph.points.emplace_back(-128, -128);
        } else {
          glyph.points.emplace_back(x - 'R', y - 'R');
        }
      }
      return glyph;
    }
    record.clear();
  }
  ADD_FAILURE() << "no glyph for " << ch << " in " << face;
  return {};
}

TEST(StrokedFonts, StrokesAreTheHersheySource) {
  struct Case {
    int font;
    const char* face;
  };
  for (const Case c : {Case{kTriplexFont, "rowmant"}, Case{kSmallFont, "rowmans"}, Case{kGothicFont, "gothiceng"}}) {
    // The sample includes the space, which is the first record, and "~" (126), near the end of the
    // table, so a shift in the numbering would show.
    for (const char ch : std::string("AgH0~ ")) {
      const SourceGlyph expected = ReadSourceGlyph(c.face, ch);
      const StrokedFace& face = FaceOfFont(c.font);
      const StrokedGlyph& glyph = GlyphOf(face, ch);
      SCOPED_TRACE(std::string(c.face) + " '" + ch + "'");
      EXPECT_EQ(glyph.left, expected.left);
      EXPECT_EQ(glyph.right, expected.right);
      // This has to stop the test: the points of a face share one array, and with a wrong count
      // the loop would compare points of the next glyph.
      ASSERT_EQ(glyph.count, expected.points.size());
      for (size_t i = 0; i < expected.points.size(); ++i) {
        const GlyphPoint p = face.points[glyph.first + i];
        EXPECT_EQ(std::make_pair(int{p.x}, int{p.y}), expected.points[i]) << "point " << i;
      }
    }
  }
}

TEST(StrokedFonts, EachFontNumberHasItsFace) {
  const char* expected[] = {"rowmant", "rowmans", "futuram", "gothiceng", "scripts",
                            "futural", "timesib", "timesr",  "rowmand",   "timesrb"};
  for (int font = kTriplexFont; font <= kLastFont; ++font) {
    // Font numbers start at 1 and the array at 0. A further font number needs its name in the
    // array as well, or this would read past its end.
    EXPECT_STREQ(FaceOfFont(font).name, expected[font - 1]) << "font " << font;
  }
  // With y growing downwards, the capitals reach from -12 to 9, which is the natural height of 21
  // used in the next test.
  EXPECT_EQ(FaceOfFont(kTriplexFont).capTop, -12);
  EXPECT_EQ(FaceOfFont(kTriplexFont).baseline, 9);
}

TEST(StrokedFonts, SizeFourIsNaturalAndSizesScaleByAQuarter) {
  struct Case {
    int font, size, height;
  };
  // The triplex heights are 21 * size / 4, rounded to the nearest: size 6 gives 31.5, so 32, and
  // size 1 gives 5.25, so 5. Size 0 behaves like 4. The small font's heights match half of that:
  // 10.5 becomes 11 and 13.125 becomes 13.
  const Case cases[] = {
      {kTriplexFont, 4, 21}, {kTriplexFont, 8, 42}, {kTriplexFont, 6, 32}, {kTriplexFont, 0, 21},
      {kTriplexFont, 1, 5},  {kSmallFont, 4, 11},   {kSmallFont, 5, 13},   {kDefaultFont, 1, 7},
  };
  for (const Case c : cases) {
    EXPECT_EQ(StrokedTextHeight(FaceOfFont(c.font), FontScale(c.font, c.size)), c.height)
        << "font " << c.font << " size " << c.size;
  }
  const StrokedGlyph& h = GlyphOf(FaceOfFont(kTriplexFont), 'H');
  // Size 8 doubles the glyph and there are two of them, hence the factor 4. The width is the sum
  // of the extents, with no extra gap between letters.
  EXPECT_EQ(StrokedTextWidth(FaceOfFont(kTriplexFont), FontScale(kTriplexFont, 8), "HH"), 4 * (h.right - h.left));
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = &ResetHeadlessVideo(25);
    // Registered drivers and fonts outlast a test, so they are reset before and after each one;
    // the tests that expect a missing driver or font rely on this.
    ResetGraphicsForTest();
    SetTextDrawTime(std::chrono::microseconds(0));
  }
  void TearDown() override { ResetGraphicsForTest(); }

  // Registers the driver and all fonts before InitGraph, which replaces kDetect and the mode with
  // what it chose. A failed ASSERT here leaves this helper but not the calling test.
  void Start() {
    RegisterLinkedDriver(LinkedDriver::kEgaVga);
    for (int font = 1; font <= kLastFont; ++font) RegisterLinkedFont(font);
    int driver = kDetect;
    int mode = 0;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), kGrOk);
    ASSERT_EQ(driver, kVga);
    ASSERT_EQ(mode, kVgaHi);
  }

  // The bounding box of everything not black.
  struct Ink {
    // The start values lie outside the canvas on the opposite sides, so the first pixel found sets
    // all four. A blank canvas leaves right at -1, which is how a test recognises it.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  };
  static Ink InkOf(const Canvas& canvas) {
    Ink ink;
    for (int y = 0; y < Canvas::kHeight; ++y) {
      for (int x = 0; x < Canvas::kWidth; ++x) {
        if (canvas.Get(x, y) == 0) continue;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
    return ink;
  }

  HeadlessDisplay* display_ = nullptr;
};

TEST_F(GraphicsTest, StartingNeedsAHostThatShowsColourAndTheLinkedDriver) {
  int driver = kDetect;
  int mode = 0;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrFileNotFound);  // no driver registered
  EXPECT_EQ(GraphResult(), kGrOk);            // reading the code forgets it
  EXPECT_FALSE(GraphicsActive());

  RegisterLinkedDriver(LinkedDriver::kEgaVga);
  display_->SetCanShowCanvas(false);
  // InitGraph writes its outcome into driver, so detection has to be asked for again before each
  // attempt.
  driver = kDetect;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrNotDetected);
  EXPECT_EQ(driver, kGrNotDetected);
  EXPECT_FALSE(display_->CanvasActive());
  EXPECT_NE(std::string(GraphErrorMsg(kGrNotDetected)).find("not detected"), std::string::npos);

  display_->SetCanShowCanvas(true);
  driver = kHercMono;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), kGrNotDetected);  // no such adapter on a terminal

  Start();
  EXPECT_TRUE(display_->CanvasActive());
  EXPECT_EQ(display_->CanvasPresents(), 1);  // the cleared screen is shown at once
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 479);
  EXPECT_EQ(GetMaxColor(), 15);
  CloseGraph();
  EXPECT_FALSE(display_->CanvasActive());
}

TEST_F(GraphicsTest, ColourNumbersOutsideThePaletteTakeTheirLowFourBits) {
  Start();
  // The low bits are taken as in two's complement: -319 is -20 * 16 + 1 and gives 1, where the
  // remainder operator would give -15. 317 is 19 * 16 + 13 and gives 13.
  const std::pair<int, int> cases[] = {{-319, 1}, {-1, 15}, {16, 0}, {31, 15}, {317, 13}, {7, 7}};
  int x = 10;
  for (const auto& [given, shown] : cases) {
    PutPixel(x, 10, given);
    EXPECT_EQ(GetPixel(x, 10), shown) << "colour " << given;
    x += 2;
  }
}

TEST_F(GraphicsTest, ViewportOffsetsAndClips) {
  Start();
  // Both corners belong to the viewport, so it is 100 pixels wide and x runs from 0 to 99. Local
  // 100 is screen column 200, the first one clipped.
  SetViewPort(100, 50, 199, 149, true);
  PutPixel(0, 0, 4);
  PutPixel(100, 0, 4);  // right of the viewport: clipped
  PutPixel(-1, 0, 4);
  EXPECT_EQ(GraphicsCanvas().Get(100, 50), 4);
  EXPECT_EQ(GraphicsCanvas().Get(200, 50), 0);
  EXPECT_EQ(GraphicsCanvas().Get(99, 50), 0);
  EXPECT_EQ(GetPixel(0, 0), 4);
  SetViewPort(100, 50, 199, 149, false);
  PutPixel(100, 0, 5);
  EXPECT_EQ(GraphicsCanvas().Get(200, 50), 5);
  ViewPortSettings view;
  GetViewSettings(view);
  EXPECT_EQ(view.right, 199);
  EXPECT_FALSE(view.clip);
  SetViewPort(10, 10, 5, 5, true);  // inverted: refused
  EXPECT_EQ(GraphResult(), kGrError);
  // The pixel set at column 200 lies outside the viewport, so clearing just the viewport would
  // leave it behind.
  ClearDevice();  // the whole screen, not only the viewport
  EXPECT_EQ(InkOf(GraphicsCanvas()).right, -1);
}

TEST_F(GraphicsTest, TextStyleRefusesUnknownAndUnlinkedFonts) {
  // Start is not used here because it registers every font, and this test needs one that is
  // missing.
  RegisterLinkedDriver(LinkedDriver::kEgaVga);
  int driver = kDetect;
  int mode = 0;
  InitGraph(driver, mode, "");
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  EXPECT_EQ(GraphResult(), kGrFontNotFound);
  EXPECT_EQ(TextHeight("H"), 7);  // still the default font at size 1
  SetTextStyle(11, kHorizDir, 4);
  EXPECT_EQ(GraphResult(), kGrInvalidFontNum);
  EXPECT_EQ(RegisterLinkedFont(11), kGrInvalidFontNum);
  RegisterLinkedFont(kTriplexFont);
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  EXPECT_EQ(GraphResult(), kGrOk);
  EXPECT_EQ(TextHeight("H"), 21);
}

TEST_F(GraphicsTest, JustifiedTextInkSitsAtThePoint) {
  Start();
  const StrokedFace& face = FaceOfFont(kTriplexFont);
  const StrokedGlyph& h = GlyphOf(face, 'H');
  int inkLeft = 127;
  int inkRight = -128;
  for (uint16_t i = 0; i < h.count; ++i) {
    const GlyphPoint p = face.points[h.first + i];
    // The pen-up mark is -128, so without this test it would become the left edge of the ink.
    if (p.x == kPenUp) continue;
    inkLeft = std::min(inkLeft, int{p.x});
    inkRight = std::max(inkRight, int{p.x});
  }
  struct Case {
    int horizontal, vertical;
    int left, top;  // where the ink's top left must be, for "H" at size 8 drawn at (320, 240)
  };
  // Size 8 is twice the natural size. Justification works with the full extents, while the ink
  // starts a little inside them, hence the added 2 * (inkLeft - h.left). Vertically, 240 as the
  // bottom puts the top at 198, and as the centre at 219.
  const int width = 2 * (h.right - h.left);
  const int height = 42;
  const Case cases[] = {
      {kLeftText, kTopText, 320 + 2 * (inkLeft - h.left), 240},
      {kLeftText, kBottomText, 320 + 2 * (inkLeft - h.left), 240 - height},
      {kRightText, kTopText, 320 - width + 2 * (inkLeft - h.left), 240},
      {kCenterText, kCenterText, 320 - width / 2 + 2 * (inkLeft - h.left), 240 - height / 2},
  };
  SetTextStyle(kTriplexFont, kHorizDir, 8);
  SetColor(14);
  for (const Case c : cases) {
    ClearDevice();
    SetTextJustify(c.horizontal, c.vertical);
    OutTextXY(320, 240, "H");
    const Ink ink = InkOf(GraphicsCanvas());
    // One pixel of tolerance allows for rounding when the strokes are scaled and drawn.
    EXPECT_NEAR(ink.left, c.left, 1) << c.horizontal << "/" << c.vertical;
    EXPECT_NEAR(ink.top, c.top, 1) << c.horizontal << "/" << c.vertical;
    EXPECT_NEAR(ink.right - ink.left, 2 * (inkRight - inkLeft), 1);
    EXPECT_NEAR(ink.bottom - ink.top, height, 1);
    // Strokes are drawn in the one colour without blended edges.
    for (const uint8_t pixel : GraphicsCanvas().Pixels()) ASSERT_TRUE(pixel == 0 || pixel == 14);
  }
  // Text off the left edge draws only what is on the screen.
  ClearDevice();
  SetTextJustify(kCenterText, kCenterText);
  OutTextXY(-5, 100, "HHHH");
  EXPECT_EQ(InkOf(GraphicsCanvas()).left, 0);
}

TEST_F(GraphicsTest, TheWaitsShowTheCanvasNotTheTextScreen) {
  Start();
  // Start has already shown the cleared screen, so the test counts from here and not from zero.
  const int before = display_->CanvasPresents();
  PutPixel(5, 5, 9);
  WaitReadable({}, 0);  // a wait point: whatever changed is shown first
  EXPECT_EQ(display_->CanvasPresents(), before + 1);
  WaitReadable({}, 0);  // nothing changed: nothing to show
  EXPECT_EQ(display_->CanvasPresents(), before + 1);
  CloseGraph();
  PutText(0, 0, "text", 0x0F);
  // Text and canvas have separate counters; after CloseGraph the wait must show the text screen
  // again.
  const int textPresents = display_->Presents();
  WaitReadable({}, 0);
  EXPECT_EQ(display_->Presents(), textPresents + 1);
}

}  // namespace
}  // namespace corvane
