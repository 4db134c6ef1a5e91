#include "modem/hayes_modem.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "modem/phone_book.h"

namespace corvane {
namespace {

// Write stops taking the program's bytes while this much output waits to be read, so a
// program that writes without reading cannot make the modem grow without bound.
constexpr size_t kOutboxLimit = 16 * 1024;
// The same for bytes waiting to go to the network: the remote's bytes are read only while
// less than this waits, and the program's are taken while it moves.
constexpr size_t kNetworkLimit = 16 * 1024;
// A network that has taken nothing for this long with its buffer full is blocked (a host
// that stopped reading). The program's bytes are then still taken, watched for the escape
// and dropped, so that "+++" and a hang-up never wait behind data the host will not read.
// Shorter than the program's wait for its queue to drain before "+++".
constexpr auto kNetworkStall = std::chrono::seconds(1);
// Losses of carrier not yet read that the outbox remembers; each needs a whole call.
constexpr size_t kCarrierLossMarks = 16;
// The terminal type a telnet host may be told: printable ASCII, at most this long.
constexpr size_t kTerminalTypeMax = 40;

bool IsTerminalType(std::string_view type) {
  return !type.empty() && type.size() <= kTerminalTypeMax &&
         std::all_of(type.begin(), type.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

HayesModem::HayesModem(ModemOptions options)
    : options_(std::move(options)), interpreter_(*this, options_.ringInterval), outboxReady_(MakeEventFd()) {}

HayesModem::~HayesModem() = default;

ModemClock::time_point HayesModem::Now() const { return options_.now ? options_.now() : ModemClock::now(); }

// --- Towards the program.

void HayesModem::ToProgram(std::string_view bytes) {
  if (bytes.empty()) return;
  outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
  WakeIoThread();
}

void HayesModem::WakeIoThread() {
  if (!outboxSignaled_ && outboxReady_.Valid()) {
    SignalEventFd(outboxReady_.Get());
    outboxSignaled_ = true;
  }
}

size_t HayesModem::Read(std::span<uint8_t> into) {
  size_t n = std::min(into.size(), PendingOutput());
  // A read ends where the carrier was lost, and none goes past it before TakeCarrierLoss has
  // told the port.
  if (!carrierLosses_.empty()) n = static_cast<size_t>(std::min<uint64_t>(n, carrierLosses_.front() - outboxRead_));
  if (n == 0) return 0;
  outboxRead_ += n;
  std::memcpy(into.data(), outbox_.data() + outboxHead_, n);
  outboxHead_ += n;
  DropSentBytes(outbox_, outboxHead_);
  if (outbox_.empty() && outboxSignaled_) {
    DrainEventFd(outboxReady_.Get());
    outboxSignaled_ = false;
  }
  return n;
}

// --- The port-device side.

bool HayesModem::NetworkBlocked(ModemClock::time_point now) const {
  return NetworkPending() >= kNetworkLimit && now - networkMoved_ >= kNetworkStall;
}

bool HayesModem::CanReadNetwork() const {
  return interpreter_.OnLine() && PendingOutput() < kOutboxLimit && NetworkPending() < kNetworkLimit;
}

ModemCall::Interest HayesModem::CallInterest() const {
  if (!interpreter_.OnLine()) return ModemCall::Interest::kEndOnly;  // in command mode only the end matters
  return CanReadNetwork() ? ModemCall::Interest::kData : ModemCall::Interest::kNone;
}

int HayesModem::AddPollFds(std::vector<pollfd>& fds, bool wantWrite) {
  const ModemClock::time_point now = Now();
  const bool pending = PendingOutput() > 0;
  const bool onLine = interpreter_.OnLine();
  const bool networkFull = NetworkPending() >= kNetworkLimit;
  // Whether Write would take a byte now: while dialing any byte (it ends the dial), on line
  // while the network buffer has room or the network is blocked, in command mode while the
  // outbox has room.
  const bool canTake = interpreter_.Dialing() ||
                       (onLine ? !networkFull || NetworkBlocked(now) : PendingOutput() < kOutboxLimit);
  const bool writable = wantWrite && canTake;

  std::optional<ModemClock::time_point> deadline = interpreter_.Deadline();
  // Output held by a full network buffer is taken again once the network counts as blocked.
  if (wantWrite && onLine && networkFull && !canTake) {
    const ModemClock::time_point blocked = networkMoved_ + kNetworkStall;
    if (!deadline || blocked < *deadline) deadline = blocked;
  }
  if (call_) {
    call_->AddPollFds(fds, CallInterest());
    if (call_->ReadyNow(CallInterest())) deadline = now;
  }
  if (listener_) fds.push_back(pollfd{listener_->Fd(), POLLIN, 0});

  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
  }
  if (!outboxReady_.Valid()) return pending || writable ? 0 : timeout;
  short events = 0;
  // With a line in use the descriptor also wakes the I/O thread when the program's thread
  // changes it (DTR dropped): the thread must not go on polling a socket that was closed.
  const bool lineInUse = call_ || listener_ || caller_.Valid();
  if (pending || lineInUse) events |= POLLIN;
  // The descriptor is always writable: it wakes the port at once to hand over its bytes.
  if (writable) events |= POLLOUT;
  if (events != 0) fds.push_back(pollfd{outboxReady_.Get(), events, 0});
  return timeout;
}

void HayesModem::AfterPoll(std::span<const pollfd> fds) {
  const ModemClock::time_point now = Now();
  if (outboxSignaled_ && PendingOutput() == 0) {  // a wake-up only
    DrainEventFd(outboxReady_.Get());
    outboxSignaled_ = false;
  }
  if (call_ && call_->state() == ModemCall::State::kConnecting) {
    call_->AfterPoll(fds, ModemCall::Interest::kNone);
    FollowCallTalk(now);
    AdvanceDial(now);
  } else if (CallConnected()) {
    call_->AfterPoll(fds, CallInterest());
    CheckCallEnded();
    ReceiveFromNetwork();
  }
  interpreter_.Tick(now);
  if (interpreter_.Dialing()) {  // the escape detector may have let answers go to the call
    FollowCallTalk(now);
    AdvanceDial(now);
  }
  FlushToNetwork(now);
  if (listener_ && (ReventsOf(fds, listener_->Fd()) & POLLIN)) TakeIncomingCalls(now);
}

size_t HayesModem::Write(std::span<const uint8_t> from) {
  size_t taken = 0;
  const ModemClock::time_point now = Now();
  for (uint8_t byte : from) {
    if (interpreter_.Dialing()) {
      // Any key but the line feed ends the dial, unless the call talks with the user.
      interpreter_.ProgramByte(byte, now);
      ++taken;
      FollowCallTalk(now);
      AdvanceDial(now);
      continue;
    }
    if (interpreter_.OnLine()) {
      // While the network moves, a full buffer holds the program back; once it is blocked,
      // bytes are still watched for the escape but what would go to the host is dropped.
      const bool full = NetworkPending() >= kNetworkLimit;
      if (!full) networkMoved_ = now;
      if (full && !NetworkBlocked(now)) break;
      interpreter_.ProgramByte(byte, now, !full);
      ++taken;
      continue;
    }
    if (PendingOutput() >= kOutboxLimit) break;
    interpreter_.ProgramByte(byte, now);
    ++taken;
    // A dial that connected or failed at once says so before the next byte is read.
    if (interpreter_.Dialing()) AdvanceDial(now);
  }
  FlushToNetwork(now);
  return taken;
}

bool HayesModem::ApplyLine(const LineSettings& line) {
  interpreter_.SetLineSpeed(line.speed);
  return true;
}

void HayesModem::SetModemControl(bool dtr, bool /*rts*/) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) return;
  // Called on the program's thread while the I/O thread may be polling the line.
  WakeIoThread();
  interpreter_.DtrDropped();
}

ModemStatus HayesModem::ReadModemStatus() {
  ModemStatus status;
  status.cts = true;
  status.dcd = interpreter_.Dcd();
  return status;
}

void HayesModem::Restore() {
  HangUp();
  listener_.reset();
}

void HayesModem::SetTerminal(const LineTerminal& terminal) {
  // What a host could not take (an empty or odd type, a size outside one byte) leaves that
  // part as it was.
  LineTerminal next = terminal_;
  if (IsTerminalType(terminal.type)) next.type = terminal.type;
  if (terminal.rows >= 1 && terminal.rows <= 255) next.rows = terminal.rows;
  if (terminal.columns >= 1 && terminal.columns <= 255) next.columns = terminal.columns;
  if (next == terminal_) return;
  terminal_ = std::move(next);
  if (call_) call_->SetTerminal(terminal_);
}

bool HayesModem::TakeCarrierLoss() {
  if (carrierLosses_.empty() || carrierLosses_.front() > outboxRead_) return false;
  carrierLosses_.pop_front();
  return true;
}

bool HayesModem::TakeCallFailure(std::string& reason) {
  if (!callFailure_ || callFailure_->at > outboxRead_) return false;
  reason = std::move(callFailure_->reason);
  callFailure_.reset();
  return true;
}

// --- The line.

void HayesModem::AdvanceDial(ModemClock::time_point now) {
  if (!call_) return;
  switch (call_->state()) {
    case ModemCall::State::kConnecting:
      return;  // the interpreter gives up after S7
    case ModemCall::State::kConnected:
      networkMoved_ = now;
      interpreter_.CallConnected(now);
      return;
    case ModemCall::State::kRefused:
      interpreter_.CallFailed(ModemResult::kBusy, call_->FailureReason());
      return;
    case ModemCall::State::kFailed:
    case ModemCall::State::kEnded:
      interpreter_.CallFailed(ModemResult::kNoCarrier, call_->FailureReason());
      return;
  }
}

void HayesModem::FollowCallTalk(ModemClock::time_point now) {
  if (!call_) return;
  std::string text;
  call_->TakeUserText(text);  // also the notice of a call that failed, before its result
  ToProgram(text);
  if (call_->TalksToUser()) interpreter_.CallTalksToUser(call_->WaitingForUser(), now);
}

void HayesModem::CheckCallEnded() {
  if (call_ && call_->state() == ModemCall::State::kEnded && interpreter_.Connected()) interpreter_.CallEnded();
}

void HayesModem::ReceiveFromNetwork() {
  while (CallConnected() && CanReadNetwork()) {
    received_.clear();
    const bool more = call_->Receive(received_);
    ToProgram(std::string_view(reinterpret_cast<const char*>(received_.data()), received_.size()));
    if (!more) break;
  }
  CheckCallEnded();
}

void HayesModem::FlushToNetwork(ModemClock::time_point now) {
  const bool moved = CallConnected() && call_->Flush();
  CheckCallEnded();
  if (moved || NetworkPending() < kNetworkLimit) networkMoved_ = now;
}

void HayesModem::TakeIncomingCalls(ModemClock::time_point now) {
  for (;;) {
    UniqueFd incoming = listener_->Accept();
    if (!incoming.Valid()) return;
    // One call at a time: a second caller finds the line busy.
    if (call_ || caller_.Valid()) continue;
    caller_ = std::move(incoming);
    interpreter_.CallerRings(now);
    if (!listener_) return;
  }
}

// --- What the interpreter drives.

void HayesModem::ToRemote(std::span<const uint8_t> bytes) {
  if (CallConnected()) call_->Send(bytes);
}

void HayesModem::ToCall(std::span<const uint8_t> bytes) {
  if (call_) call_->FromUser(bytes);
}

std::optional<DialTarget> HayesModem::LookUpNumber(std::string_view digits) {
  return LookUpNumberInFile(options_.phoneBookPath, digits);
}

bool HayesModem::Dial(const DialTarget& target) {
  caller_.Reset();
  call_ = PlaceCall(target, terminal_);
  return call_ != nullptr;
}

void HayesModem::DialFailed(std::string_view reason) {
  // Only the last one is worth telling: a reason not yet read gives way to a newer one.
  callFailure_ = CallFailure{OutboxWritten(), std::string(reason)};
}

bool HayesModem::CallerWaiting() {
  if (caller_.Valid() && CallerHungUp(caller_.Get())) caller_.Reset();
  return caller_.Valid();
}

void HayesModem::Answer() {
  const bool raw = options_.listenAddress && options_.listenAddress->raw;
  call_ = AnswerCall(std::move(caller_), raw, terminal_);
  networkMoved_ = Now();
}

void HayesModem::HangUp() {
  // What the modem says from here on came after the carrier.
  if (interpreter_.Connected() && carrierLosses_.size() < kCarrierLossMarks) {
    carrierLosses_.push_back(OutboxWritten());
  }
  call_.reset();
  caller_.Reset();
}

bool HayesModem::Listen(bool on) {
  if (!options_.listenAddress || !on) {
    listener_.reset();
    caller_.Reset();
    return true;
  }
  if (!listener_) listener_ = CallListener::Open(options_.listenAddress->host, options_.listenAddress->port);
  return listener_ != nullptr;
}

}  // namespace corvane
