#pragma once
// A fixed-size byte ring: the receive and transmit queues of a port. Not locked; the port
// guards it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

class ByteRing {
 public:
  explicit ByteRing(uint32_t capacity) : data_(capacity) {}

  uint32_t Count() const { return count_; }
  // Bytes ever pushed; the oldest byte held is byte Pushed() - Count() of the stream.
  uint64_t Pushed() const { return pushed_; }
  uint32_t Capacity() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t Free() const { return Capacity() - count_; }
  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == data_.size(); }

  void Push(uint8_t byte) {
    data_[(head_ + count_) % data_.size()] = byte;
    ++count_;
    ++pushed_;
  }
  // Appends as many of `bytes` as fit, leaving at most `limit` bytes queued; returns how many.
  size_t Push(std::span<const uint8_t> bytes, uint32_t limit = UINT32_MAX) {
    const size_t room = count_ >= limit ? 0 : std::min(Free(), limit - count_);
    const size_t n = std::min<size_t>(bytes.size(), room);
    const size_t tail = (head_ + count_) % data_.size();
    const size_t first = std::min(n, data_.size() - tail);
    std::copy_n(bytes.begin(), first, data_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first), n - first, data_.begin());
    count_ += static_cast<uint32_t>(n);
    pushed_ += n;
    return n;
  }
  uint8_t Pop() {
    const uint8_t byte = data_[head_];
    Drop(1);
    return byte;
  }
  // The oldest bytes that lie contiguous in memory.
  std::span<const uint8_t> Front() const {
    const size_t n = std::min<size_t>(count_, data_.size() - head_);
    return std::span<const uint8_t>(data_).subspan(head_, n);
  }
  void Drop(size_t n) {
    head_ = static_cast<uint32_t>((head_ + n) % data_.size());
    count_ -= static_cast<uint32_t>(n);
  }
  // Takes the oldest bytes into `into`, as many as fit; returns how many.
  size_t Take(std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size() && !Empty()) {
      const std::span<const uint8_t> chunk = Front();
      const size_t n = std::min(chunk.size(), into.size() - done);
      std::copy_n(chunk.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(done));
      Drop(n);
      done += n;
    }
    return done;
  }
  // The free room after the newest byte that lies contiguous in memory; Commit keeps what
  // was written into it.
  std::span<uint8_t> FreeTail() {
    if (count_ == 0) head_ = 0;  // the most room in one piece
    const size_t tail = (head_ + count_) % data_.size();
    const size_t n = tail >= head_ && count_ < data_.size() ? data_.size() - tail : Free();
    return std::span<uint8_t>(data_).subspan(tail, n);
  }
  void Commit(size_t n) {
    count_ += static_cast<uint32_t>(n);
    pushed_ += n;
  }
  void Clear() { head_ = count_ = 0; }

 private:
  std::vector<uint8_t> data_;
  uint32_t head_ = 0;
  uint32_t count_ = 0;
  uint64_t pushed_ = 0;
};

}  // namespace corvane
