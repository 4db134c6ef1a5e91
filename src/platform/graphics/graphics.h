#pragma once
// A BGI-style graphics library on the host terminal: one 640 x 480, 16-colour graphics
// screen (the VGA's high-resolution mode) with a viewport, pixels and stroked-font text,
// shown through the display backend's canvas path. Drivers and fonts are linked in and
// registered; nothing is read from disk.
//
// Coordinates are relative to the viewport; with clipping on nothing is drawn outside it.
// Colour numbers outside 0-15 are taken modulo 16 (their low four bits), as the VGA's
// colour planes take them.

#include <chrono>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/stroked_font.h"

namespace corvane {

// Result codes (GraphResult); 0 is success.
enum GraphicsResult : int {
  kGrOk = 0,
  kGrNoInitGraph = -1,
  kGrNotDetected = -2,
  kGrFileNotFound = -3,
  kGrInvalidDriver = -4,
  kGrNoLoadMem = -5,
  kGrFontNotFound = -8,
  kGrInvalidMode = -10,
  kGrError = -11,
  kGrInvalidFont = -13,
  kGrInvalidFontNum = -14,
};

// Driver numbers for InitGraph; kDetect asks for detection.
enum GraphicsDriver : int {
  kDetect = 0,
  kCga = 1,
  kMcga = 2,
  kEga = 3,
  kEga64 = 4,
  kEgaMono = 5,
  kIbm8514 = 6,
  kHercMono = 7,
  kAtt400 = 8,
  kVga = 9,
  kPc3270 = 10,
};
inline constexpr int kVgaHi = 2;  // 640 x 480, 16 colours

// The driver files that can be linked into a program.
enum class LinkedDriver { kEgaVga, kCga, kHercules, kAtt, kIbm8514, kPc3270 };

inline constexpr int kHorizDir = 0;
inline constexpr int kVertDir = 1;  // upward, turned 90 degrees to the left
enum TextJustify : int { kLeftText = 0, kCenterText = 1, kRightText = 2, kBottomText = 0, kTopText = 2 };

struct ViewPortSettings {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool clip = true;
};

// Registration: a negative result code when the driver or font number is not one there is.
int RegisterLinkedDriver(LinkedDriver driver);
int RegisterLinkedFont(int font);

// Detection finds the VGA when the display can show a canvas and its driver is registered
// (else kGrNotDetected, or kGrFileNotFound for a missing driver); any other driver asked
// for is not present. The path is not used: no driver file is ever read. On success the
// screen is cleared and shown, with the viewport the whole screen, colour 15, the default
// font at size 1, left and top justified.
void InitGraph(int& driver, int& mode, std::string_view path);
// The code of the last failed operation, which is then forgotten (kGrOk when none failed).
int GraphResult();
const char* GraphErrorMsg(int code);
// Ends graphics mode: the display shows the text screen again.
void CloseGraph();
bool GraphicsActive();

int GetMaxColor();
int GetMaxX();
int GetMaxY();

void GetViewSettings(ViewPortSettings& view);
void SetViewPort(int left, int top, int right, int bottom, bool clip);

// Font 0 to 10 (an unknown number is kGrInvalidFontNum, an unregistered stroked font
// kGrFontNotFound; the style stays), direction kHorizDir or kVertDir, size 0 to 10.
void SetTextStyle(int font, int direction, int size);
// Horizontal: left, centre, right of the text at x. Vertical: bottom is the baseline at y,
// top the top of the capitals, centre half-way between.
void SetTextJustify(int horizontal, int vertical);
void SetColor(int colour);
int GetColor();
// Draws the text's strokes in the drawing colour. A text takes the time the hardware of the
// time took to draw one (TextDrawTime), and the screen is shown at most 60 times a second.
void OutTextXY(int x, int y, std::string_view text);
int TextHeight(std::string_view text);
int TextWidth(std::string_view text);

void PutPixel(int x, int y, int colour);
int GetPixel(int x, int y);
// The whole screen in colour 0, whatever the viewport (which stays).
void ClearDevice();

// Shows what changed now, whatever the frame rate (the waits call it while graphics is on).
void PresentGraphics();

inline constexpr std::chrono::microseconds kDefaultTextDrawTime{5000};
void SetTextDrawTime(std::chrono::microseconds time);

// Tests: the screen as drawn; every SetColor value is appended to `trace` (nullptr stops);
// a fresh library with nothing registered and graphics off.
const Canvas& GraphicsCanvas();
void TraceColoursForTest(std::vector<int>* trace);
void ResetGraphicsForTest();

}  // namespace corvane
