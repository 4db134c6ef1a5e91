#include "scrollback/scrollback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/system/shared_file_map.h"
#include "platform/video/video.h"

namespace corvane {
namespace {

// Where the ring lives: the open file, mapped shared into memory, so that a captured row is
// a copy into the page cache where every reader of the file sees it at once (one pwrite per
// row where the mapping cannot be made); or, when the file is another program's or cannot
// be made, memory of its own. The file is locked while it is the ring, so that a second
// program with the same home neither empties nor writes it.
class ScrollbackRing {
 public:
  ScrollbackRing() = default;
  ScrollbackRing(const ScrollbackRing&) = delete;
  ScrollbackRing& operator=(const ScrollbackRing&) = delete;
  ~ScrollbackRing() { Close(); }

  ScrollbackPlace Create(const std::string& path) {
    Close();
    // Not truncated before the lock is ours: the file may be another program's ring.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);  // not inherited by the shell
    if (fd_ < 0) return InMemory(ScrollbackPlace::kMemoryNoFile);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const bool inUse = errno == EWOULDBLOCK;
      return InMemory(inUse ? ScrollbackPlace::kMemoryFileInUse : ScrollbackPlace::kMemoryNoFile);
    }
    // Written out, not merely sized, so that a full disk fails here and not at a capture.
    const std::vector<uint8_t> zeros(kScrollbackFileBytes, 0);
    if (::ftruncate(fd_, 0) != 0 || !WriteAt(zeros, 0)) return InMemory(ScrollbackPlace::kMemoryNoFile);
    if (map_.Map(fd_, kScrollbackFileBytes)) ring_ = map_.Data();
    return ScrollbackPlace::kFile;
  }

  void Close() {
    ring_ = nullptr;
    map_.Unmap();
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
    fd_ = -1;
    memory_.clear();
    memory_.shrink_to_fit();
  }

  bool Open() const { return fd_ >= 0 || ring_ != nullptr; }

  // A failed write loses this row only; the ring goes on.
  void Store(uint32_t slot, const uint8_t (&row)[kScrollbackRowBytes]) {
    const size_t offset = static_cast<size_t>(slot) * kScrollbackRowBytes;
    if (ring_ != nullptr) {
      std::memcpy(ring_ + offset, row, kScrollbackRowBytes);
      // The file was shortened from outside: its length back, and the row stored again in it.
      if (map_.Cut() && map_.Restore()) std::memcpy(ring_ + offset, row, kScrollbackRowBytes);
    } else if (fd_ >= 0) {
      WriteAt(row, static_cast<off_t>(offset));
    }
  }

  bool Load(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]) {
    const size_t offset = static_cast<size_t>(slot) * kScrollbackRowBytes;
    if (ring_ != nullptr) {
      std::memcpy(row, ring_ + offset, kScrollbackRowBytes);
      if (map_.Cut()) map_.Restore();
      return true;
    }
    if (fd_ < 0) return false;
    ssize_t n;
    do {
      n = ::pread(fd_, row, kScrollbackRowBytes, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(kScrollbackRowBytes);
  }

 private:
  ScrollbackPlace InMemory(ScrollbackPlace place) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    memory_.assign(kScrollbackFileBytes, 0);
    ring_ = memory_.data();
    return place;
  }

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

  uint8_t* ring_ = nullptr;  // the mapped file or the memory ring; none: pwrite, or nothing
  int fd_ = -1;
  SharedFileMap map_;
  std::vector<uint8_t> memory_;  // the ring when the file is not
};

struct ScrollbackState {
  uint32_t line = 24;
  ScrollbackRing ring;
  ScrollbackPlace place = ScrollbackPlace::kNone;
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
  s.place = s.ring.Create(path);
  return s.place == ScrollbackPlace::kFile;
}

void CloseScrollbackFile() {
  ScrollbackState& s = State();
  s.ring.Close();
  s.place = ScrollbackPlace::kNone;
}

ScrollbackPlace ScrollbackRingPlace() { return State().place; }

std::string_view ScrollbackNotice() {
  switch (State().place) {
    case ScrollbackPlace::kMemoryFileInUse:
      return "Scrollback kept in memory: corvane.sb is in use by another Corvane";
    case ScrollbackPlace::kMemoryNoFile:
      return "Scrollback kept in memory: corvane.sb cannot be written";
    default:
      return "";
  }
}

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
  s.ring.Store(slot, s.rowBuffer);
  if (row == bottom) s.line = WrapSlot(static_cast<int64_t>(s.line) + 1);
}

void SkipPage(int bottom) {
  ScrollbackState& s = State();
  s.line = WrapSlot(static_cast<int64_t>(s.line) + bottom);
}

bool ReadScrollbackSlot(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]) {
  ScrollbackState& s = State();
  if (!s.ring.Open()) return false;
  // Through the row buffer, so that a short read leaves the caller's row as it was.
  if (!s.ring.Load(WrapSlot(slot), s.rowBuffer)) return false;
  std::memcpy(row, s.rowBuffer, sizeof s.rowBuffer);
  return true;
}

}  // namespace corvane
