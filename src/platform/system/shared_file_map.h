#pragma once
// A file's first bytes mapped shared into memory, safe against the file being shortened by
// another process. A store to or a load from a page past a shortened file's end would raise
// SIGBUS and end the program; while a SharedFileMap is mapped, such a fault puts a private
// zero page in that page's place instead, and the owner sees Cut() and calls Restore(),
// which gives the file its length back and maps it anew. One map at a time is guarded.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvane {

class SharedFileMap {
 public:
  SharedFileMap() = default;
  SharedFileMap(const SharedFileMap&) = delete;
  SharedFileMap& operator=(const SharedFileMap&) = delete;
  ~SharedFileMap() { Unmap(); }

  // Maps the first `size` bytes of the open file `fd` (at least that long) for reading and
  // writing; false, with nothing mapped, when it cannot or another map is guarded already.
  // The descriptor stays the caller's and must stay open while mapped.
  bool Map(int fd, size_t size);
  void Unmap();

  uint8_t* Data() const { return data_; }
  bool Mapped() const { return data_ != nullptr; }

  // True once a page was lost to the file being shortened, until Restore. Inline: it is
  // asked after every store.
  bool Cut() const { return cut_ != nullptr && cut_->load(std::memory_order_relaxed); }
  // Sets the file's length back to the mapped size (the lost pages read as zeros) and maps
  // the whole file again, so that stores reach the file once more; false when it cannot, and
  // the map then goes on in memory.
  bool Restore();

 private:
  int fd_ = -1;
  size_t size_ = 0;
  uint8_t* data_ = nullptr;
  const std::atomic<bool>* cut_ = nullptr;  // set by the fault handler; none while unmapped
};

}  // namespace corvane
