#pragma once
// The transfer line over an open port: bytes through the port's queues, waits that sleep on
// the port's wake-up descriptor, the carrier from DCD and the keyboard from the key buffer.

#include "platform/transfer/transfer_line.h"

namespace corvane {

class PortTransferLine final : public TransferLine {
 public:
  explicit PortTransferLine(Port& port) : port_(port) {}

  int ReadByte(int timeoutMs) override;
  size_t ReadSome(std::span<uint8_t> into, int timeoutMs) override;
  void Write(std::span<const uint8_t> bytes) override;
  void Drain(int timeoutMs) override;
  void PurgeInput() override;
  bool CarrierPresent() override;
  std::optional<uint16_t> TakeKey() override;
  uint64_t NowMs() override;

 private:
  Port& port_;
};

}  // namespace corvane
