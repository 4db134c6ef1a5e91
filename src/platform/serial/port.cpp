#include "platform/serial/port.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"
#include "platform/system/events.h"

namespace corvane {
namespace {

constexpr uint8_t kXon = 0x11;   // DC1
constexpr uint8_t kXoff = 0x13;  // DC3

// How often the modem lines are read while output waits for CTS or DCD on a device that
// cannot signal their change.
constexpr int kStatusPollMs = 15;
// How long a hung-up device (a pseudo-terminal whose other side closed) is left alone
// before it is tried again.
constexpr int kHangUpRetryMs = 150;
// Wake-ups in a row with a device descriptor ready but no byte moved, before the device is
// treated as hung up; guards against a device that stays ready without data.
constexpr int kFruitlessLimit = 8;
// Longest a waiting program-side call sleeps before it looks at pending signals.
constexpr auto kSignalSlice = std::chrono::milliseconds(50);
// How often a lease's waits run the program's before-blocking work (the screen shown) and
// look at signals before they sleep, as the program's own waits do each time.
constexpr auto kLeaseBlockingHookInterval = std::chrono::milliseconds(20);
// A lease reads a request at least this large straight into the caller's buffer; smaller
// ones fill the receive queue with what the device has, so the next reads cost nothing.
constexpr size_t kDirectReadMin = 16 * 1024;
// Once the receive queue has filled, the I/O thread reads the device again when the program
// has made room for a large read (a quarter of the queue, at most this much), not for every
// byte taken; room too small for that is filled after kRefillDelay all the same, so a
// program that takes little and then stops still gets what the device holds.
constexpr uint32_t kRefillRoomMax = 4096;
constexpr auto kRefillDelay = std::chrono::milliseconds(5);
// Typed bytes (a paste, a macro) come one PutByte at a time. Within this long of its last
// transmit the I/O thread does not want a wake-up for each: it sleeps no longer than this and
// sends what gathered meanwhile, or is woken early once kGatherWakeBytes wait. A key typed
// after a pause still wakes it at once.
constexpr int kTxGatherMs = 1;
constexpr uint32_t kGatherWakeBytes = 256;
// Output a lease may leave waiting beyond what the device takes at once, when that is more
// than the transmit queue's size and the device is not paced by a line (a pseudo-terminal,
// the built-in modem): the engine then goes on framing the next blocks while the device
// drains, instead of sleeping for every few bytes of room. On a real line the queue's size
// holds, so a cancel or a resend does not wait behind seconds of output. The program's own
// calls (PutByte, SendBytes) always see a queue of the size it was opened with.
constexpr uint32_t kLeaseTxRoom = 64 * 1024;
// A lease's direct read that brought at least this much found the device's input full (a
// Linux pseudo-terminal holds 4 KiB for its reader): the sender is ahead, so the next read
// first lets the device wait briefly, without sleeping, for kAwaitBytes (see
// PortDevice::AwaitInput). After a smaller read the sender is behind and such a wait would
// mostly run out, costing CPU for nothing. Slow lines never bring so much to one read.
constexpr size_t kAwaitAfter = 4000;
constexpr size_t kAwaitBytes = 512;
constexpr auto kAwaitLimit = std::chrono::microseconds(15);
// Losses of carrier remembered in the receive stream at most; an older one is forgotten (a
// program that never asks for runs lets them pile up).
constexpr size_t kCarrierLossMarks = 16;

// A fixed-size byte ring.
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

// What a port holds in the place of a device that is gone: nothing to poll, nothing to read,
// output goes nowhere, and the carrier is low.
class LostDevice final : public PortDevice {
 public:
  int AddPollFds(std::vector<pollfd>&, bool wantWrite) override { return wantWrite ? 0 : -1; }
  void AfterPoll(std::span<const pollfd>) override {}
  size_t Read(std::span<uint8_t>) override { return 0; }
  size_t Write(std::span<const uint8_t> from) override { return from.size(); }
  void ApplyLine(const LineSettings&) override {}
  void SetModemControl(bool, bool) override {}
  ModemStatus ReadModemStatus() override { return ModemStatus{true, false}; }
  bool NeedsStatusPolling() const override { return false; }
  void Restore() override {}
  bool LineLost() const override { return true; }
};

int MinTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

// The open port. The program's thread calls the operations below; the I/O thread moves
// bytes between the device and the rings. `mutex_` guards everything here, and the device.
class Port {
 public:
  Port(std::unique_ptr<PortDevice> device, uint32_t rxSize, uint32_t txSize, UniqueFd ioWake, UniqueFd rxReady)
      : device_(std::move(device)),
        rx_(rxSize),
        tx_(device_->SendsAtLineSpeed() ? txSize : std::max(txSize, kLeaseTxRoom)),
        txSize_(txSize),
        ioWake_(std::move(ioWake)),
        rxReady_(std::move(rxReady)) {
    // A port starts in a known state: 2400 8N1, DTR and RTS up, no flow control.
    device_->ApplyLine(line_);
    device_->SetModemControl(dtr_, rts_);
    lineLost_.store(device_->LineLost());
    thread_ = std::thread([this] { Run(); });
  }

  ~Port() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      leaseChange_.notify_all();
    }
    SignalEventFd(ioWake_.Get());
    if (thread_.joinable()) thread_.join();
    device_->Restore();
  }

  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Fixed at the open, so read without the lock.
  bool NetworkLine() const { return networkLine_; }
  bool AtLineSpeed() const { return atLineSpeed_; }

  // --- Line settings and modem lines.

  int16_t Configure(const LineSettings& line) {
    if (!IsAcceptedSpeed(line.speed) || !ValidParity(line.parity) || line.dataBits < 5 || line.dataBits > 8) {
      return SWCINVALIDPARAMETER;
    }
    std::lock_guard lock(mutex_);
    line_ = line;
    line_.stopBits = line.stopBits == 1 ? 1 : 2;
    device_->ApplyLine(line_);
    return SWCSUCCESSFUL;
  }

  LineSettings Line() const {
    std::lock_guard lock(mutex_);
    return line_;
  }

  int SetDtr(bool on) {
    std::lock_guard lock(mutex_);
    const bool old = dtr_;
    dtr_ = on;
    ApplyModemControl();
    return old ? 1 : 0;
  }

  int SetRts(bool on) {
    std::lock_guard lock(mutex_);
    const bool old = rts_;
    rts_ = on;
    ApplyModemControl();
    return old ? 1 : 0;
  }

  ModemStatus ReadModemStatus() {
    std::lock_guard lock(mutex_);
    return device_->ReadModemStatus();
  }

  // --- Flow control.

  void SetXonXoff(bool on) {
    std::lock_guard lock(mutex_);
    if (on == xonXoff_) return;
    xonXoff_ = on;
    if (on) {
      EndLease();
      CheckHighWater();
    } else {
      txHeldByXoff_ = false;
      // The remote still waits for the DC1 we owe it; without it, it would never resume.
      if (xoffSent_) ReleaseRemote();
    }
    SignalEventFd(ioWake_.Get());
  }

  void SetRtsCts(bool on) {
    std::lock_guard lock(mutex_);
    rtsCts_ = on;
    if (on) {
      EndLease();
      status_ = device_->ReadModemStatus();
      CheckHighWater();
    } else if (rtsLowered_) {
      rtsLowered_ = false;
      ApplyModemControl();
    }
    SignalEventFd(ioWake_.Get());
  }

  void SetDcdFlow(bool on) {
    std::lock_guard lock(mutex_);
    dcdFlow_ = on;
    if (on) {
      EndLease();
      status_ = device_->ReadModemStatus();
    }
    SignalEventFd(ioWake_.Get());
  }

  bool XonXoff() const {
    std::lock_guard lock(mutex_);
    return xonXoff_;
  }

  bool DcdFlow() const {
    std::lock_guard lock(mutex_);
    return dcdFlow_;
  }

  FlowState Flow() const {
    std::lock_guard lock(mutex_);
    FlowState state;
    state.txHeldByXoff = xonXoff_ && txHeldByXoff_;
    state.xoffSent = xoffSent_;
    state.rtsLowered = rtsLowered_;
    state.dtr = dtr_;
    state.rts = rts_ && !rtsLowered_;
    state.txHeldByLine = LineHolds();
    state.rxReadStopped = readStopped_;
    return state;
  }

  // --- Queues.

  int16_t PutByte(uint8_t byte) {
    std::lock_guard lock(mutex_);
    if (tx_.Count() >= txSize_) return SWCQUEUEISFULL;
    const bool wasEmpty = tx_.Empty();
    tx_.Push(byte);
    if (txGathering_ ? tx_.Count() == GatherWakeBytes() : wasEmpty) SignalEventFd(ioWake_.Get());
    return SWCSUCCESSFUL;
  }

  uint32_t SendBytes(std::span<const uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    size_t done = 0;
    while (done < bytes.size()) {
      const bool wasEmpty = tx_.Empty();
      const size_t n = tx_.Push(bytes.subspan(done), txSize_);
      if (n > 0) {
        if (wasEmpty) SignalEventFd(ioWake_.Get());
        done += n;
        continue;
      }
      // Full: sleep until the I/O thread makes room, looking at signals now and then so
      // that a held line cannot keep the program from ending.
      EndLease();
      txProgress_.wait_for(lock, kSignalSlice);
      lock.unlock();
      ProcessPendingSignals();
      lock.lock();
    }
    return static_cast<uint32_t>(done);
  }

  int GetByte() {
    std::lock_guard lock(mutex_);
    if (rx_.Empty()) return SWCQUEUEISEMPTY;
    const uint8_t byte = rx_.Pop();
    AfterRxTaken();
    return byte;
  }

  uint32_t GetBytes(std::span<uint8_t> into) {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(TakeQueued(into));
  }

  uint32_t GetReceivedRun(std::span<uint8_t> into, bool& carrierLostFirst) {
    std::lock_guard lock(mutex_);
    const uint64_t next = rx_.Pushed() - rx_.Count();  // the stream position of the next byte
    while (!carrierLosses_.empty() && carrierLosses_.front() < next) carrierLosses_.pop_front();
    carrierLostFirst = !carrierLosses_.empty() && carrierLosses_.front() == next;
    if (carrierLostFirst) carrierLosses_.pop_front();
    if (!carrierLosses_.empty()) into = into.first(std::min<uint64_t>(into.size(), carrierLosses_.front() - next));
    return static_cast<uint32_t>(TakeQueued(into));
  }

  bool LineLost() const { return lineLost_.load(); }

  uint32_t RxCount() const {
    std::lock_guard lock(mutex_);
    return rx_.Count();
  }
  uint32_t TxCount() const {
    std::lock_guard lock(mutex_);
    return tx_.Count();
  }
  bool TxFull() const {
    std::lock_guard lock(mutex_);
    return tx_.Count() >= txSize_;
  }
  uint32_t RxSize() const { return rx_.Capacity(); }

  void ClearRx() {
    std::lock_guard lock(mutex_);
    rx_.Clear();
    AfterRxTaken();
  }

  void ClearTx() {
    std::lock_guard lock(mutex_);
    tx_.Clear();
    txProgress_.notify_all();
  }

  int RxReadyFd() const { return rxReady_.Get(); }

  bool WaitTxDrained(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    if (!tx_.Empty()) EndLease();
    while (!tx_.Empty()) {
      auto slice = std::chrono::steady_clock::duration(kSignalSlice);
      if (timeoutMs >= 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        slice = std::min(slice, left);
      }
      txProgress_.wait_for(lock, slice);
      if (tx_.Empty()) break;
      lock.unlock();
      ProcessPendingSignals();
      lock.lock();
    }
    return true;
  }

  // Ends a lease so that a wait on the queues from the program's side is served by the
  // I/O thread.
  void EndLeaseForQueuedWait() {
    std::lock_guard lock(mutex_);
    EndLease();
  }

  // --- The lease: the calling thread drives the device (see PortLease).

  // The new lease's number, or 0 when a flow control is on or a lease is held.
  uint64_t TakeLease() {
    std::unique_lock lock(mutex_);
    if (leaseId_ != 0 || stopping_ || xonXoff_ || rtsCts_ || dcdFlow_) return 0;
    const uint64_t id = ++lastLeaseId_;
    leaseId_ = id;
    SignalEventFd(ioWake_.Get());
    // Whatever the I/O thread is doing with the device, it finishes before it stands aside.
    leaseChange_.wait(lock, [&] { return ioParked_ || leaseId_ != id; });
    return leaseId_ == id ? id : 0;
  }

  void ReleaseLease(uint64_t id) {
    std::lock_guard lock(mutex_);
    if (leaseId_ == id) EndLease();
  }

  bool LeaseHeld(uint64_t id) const {
    std::lock_guard lock(mutex_);
    return id != 0 && leaseId_ == id;
  }

  // None when the lease is no longer held.
  std::optional<size_t> LeaseRead(uint64_t id, std::span<uint8_t> into, int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (leaseId_ != id) return std::nullopt;
    if (into.empty()) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // While bytes keep coming, reading before polling saves the poll: the next ones are
    // most likely there already.
    if (lastDirectRead_ > 0 && rx_.Empty() && into.size() >= kDirectReadMin) {
      if (lastDirectRead_ >= kAwaitAfter) device_->AwaitInput(kAwaitBytes, kAwaitLimit);
      const size_t n = DirectRead(into);
      if (n > 0) return n;
    }
    DeviceWait wait;
    for (;;) {
      if (!rx_.Empty()) return TakeQueued(into);
      const int left = MsUntil(deadline);
      // Polling first costs no more than reading first when bytes wait, and lets a device
      // with work of its own (the built-in modem) do it before it is read.
      if (!LeasePoll(lock, id, left, wait)) return std::nullopt;
      size_t n = 0;
      if (wait.ready) {
        if (into.size() >= kDirectReadMin) {
          n = DirectRead(into);
        } else if (FillRxQueue() > 0) {
          n = TakeQueued(into);
        }
      }
      Settle(wait, n > 0);
      if (n > 0 || left == 0) return n;
    }
  }

  // Sends `bytes` from `done` on; false when the lease is no longer held.
  bool LeaseWrite(uint64_t id, std::span<const uint8_t> bytes, size_t& done) {
    std::unique_lock lock(mutex_);
    if (leaseId_ != id) return false;
    DeviceWait wait;
    while (done < bytes.size()) {
      Transmit();  // queued output first
      if (tx_.Empty() && pendingControl_ < 0) done += device_->Write(bytes.subspan(done));
      // What the device does not take now waits in the queue, as it would for the I/O thread.
      if (done < bytes.size()) done += tx_.Push(bytes.subspan(done));
      if (done == bytes.size()) break;
      if (!LeasePoll(lock, id, static_cast<int>(kSignalSlice.count()), wait)) return false;
      const bool received = wait.ready && FillRxQueue() > 0;
      Settle(wait, received);
    }
    return true;
  }

  // None when the lease is no longer held; else whether the transmit queue drained in time.
  std::optional<bool> LeaseDrain(uint64_t id, int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (leaseId_ != id) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    DeviceWait wait;
    for (;;) {
      Transmit();
      if (tx_.Empty()) return true;
      const int left = timeoutMs < 0 ? -1 : MsUntil(deadline);
      if (left == 0) return false;
      if (!LeasePoll(lock, id, left, wait)) return std::nullopt;
      const bool received = wait.ready && FillRxQueue() > 0;
      Settle(wait, received);
    }
  }

  // False when the lease is no longer held.
  bool LeasePurge(uint64_t id) {
    std::unique_lock lock(mutex_);
    if (leaseId_ != id) return false;
    rx_.Clear();
    AfterRxTaken();
    DeviceWait wait;
    // What the device holds now was received before the purge too; bounded, so a line that
    // never stops cannot keep the caller here.
    for (int round = 0; round < 64; ++round) {
      if (!LeasePoll(lock, id, 0, wait)) return false;
      if (!wait.ready) break;
      const bool received = FillRxQueue() > 0;
      rx_.Clear();
      Settle(wait, received);
      if (!received) break;
    }
    AfterRxTaken();
    return true;
  }

 private:
  // What a loop polling the device carries from one round to the next: the I/O thread's
  // loop, or the waits of one lease call.
  struct DeviceWait {
    bool ready = false;   // the device had an event or work of its own: worth a read
    bool event = false;   // a device descriptor reported something
    bool hungUp = false;  // ... a hang-up or an error
    bool sent = false;    // queued output moved
    bool backingOff = false;
    int fruitless = 0;
  };

  static int MsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  }

  // Lets the I/O thread have the device again, with the queues as they are.
  void EndLease() {
    if (leaseId_ == 0) return;
    leaseId_ = 0;
    // The lease fills the receive queue without signalling; what it left must wake a waiter.
    if (!rx_.Empty() && !rxReadySignaled_) {
      SignalEventFd(rxReady_.Get());
      rxReadySignaled_ = true;
    }
    leaseChange_.notify_all();
  }

  // One round of the I/O thread's loop on the lease holder's thread: poll the device up to
  // `timeoutMs` (0: only look), let it see the result and move queued output. Reading is the
  // caller's. False when the lease was ended meanwhile.
  bool LeasePoll(std::unique_lock<std::mutex>& lock, uint64_t id, int timeoutMs, DeviceWait& wait) {
    leaseFds_.clear();
    int timeout = timeoutMs;
    int deviceTimeout = -1;
    const bool pollDevice = !wait.backingOff;
    if (pollDevice) {
      deviceTimeout = device_->AddPollFds(leaseFds_, WantWrite());
      // A full queue leaves further bytes in the device rather than losing them.
      if (rx_.Full()) {
        for (pollfd& entry : leaseFds_) entry.events &= ~POLLIN;
      }
      timeout = MinTimeout(timeout, deviceTimeout);
    } else {
      timeout = MinTimeout(timeout, kHangUpRetryMs);
    }
    if (timeout != 0) timeout = MinTimeout(timeout, static_cast<int>(kSignalSlice.count()));
    lock.unlock();
    if (timeout != 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastBlockingHook_ >= kLeaseBlockingHookInterval) {
        lastBlockingHook_ = now;
        WaitReadable(std::span<const int>(), 0);
      }
    }
    const int ready = ::poll(leaseFds_.data(), leaseFds_.size(), timeout);
    const bool pollFailed = ready < 0 && errno != EINTR;
    if (timeout != 0) ProcessPendingSignals();
    lock.lock();
    if (leaseId_ != id) return false;
    wait.ready = wait.event = wait.hungUp = wait.sent = false;
    if (!pollDevice) {
      wait.backingOff = false;
      return true;
    }
    device_->AfterPoll(leaseFds_);
    const bool readable = NoteEvents(wait, leaseFds_, pollFailed) || deviceTimeout == 0;
    wait.ready = (readable || pollFailed) && !rx_.Full();
    NoteLineLost();
    wait.sent = Transmit();
    return true;
  }

  // Notes what the device's poll entries reported; true when one reported more than room
  // to write (worth a read).
  static bool NoteEvents(DeviceWait& wait, std::span<const pollfd> entries, bool pollFailed) {
    wait.event = wait.hungUp = pollFailed;
    bool readable = false;
    for (const pollfd& entry : entries) {
      if (entry.revents != 0) wait.event = true;
      if (entry.revents & ~POLLOUT) readable = true;
      if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) wait.hungUp = true;
    }
    return readable;
  }

  // After a poll round and the read: a device that stays ready without moving a byte, or
  // hung up, is left alone for a while instead of being polled in a spin.
  static void Settle(DeviceWait& wait, bool received) {
    if (!wait.event || received || wait.sent) {
      wait.fruitless = 0;
    } else if (wait.hungUp || ++wait.fruitless >= kFruitlessLimit) {
      wait.backingOff = true;
      wait.fruitless = 0;
    }
  }

  // A lease's read straight into the caller's buffer.
  size_t DirectRead(std::span<uint8_t> into) {
    const size_t n = device_->Read(into);
    NoteCarrierLoss();
    lastDirectRead_ = n;
    return n;
  }

  // Reads what the device has into the contiguous free room of the receive queue, unfiltered
  // (no XON/XOFF, carrier present); returns the count. A lease's reads signal nobody.
  size_t FillRxQueue() {
    const std::span<uint8_t> room = rx_.FreeTail();
    if (room.empty()) return 0;
    const size_t n = device_->Read(room);
    rx_.Commit(n);
    NoteCarrierLoss();
    return n;
  }

  // After a device read: where the device says its carrier was lost, the receive stream
  // gets a mark (see GetReceivedRun).
  void NoteCarrierLoss() {
    if (!device_->TakeCarrierLoss()) return;
    if (carrierLosses_.size() >= kCarrierLossMarks) carrierLosses_.pop_front();
    carrierLosses_.push_back(rx_.Pushed());
  }

  // The first time the device is found gone (before anything more is sent: DCD flow control
  // holds output from then on), the program's waits hear of it.
  void NoteLineLost() {
    if (lineLost_.load(std::memory_order_relaxed) || !device_->LineLost()) return;
    lineLost_.store(true);
    RefreshModemStatus();
    WakeWaits();
  }

  size_t TakeQueued(std::span<uint8_t> into) {
    size_t done = 0;
    while (done < into.size() && !rx_.Empty()) {
      const std::span<const uint8_t> chunk = rx_.Front();
      const size_t n = std::min(chunk.size(), into.size() - done);
      std::copy_n(chunk.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(done));
      rx_.Drop(n);
      done += n;
    }
    if (done > 0) AfterRxTaken();
    return done;
  }

  static bool ValidParity(uint16_t parity) {
    return parity == kParityNone || parity == kParityOdd || parity == kParityEven || parity == kParityMark ||
           parity == kParitySpace;
  }

  uint32_t HighWater() const { return rx_.Capacity() * 7 / 10; }
  uint32_t LowWater() const { return rx_.Capacity() * 3 / 10; }

  void ApplyModemControl() { device_->SetModemControl(dtr_, rts_ && !rtsLowered_); }

  // CTS or DCD flow control holds our output.
  bool LineHolds() const { return (rtsCts_ && !status_.cts) || (dcdFlow_ && !status_.dcd); }
  // DCD flow control throws received bytes away while there is no carrier.
  bool Discarding() const { return dcdFlow_ && !status_.dcd; }

  bool WantWrite() const {
    if (LineHolds()) return false;
    return pendingControl_ >= 0 || (!tx_.Empty() && !(xonXoff_ && txHeldByXoff_));
  }

  // Queue a DC1 for the remote we stopped, or take back a DC3 it never got.
  void ReleaseRemote() {
    xoffSent_ = false;
    pendingControl_ = pendingControl_ == kXoff ? -1 : kXon;
  }

  void CheckHighWater() {
    if (rx_.Count() < HighWater()) return;
    if (xonXoff_ && !xoffSent_) {
      xoffSent_ = true;
      pendingControl_ = kXoff;
    }
    if (rtsCts_ && !rtsLowered_) {
      rtsLowered_ = true;
      ApplyModemControl();
    }
  }

  // After the program took bytes out: clear the ready descriptor when empty, let the remote
  // go on below the low-water mark, and restart reading a device left waiting.
  void AfterRxTaken() {
    if (rx_.Empty() && rxReadySignaled_) {
      DrainEventFd(rxReady_.Get());
      rxReadySignaled_ = false;
    }
    bool wake = false;
    if (rx_.Count() < LowWater()) {
      if (xoffSent_) {
        ReleaseRemote();
        wake = true;
      }
      if (rtsLowered_) {
        rtsLowered_ = false;
        ApplyModemControl();
      }
    }
    // A stopped reader is woken when there is room for a large read, or once to fill the
    // smaller room later (see kRefillDelay); never for each byte taken.
    if (readStopped_ && !rx_.Full()) {
      if (rx_.Free() >= RefillRoom()) {
        wake = true;
      } else if (!refillDue_) {
        refillDue_ = std::chrono::steady_clock::now() + kRefillDelay;
        wake = true;
      }
    }
    if (wake) SignalEventFd(ioWake_.Get());
  }

  uint32_t RefillRoom() const { return std::max<uint32_t>(1, std::min(kRefillRoomMax, rx_.Capacity() / 4)); }

  // Whether the I/O thread leaves the device unread: from the moment the ring is full until
  // the program has made room for a large read or the refill delay has passed. Sets
  // `timeout` to end the wait for that delay.
  bool UpdateReadStopped(int& timeout) {
    if (Discarding()) {
      readStopped_ = false;
    } else if (rx_.Full()) {
      readStopped_ = true;
    } else if (readStopped_) {
      const auto now = std::chrono::steady_clock::now();
      if (rx_.Free() >= RefillRoom() || (refillDue_ && now >= *refillDue_)) {
        readStopped_ = false;
      } else if (refillDue_) {
        timeout = MinTimeout(timeout, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*refillDue_ - now).count()));
      }
    }
    if (!readStopped_) refillDue_.reset();
    return readStopped_;
  }

  void RefreshModemStatus() {
    if (rtsCts_ || dcdFlow_) status_ = device_->ReadModemStatus();
  }

  // Takes received bytes into the ring: DC1 and DC3 steer our output while XON/XOFF is on,
  // and nothing is kept while DCD flow control sees no carrier.
  void Accept(std::span<const uint8_t> bytes, bool discard) {
    const bool wasEmpty = rx_.Empty();
    if (!xonXoff_ && !discard) {
      rx_.Push(bytes);  // the caller read no more than the free room
      bytes = {};
    }
    for (uint8_t byte : bytes) {
      if (xonXoff_ && byte == kXoff) {
        txHeldByXoff_ = true;
      } else if (xonXoff_ && byte == kXon) {
        txHeldByXoff_ = false;
      } else if (!discard) {
        rx_.Push(byte);
      }
    }
    AfterAccept(wasEmpty);
  }

  // After bytes went into the ring: a waiting program is woken once per empty-to-waiting
  // change, and the flow control looks at the high-water mark.
  void AfterAccept(bool wasEmpty) {
    if (wasEmpty && !rx_.Empty() && !rxReadySignaled_) {
      SignalEventFd(rxReady_.Get());
      rxReadySignaled_ = true;
    }
    CheckHighWater();
  }

  bool Receive() {
    bool moved = false;
    // Bounded so that the lock is let go between bursts.
    for (int round = 0; round < 16; ++round) {
      const bool discard = Discarding();
      if (!xonXoff_ && !discard) {
        // Nothing to filter: straight into the ring, as much as the device has and fits.
        const bool wasEmpty = rx_.Empty();
        const size_t room = rx_.FreeTail().size();
        const size_t n = FillRxQueue();
        if (n == 0) break;
        moved = true;
        AfterAccept(wasEmpty);
        if (n < room) break;  // the device has no more for now
        continue;
      }
      // Filtering only removes bytes, so reading no more than the free room never loses any.
      const size_t room = discard ? readBuffer_.size() : std::min<size_t>(readBuffer_.size(), rx_.Free());
      if (room == 0) break;
      const size_t n = device_->Read(std::span(readBuffer_).first(room));
      if (n > 0) Accept(std::span(readBuffer_).first(n), discard);
      NoteCarrierLoss();
      if (n == 0) break;
      moved = true;
      if (n < room) break;
    }
    return moved;
  }

  bool Transmit() {
    if (LineHolds()) return false;
    bool moved = false;
    if (pendingControl_ >= 0) {
      const uint8_t control = static_cast<uint8_t>(pendingControl_);
      if (device_->Write(std::span(&control, 1)) != 1) return false;
      pendingControl_ = -1;
      moved = true;
    }
    bool drained = false;
    if (!(xonXoff_ && txHeldByXoff_)) {
      while (!tx_.Empty()) {
        const std::span<const uint8_t> chunk = tx_.Front();
        const size_t n = device_->Write(chunk);
        if (n == 0) break;
        tx_.Drop(n);
        drained = true;
        if (n < chunk.size()) break;
      }
    }
    if (drained) {
      lastTransmit_ = std::chrono::steady_clock::now();
      txProgress_.notify_all();
    }
    return moved || drained;
  }

  uint32_t GatherWakeBytes() const { return std::clamp<uint32_t>(txSize_ / 2, 1, kGatherWakeBytes); }

  // Whether the I/O thread's next sleep gathers typed bytes (see kTxGatherMs).
  bool GathersTypedBytes() const {
    return tx_.Empty() && pendingControl_ < 0 &&
           std::chrono::steady_clock::now() - lastTransmit_ < std::chrono::milliseconds(kTxGatherMs);
  }

  bool StatusPollingNeeded() const {
    return LineHolds() && device_->NeedsStatusPolling() && (pendingControl_ >= 0 || !tx_.Empty());
  }

  void Run() {
    std::vector<pollfd> fds;
    std::unique_lock lock(mutex_);
    DeviceWait wait;
    while (!stopping_) {
      if (leaseId_ != 0) {
        // A lease holder drives the device until it gives it back.
        ioParked_ = true;
        leaseChange_.notify_all();
        leaseChange_.wait(lock, [this] { return leaseId_ == 0 || stopping_; });
        ioParked_ = false;
        wait = DeviceWait{};
        continue;
      }
      fds.clear();
      fds.push_back(pollfd{ioWake_.Get(), POLLIN, 0});
      int timeout = kHangUpRetryMs;
      if (!wait.backingOff) {
        timeout = device_->AddPollFds(fds, WantWrite());
        // A full ring leaves further bytes in the device rather than losing them.
        if (UpdateReadStopped(timeout)) {
          for (size_t i = 1; i < fds.size(); ++i) fds[i].events &= ~POLLIN;
        }
        if (StatusPollingNeeded()) timeout = MinTimeout(timeout, kStatusPollMs);
        txGathering_ = GathersTypedBytes();
        if (txGathering_) timeout = MinTimeout(timeout, kTxGatherMs);
      }
      const size_t deviceFds = fds.size() - 1;
      lock.unlock();
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      const bool pollFailed = ready < 0 && errno != EINTR;
      lock.lock();
      txGathering_ = false;
      if (fds[0].revents & POLLIN) DrainEventFd(ioWake_.Get());
      if (stopping_) break;
      if (wait.backingOff) {
        wait.backingOff = false;
        continue;
      }
      const std::span<const pollfd> deviceEntries = std::span<const pollfd>(fds).subspan(1, deviceFds);
      device_->AfterPoll(deviceEntries);
      RefreshModemStatus();
      const bool received = !readStopped_ && Receive();
      NoteLineLost();
      wait.sent = Transmit();
      NoteEvents(wait, deviceEntries, pollFailed);
      Settle(wait, received);
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable txProgress_;  // the transmit ring shrank
  std::unique_ptr<PortDevice> device_;
  const bool networkLine_ = device_->IsNetworkLine();
  const bool atLineSpeed_ = device_->SendsAtLineSpeed();
  ByteRing rx_;
  ByteRing tx_;  // a lease may fill it whole; the program's side fills it to txSize_ only
  const uint32_t txSize_;
  UniqueFd ioWake_;   // wakes the I/O thread: bytes queued, settings changed, closing
  UniqueFd rxReady_;  // readable while received bytes wait
  bool rxReadySignaled_ = false;
  std::array<uint8_t, 4096> readBuffer_{};  // for filtered input

  LineSettings line_;
  bool dtr_ = true;
  bool rts_ = true;
  bool xonXoff_ = false;
  bool rtsCts_ = false;
  bool dcdFlow_ = false;
  ModemStatus status_;
  bool txHeldByXoff_ = false;  // the remote sent DC3
  bool xoffSent_ = false;      // we sent (or are about to send) DC3
  bool rtsLowered_ = false;
  int pendingControl_ = -1;  // DC1 or DC3 to send ahead of the queued data
  std::chrono::steady_clock::time_point lastTransmit_{};  // bytes last went to the device
  bool txGathering_ = false;  // the I/O thread sleeps at most kTxGatherMs, PutByte need not wake it
  bool readStopped_ = false;
  std::optional<std::chrono::steady_clock::time_point> refillDue_;  // see kRefillDelay
  std::deque<uint64_t> carrierLosses_;  // stream positions (ByteRing::Pushed) of carrier losses
  std::atomic<bool> lineLost_{false};  // read without the lock
  bool stopping_ = false;
  uint64_t leaseId_ = 0;  // the lease held, 0: none
  size_t lastDirectRead_ = 0;  // what the lease's last direct read brought (0: not streaming)
  uint64_t lastLeaseId_ = 0;
  bool ioParked_ = false;  // the I/O thread stands aside for a lease
  std::condition_variable leaseChange_;
  std::vector<pollfd> leaseFds_;
  std::chrono::steady_clock::time_point lastBlockingHook_{};  // the lease holder's only
  std::thread thread_;
};

void PortCloser::operator()(Port* port) const { delete port; }

PortHandle CommOpenDevice(std::unique_ptr<PortDevice> device, uint32_t rxQueueSize, uint32_t txQueueSize) {
  if (!device || rxQueueSize == 0 || txQueueSize == 0) return nullptr;
  UniqueFd ioWake = MakeEventFd();
  UniqueFd rxReady = MakeEventFd();
  if (!ioWake.Valid() || !rxReady.Valid()) return nullptr;
  try {
    return PortHandle(new Port(std::move(device), rxQueueSize, txQueueSize, std::move(ioWake), std::move(rxReady)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {
    return nullptr;  // no thread could be started
  }
}

PortHandle CommOpenLostLine(uint32_t rxQueueSize, uint32_t txQueueSize) {
  return CommOpenDevice(std::make_unique<LostDevice>(), rxQueueSize, txQueueSize);
}

void CommClose(PortHandle port, uint16_t /*options*/) { port.reset(); }

int16_t ConfigureLine(Port& port, uint32_t speed, uint16_t parity, uint16_t dataBits, uint16_t stopBits) {
  return port.Configure(LineSettings{speed, parity, dataBits, stopBits});
}

int16_t SetSpeed(Port& port, uint32_t speed) {
  LineSettings line = port.Line();
  line.speed = speed;
  return port.Configure(line);
}

int16_t SetParity(Port& port, uint16_t parity) {
  LineSettings line = port.Line();
  line.parity = parity;
  return port.Configure(line);
}

int16_t SetStopBits(Port& port, uint16_t stopBits) {
  LineSettings line = port.Line();
  line.stopBits = stopBits;
  return port.Configure(line);
}

int16_t SetDataBits(Port& port, uint16_t dataBits) {
  LineSettings line = port.Line();
  line.dataBits = dataBits;
  return port.Configure(line);
}

LineSettings GetLineSettings(const Port& port) { return port.Line(); }
bool IsNetworkLine(const Port& port) { return port.NetworkLine(); }
bool SendsAtLineSpeed(const Port& port) { return port.AtLineSpeed(); }

int SetDtr(Port& port, int on) { return port.SetDtr(on != 0); }
int SetRts(Port& port, int on) { return port.SetRts(on != 0); }
ModemStatus GetModemStatus(Port& port) { return port.ReadModemStatus(); }

void SetXonXoff(Port& port, int on) { port.SetXonXoff(on != 0); }
void SetRtsCts(Port& port, int on) { port.SetRtsCts(on != 0); }
void SetDcdFlow(Port& port, int on) { port.SetDcdFlow(on != 0); }
bool XonXoffEnabled(const Port& port) { return port.XonXoff(); }
bool DcdFlowEnabled(const Port& port) { return port.DcdFlow(); }

int16_t PutByte(Port& port, uint8_t byte) { return port.PutByte(byte); }
uint32_t SendBytes(Port& port, std::span<const uint8_t> bytes) { return port.SendBytes(bytes); }

int SendString(Port& port, std::string_view text) {
  int tried = 0;
  for (char c : text) {
    if (c == '\0') break;
    ++tried;
    if (port.PutByte(static_cast<uint8_t>(c)) != SWCSUCCESSFUL) break;
  }
  return tried;
}

int GetByte(Port& port) { return port.GetByte(); }
uint32_t GetBytes(Port& port, std::span<uint8_t> into) { return port.GetBytes(into); }
uint32_t GetReceivedRun(Port& port, std::span<uint8_t> into, bool& carrierLostFirst) {
  return port.GetReceivedRun(into, carrierLostFirst);
}
bool LineLost(const Port& port) { return port.LineLost(); }
int TxQueueFull(const Port& port) { return port.TxFull() ? 1 : 0; }
int RxQueueEmpty(const Port& port) { return port.RxCount() == 0 ? 1 : 0; }
uint32_t RxQueueCount(const Port& port) { return port.RxCount(); }
uint32_t TxQueueCount(const Port& port) { return port.TxCount(); }
uint32_t RxQueueSize(const Port& port) { return port.RxSize(); }
void ClearRxQueue(Port& port) { port.ClearRx(); }
void ClearTxQueue(Port& port) { port.ClearTx(); }

int PortWakeFd(const Port& port) { return port.RxReadyFd(); }

bool WaitForByte(Port& port, int timeoutMs) {
  if (port.RxCount() > 0) return true;
  port.EndLeaseForQueuedWait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = port.RxReadyFd();
  for (;;) {
    if (port.RxCount() > 0) return true;
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      waitMs = static_cast<int>(left.count());
    }
    WaitReadable(std::span(&fd, 1), waitMs);
  }
}

bool WaitTxDrained(Port& port, int timeoutMs) { return port.WaitTxDrained(timeoutMs); }

FlowState GetFlowState(const Port& port) { return port.Flow(); }

PortLease::PortLease(Port& port) : port_(port), id_(port.TakeLease()) {}

PortLease::~PortLease() {
  if (id_ != 0) port_.ReleaseLease(id_);
}

bool PortLease::Held() const { return port_.LeaseHeld(id_); }

size_t PortLease::Read(std::span<uint8_t> into, int timeoutMs) {
  if (id_ != 0) {
    if (const std::optional<size_t> n = port_.LeaseRead(id_, into, timeoutMs)) return *n;
    id_ = 0;
  }
  size_t n = port_.GetBytes(into);
  if (n > 0 || into.empty() || timeoutMs <= 0 || !WaitForByte(port_, timeoutMs)) return n;
  return port_.GetBytes(into);
}

void PortLease::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  if (id_ != 0) {
    if (port_.LeaseWrite(id_, bytes, done)) return;
    id_ = 0;
  }
  port_.SendBytes(bytes.subspan(done));
}

bool PortLease::Drain(int timeoutMs) {
  if (id_ != 0) {
    if (const std::optional<bool> drained = port_.LeaseDrain(id_, timeoutMs)) return *drained;
    id_ = 0;
  }
  return port_.WaitTxDrained(timeoutMs);
}

void PortLease::PurgeInput() {
  if (id_ != 0) {
    if (port_.LeasePurge(id_)) return;
    id_ = 0;
  }
  port_.ClearRx();
}

}  // namespace corvane
