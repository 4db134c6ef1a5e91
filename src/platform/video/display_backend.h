#pragma once
// A display backend presents the TextScreen somewhere: the host terminal (ncursesw) or
// nowhere at all (headless, for tests and benchmarks).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/video/text_screen.h"

namespace corvane {

// A graphics picture handed to a backend: colour numbers 0-15 of the VGA palette, row-major,
// and the rectangle (inclusive) that changed since the frame before; the pixels stay valid
// until the next frame or EndCanvas.
struct CanvasFrame {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;
  int dirtyLeft = 0, dirtyTop = 0, dirtyRight = -1, dirtyBottom = -1;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Draws the cells that changed since the last present, and the cursor.
  virtual void Present(const TextScreen& screen) = 0;
  // Rows the host can show (for the adapter class); 25 when it cannot tell.
  virtual int HostRows() const = 0;
  virtual void Beep() = 0;
  // The host terminal changed size (SIGWINCH): re-measure and redraw everything.
  virtual void Resize() = 0;
  // Hands the host terminal back as it was found (for the shell, for a stop by SIGTSTP) and
  // takes it again with the modes the display set up. They nest: a stop while the shell runs
  // leaves the terminal to the shell, and only the outermost Resume takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;

  // Graphics mode, beside the text path: whether the host can show a 16-colour canvas (it
  // has colours and cursor addressing); from BeginCanvas to EndCanvas frames are shown
  // instead of the text screen, and EndCanvas brings the text screen back, redrawn whole.
  virtual bool CanShowCanvas() const { return false; }
  virtual void BeginCanvas() {}
  virtual void PresentCanvas(const CanvasFrame&) {}
  virtual void EndCanvas() {}
};

class HeadlessDisplay final : public DisplayBackend {
 public:
  explicit HeadlessDisplay(int hostRows = 25) : hostRows_(hostRows) {}
  void Present(const TextScreen&) override { ++presents_; }
  int HostRows() const override { return hostRows_; }
  void Beep() override { ++beeps_; }
  void Resize() override {}
  void Suspend() override {}
  void Resume() override {}
  bool CanShowCanvas() const override { return canShowCanvas_; }
  void BeginCanvas() override { canvasActive_ = true; }
  void PresentCanvas(const CanvasFrame& frame) override {
    ++canvasPresents_;
    lastCanvas_.assign(frame.pixels.begin(), frame.pixels.end());
  }
  void EndCanvas() override { canvasActive_ = false; }

  void SetHostRows(int rows) { hostRows_ = rows; }
  // A host that cannot show graphics (no colours, or no cursor addressing).
  void SetCanShowCanvas(bool can) { canShowCanvas_ = can; }
  int Presents() const { return presents_; }
  int Beeps() const { return beeps_; }
  bool CanvasActive() const { return canvasActive_; }
  int CanvasPresents() const { return canvasPresents_; }
  // The pixels of the last canvas frame shown.
  const std::vector<uint8_t>& LastCanvas() const { return lastCanvas_; }

 private:
  int hostRows_;
  int presents_ = 0;
  int beeps_ = 0;
  bool canShowCanvas_ = true;
  bool canvasActive_ = false;
  int canvasPresents_ = 0;
  std::vector<uint8_t> lastCanvas_;
};

}  // namespace corvane
