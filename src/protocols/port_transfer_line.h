#pragma once
// The transfer line over an open port. It holds a lease on the port for its lifetime, so
// the engine's thread drives the device itself (see PortLease); where the port cannot be
// leased (a flow control is on), bytes go through the port's queues and the waits sleep on
// the port's wake-up descriptor. The carrier comes from DCD; the line is lost when the port's
// device is, or when a loss of carrier (the built-in modem's call ending) comes after the
// transfer began. The keyboard comes from the key buffer,
// looked at no more than once in kKeyLookMs while no key waits: the engines ask every few
// kilobytes while data streams, and each look is a system call on the program's terminal.
// A key look is the engine's safe point: nothing is half done there, so pending signals are
// processed, the screen (the status display) is presented, and Ctrl-Break is answered there.

#include "platform/serial/port.h"
#include "protocols/transfer_line.h"

namespace corvane {

// Ctrl-Break during a transfer: the question the line asks at a key look (the program's abort
// confirmation, which must leave the port alone: the line holds it). True when the user
// confirmed; the engine is then handed Ctrl-X at that look and every later one, so that it
// ends with its local-abort result and gives the line back.
using TransferBreakQuestion = bool (*)();
void SetTransferBreakQuestion(TransferBreakQuestion question);
// Asks it; false when none is installed. For a transfer that reads the keys itself.
bool AskTransferBreakQuestion();

class PortTransferLine final : public TransferLine {
 public:
  static constexpr uint64_t kKeyLookMs = 10;

  explicit PortTransferLine(Port& port) : port_(port), lease_(port), carrierLossesAtStart_(CarrierLossCount(port)) {}

  int ReadByte(int timeoutMs) override;
  size_t ReadSome(std::span<uint8_t> into, int timeoutMs) override;
  void Write(std::span<const uint8_t> bytes) override;
  void Drain(int timeoutMs) override;
  void PurgeInput() override;
  bool CarrierPresent() override;
  bool LineLost() override;
  std::optional<uint16_t> TakeKey() override;
  uint64_t NowMs() override;

 private:
  Port& port_;
  PortLease lease_;
  uint64_t carrierLossesAtStart_;
  std::optional<uint64_t> keyLookedMs_;  // the last look that found no key
  bool abortConfirmed_ = false;
};

}  // namespace corvane
