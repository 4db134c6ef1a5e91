#pragma once
// The built-in modem as a port device: the Hayes interpreter (hayes_interpreter.h) and the
// line it drives. What the program writes is the modem's input; its echo, its result codes
// and, while on line, the remote system's data are what Read returns.
//
// Its telephone line is the network: ATD places a call (modem_call.h: a telnet BBS, a plain
// TCP host, or an SSH login, whose questions and prompts come before CONNECT), and with S0
// above 0 and a listening address it answers incoming connections after S0 rings. While on
// line the program's bytes go to the remote until the "+++" escape; the remote's bytes come
// back through the same outbox as the modem's answers, so nothing overtakes a result code. A
// host that stops reading holds the program back only for a moment: then its bytes are taken
// again, watched for the escape and dropped, so that the escape and a hang-up always reach
// the modem.
//
// The port's I/O thread drives it and holds the port lock around every call. The modem
// keeps its timers (the escape guard time, the dial wait, the rings) by the timeout it
// returns from AddPollFds, so an idle modem costs nothing. Its answers wait in an outbox
// whose descriptor is readable while they wait. Nothing here blocks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modem/dial_target.h"
#include "modem/hayes_interpreter.h"
#include "modem/modem_call.h"
#include "platform/net/tcp_call.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"

namespace corvane {

struct ModemOptions {
  // The modem's clock; tests pass one they move by hand. Empty: the steady clock.
  std::function<ModemClock::time_point()> now;
  // The phone book file that maps dialed numbers to hosts; empty: none.
  std::string phoneBookPath;
  // Where incoming calls are taken while S0 is above 0; none: the modem never listens.
  std::optional<DialTarget> listenAddress;
  // From one ring of an incoming call to the next.
  ModemClock::duration ringInterval = std::chrono::seconds(2);
};

class HayesModem final : public PortDevice, private HayesLine {
 public:
  explicit HayesModem(ModemOptions options = {});
  ~HayesModem() override;
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  int AddPollFds(std::vector<pollfd>& fds, bool wantWrite) override;
  void AfterPoll(std::span<const pollfd> fds) override;
  size_t Read(std::span<uint8_t> into) override;
  size_t Write(std::span<const uint8_t> from) override;
  bool ApplyLine(const LineSettings& line) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  bool NeedsStatusPolling() const override { return false; }
  bool IsNetworkLine() const override { return true; }
  void Restore() override;
  void SetTerminal(const LineTerminal& terminal) override;
  // The bytes of a call and what the modem says after its carrier is lost (NO CARRIER) never
  // come in one Read.
  bool TakeCarrierLoss() override;
  // Why the last dial failed, once its result code has been read.
  bool TakeCallFailure(std::string& reason) override;

  // For tests and diagnostics.
  uint8_t Register(int index) const { return interpreter_.Register(index); }
  size_t PendingOutput() const { return outbox_.size() - outboxHead_; }
  // Bytes ever put into the outbox: the stream position of the next one.
  uint64_t OutboxWritten() const { return outboxRead_ + PendingOutput(); }

 private:
  // What the interpreter drives.
  void ToProgram(std::string_view bytes) override;
  void ToRemote(std::span<const uint8_t> bytes) override;
  void ToCall(std::span<const uint8_t> bytes) override;
  std::optional<DialTarget> LookUpNumber(std::string_view digits) override;
  bool Dial(const DialTarget& target) override;
  void DialFailed(std::string_view reason) override;
  bool CallerWaiting() override;
  void Answer() override;
  void HangUp() override;
  bool Listen(bool on) override;

  ModemClock::time_point Now() const;
  bool CallConnected() const { return call_ && call_->state() == ModemCall::State::kConnected; }
  ModemCall::Interest CallInterest() const;
  // A call being placed moves on: connected, refused or failed.
  void AdvanceDial(ModemClock::time_point now);
  // A call that talks with the user while it connects: its text shown, the interpreter told.
  void FollowCallTalk(ModemClock::time_point now);
  // A connected call that ended tells the interpreter.
  void CheckCallEnded();
  void ReceiveFromNetwork();
  void FlushToNetwork(ModemClock::time_point now);
  size_t NetworkPending() const { return CallConnected() ? call_->Pending() : 0; }
  // The network buffer is full and the host has taken nothing for a while.
  bool NetworkBlocked(ModemClock::time_point now) const;
  bool CanReadNetwork() const;
  void TakeIncomingCalls(ModemClock::time_point now);
  void WakeIoThread();

  ModemOptions options_;
  HayesInterpreter interpreter_;
  UniqueFd outboxReady_;  // readable while the outbox holds bytes
  bool outboxSignaled_ = false;
  std::vector<uint8_t> outbox_;
  size_t outboxHead_ = 0;
  uint64_t outboxRead_ = 0;             // bytes ever read from it
  std::deque<uint64_t> carrierLosses_;  // outbox positions (bytes ever put in) where a carrier was lost
  // Why the last dial failed, and the outbox position where its result code ends.
  struct CallFailure {
    uint64_t at = 0;
    std::string reason;
  };
  std::optional<CallFailure> callFailure_;

  bool dtr_ = true;
  LineTerminal terminal_;
  std::unique_ptr<ModemCall> call_;        // placed, connected, or ended and not yet told
  ModemClock::time_point networkMoved_{};  // the network last took bytes or had room
  std::vector<uint8_t> received_;

  std::unique_ptr<CallListener> listener_;
  UniqueFd caller_;  // an incoming call that rings
};

}  // namespace corvane
