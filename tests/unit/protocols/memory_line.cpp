/*
 * Carries bytes between two in-memory line ends under one mutex and one virtual clock. Write puts
 * each byte, after its fault, into the writer's direction with a due time, and ReadByte on the
 * other side takes it once the clock has reached that time. A reader with nothing due marks itself
 * waiting, and the last active side to do so moves the clock on. Each side therefore has to call
 * Finish when it stops reading, or the other could wait forever.
 */
#include "memory_line.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace corvane::testing {

class MemoryLinePair::End final : public TransferLine {
 public:
  End(MemoryLinePair& pair, Side side) : pair_(pair), side_(side) {}
  int ReadByte(int timeoutMs) override { return pair_.ReadByte(side_, timeoutMs); }
  void Write(std::span<const uint8_t> bytes) override { pair_.Write(side_, bytes); }
  // Write has already queued everything by the time it returns, so there is nothing to wait for.
  void Drain(int) override {}
  void PurgeInput() override { pair_.PurgeInput(side_); }
  bool CarrierPresent() override { return pair_.CarrierPresent(side_); }
  std::optional<uint16_t> TakeKey() override { return pair_.TakeKey(side_); }
  uint64_t NowMs() override { return pair_.NowMs(); }

 private:
  MemoryLinePair& pair_;
  Side side_;
};

namespace {
int Index(Side side) { return static_cast<int>(side); }
// Directions are indexed by the writer, so a side reads from the direction of the other one.
int Other(Side side) { return 1 - static_cast<int>(side); }
}  // namespace

MemoryLinePair::MemoryLinePair() {
  ends_[0] = std::make_unique<End>(*this, Side::kA);
  ends_[1] = std::make_unique<End>(*this, Side::kB);
}

// Defined here because End must be a complete type where the unique_ptrs destroy it.
MemoryLinePair::~MemoryLinePair() = default;

TransferLine& MemoryLinePair::Line(Side side) { return *ends_[Index(side)]; }

void MemoryLinePair::SetFault(Side from, FaultHook hook) {
  std::lock_guard lock(mutex_);
  directions_[Index(from)].fault = std::move(hook);
}

void MemoryLinePair::PushKey(Side side, uint16_t key, uint64_t afterBytesRead) {
  std::lock_guard lock(mutex_);
  sides_[Index(side)].keys.push_back(Key{key, afterBytesRead});
}

void MemoryLinePair::DropCarrier(Side side, uint64_t afterBytesRead) {
  std::lock_guard lock(mutex_);
  sides_[Index(side)].carrierDropAfter = afterBytesRead;
}

void MemoryLinePair::Finish(Side side) {
  std::lock_guard lock(mutex_);
  sides_[Index(side)].active = false;
  // The other side may already be asleep, with this one the last that held the clock, so the clock
  // has to be moved from here.
  AdvanceIfAllWait();
  changed_.notify_all();
}

std::vector<uint8_t> MemoryLinePair::Written(Side from) const {
  std::lock_guard lock(mutex_);
  return directions_[Index(from)].log;
}

uint64_t MemoryLinePair::BytesRead(Side side) const {
  std::lock_guard lock(mutex_);
  return sides_[Index(side)].bytesRead;
}

uint64_t MemoryLinePair::NowMs() const {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

void MemoryLinePair::Run(const std::function<void(TransferLine&)>& a, const std::function<void(TransferLine&)>& b) {
  std::thread other([&] {
    b(B());
    Finish(Side::kB);
  });
  a(A());
  // Comes before the join: side B may still be waiting on a time-out that only passes once A no
  // longer counts.
  Finish(Side::kA);
  other.join();
}

int MemoryLinePair::ReadByte(Side side, int timeoutMs) {
  std::unique_lock lock(mutex_);
  SideState& me = sides_[Index(side)];
  std::deque<Pending>& queue = directions_[Other(side)].queue;
  // Fixed once on entry, so wake-ups do not extend the time-out. Zero or a negative value makes
  // the call a poll.
  const uint64_t deadline = nowMs_ + static_cast<uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    // Tested before the deadline, so a byte due at the very moment of the time-out is still
    // delivered.
    if (!queue.empty() && queue.front().dueMs <= nowMs_) {
      const uint8_t byte = queue.front().byte;
      queue.pop_front();
      ++me.bytesRead;
      return byte;
    }
    if (nowMs_ >= deadline) return -1;
    me.waiting = true;
    me.deadlineMs = deadline;
    AdvanceIfAllWait();
    // AdvanceIfAllWait may just have moved the clock on this thread, whose own notification came
    // before it slept. Without this second look it could sleep through the moment it was waiting
    // for.
    if (!(!queue.empty() && queue.front().dueMs <= nowMs_) && nowMs_ < deadline) changed_.wait(lock);
    me.waiting = false;
  }
}

void MemoryLinePair::AdvanceIfAllWait() {
  uint64_t next = std::numeric_limits<uint64_t>::max();
  for (int i = 0; i < 2; ++i) {
    const SideState& s = sides_[i];
    if (!s.active) continue;
    if (!s.waiting) return;
    next = std::min(next, s.deadlineMs);
    const std::deque<Pending>& incoming = directions_[1 - i].queue;
    // Due times never decrease within a queue, so the front is the earliest. With deadlines at
    // 10000 and 60000 and a byte due at 250, the clock jumps to 250.
    if (!incoming.empty()) next = std::min(next, incoming.front().dueMs);
  }
  // A side that was notified but has not run yet still counts as waiting; its moment is not later
  // than now, so the clock stands still until it has had its turn. The maximum value means no side
  // is active.
  if (next != std::numeric_limits<uint64_t>::max() && next > nowMs_) {
    nowMs_ = next;
    changed_.notify_all();
  }
}

void MemoryLinePair::Write(Side side, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Direction& d = directions_[Index(side)];
  for (uint8_t byte : bytes) {
    d.log.push_back(byte);
    // The hook runs with the mutex held, so it must not call back into the pair. The index counts
    // dropped bytes too.
    const ByteFault fault = d.fault ? d.fault(d.index, byte) : ByteFault{};
    ++d.index;
    if (fault.drop) continue;
    // Keeps the bytes in order: after one delayed to 500, an undelayed byte written at time 0 is
    // also due at 500.
    const uint64_t due = std::max(d.lastDueMs, nowMs_ + fault.delayMs);
    d.lastDueMs = due;
    const uint8_t delivered = static_cast<uint8_t>(byte ^ fault.flip);
    d.queue.push_back(Pending{delivered, due});
    if (fault.duplicate) d.queue.push_back(Pending{delivered, due});
  }
  changed_.notify_all();
}

// Drops only what has already arrived; delayed bytes still come later. Purged bytes do not add to
// bytesRead, so they do not bring a key or a carrier drop nearer.
void MemoryLinePair::PurgeInput(Side side) {
  std::lock_guard lock(mutex_);
  std::deque<Pending>& queue = directions_[Other(side)].queue;
  while (!queue.empty() && queue.front().dueMs <= nowMs_) queue.pop_front();
}

bool MemoryLinePair::CarrierPresent(Side side) {
  std::lock_guard lock(mutex_);
  const SideState& me = sides_[Index(side)];
  // With no drop set the carrier stays present; a drop after 0 bytes takes effect at once.
  return !(me.carrierDropAfter && me.bytesRead >= *me.carrierDropAfter);
}

std::optional<uint16_t> MemoryLinePair::TakeKey(Side side) {
  std::lock_guard lock(mutex_);
  SideState& me = sides_[Index(side)];
  // Only the front key is looked at, so a key with a lower threshold still waits behind one pushed
  // earlier.
  if (me.keys.empty() || me.bytesRead < me.keys.front().afterBytesRead) return std::nullopt;
  const uint16_t key = me.keys.front().key;
  me.keys.pop_front();
  return key;
}

}  // namespace corvane::testing
