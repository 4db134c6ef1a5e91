#include "platform/video/video.h"

#include <algorithm>
#include <chrono>

#include "platform/system/events.h"

namespace corvane {
namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(20);

struct VideoService {
  TextScreen screen{25};
  std::unique_ptr<DisplayBackend> backend = std::make_unique<HeadlessDisplay>();
  uint64_t presentedGeneration = ~uint64_t{0};
  std::chrono::steady_clock::time_point lastPresent{};
  int deferrals = 0;
  void (*canvasFlush)() = nullptr;
};

VideoService& Service() {
  static VideoService service;
  return service;
}

// SIGWINCH, taken at the next wait point: the backend re-measures the host and redraws.
void ResizeDisplay() { Service().backend->Resize(); }

// SIGTSTP, taken at the next wait point: the host terminal is given back for the stop.
void SuspendDisplay() {
  FlushDisplay();
  Service().backend->Suspend();
}
void ResumeDisplay() { Service().backend->Resume(); }

// The canvas is always shown (FlushDisplay hands it to its flush); the text screen unless
// presentation is deferred.
void PresentBeforeBlocking() {
  if (Service().canvasFlush || Service().deferrals == 0) FlushDisplay();
}

}  // namespace

TextScreen& Screen() { return Service().screen; }

void InstallDisplay(std::unique_ptr<DisplayBackend> backend, int rows) {
  VideoService& v = Service();
  v.backend = std::move(backend);
  v.screen.SetRows(rows);
  v.presentedGeneration = ~uint64_t{0};
  SetBeforeBlockingHook(PresentBeforeBlocking);
  SetResizeHandler(ResizeDisplay);
  SetStopHandlers(SuspendDisplay, ResumeDisplay);
}

DisplayBackend& Display() { return *Service().backend; }

HeadlessDisplay& ResetHeadlessVideo(int rows, int hostRows) {
  auto backend = std::make_unique<HeadlessDisplay>(hostRows);
  HeadlessDisplay& ref = *backend;
  InstallDisplay(std::move(backend), rows);
  Service().screen = TextScreen(rows);
  return ref;
}

void FlushDisplay() {
  VideoService& v = Service();
  if (v.canvasFlush) {
    v.canvasFlush();
    return;
  }
  // Only a present starts the pacing interval: a flush with nothing to show must not make
  // the next change (an echo) wait.
  if (v.screen.Generation() == v.presentedGeneration) return;
  v.lastPresent = std::chrono::steady_clock::now();
  v.presentedGeneration = v.screen.Generation();
  v.backend->Present(v.screen);
}

void MaybeFlushDisplay() {
  if (Service().canvasFlush) {
    Service().canvasFlush();
    return;
  }
  if (std::chrono::steady_clock::now() - Service().lastPresent >= kFlushInterval) FlushDisplay();
}

int PresentDelayMs() {
  const VideoService& v = Service();
  if (v.screen.Generation() == v.presentedGeneration) return 0;
  const auto left = v.lastPresent + kFlushInterval - std::chrono::steady_clock::now();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void SetCanvasFlush(void (*flush)()) { Service().canvasFlush = flush; }

PresentDeferral::PresentDeferral() { ++Service().deferrals; }
PresentDeferral::~PresentDeferral() { --Service().deferrals; }

int PutText(int row, int col, std::string_view text, uint8_t attr) { return Screen().PutText(row, col, text, attr); }
void PutChar(int row, int col, uint8_t ch, uint8_t attr) { Screen().PutChar(row, col, ch, attr); }
Cell& CellRef(int row, int col) { return Screen().CellRef(row, col); }
void SaveRect(std::span<Cell> buffer, int top, int left, int bottom, int right) {
  Screen().SaveRect(buffer, top, left, bottom, right);
}
void RestoreRect(std::span<const Cell> buffer, int top, int left, int bottom, int right) {
  Screen().RestoreRect(buffer, top, left, bottom, right);
}
void ScrollWindow(int dir, int top, int left, int bottom, int right, int lines, uint8_t attr) {
  Screen().ScrollWindow(dir, top, left, bottom, right, lines, attr);
}
void ClearScreen(uint8_t attr) { Screen().ClearScreen(attr); }
int CursorRow() { return Screen().CursorRow(); }
int CursorCol() { return Screen().CursorCol(); }
void SetCursor(int row, int col) { Screen().SetCursor(row, col); }
void SetCursorVisible(int flag) { Screen().SetCursorVisible(flag != 0); }
void Beep() { Display().Beep(); }

int AdapterClass() {
  const int rows = Display().HostRows();
  if (rows >= 50) return 2;
  if (rows >= 43) return 1;
  return 0;
}

int LastScreenRow() { return Screen().LastRow(); }

void LoadTextFont(int kind) {
  int rows = 25;
  if (kind == 0) {
    const int adapter = AdapterClass();
    rows = adapter == 2 ? 50 : adapter == 1 ? 43 : 25;
  }
  if (rows != Screen().Rows()) Screen().SetRows(rows);
}

}  // namespace corvane
