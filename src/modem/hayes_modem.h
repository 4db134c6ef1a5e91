#pragma once
// The built-in modem: a Hayes-compatible command interpreter behind the port-device
// interface. What the program writes is the modem's input; its echo, its result codes and,
// while on line, the remote system's data are what Read returns.
//
// Its telephone line is TCP: ATD dials a host (a telnet BBS, or a plain TCP host), and
// with S0 above 0 and a listening address it answers incoming connections after S0 rings.
// While on line the program's bytes go to the remote (telnet-encoded unless the call is
// raw) until the "+++" escape; the remote's bytes come back through the same outbox as the
// modem's answers, so nothing overtakes a result code. A host that stops reading holds the
// program back only for a moment: then its bytes are taken again, watched for the escape and
// dropped, so that the escape and a hang-up always reach the modem.
//
// The port's I/O thread drives it and holds the port lock around every call. The modem
// keeps its timers (the escape guard time, the dial wait, the rings) by the timeout it
// returns from AddPollFds, so an idle modem costs nothing. Its answers wait in an outbox
// whose descriptor is readable while they wait. Nothing here blocks: names are resolved on a
// thread of their own and connects are non-blocking.

#include <array>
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
#include "modem/escape_detector.h"
#include "modem/modem_terminal_watch.h"
#include "modem/network_call.h"
#include "modem/telnet_session.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"

namespace corvane {

using ModemClock = std::chrono::steady_clock;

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

// Result codes: the verbose text and the numeric code (V0).
enum class ModemResult : uint8_t {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialtone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

inline constexpr int kModemRegisterCount = 32;
// Characters after "AT" that a command line may hold.
inline constexpr size_t kModemCommandLineMax = 255;

class HayesModem final : public PortDevice {
 public:
  explicit HayesModem(ModemOptions options = {});
  ~HayesModem() override;
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  int AddPollFds(std::vector<pollfd>& fds, bool wantWrite) override;
  void AfterPoll(std::span<const pollfd> fds) override;
  size_t Read(std::span<uint8_t> into) override;
  size_t Write(std::span<const uint8_t> from) override;
  void ApplyLine(const LineSettings& line) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  bool NeedsStatusPolling() const override { return false; }
  bool IsNetworkLine() const override { return true; }
  void Restore() override;
  // The bytes of a call and what the modem says after its carrier is lost (NO CARRIER) never
  // come in one Read.
  bool TakeCarrierLoss() override;

  // For tests and diagnostics.
  uint8_t Register(int index) const { return registers_[static_cast<size_t>(index)]; }
  size_t PendingOutput() const { return outbox_.size() - outboxHead_; }

 private:
  enum class Input { kIdle, kGotA, kLine };

  ModemClock::time_point Now() const;
  void ResetProfile();
  void CommandByte(uint8_t byte);
  void Execute(std::string_view line);
  // Runs the commands of one line; returns the final result, or none when a command
  // (dial, answer, on line) gives its own result.
  std::optional<ModemResult> RunCommands(std::string_view line);
  void Dial(std::string_view dialString);
  void HangUpLine();

  // The line.
  void AdvanceDial(ModemClock::time_point now);
  void Connected(UniqueFd socket, bool raw);
  void LineDropped();
  void ReceiveFromNetwork();
  void SendToRemote(std::span<const uint8_t> bytes);
  void FlushToNetwork();
  size_t NetworkPending() const { return toNetwork_.size() - toNetworkHead_; }
  // The network buffer is full and the host has taken nothing for a while.
  bool NetworkBlocked(ModemClock::time_point now) const;
  bool CanReadNetwork() const;
  void TerminalChanged();
  // Listens while S0 is above 0 and an address is configured; false when it cannot.
  bool UpdateListener();
  void TakeIncomingCalls();
  void Ring(ModemClock::time_point now);
  void Answer();

  void WakeIoThread();
  void Emit(std::string_view bytes);
  void EmitBytes(std::span<const uint8_t> bytes);
  void EmitByte(uint8_t byte);
  void Result(ModemResult result);
  void InfoLine(std::string_view text);
  ModemClock::duration GuardTime() const;

  ModemOptions options_;
  UniqueFd outboxReady_;  // readable while the outbox holds bytes
  bool outboxSignaled_ = false;
  std::vector<uint8_t> outbox_;
  size_t outboxHead_ = 0;
  uint64_t outboxRead_ = 0;     // bytes ever read from it
  std::deque<uint64_t> carrierLosses_;  // outbox positions (bytes ever put in) where a carrier was lost

  std::array<uint8_t, kModemRegisterCount> registers_{};
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int resultSet_ = 4;    // X: which result codes are told apart
  int dcdMode_ = 1;      // &C: 0 DCD always on, 1 DCD follows the carrier
  int dtrMode_ = 2;      // &D: what dropping DTR does

  Input input_ = Input::kIdle;
  std::string line_;
  bool lineOverflow_ = false;
  std::string lastLine_;

  LineSettings lineSettings_;
  bool dtr_ = true;
  bool connected_ = false;
  bool onLine_ = false;  // data mode: the program's bytes go to the remote

  std::unique_ptr<OutgoingCall> dialing_;
  ModemClock::time_point dialDeadline_{};
  bool dialRaw_ = false;

  UniqueFd link_;                        // the connection while connected_
  bool linkHungUp_ = false;              // the remote is gone; what it sent is still read
  std::optional<TelnetSession> telnet_;  // none on a raw connection
  std::vector<uint8_t> toNetwork_;
  size_t toNetworkHead_ = 0;
  ModemClock::time_point networkMoved_{};  // the network last took bytes or had room
  EscapeDetector escape_{'+', std::chrono::seconds(1)};
  std::vector<uint8_t> scratch_;
  std::unique_ptr<ModemTerminalWatch> terminalWatch_;

  std::unique_ptr<CallListener> listener_;
  UniqueFd caller_;  // an incoming call that rings
  ModemClock::time_point nextRing_{};
};

}  // namespace corvane
