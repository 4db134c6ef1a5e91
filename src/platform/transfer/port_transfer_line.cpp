#include "platform/transfer/port_transfer_line.h"

#include <chrono>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"

namespace corvane {

int PortTransferLine::ReadByte(int timeoutMs) {
  int byte = GetByte(port_);
  if (byte >= 0) return byte;
  if (timeoutMs <= 0 || !WaitForByte(port_, timeoutMs)) return -1;
  byte = GetByte(port_);
  return byte >= 0 ? byte : -1;
}

size_t PortTransferLine::ReadSome(std::span<uint8_t> into, int timeoutMs) {
  size_t n = GetBytes(port_, into);
  if (n > 0 || into.empty() || timeoutMs <= 0 || !WaitForByte(port_, timeoutMs)) return n;
  return GetBytes(port_, into);
}

void PortTransferLine::Write(std::span<const uint8_t> bytes) { SendBytes(port_, bytes); }

void PortTransferLine::Drain(int timeoutMs) { WaitTxDrained(port_, timeoutMs); }

void PortTransferLine::PurgeInput() { ClearRxQueue(port_); }

bool PortTransferLine::CarrierPresent() { return GetModemStatus(port_).dcd; }

std::optional<uint16_t> PortTransferLine::TakeKey() {
  if (KeyReady() == 0) return std::nullopt;
  return ReadKey();
}

uint64_t PortTransferLine::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace corvane
