#include "protocols/port_transfer_line.h"

#include <chrono>

#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"

namespace corvane {

int PortTransferLine::ReadByte(int timeoutMs) {
  uint8_t byte = 0;
  return lease_.Read(std::span(&byte, 1), timeoutMs) == 1 ? byte : -1;
}

size_t PortTransferLine::ReadSome(std::span<uint8_t> into, int timeoutMs) { return lease_.Read(into, timeoutMs); }

void PortTransferLine::Write(std::span<const uint8_t> bytes) { lease_.Write(bytes); }

void PortTransferLine::Drain(int timeoutMs) { lease_.Drain(timeoutMs); }

void PortTransferLine::PurgeInput() { lease_.PurgeInput(); }

bool PortTransferLine::CarrierPresent() { return GetModemStatus(port_).dcd; }

std::optional<uint16_t> PortTransferLine::TakeKey() {
  const uint64_t now = NowMs();
  if (keyLookedMs_ && now - *keyLookedMs_ < kKeyLookMs) return std::nullopt;
  if (KeyReady() == 0) {
    keyLookedMs_ = now;
    return std::nullopt;
  }
  keyLookedMs_.reset();  // keys typed together are taken one after another
  return ReadKey();
}

uint64_t PortTransferLine::NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace corvane
