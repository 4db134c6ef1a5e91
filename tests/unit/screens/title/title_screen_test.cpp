// The title screen on a headless display: the dot field against a reference drawn from the
// same generator, the colour numbers of the slide, the key that ends it, the text screen put
// back, and the error path when the display cannot show graphics.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "platform/video/video.h"
#include "screens/title/title_screen.h"

namespace corvane {
namespace {

constexpr KeyCode kKeyA = 0x1E61;
constexpr KeyCode kKeyB = 0x3062;

class TitleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = &ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    ResetGraphicsForTest();
    ResetEventsForTest();
    SetTextDrawTime(std::chrono::microseconds(0));
  }
  void TearDown() override {
    ResetGraphicsForTest();
    ResetKeyboardForTest();
    ResetEventsForTest();
  }

  HeadlessDisplay* display_ = nullptr;
};

// The field as its description draws it: rand() taken as a 0-32767 generator (its top 15 bits
// on this C library), random(k) = r * k / 32768.
std::vector<uint8_t> ReferenceField() {
  static_assert(RAND_MAX == 2147483647, "the reference assumes glibc's 31-bit rand()");
  const auto random = [](int k) { return static_cast<int>((std::rand() >> 16) * k / 32768); };
  std::vector<uint8_t> field(640 * 480, 0);
  std::srand(1958);
  for (int i = 0; i < 15000; ++i) {
    const int x = random(638) + 1;
    const int y = random(478) + 1;
    field[static_cast<size_t>(y * 640 + x)] = static_cast<uint8_t>(random(16));
  }
  std::srand(1958);
  for (int i = 0; i < 13000; ++i) {
    const int x = random(638) + 1;
    const int y = random(478) + 1;
    uint8_t& pixel = field[static_cast<size_t>(y * 640 + x)];
    if (pixel == random(16)) pixel = 0;
  }
  return field;
}

TEST_F(TitleScreenTest, DotFieldIsTheReferenceAfterBothPasses) {
  RegisterLinkedDriver(LinkedDriver::kEgaVga);
  int driver = kDetect;
  int mode = 0;
  InitGraph(driver, mode, "");
  ASSERT_EQ(GraphResult(), kGrOk);
  DrawStarField(GetMaxColor() + 1);
  const std::vector<uint8_t> expected = ReferenceField();
  const auto drawn = GraphicsCanvas().Pixels();
  ASSERT_EQ(drawn.size(), expected.size());
  int lit = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(drawn[i], expected[i]) << "pixel " << i % 640 << "," << i / 640;
    lit += drawn[i] != 0;
  }
  // Mostly the last 2000 dots (less the black ones), and a few painted over in between.
  EXPECT_GT(lit, 1700);
  EXPECT_LT(lit, 2300);
  EXPECT_EQ(drawn[0], 0);  // x and y start at 1: the border row and column stay black
}

TEST_F(TitleScreenTest, SlideColoursRiseFromNegativeToJustBelowHalfTheWidth) {
  std::vector<int> colours;
  TraceColoursForTest(&colours);
  InjectKey(kKeyA);
  ShowTitleScreen();
  ASSERT_EQ(colours.size(), 2u * 213 + 1);
  for (size_t step = 0; step < 213; ++step) {
    EXPECT_EQ(colours[2 * step], -319 + 3 * static_cast<int>(step));
    EXPECT_EQ(colours[2 * step + 1], 0);  // the copy four steps back blotted out
  }
  EXPECT_EQ(colours.front(), -319);
  EXPECT_EQ(colours[2 * 212], 317);
  EXPECT_EQ(colours.back(), 15);  // the prompt
}

TEST_F(TitleScreenTest, TheKeyThatEndsItIsConsumedAndTheTextScreenComesBack) {
  ResetHeadlessVideo(50, 50);
  display_ = &ResetHeadlessVideo(50, 50);
  PutText(3, 4, "before the title", 0x1F);
  SetCursor(7, 9);
  const std::vector<Cell> cells(Screen().Cells().begin(), Screen().Cells().end());
  InjectKey(kKeyA);
  InjectKey(kKeyB);
  ShowTitleScreen();
  EXPECT_EQ(KeyReady(), kKeyB);  // only the first key was taken
  EXPECT_FALSE(GraphicsActive());
  EXPECT_FALSE(display_->CanvasActive());
  EXPECT_GT(display_->CanvasPresents(), 1);
  EXPECT_EQ(Screen().Rows(), 50);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorCol(), 9);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), Screen().Cells().begin()));
}

TEST_F(TitleScreenTest, TheKeyWaitShowsTheTitleLeftOfCentreAndThePromptAtTheBottom) {
  InjectKey(kKeyA);
  ShowTitleScreen();
  // The last frame shown is the one the key was waited on; the clear after it was not shown.
  const std::vector<uint8_t>& shown = display_->LastCanvas();
  ASSERT_EQ(shown.size(), 640u * 480);
  // The centre of the pixels of a colour within rows [top, bottom].
  const auto centre = [&](int colour, int top, int bottom, int& count) {
    int64_t sum = 0;
    count = 0;
    for (int y = top; y <= bottom; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (shown[static_cast<size_t>(y * 640 + x)] != colour) continue;
        sum += x;
        ++count;
      }
    }
    return count ? static_cast<int>(sum / count) : -1;
  };
  int count = 0;
  const int title = centre(317 & 15, 159 - 20, 159 + 20, count);  // the last step's colour
  EXPECT_GT(count, 500);
  EXPECT_NEAR(title, 317, 16);  // the ink, not the advances, is what is measured
  const int prompt = centre(15, 479 - 13 - 2, 479, count);
  EXPECT_GT(count, 150);
  EXPECT_NEAR(prompt, 319, 16);
  for (const uint8_t pixel : GraphicsCanvas().Pixels()) ASSERT_EQ(pixel, 0);  // cleared at the end
}

TEST_F(TitleScreenTest, NoGraphicsPrintsTheErrorAndFails) {
  display_->SetCanShowCanvas(false);
  testing::internal::CaptureStdout();
  EXPECT_THROW(ShowTitleScreen(), TitleScreenFailed);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind(" Graphics System Error: Graphics hardware not detected", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_FALSE(GraphicsActive());
}

TEST_F(TitleScreenTest, ATerminationSignalEndsGraphicsModeOnItsWayOut) {
  InstallSignalHandlers();
  std::raise(SIGTERM);
  EXPECT_THROW(ShowTitleScreen(), TerminationRequested);
  EXPECT_FALSE(GraphicsActive());
  EXPECT_FALSE(display_->CanvasActive());
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace corvane
