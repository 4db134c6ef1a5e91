#pragma once
// A display backend presents the TextScreen somewhere: the host terminal (ncursesw) or
// nowhere at all (headless, for tests and benchmarks).

#include "platform/video/text_screen.h"

namespace corvane {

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

  void SetHostRows(int rows) { hostRows_ = rows; }
  int Presents() const { return presents_; }
  int Beeps() const { return beeps_; }

 private:
  int hostRows_;
  int presents_ = 0;
  int beeps_ = 0;
};

}  // namespace corvane
