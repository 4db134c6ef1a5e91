#include "scrollback/scrollback.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/video/video.h"

namespace corvane {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct ScrollbackState {
  uint32_t line = 24;
  std::unique_ptr<std::FILE, FileCloser> file;
  uint8_t rowBuffer[kScrollbackRowBytes] = {};
};

ScrollbackState& State() {
  static ScrollbackState state;
  return state;
}

}  // namespace

uint32_t WrapSlot(int64_t slot) {
  slot %= static_cast<int64_t>(kScrollbackSlots);
  if (slot <= 0) slot += kScrollbackSlots;
  return static_cast<uint32_t>(slot);
}

uint32_t ScrollbackLine() { return State().line; }
void SetScrollbackLine(uint32_t slot) { State().line = slot; }

bool CreateScrollbackFile(const std::string& path) {
  ScrollbackState& s = State();
  s.file.reset(std::fopen(path.c_str(), "w+be"));  // e: not inherited by the shell
  if (!s.file) return false;
  static const uint8_t zeros[kScrollbackRowBytes] = {};
  for (uint32_t i = 0; i <= kScrollbackSlots; ++i) {
    if (std::fwrite(zeros, 1, sizeof zeros, s.file.get()) != sizeof zeros) return false;
  }
  std::fflush(s.file.get());
  return true;
}

void CloseScrollbackFile() { State().file.reset(); }

void CaptureLine(int row, int bottom) {
  ScrollbackState& s = State();
  const uint32_t slot = WrapSlot(static_cast<int64_t>(s.line) - (bottom - row));
  const TextScreen& screen = Screen();
  if (row >= 0 && row < screen.Rows()) {
    const Cell* cells = screen.Cells().data() + static_cast<size_t>(row) * TextScreen::kColumns;
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      s.rowBuffer[2 * c] = cells[c].ch;
      s.rowBuffer[2 * c + 1] = cells[c].attr;
    }
  }
  // A failed seek or write loses this row only; the ring goes on. The row reaches the file
  // as it is handed over, not when the stream's buffer happens to fill.
  if (s.file && std::fseek(s.file.get(), static_cast<long>(slot) * kScrollbackRowBytes, SEEK_SET) == 0) {
    std::fwrite(s.rowBuffer, 1, sizeof s.rowBuffer, s.file.get());
    std::fflush(s.file.get());
  }
  if (row == bottom) s.line = WrapSlot(static_cast<int64_t>(s.line) + 1);
}

void SkipPage(int bottom) {
  ScrollbackState& s = State();
  s.line = WrapSlot(static_cast<int64_t>(s.line) + bottom);
}

bool ReadScrollbackSlot(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]) {
  ScrollbackState& s = State();
  if (!s.file) return false;
  if (std::fseek(s.file.get(), static_cast<long>(WrapSlot(slot)) * kScrollbackRowBytes, SEEK_SET) != 0) return false;
  // Through the row buffer, so that a short read leaves the caller's row as it was.
  if (std::fread(s.rowBuffer, 1, sizeof s.rowBuffer, s.file.get()) != sizeof s.rowBuffer) return false;
  std::memcpy(row, s.rowBuffer, sizeof s.rowBuffer);
  return true;
}

}  // namespace corvane
