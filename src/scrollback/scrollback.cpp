#include "scrollback/scrollback.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/video/video.h"

namespace corvane {
namespace {

// The open file, mapped shared into memory: a captured row is a copy into the page cache,
// where every reader of the file sees it at once. Where the mapping cannot be made, each
// row is one pwrite instead.
class ScrollbackFile {
 public:
  ScrollbackFile() = default;
  ScrollbackFile(const ScrollbackFile&) = delete;
  ScrollbackFile& operator=(const ScrollbackFile&) = delete;
  ~ScrollbackFile() { Close(); }

  bool Create(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);  // not inherited by the shell
    if (fd_ < 0) return false;
    // Written out, not merely sized, so that a full disk fails here and not at a capture.
    const std::vector<uint8_t> zeros(kScrollbackFileBytes, 0);
    if (!WriteAt(zeros, 0)) return false;
    void* map = ::mmap(nullptr, kScrollbackFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map != MAP_FAILED) map_ = static_cast<uint8_t*>(map);
    return true;
  }

  void Close() {
    if (map_) ::munmap(map_, kScrollbackFileBytes);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Open() const { return fd_ >= 0; }

  // A failed write loses this row only; the ring goes on.
  void Store(uint32_t slot, const uint8_t (&row)[kScrollbackRowBytes]) {
    if (map_) {
      std::memcpy(map_ + static_cast<size_t>(slot) * kScrollbackRowBytes, row, kScrollbackRowBytes);
    } else if (fd_ >= 0) {
      WriteAt(row, static_cast<off_t>(slot) * kScrollbackRowBytes);
    }
  }

  bool Load(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]) const {
    const off_t offset = static_cast<off_t>(slot) * kScrollbackRowBytes;
    if (map_) {
      std::memcpy(row, map_ + offset, kScrollbackRowBytes);
      return true;
    }
    if (fd_ < 0) return false;
    ssize_t n;
    do {
      n = ::pread(fd_, row, kScrollbackRowBytes, offset);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(kScrollbackRowBytes);
  }

 private:
  bool WriteAt(std::span<const uint8_t> bytes, off_t offset) const {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
      offset += n;
    }
    return true;
  }

  int fd_ = -1;
  uint8_t* map_ = nullptr;
};

struct ScrollbackState {
  uint32_t line = 24;
  ScrollbackFile file;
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
  ScrollbackFile& file = State().file;
  if (file.Create(path)) return true;
  file.Close();
  return false;
}

void CloseScrollbackFile() { State().file.Close(); }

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
  // The row reaches the file as it is handed over.
  s.file.Store(slot, s.rowBuffer);
  if (row == bottom) s.line = WrapSlot(static_cast<int64_t>(s.line) + 1);
}

void SkipPage(int bottom) {
  ScrollbackState& s = State();
  s.line = WrapSlot(static_cast<int64_t>(s.line) + bottom);
}

bool ReadScrollbackSlot(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]) {
  ScrollbackState& s = State();
  if (!s.file.Open()) return false;
  // Through the row buffer, so that a short read leaves the caller's row as it was.
  if (!s.file.Load(WrapSlot(slot), s.rowBuffer)) return false;
  std::memcpy(row, s.rowBuffer, sizeof s.rowBuffer);
  return true;
}

}  // namespace corvane
