#pragma once
// Two transfer lines wired back to back in memory, for running a sender and a receiver (or
// an engine and a scripted peer) on two threads.
//
// Time is virtual: the clock stands still while either side works and jumps ahead only when
// every side still running waits, to the earliest moment one of them can go on (a byte due,
// a time-out). A 60-second time-out therefore costs no real time, and runs are repeatable.
//
// Fault hooks see every byte one side writes, with its index in that direction's stream,
// and decide what the other side receives: the byte, nothing, a changed byte, two copies,
// or the byte after a stall.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "protocols/transfer_line.h"

namespace corvane::testing {

enum class Side { kA = 0, kB = 1 };

struct ByteFault {
  bool drop = false;
  uint8_t flip = 0;        // XORed into the byte
  bool duplicate = false;  // deliver it twice
  uint32_t delayMs = 0;    // the byte (and everything after it) arrives this much later
};
// Called for every byte written by one side: its index in that direction and the byte.
using FaultHook = std::function<ByteFault(uint64_t index, uint8_t byte)>;

class MemoryLinePair {
 public:
  MemoryLinePair();
  ~MemoryLinePair();
  MemoryLinePair(const MemoryLinePair&) = delete;
  MemoryLinePair& operator=(const MemoryLinePair&) = delete;

  TransferLine& Line(Side side);
  TransferLine& A() { return Line(Side::kA); }
  TransferLine& B() { return Line(Side::kB); }

  // Faults on the bytes written by `from`. Set before the run starts.
  void SetFault(Side from, FaultHook hook);
  // A key for `side`'s TakeKey, available at once, or once `side` has read `afterBytesRead`
  // bytes.
  void PushKey(Side side, uint16_t key, uint64_t afterBytesRead = 0);
  // The carrier `side` sees drops once it has read `afterBytesRead` bytes.
  void DropCarrier(Side side, uint64_t afterBytesRead = 0);

  // A side that will not read again (its engine returned, or it never existed) no longer
  // holds the clock back.
  void Finish(Side side);

  // Everything `from` wrote, before faults.
  std::vector<uint8_t> Written(Side from) const;
  uint64_t BytesRead(Side side) const;
  uint64_t NowMs() const;

  // Runs `a` on side A and `b` on side B on two threads, each side finished when its
  // function returns.
  void Run(const std::function<void(TransferLine&)>& a, const std::function<void(TransferLine&)>& b);

 private:
  class End;
  struct Pending {
    uint8_t byte;
    uint64_t dueMs;
  };
  struct Direction {
    std::deque<Pending> queue;
    uint64_t index = 0;
    uint64_t lastDueMs = 0;
    FaultHook fault;
    std::vector<uint8_t> log;
  };
  struct Key {
    uint16_t key;
    uint64_t afterBytesRead;
  };
  struct SideState {
    bool active = true;
    bool waiting = false;
    uint64_t deadlineMs = 0;
    uint64_t bytesRead = 0;
    std::deque<Key> keys;
    std::optional<uint64_t> carrierDropAfter;
  };

  int ReadByte(Side side, int timeoutMs);
  void Write(Side side, std::span<const uint8_t> bytes);
  void PurgeInput(Side side);
  bool CarrierPresent(Side side);
  std::optional<uint16_t> TakeKey(Side side);
  // With `mutex_` held: moves the clock when every active side waits.
  void AdvanceIfAllWait();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nowMs_ = 0;
  Direction directions_[2];  // indexed by the writing side
  SideState sides_[2];
  std::unique_ptr<End> ends_[2];
};

}  // namespace corvane::testing
