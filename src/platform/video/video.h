#pragma once
// The program's screen services: one TextScreen for the whole process, presented by one
// display backend. The free functions are the operations the program draws with.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/video/display_backend.h"
#include "platform/video/text_screen.h"

namespace corvane {

// The process's screen. Starts as 25 headless rows until a backend is installed.
TextScreen& Screen();
// Installs a backend (taking ownership) and sizes the screen to `rows`.
void InstallDisplay(std::unique_ptr<DisplayBackend> backend, int rows = 25);
DisplayBackend& Display();
// Tests: a fresh headless screen of `rows` rows, `hostRows` rows of host terminal.
HeadlessDisplay& ResetHeadlessVideo(int rows = 25, int hostRows = 25);

// Coalesced output. FlushDisplay presents now (called before every wait for a key, a byte
// or a tick); MaybeFlushDisplay presents when 20 ms have passed since the last present.
void FlushDisplay();
void MaybeFlushDisplay();
// Milliseconds until a changed screen may be presented again (20 ms after the last
// present); 0 when nothing changed or it may be presented now.
int PresentDelayMs();

// Graphics mode: while a canvas flush is set, FlushDisplay, MaybeFlushDisplay and the waits
// call it (to show what changed on the graphics screen) instead of presenting the text
// screen. nullptr goes back to the text screen.
void SetCanvasFlush(void (*flush)());

// While one exists, the waits do not present the screen before they block: a loop that
// takes streaming output sleeps out the rest of the 20 ms first, and presents only if the
// line stayed quiet.
class PresentDeferral {
 public:
  PresentDeferral();
  ~PresentDeferral();
  PresentDeferral(const PresentDeferral&) = delete;
  PresentDeferral& operator=(const PresentDeferral&) = delete;
};

int PutText(int row, int col, std::string_view text, uint8_t attr);
void PutChar(int row, int col, uint8_t ch, uint8_t attr);
Cell& CellRef(int row, int col);
void SaveRect(std::span<Cell> buffer, int top, int left, int bottom, int right);
void RestoreRect(std::span<const Cell> buffer, int top, int left, int bottom, int right);
void ScrollWindow(int dir, int top, int left, int bottom, int right, int lines, uint8_t attr);
void ClearScreen(uint8_t attr);
int CursorRow();
int CursorCol();
void SetCursor(int row, int col);
void SetCursorVisible(int flag);
void Beep();

// Adapter and font: class 2 (VGA) when the host shows at least 50 rows, 1 (EGA) with at
// least 43, else 0. LoadTextFont(0) gives 50 or 43 rows on those, every other case 25.
int AdapterClass();
int LastScreenRow();
void LoadTextFont(int kind);

}  // namespace corvane
