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
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "platform/serial/byte_ring.h"
#include "platform/serial/flow_control.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"
#include "platform/system/events.h"

namespace corvane {
namespace {

// How often the modem lines are read while output waits for CTS or DCD on a device that
// cannot signal their change.
constexpr int kStatusPollMs = 15;
// How long a hung-up device (a pseudo-terminal whose other side closed) is left alone
// before it is tried again.
constexpr int kHangUpRetryMs = 150;
// Wake-ups in a row with a device descriptor ready but no byte moved, before the device is
// treated as hung up; guards against a device that stays ready without data.
constexpr int kFruitlessLimit = 8;
// Longest a waiting program-side call sleeps before it looks whether the program is asked
// to end (the signal itself is the caller's to process).
constexpr auto kSignalSlice = std::chrono::milliseconds(50);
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

// What a port holds in the place of a device that is gone: nothing to poll, nothing to read,
// output goes nowhere, and the carrier is low.
class LostDevice final : public PortDevice {
 public:
  int AddPollFds(std::vector<pollfd>&, bool wantWrite) override { return wantWrite ? 0 : -1; }
  void AfterPoll(std::span<const pollfd>) override {}
  size_t Read(std::span<uint8_t>) override { return 0; }
  size_t Write(std::span<const uint8_t> from) override { return from.size(); }
  bool ApplyLine(const LineSettings&) override { return true; }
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
  Port(std::unique_ptr<PortDevice> device, uint32_t rxSize, uint32_t txSize, UniqueFd ioWake, UniqueFd rxReady,
       UniqueFd txRoom)
      : device_(std::move(device)),
        rx_(rxSize),
        tx_(device_->SendsAtLineSpeed() ? txSize : std::max(txSize, kLeaseTxRoom)),
        txSize_(txSize),
        ioWake_(std::move(ioWake)),
        rxReady_(std::move(rxReady)),
        txRoom_(std::move(txRoom)) {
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
    LineSettings asked = line;
    asked.stopBits = line.stopBits == 1 ? 1 : 2;
    std::lock_guard lock(mutex_);
    // What the device refuses leaves the line as it was, every setting of the call.
    if (!device_->ApplyLine(asked)) return SWCINVALIDPARAMETER;
    line_ = asked;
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

  void SetTerminal(const LineTerminal& terminal) {
    std::lock_guard lock(mutex_);
    device_->SetTerminal(terminal);
    // What the device has to say about it goes out from the thread that drives it.
    SignalEventFd(ioWake_.Get());
  }

  // --- Flow control.

  // Turning a flow control on ends a lease: it needs the I/O thread watching the line.
  void SetXonXoff(bool on) {
    std::lock_guard lock(mutex_);
    if (on) EndLease();
    Apply(flow_.SetXonXoff(on, rx_.Count(), rx_.Capacity()));
    SignalEventFd(ioWake_.Get());
  }

  void SetRtsCts(bool on) {
    std::lock_guard lock(mutex_);
    if (on) EndLease();
    const ModemStatus lines = on ? device_->ReadModemStatus() : ModemStatus{};
    Apply(flow_.SetRtsCts(on, lines, rx_.Count(), rx_.Capacity()));
    SignalEventFd(ioWake_.Get());
  }

  void SetDcdFlow(bool on) {
    std::lock_guard lock(mutex_);
    if (on) EndLease();
    flow_.SetDcdFlow(on, on ? device_->ReadModemStatus() : ModemStatus{});
    SignalEventFd(ioWake_.Get());
  }

  bool XonXoff() const {
    std::lock_guard lock(mutex_);
    return flow_.XonXoff();
  }

  bool DcdFlow() const {
    std::lock_guard lock(mutex_);
    return flow_.DcdFlow();
  }

  FlowState Flow() const {
    std::lock_guard lock(mutex_);
    FlowState state;
    state.txHeldByXoff = flow_.HeldByXoff();
    state.xoffSent = flow_.XoffSent();
    state.rtsLowered = flow_.RtsLowered();
    state.dtr = dtr_;
    state.rts = flow_.Rts(rts_);
    state.txHeldByLine = flow_.LineHolds();
    state.rxReadStopped = readStopped_;
    return state;
  }

  // --- Queues.

  int16_t PutByte(uint8_t byte) {
    std::lock_guard lock(mutex_);
    const size_t before = tx_.Count();
    if (before >= txSize_) return SWCQUEUEISFULL;
    tx_.Push(byte);
    AfterProgramPush(before);
    return SWCSUCCESSFUL;
  }

  // The characters up to a NUL, as many as the queue has room for, in one push; returns the
  // characters tried (those queued, and the one refused, if any).
  int SendString(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::lock_guard lock(mutex_);
    const size_t before = tx_.Count();
    const size_t n = tx_.Push(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), txSize_);
    if (n > 0) AfterProgramPush(before);
    return static_cast<int>(n < text.size() ? n + 1 : n);
  }

  uint32_t SendBytes(std::span<const uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t before = tx_.Count();
      const size_t n = tx_.Push(bytes.subspan(done), txSize_);
      if (n > 0) {
        AfterProgramPush(before);
        done += n;
        continue;
      }
      // Full: sleep until the I/O thread makes room. A held line cannot keep the program
      // from ending: once it is asked to end, the rest is not sent.
      EndLease();
      txProgress_.wait_for(lock, kSignalSlice);
      if (TerminationPending()) break;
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

  int PeekByte() {
    std::lock_guard lock(mutex_);
    if (rx_.Empty()) return SWCQUEUEISEMPTY;
    return rx_.Front().front();
  }

  uint32_t GetBytes(std::span<uint8_t> into) {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(TakeQueued(into));
  }

  uint32_t GetReceivedRun(std::span<uint8_t> into, bool& carrierLostFirst) {
    std::lock_guard lock(mutex_);
    carrierLostFirst = QueuedBeforeCarrierLoss() == 0;
    if (carrierLostFirst) carrierLosses_.pop_front();
    return static_cast<uint32_t>(TakeBeforeCarrierLoss(into));
  }

  // The queue's bytes a transfer may have: those before the next loss of carrier.
  uint32_t GetBytesBeforeCarrierLoss(std::span<uint8_t> into) {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(TakeBeforeCarrierLoss(into));
  }

  void ClearRxBeforeCarrierLoss() {
    std::lock_guard lock(mutex_);
    DropBeforeCarrierLoss();
    AfterRxTaken();
  }

  std::string TakeCallFailure() {
    // Asked at every look at the keys: without a reason waiting, no lock.
    if (!callFailureWaits_.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(mutex_);
    if (!callFailure_ || rx_.Pushed() - rx_.Count() < callFailure_->at) return {};
    std::string reason = std::move(callFailure_->reason);
    callFailure_.reset();
    callFailureWaits_.store(false, std::memory_order_release);
    return reason;
  }

  bool LineLost() const { return lineLost_.load(); }
  uint64_t CarrierLossCount() const { return carrierLossCount_.load(); }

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
  uint32_t TxRoom() const {
    std::lock_guard lock(mutex_);
    return tx_.Count() >= txSize_ ? 0 : static_cast<uint32_t>(txSize_ - tx_.Count());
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
    NoteTxRoom();
  }

  int RxReadyFd() const { return rxReady_.Get(); }

  // The descriptor that turns readable once the transmit queue has room for `bytes`: at once
  // when it has, otherwise when the I/O thread has sent enough.
  int ArmTxRoom(uint32_t bytes) {
    std::lock_guard lock(mutex_);
    if (txRoomSignaled_) {
      DrainEventFd(txRoom_.Get());
      txRoomSignaled_ = false;
    }
    txRoomWanted_ = std::max<uint32_t>(bytes, 1);
    NoteTxRoom();
    return txRoom_.Get();
  }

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
      if (TerminationPending()) return false;
    }
    return true;
  }

  // --- The program's own read of a quiet line (see PortInputFd).

  int ProgramInputFd() const {
    std::lock_guard lock(mutex_);
    return ProgramMayRead() ? device_->InputFd() : -1;
  }

  bool ReadForProgram() {
    std::lock_guard lock(mutex_);
    if (!ProgramMayRead()) return false;
    const int fd = device_->InputFd();
    if (fd < 0) return false;
    pollfd polled{fd, POLLIN, 0};
    if (::poll(&polled, 1, 0) <= 0) return false;  // the sleep was ended by something else
    // A hang-up is the I/O thread's to deal with (it backs off); a read that finds nothing
    // though the descriptor said so would wake the program for nothing again. Either way the
    // program stops watching the device until the I/O thread has received from it again.
    const bool hungUp = (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hungUp || (polled.revents & POLLIN) == 0) {
      programReads_ = false;
      return false;
    }
    const bool received = Receive();
    NoteLineLost();
    if (!received) programReads_ = false;
    return received;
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
    if (leaseId_ != 0 || stopping_ || flow_.AnyOn()) return 0;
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
    // A loss of carrier ends what the lease reads: what came after it (the modem's NO
    // CARRIER) stays queued for the terminal, and the device is not read past it.
    if (const std::optional<size_t> before = QueuedBeforeCarrierLoss()) {
      if (*before > 0) return TakeBeforeCarrierLoss(into);
      // Nothing more comes for the lease: its caller learns of the loss from the count, or
      // waits as on a silent line, never spinning.
      leaseChange_.wait_for(lock, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                                                      kSignalSlice));
      return leaseId_ == id ? std::optional<size_t>(0) : std::nullopt;
    }
    // While bytes keep coming, reading before polling saves the poll: the next ones are
    // most likely there already.
    if (lastDirectRead_ > 0 && rx_.Empty() && into.size() >= kDirectReadMin) {
      if (lastDirectRead_ >= kAwaitAfter) device_->AwaitInput(kAwaitBytes, kAwaitLimit);
      const size_t n = DirectRead(into);
      if (n > 0) return n;
    }
    DeviceWait wait;
    for (;;) {
      // A loss found meanwhile: the bytes before it, or nothing (the next call waits).
      if (!rx_.Empty() || QueuedBeforeCarrierLoss()) return TakeBeforeCarrierLoss(into);
      const int left = MsUntil(deadline);
      // Polling first costs no more than reading first when bytes wait, and lets a device
      // with work of its own (the built-in modem) do it before it is read.
      size_t n = 0;
      const bool held = DeviceRound(lock, id, left, wait, [&](bool ready) {
        if (!ready) return false;
        if (into.size() >= kDirectReadMin) {
          n = DirectRead(into);
        } else if (FillRxQueue() > 0) {
          n = TakeQueued(into);
        }
        return n > 0;
      });
      if (!held) return std::nullopt;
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
      if (tx_.Empty() && !flow_.PendingControl()) done += device_->Write(bytes.subspan(done));
      // What the device does not take now waits in the queue, as it would for the I/O thread.
      if (done < bytes.size()) done += tx_.Push(bytes.subspan(done));
      if (done == bytes.size()) break;
      // A peer that takes nothing cannot keep the program from ending: the rest is dropped.
      if (TerminationPending()) break;
      if (!DeviceRound(lock, id, static_cast<int>(kSignalSlice.count()), wait,
                       [this](bool ready) { return FillIfReady(ready); }))
        return false;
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
      if (!DeviceRound(lock, id, left, wait, [this](bool ready) { return FillIfReady(ready); })) return std::nullopt;
    }
  }

  // False when the lease is no longer held.
  bool LeasePurge(uint64_t id) {
    std::unique_lock lock(mutex_);
    if (leaseId_ != id) return false;
    // Never past a loss of carrier: what came after it is the terminal's.
    bool lossAhead = DropBeforeCarrierLoss();
    AfterRxTaken();
    DeviceWait wait;
    // What the device holds now was received before the purge too; bounded, so a line that
    // never stops cannot keep the caller here.
    for (int round = 0; round < 64 && !lossAhead; ++round) {
      bool received = false;
      const bool held = DeviceRound(lock, id, 0, wait, [&](bool ready) {
        if (!ready) return false;
        received = FillRxQueue() > 0;
        lossAhead = DropBeforeCarrierLoss();
        return received;
      });
      if (!held) return false;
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

  // Whether the program's thread may read the device itself: no lease, no flow control
  // (which filters input and watches the lines), room in the receive queue.
  bool ProgramMayRead() const {
    return programReads_ && leaseId_ == 0 && !flow_.AnyOn() && !readStopped_ && !rx_.Full() && !stopping_;
  }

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

  // A round's read for the lease's waits that only keep the device going: the receive
  // queue filled with what the device has.
  bool FillIfReady(bool ready) { return ready && FillRxQueue() > 0; }

  // One round of a loop that drives the device: the I/O thread's (`lease` 0) or the waits of
  // the lease `lease` on its holder's thread. Polls the device up to `timeoutMs` (-1: as
  // long as the device allows; 0: only look), lets it see the result, reads what it has
  // through `receive` (told whether a read is worth it; returns whether bytes came), notes a
  // lost line, moves queued output, and backs off from a device that hung up or stays ready
  // for nothing. False when the round was cut short: the port is closing (I/O thread) or the
  // lease was ended meanwhile.
  template <typename ReadFn>
  bool DeviceRound(std::unique_lock<std::mutex>& lock, uint64_t lease, int timeoutMs, DeviceWait& wait,
                   ReadFn&& receive) {
    const bool ioThread = lease == 0;
    std::vector<pollfd>& fds = ioThread ? ioFds_ : leaseFds_;
    fds.clear();
    if (ioThread) fds.push_back(pollfd{ioWake_.Get(), POLLIN, 0});
    const size_t firstDeviceFd = fds.size();
    int timeout = timeoutMs;
    int deviceTimeout = -1;
    const bool pollDevice = !wait.backingOff;
    if (pollDevice) {
      deviceTimeout = device_->AddPollFds(fds, WantWrite());
      timeout = MinTimeout(timeout, deviceTimeout);
      // A full receive queue leaves further bytes in the device rather than losing them.
      const bool stopReading = ioThread ? UpdateReadStopped(timeout) : rx_.Full();
      if (stopReading) {
        for (size_t i = firstDeviceFd; i < fds.size(); ++i) fds[i].events &= ~POLLIN;
      }
      if (ioThread) {
        if (StatusPollingNeeded()) timeout = MinTimeout(timeout, kStatusPollMs);
        txGathering_ = GathersTypedBytes();
        if (txGathering_) timeout = MinTimeout(timeout, kTxGatherMs);
      }
    } else {
      timeout = MinTimeout(timeout, kHangUpRetryMs);
    }
    // A lease holder is the program's thread: its waits come back now and then, so that a
    // write to a peer that takes nothing can give up once the program is asked to end.
    const bool leaseSleeps = !ioThread && timeout != 0;
    if (leaseSleeps) timeout = MinTimeout(timeout, static_cast<int>(kSignalSlice.count()));
    const uint64_t pushedBefore = rx_.Pushed();
    lock.unlock();
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    const bool pollFailed = ready < 0 && errno != EINTR;
    lock.lock();
    // The program's thread may have read what woke this poll (see ReadForProgram).
    const bool programReceived = rx_.Pushed() != pushedBefore;
    if (ioThread) {
      txGathering_ = false;
      if (fds[0].revents & POLLIN) DrainEventFd(ioWake_.Get());
      if (stopping_) return false;
    } else if (leaseId_ != lease) {
      return false;
    }
    wait.ready = wait.event = wait.hungUp = wait.sent = false;
    if (!pollDevice) {
      wait.backingOff = false;
      return true;
    }
    const std::span<const pollfd> deviceEntries = std::span<const pollfd>(fds).subspan(firstDeviceFd);
    device_->AfterPoll(deviceEntries);
    RefreshModemStatus();
    const bool readable = NoteEvents(wait, deviceEntries, pollFailed) || deviceTimeout == 0;
    wait.ready = (readable || pollFailed) && !rx_.Full();
    const bool received = receive(wait.ready);
    if (received && ioThread) programReads_ = true;
    NoteLineLost();
    wait.sent = Transmit();
    Settle(wait, received || programReceived);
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

  // How many queued bytes come before the next loss of carrier in the receive stream; none
  // when no loss is ahead. Marks the program has read past are forgotten.
  std::optional<size_t> QueuedBeforeCarrierLoss() {
    const uint64_t next = rx_.Pushed() - rx_.Count();  // the stream position of the next byte
    while (!carrierLosses_.empty() && carrierLosses_.front() < next) carrierLosses_.pop_front();
    if (carrierLosses_.empty()) return std::nullopt;
    return static_cast<size_t>(carrierLosses_.front() - next);
  }

  size_t TakeBeforeCarrierLoss(std::span<uint8_t> into) {
    if (const std::optional<size_t> before = QueuedBeforeCarrierLoss())
      into = into.first(std::min(into.size(), *before));
    return TakeQueued(into);
  }

  // Drops the queued bytes before the next loss of carrier, or all when none is ahead; true
  // when one is.
  bool DropBeforeCarrierLoss() {
    if (const std::optional<size_t> before = QueuedBeforeCarrierLoss()) {
      rx_.Drop(*before);
      return true;
    }
    rx_.Clear();
    return false;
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
  // gets a mark (see GetReceivedRun); where a call failed, its reason waits there.
  void NoteCarrierLoss() {
    if (std::string reason; device_->TakeCallFailure(reason)) {
      callFailure_ = CallFailure{rx_.Pushed(), std::move(reason)};
      callFailureWaits_.store(true, std::memory_order_release);
    }
    if (!device_->TakeCarrierLoss()) return;
    carrierLossCount_.fetch_add(1);
    if (carrierLosses_.size() >= kCarrierLossMarks) carrierLosses_.pop_front();
    carrierLosses_.push_back(rx_.Pushed());
    // A device that is gone says so with its loss: noted now, since a lease reads no further
    // and its rounds, which would note it, stop here.
    NoteLineLost();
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
    const size_t done = rx_.Take(into);
    if (done > 0) AfterRxTaken();
    return done;
  }

  static bool ValidParity(uint16_t parity) {
    return parity == kParityNone || parity == kParityOdd || parity == kParityEven || parity == kParityMark ||
           parity == kParitySpace;
  }

  void ApplyModemControl() { device_->SetModemControl(dtr_, flow_.Rts(rts_)); }

  // Carries out a flow-control decision on the modem lines; true when a control byte waits.
  bool Apply(FlowChange change) {
    if (change.rts) ApplyModemControl();
    return change.control;
  }

  bool WantWrite() const { return flow_.WantsToSend(!tx_.Empty()); }

  // After the program took bytes out: clear the ready descriptor when empty, let the remote
  // go on below the low-water mark, and restart reading a device left waiting.
  void AfterRxTaken() {
    if (rx_.Empty() && rxReadySignaled_) {
      DrainEventFd(rxReady_.Get());
      rxReadySignaled_ = false;
    }
    bool wake = Apply(flow_.AfterTaken(rx_.Count(), rx_.Capacity()));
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
    if (flow_.Discarding()) {
      readStopped_ = false;
    } else if (rx_.Full()) {
      readStopped_ = true;
    } else if (readStopped_) {
      const auto now = std::chrono::steady_clock::now();
      if (rx_.Free() >= RefillRoom() || (refillDue_ && now >= *refillDue_)) {
        readStopped_ = false;
      } else if (refillDue_) {
        timeout = MinTimeout(timeout,
                             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*refillDue_ - now).count()));
      }
    }
    if (!readStopped_) refillDue_.reset();
    return readStopped_;
  }

  void RefreshModemStatus() {
    if (flow_.WatchesLines()) flow_.SetLines(device_->ReadModemStatus());
  }

  // Takes received bytes into the ring: DC1 and DC3 steer our output while XON/XOFF is on,
  // and nothing is kept while DCD flow control sees no carrier.
  void Accept(std::span<uint8_t> bytes) {
    const bool wasEmpty = rx_.Empty();
    rx_.Push(bytes.first(flow_.FilterReceived(bytes)));  // the caller read no more than the free room
    AfterAccept(wasEmpty);
  }

  // After bytes went into the ring: a waiting program is woken once per empty-to-waiting
  // change, and the flow control looks at the high-water mark.
  void AfterAccept(bool wasEmpty) {
    if (wasEmpty && !rx_.Empty() && !rxReadySignaled_) {
      SignalEventFd(rxReady_.Get());
      rxReadySignaled_ = true;
    }
    Apply(flow_.AfterReceived(rx_.Count(), rx_.Capacity()));
  }

  bool Receive() {
    bool moved = false;
    // Bounded so that the lock is let go between bursts.
    for (int round = 0; round < 16; ++round) {
      if (!flow_.FiltersInput()) {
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
      const size_t room = flow_.Discarding() ? readBuffer_.size() : std::min<size_t>(readBuffer_.size(), rx_.Free());
      if (room == 0) break;
      const size_t n = device_->Read(std::span(readBuffer_).first(room));
      if (n > 0) Accept(std::span(readBuffer_).first(n));
      NoteCarrierLoss();
      if (n == 0) break;
      moved = true;
      if (n < room) break;
    }
    return moved;
  }

  bool Transmit() {
    if (flow_.LineHolds()) return false;
    bool moved = false;
    if (const std::optional<uint8_t> control = flow_.PendingControl()) {
      if (device_->Write(std::span(&*control, 1)) != 1) return false;
      flow_.ControlSent();
      moved = true;
    }
    bool drained = false;
    if (!flow_.DataHeld()) {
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
      NoteTxRoom();
    }
    return moved || drained;
  }

  // Signals the transmit-room descriptor when the room asked for (ArmTxRoom) is there.
  void NoteTxRoom() {
    if (txRoomWanted_ == 0 || tx_.Count() + txRoomWanted_ > txSize_) return;
    txRoomWanted_ = 0;
    SignalEventFd(txRoom_.Get());
    txRoomSignaled_ = true;
  }

  uint32_t GatherWakeBytes() const { return std::clamp<uint32_t>(txSize_ / 2, 1, kGatherWakeBytes); }

  // After the program put bytes into the transmit queue, which held `before`: what sends them.
  // A gathering I/O thread (see kTxGatherMs) is woken only once enough waits (the keys of a
  // paste behind bytes it has not sent yet). Bytes after a pause go to the device from here,
  // at once: waking the I/O thread to send them would cost the echo a thread's wake-up. Only
  // while no flow control is on (as for a lease: they need the I/O thread watching the line
  // first) and no lease holds the device, on a device that needs no poll round of the I/O
  // thread after a write (see PortDevice::InputFd; the built-in modem answers what it is
  // sent). What the device does not take waits for the I/O thread, woken for the first byte
  // of a queue it had emptied.
  void AfterProgramPush(size_t before) {
    if (txGathering_) {
      const uint32_t wake = GatherWakeBytes();
      if (before < wake && tx_.Count() >= wake) SignalEventFd(ioWake_.Get());
      return;
    }
    if (before != 0) return;  // the I/O thread was woken for the first
    if (leaseId_ == 0 && !flow_.AnyOn() && device_->InputFd() >= 0 &&
        std::chrono::steady_clock::now() - lastTransmit_ >= std::chrono::milliseconds(kTxGatherMs)) {
      Transmit();
      NoteLineLost();
      if (tx_.Empty()) return;
    }
    SignalEventFd(ioWake_.Get());
  }

  // Whether the I/O thread's next sleep gathers typed bytes (see kTxGatherMs).
  bool GathersTypedBytes() const {
    return tx_.Empty() && !flow_.PendingControl() &&
           std::chrono::steady_clock::now() - lastTransmit_ < std::chrono::milliseconds(kTxGatherMs);
  }

  bool StatusPollingNeeded() const {
    return flow_.LineHolds() && device_->NeedsStatusPolling() && (flow_.PendingControl() || !tx_.Empty());
  }

  void Run() {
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
      if (!DeviceRound(lock, 0, -1, wait, [this](bool) { return !readStopped_ && Receive(); })) break;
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
  UniqueFd txRoom_;            // readable once the room asked for by ArmTxRoom is there
  uint32_t txRoomWanted_ = 0;  // 0: nobody waits for room
  bool txRoomSignaled_ = false;
  std::array<uint8_t, 4096> readBuffer_{};  // for filtered input

  LineSettings line_;
  bool dtr_ = true;
  bool rts_ = true;
  FlowControl flow_;
  std::chrono::steady_clock::time_point lastTransmit_{};  // bytes last went to the device
  bool txGathering_ = false;  // the I/O thread sleeps at most kTxGatherMs, PutByte need not wake it
  bool readStopped_ = false;
  std::optional<std::chrono::steady_clock::time_point> refillDue_;  // see kRefillDelay
  std::deque<uint64_t> carrierLosses_;  // stream positions (ByteRing::Pushed) of carrier losses
  struct CallFailure {
    uint64_t at = 0;  // the stream position the program reads past before it is told
    std::string reason;
  };
  std::optional<CallFailure> callFailure_;     // why the device's last call failed
  std::atomic<bool> callFailureWaits_{false};  // callFailure_ is set (read without the lock)
  std::atomic<bool> lineLost_{false};          // read without the lock
  std::atomic<uint64_t> carrierLossCount_{0};  // read without the lock
  bool stopping_ = false;
  uint64_t leaseId_ = 0;       // the lease held, 0: none
  size_t lastDirectRead_ = 0;  // what the lease's last direct read brought (0: not streaming)
  uint64_t lastLeaseId_ = 0;
  bool ioParked_ = false;     // the I/O thread stands aside for a lease
  bool programReads_ = true;  // the program's sleep may watch the device (see ReadForProgram)
  std::condition_variable leaseChange_;
  std::vector<pollfd> ioFds_;     // the I/O thread's poll entries: its wake-up, then the device's
  std::vector<pollfd> leaseFds_;  // a lease's: the device's only
  std::thread thread_;
};

void PortCloser::operator()(Port* port) const { delete port; }

PortHandle CommOpenDevice(std::unique_ptr<PortDevice> device, uint32_t rxQueueSize, uint32_t txQueueSize) {
  if (!device || rxQueueSize == 0 || txQueueSize == 0) return nullptr;
  UniqueFd ioWake = MakeEventFd();
  UniqueFd rxReady = MakeEventFd();
  UniqueFd txRoom = MakeEventFd();
  if (!ioWake.Valid() || !rxReady.Valid() || !txRoom.Valid()) return nullptr;
  try {
    return PortHandle(new Port(std::move(device), rxQueueSize, txQueueSize, std::move(ioWake), std::move(rxReady),
                               std::move(txRoom)));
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

void SetLineTerminal(Port& port, const LineTerminal& terminal) { port.SetTerminal(terminal); }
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

int SendString(Port& port, std::string_view text) { return port.SendString(text); }

int GetByte(Port& port) { return port.GetByte(); }
int PeekByte(Port& port) { return port.PeekByte(); }
uint32_t GetBytes(Port& port, std::span<uint8_t> into) { return port.GetBytes(into); }
uint32_t GetReceivedRun(Port& port, std::span<uint8_t> into, bool& carrierLostFirst) {
  return port.GetReceivedRun(into, carrierLostFirst);
}
std::string TakeCallFailure(Port& port) { return port.TakeCallFailure(); }
bool LineLost(const Port& port) { return port.LineLost(); }
uint64_t CarrierLossCount(const Port& port) { return port.CarrierLossCount(); }
int TxQueueFull(const Port& port) { return port.TxFull() ? 1 : 0; }
int RxQueueEmpty(const Port& port) { return port.RxCount() == 0 ? 1 : 0; }
uint32_t RxQueueCount(const Port& port) { return port.RxCount(); }
uint32_t TxQueueCount(const Port& port) { return port.TxCount(); }
uint32_t TxQueueRoom(const Port& port) { return port.TxRoom(); }
uint32_t RxQueueSize(const Port& port) { return port.RxSize(); }
void ClearRxQueue(Port& port) { port.ClearRx(); }
void ClearTxQueue(Port& port) { port.ClearTx(); }

int PortWakeFd(const Port& port) { return port.RxReadyFd(); }
int PortTxRoomFd(Port& port, uint32_t bytes) { return port.ArmTxRoom(bytes); }
int PortInputFd(const Port& port) { return port.ProgramInputFd(); }
bool ReadInputNow(Port& port) { return port.ReadForProgram(); }

bool WaitForByte(Port& port, int timeoutMs) {
  if (port.RxCount() > 0) return true;
  port.EndLeaseForQueuedWait();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = port.RxReadyFd();
  for (;;) {
    if (port.RxCount() > 0) return true;
    if (TerminationPending()) return false;  // the caller's loop is to end the program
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
  size_t n = port_.GetBytesBeforeCarrierLoss(into);
  if (n > 0 || into.empty() || timeoutMs <= 0 || !WaitForByte(port_, timeoutMs)) return n;
  return port_.GetBytesBeforeCarrierLoss(into);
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
  port_.ClearRxBeforeCarrierLoss();
}

}  // namespace corvane
