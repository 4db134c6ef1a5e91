#pragma once
// What a transfer engine needs of the world: the line (bytes with time-outs), the clock, the
// carrier and the keyboard. Engines are state machines driven through this interface, so a
// test can wire a sender to a receiver in memory; PortTransferLine is the real port.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane {

class Port;

class TransferLine {
 public:
  virtual ~TransferLine() = default;
  // The next received byte, or -1 when none arrives within `timeoutMs`.
  virtual int ReadByte(int timeoutMs) = 0;
  // Waits up to `timeoutMs` for a first byte, then takes as many as wait at once, up to
  // `into.size()`. Returns the count (0 on time-out). Lines with a bulk read override it.
  virtual size_t ReadSome(std::span<uint8_t> into, int timeoutMs) {
    if (into.empty()) return 0;
    int byte = ReadByte(timeoutMs);
    size_t n = 0;
    while (byte >= 0) {
      into[n++] = static_cast<uint8_t>(byte);
      if (n == into.size()) break;
      byte = ReadByte(0);
    }
    return n;
  }
  // Queues every byte for sending (waits while the transmit queue is full).
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // Waits until what was written has left, at most `timeoutMs`.
  virtual void Drain(int timeoutMs) = 0;
  // Discards every received byte waiting.
  virtual void PurgeInput() = 0;
  virtual bool CarrierPresent() = 0;
  // The line is gone for good: its device is lost, or the call it carried ended since the
  // transfer began. Unlike the carrier, which only a watching transfer looks at (a serial
  // cable of three wires holds DCD low), a lost line ends every transfer.
  virtual bool LineLost() { return false; }
  // A key the user pressed, taken out of the keyboard buffer, or none.
  virtual std::optional<uint16_t> TakeKey() = 0;
  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs() = 0;
};

}  // namespace corvane
