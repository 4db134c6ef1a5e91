/*
 * Shows the opening title: a field of random dots, the program's name sliding across it and a
 * prompt that waits for a key. ShowTitleScreen registers drivers and fonts, enters graphics mode,
 * draws the parts in order and returns to text mode. Failing to start graphics or to set a text
 * style prints a message on the host terminal and throws TitleScreenFailed.
 */
#include "screens/title/title_screen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/graphics/graphics.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

constexpr const char* kTitle = "Corvane Version .05b";
constexpr const char* kPrompt = "Press any key to CONTINUE";
constexpr unsigned kSeed = 1958;
constexpr int kDots = 15000;
constexpr int kErasedDots = 13000;
constexpr int kTitleStep = 3;
constexpr int kTrail = 12;
constexpr int kTitleSize = 6;
constexpr int kPromptSize = 5;

// rand() as a generator of 0 to 32767: its top 15 bits where RAND_MAX is larger.
int32_t Rand15() {
  // With a RAND_MAX of 2147483647 the divisor is 65536; with 32767 it is 1 and the value passes
  // unchanged.
  constexpr uint32_t kDivisor = (static_cast<uint32_t>(RAND_MAX) + 1u) / 32768u;
  return static_cast<int32_t>(static_cast<uint32_t>(std::rand()) / kDivisor);
}

// Graphics mode is ended on every way out of the title, a signal's among them.
struct GraphicsModeGuard {
  GraphicsModeGuard() = default;
  GraphicsModeGuard(const GraphicsModeGuard&) = delete;
  GraphicsModeGuard& operator=(const GraphicsModeGuard&) = delete;
  // This also runs after an explicit CloseGraph, so CloseGraph has to accept being called twice.
  ~GraphicsModeGuard() { CloseGraph(); }
};

[[noreturn]] void ReportGraphicsError(int code) {
  Display().Suspend();  // the message belongs on the host terminal's own screen
  std::printf(" Graphics System Error: %s\n", GraphErrorMsg(code));
  std::fflush(stdout);
  throw TitleScreenFailed{};
}

void SetTitleTextStyle(int font, int direction, int size) {
  // Reading the result resets it, so an error left by earlier drawing is not blamed on
  // SetTextStyle.
  GraphResult();
  SetTextStyle(font, direction, size);
  const int error = GraphResult();
  if (error != kGrOk) {
    CloseGraph();
    ReportGraphicsError(error);
  }
}

}  // namespace

// Scales to 0 to k - 1: for k = 640, a draw of 16384 gives 320 and 32767 gives 639. The product
// fits 32 bits for k up to 65538.
int TitleRandom(int k) { return static_cast<int>(Rand15() * static_cast<int32_t>(k) / 32768); }

void DrawStarField(int colours) {
  ViewPortSettings view;
  GetViewSettings(view);
  const int w = view.right - view.left;
  const int h = view.bottom - view.top;
  std::srand(kSeed);
  for (int i = 0; i < kDots; ++i) {
    // Gives 1 to w - 1, leaving the view's edge columns free; y does the same for the rows.
    const int x = TitleRandom(w - 1) + 1;
    const int y = TitleRandom(h - 1) + 1;
    const int c = TitleRandom(colours);
    PutPixel(x, y, c);
  }
  // The same seed replays the same dots, so the first 13000 are visited again and blacked out,
  // leaving, overlaps aside, the last 2000. Both loops must draw x, y and colour in the same
  // order, or the replay no longer matches.
  std::srand(kSeed);
  for (int i = 0; i < kErasedDots; ++i) {
    const int x = TitleRandom(w - 1) + 1;
    const int y = TitleRandom(h - 1) + 1;
    const int shown = GetPixel(x, y);
    const int c = TitleRandom(colours);
    // A dot since painted over in another colour is left alone.
    if (shown == c) PutPixel(x, y, 0);
  }
}

void ShowTitleScreen() {
  for (const LinkedDriver driver : {LinkedDriver::kEgaVga, LinkedDriver::kCga, LinkedDriver::kHercules,
                                    LinkedDriver::kAtt, LinkedDriver::kIbm8514, LinkedDriver::kPc3270}) {
    RegisterLinkedDriver(driver);
  }
  for (const int font : {kBoldFont, kEuropeanFont, kGothicFont, kComplexFont, kSmallFont, kSansSerifFont, kScriptFont,
                         kSimplexFont, kTriplexFont, kTriplexScriptFont}) {
    RegisterLinkedFont(font);
  }

  int driver = kDetect;
  int mode = 0;
  InitGraph(driver, mode, "");
  const int error = GraphResult();
  if (error != kGrOk) ReportGraphicsError(error);
  // Created after the check, since a failed InitGraph leaves no graphics mode to end.
  GraphicsModeGuard graphicsMode;

  const int colours = GetMaxColor() + 1;
  const int maxX = GetMaxX();
  const int maxY = GetMaxY();

  DrawStarField(colours);

  ViewPortSettings view;
  GetViewSettings(view);
  const int h = view.bottom - view.top;
  const int w = view.right - view.left;
  SetTitleTextStyle(kTriplexFont, kHorizDir, kTitleSize);
  SetTextJustify(kCenterText, kCenterText);
  // The title's centre moves 3 pixels a step, and the copy drawn 12 pixels back in colour 0 wipes
  // the one from four steps earlier. The last four copies are not wiped and remain as a trail.
  for (int x = -(w / 2); x < w / 2; x += kTitleStep) {
    SetColor(x);
    OutTextXY(x, h / 3, kTitle);
    SetColor(0);
    OutTextXY(x - kTrail, h / 3, kTitle);
  }

  SetViewPort(0, 0, maxX, maxY, true);
  SetColor(colours - 1);
  SetTitleTextStyle(kSmallFont, kHorizDir, kPromptSize);
  SetTextJustify(kCenterText, kTopText);
  // Measured after the font is set, so the prompt's own height places it two pixels clear of the
  // bottom.
  const int th = TextHeight("H");
  OutTextXY(maxX / 2, maxY - th - 2, kPrompt);

  FlushDisplay();  // the frame the key is waited on, also when a key already waits
  ReadKey();
  ClearDevice();
  CloseGraph();
}

}  // namespace corvane
