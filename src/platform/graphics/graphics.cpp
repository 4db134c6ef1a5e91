#include "platform/graphics/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/system/events.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
constexpr int kDriverFiles = 6;

struct GraphicsState {
  Canvas canvas;
  bool active = false;
  std::array<bool, kDriverFiles> drivers{};
  std::array<bool, kLastFont + 1> fonts{};
  int result = kGrOk;
  int colour = Canvas::kColours - 1;
  ViewPortSettings view{0, 0, Canvas::kWidth - 1, Canvas::kHeight - 1, true};
  int font = kDefaultFont;
  int direction = kHorizDir;
  int size = 1;
  int horizontal = kLeftText;
  int vertical = kTopText;
  std::chrono::microseconds textDrawTime = kDefaultTextDrawTime;
  Clock::time_point nextTextAt{};
  Clock::time_point lastPresent{};
  std::vector<int>* colourTrace = nullptr;
};

GraphicsState& State() {
  static GraphicsState state;
  return state;
}

void ResetStyle(GraphicsState& g) {
  g.colour = Canvas::kColours - 1;
  g.view = {0, 0, Canvas::kWidth - 1, Canvas::kHeight - 1, true};
  g.font = kDefaultFont;
  g.direction = kHorizDir;
  g.size = 1;
  g.horizontal = kLeftText;
  g.vertical = kTopText;
}

// A pixel in viewport coordinates, clipped to the viewport when clipping is on.
void PlotInView(const GraphicsState& g, int x, int y, int colour, Canvas& canvas) {
  const int ax = g.view.left + x;
  const int ay = g.view.top + y;
  if (g.view.clip && (ax < g.view.left || ax > g.view.right || ay < g.view.top || ay > g.view.bottom)) return;
  canvas.Put(ax, ay, colour);
}

void DrawLine(GraphicsState& g, int x0, int y0, int x1, int y1, int colour) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    PlotInView(g, x0, y0, colour, g.canvas);
    if (x0 == x1 && y0 == y1) return;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

double Scale(const GraphicsState& g) { return FontScale(g.font, g.size); }

// The text's strokes: along the text u grows to the right, across it v grows downward, with
// (0, 0) at the justification point; turned for the vertical direction.
void StrokeText(GraphicsState& g, int x, int y, std::string_view text) {
  const StrokedFace& face = FaceOfFont(g.font);
  const double scale = Scale(g);
  const double width = StrokedTextWidth(face, scale, text);
  const double height = StrokedTextHeight(face, scale);
  double u = g.horizontal == kCenterText ? -width / 2 : g.horizontal == kRightText ? -width : 0.0;
  const double baselineV = g.vertical == kTopText ? height : g.vertical == kCenterText ? height / 2 : 0.0;
  const auto place = [&](double pu, double pv, int& px, int& py) {
    const auto ru = static_cast<int>(std::lround(pu));
    const auto rv = static_cast<int>(std::lround(pv));
    if (g.direction == kVertDir) {
      px = x + rv;
      py = y - ru;
    } else {
      px = x + ru;
      py = y + rv;
    }
  };
  for (const char ch : text) {
    const StrokedGlyph& glyph = GlyphOf(face, ch);
    bool penDown = false;
    int lastX = 0;
    int lastY = 0;
    for (uint16_t i = 0; i < glyph.count; ++i) {
      const GlyphPoint p = face.points[glyph.first + i];
      if (p.x == kPenUp) {
        penDown = false;
        continue;
      }
      int px = 0;
      int py = 0;
      place(u + (p.x - glyph.left) * scale, baselineV + (p.y - face.baseline) * scale, px, py);
      if (penDown) DrawLine(g, lastX, lastY, px, py, g.colour);
      lastX = px;
      lastY = py;
      penDown = true;
    }
    u += (glyph.right - glyph.left) * scale;
  }
}

void ShowFrame(GraphicsState& g) {
  g.lastPresent = Clock::now();
  const Canvas::Rect dirty = g.canvas.TakeDirty();
  if (dirty.Empty()) return;
  CanvasFrame frame;
  frame.width = Canvas::kWidth;
  frame.height = Canvas::kHeight;
  frame.pixels = g.canvas.Pixels();
  frame.dirtyLeft = dirty.left;
  frame.dirtyTop = dirty.top;
  frame.dirtyRight = dirty.right;
  frame.dirtyBottom = dirty.bottom;
  Display().PresentCanvas(frame);
}

// The drawing speed of a text: each starts no sooner than the draw time after the one
// before; the screen is shown when a frame is due.
void PaceText(GraphicsState& g) {
  if (g.textDrawTime.count() > 0) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point at = std::max(g.nextTextAt, now);
    if (at > now) std::this_thread::sleep_until(at);
    g.nextTextAt = at + g.textDrawTime;
  }
  ProcessPendingSignals();
  if (g.active && Clock::now() - g.lastPresent >= kFrameInterval) ShowFrame(g);
}

void FlushBeforeWait() { PresentGraphics(); }

}  // namespace

int RegisterLinkedDriver(LinkedDriver driver) {
  const auto index = static_cast<size_t>(driver);
  if (index >= kDriverFiles) return kGrInvalidDriver;
  State().drivers[index] = true;
  return static_cast<int>(index);
}

int RegisterLinkedFont(int font) {
  if (font < 1 || font > kLastFont) return kGrInvalidFontNum;
  State().fonts[static_cast<size_t>(font)] = true;
  return font;
}

void InitGraph(int& driver, int& mode, std::string_view /*path*/) {
  GraphicsState& g = State();
  int error = kGrOk;
  if (driver != kDetect && driver != kVga) {
    error = kGrNotDetected;
  } else if (!Display().CanShowCanvas()) {
    error = kGrNotDetected;
  } else if (!g.drivers[static_cast<size_t>(LinkedDriver::kEgaVga)]) {
    error = kGrFileNotFound;
  }
  if (error != kGrOk) {
    g.result = error;
    driver = error;
    return;
  }
  driver = kVga;
  mode = kVgaHi;
  ResetStyle(g);
  g.canvas.Clear();
  g.nextTextAt = Clock::time_point{};
  if (!g.active) {
    g.active = true;
    Display().BeginCanvas();
    SetCanvasFlush(FlushBeforeWait);
  }
  ShowFrame(g);
}

int GraphResult() {
  const int result = State().result;
  State().result = kGrOk;
  return result;
}

const char* GraphErrorMsg(int code) {
  switch (code) {
    case kGrOk:
      return "No error";
    case kGrNoInitGraph:
      return "Graphics not initialized";
    case kGrNotDetected:
      return "Graphics hardware not detected (the terminal has no colours or no cursor addressing)";
    case kGrFileNotFound:
      return "Device driver not linked in";
    case kGrInvalidDriver:
      return "Invalid device driver";
    case kGrNoLoadMem:
      return "Not enough memory to load driver";
    case kGrFontNotFound:
      return "Font not linked in";
    case kGrInvalidMode:
      return "Invalid graphics mode for selected driver";
    case kGrInvalidFont:
      return "Invalid font";
    case kGrInvalidFontNum:
      return "Invalid font number";
    default:
      return "Graphics error";
  }
}

void CloseGraph() {
  GraphicsState& g = State();
  if (!g.active) return;
  g.active = false;
  SetCanvasFlush(nullptr);
  Display().EndCanvas();
}

bool GraphicsActive() { return State().active; }

int GetMaxColor() { return Canvas::kColours - 1; }
int GetMaxX() { return Canvas::kWidth - 1; }
int GetMaxY() { return Canvas::kHeight - 1; }

void GetViewSettings(ViewPortSettings& view) { view = State().view; }

void SetViewPort(int left, int top, int right, int bottom, bool clip) {
  if (left < 0 || top < 0 || right > GetMaxX() || bottom > GetMaxY() || left > right || top > bottom) {
    State().result = kGrError;
    return;
  }
  State().view = {left, top, right, bottom, clip};
}

void SetTextStyle(int font, int direction, int size) {
  GraphicsState& g = State();
  if (font < 0 || font > kLastFont) {
    g.result = kGrInvalidFontNum;
    return;
  }
  if (font != kDefaultFont && !g.fonts[static_cast<size_t>(font)]) {
    g.result = kGrFontNotFound;
    return;
  }
  g.font = font;
  g.direction = direction == kVertDir ? kVertDir : kHorizDir;
  g.size = std::clamp(size, 0, 10);
}

void SetTextJustify(int horizontal, int vertical) {
  if (horizontal < kLeftText || horizontal > kRightText || vertical < kBottomText || vertical > kTopText) {
    State().result = kGrError;
    return;
  }
  State().horizontal = horizontal;
  State().vertical = vertical;
}

void SetColor(int colour) {
  GraphicsState& g = State();
  if (g.colourTrace) g.colourTrace->push_back(colour);
  g.colour = colour;
}

int GetColor() { return State().colour; }

void OutTextXY(int x, int y, std::string_view text) {
  GraphicsState& g = State();
  StrokeText(g, x, y, text);
  PaceText(g);
}

int TextHeight(std::string_view /*text*/) { return StrokedTextHeight(FaceOfFont(State().font), Scale(State())); }

int TextWidth(std::string_view text) { return StrokedTextWidth(FaceOfFont(State().font), Scale(State()), text); }

void PutPixel(int x, int y, int colour) {
  GraphicsState& g = State();
  PlotInView(g, x, y, colour, g.canvas);
}

int GetPixel(int x, int y) {
  const GraphicsState& g = State();
  return g.canvas.Get(g.view.left + x, g.view.top + y);
}

void ClearDevice() { State().canvas.Clear(); }

void PresentGraphics() {
  GraphicsState& g = State();
  if (g.active) ShowFrame(g);
}

void SetTextDrawTime(std::chrono::microseconds time) { State().textDrawTime = time; }

const Canvas& GraphicsCanvas() { return State().canvas; }

void TraceColoursForTest(std::vector<int>* trace) { State().colourTrace = trace; }

void ResetGraphicsForTest() {
  CloseGraph();
  GraphicsState& g = State();
  g.drivers = {};
  g.fonts = {};
  g.result = kGrOk;
  g.textDrawTime = kDefaultTextDrawTime;
  g.colourTrace = nullptr;
  ResetStyle(g);
  g.canvas.Clear();
}

}  // namespace corvane
