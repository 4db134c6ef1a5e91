#pragma once
// The three flow controls of a port (XON/XOFF, RTS/CTS, DCD) as a plain object: received
// bytes, the fill of the receive queue and the modem lines go in; which bytes are kept,
// whether output may go, which control byte to send and where RTS stands come out. The port
// applies the decisions to its device and queues.
//
// XON/XOFF: a DC3 from the remote holds our output, a DC1 lets it go, both taken out of the
// data; at 70% of the receive queue we send DC3, below 30% DC1. RTS/CTS: output only while
// CTS is high; RTS drops at 70% and rises below 30%. DCD: while the carrier is low nothing is
// sent and what arrives is thrown away.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/serial/line_settings.h"

namespace corvane {

inline constexpr uint8_t kXon = 0x11;   // DC1
inline constexpr uint8_t kXoff = 0x13;  // DC3

// What the port has to do after a flow-control decision.
struct FlowChange {
  bool rts = false;      // RTS moved: the modem lines are to be set again
  bool control = false;  // a DC1 or DC3 now waits to go out ahead of the data
};

class FlowControl {
 public:
  // The switches. `rxCount` and `rxCapacity` are the receive queue's fill and size, `lines`
  // the modem lines as read now.
  FlowChange SetXonXoff(bool on, uint32_t rxCount, uint32_t rxCapacity);
  FlowChange SetRtsCts(bool on, ModemStatus lines, uint32_t rxCount, uint32_t rxCapacity);
  void SetDcdFlow(bool on, ModemStatus lines);
  bool XonXoff() const { return xonXoff_; }
  bool RtsCts() const { return rtsCts_; }
  bool DcdFlow() const { return dcdFlow_; }
  bool AnyOn() const { return xonXoff_ || rtsCts_ || dcdFlow_; }

  // True while a flow control depends on the modem lines, which are then to be read anew
  // after each look at the device (SetLines).
  bool WatchesLines() const { return rtsCts_ || dcdFlow_; }
  void SetLines(ModemStatus lines) { lines_ = lines; }

  // True when received bytes must go through FilterReceived; otherwise every byte is data.
  bool FiltersInput() const { return xonXoff_ || Discarding(); }
  // Takes the DC1s and DC3s out of `bytes` while XON/XOFF is on (steering our output), and
  // everything while DCD flow control sees no carrier; the bytes kept are moved to the front
  // in order. Returns how many were kept.
  size_t FilterReceived(std::span<uint8_t> bytes);

  // The receive queue holds `count` of `capacity` after bytes came in: at the high-water mark
  // the remote is held.
  FlowChange AfterReceived(uint32_t count, uint32_t capacity);
  // The program took bytes out and `count` are left: below the low-water mark the remote may
  // go on.
  FlowChange AfterTaken(uint32_t count, uint32_t capacity);

  // CTS or DCD flow control holds our output (control bytes too).
  bool LineHolds() const { return (rtsCts_ && !lines_.cts) || (dcdFlow_ && !lines_.dcd); }
  // DCD flow control throws received bytes away while there is no carrier.
  bool Discarding() const { return dcdFlow_ && !lines_.dcd; }
  // Queued data may not go: the line holds it, or the remote's DC3.
  bool DataHeld() const { return LineHolds() || HeldByXoff(); }
  // The DC1 or DC3 to send ahead of the queued data; ControlSent once the device took it.
  std::optional<uint8_t> PendingControl() const { return pending_; }
  void ControlSent() { pending_.reset(); }
  // Whether output waits: `queued` data bytes, or a control byte.
  bool WantsToSend(bool queued) const { return !LineHolds() && (pending_ || (queued && !DataHeld())); }

  // The RTS line to set, given the one the program asked for.
  bool Rts(bool asked) const { return asked && !rtsLowered_; }
  bool HeldByXoff() const { return xonXoff_ && heldByXoff_; }
  bool XoffSent() const { return xoffSent_; }
  bool RtsLowered() const { return rtsLowered_; }

  static uint32_t HighWater(uint32_t capacity) { return capacity * 7 / 10; }
  static uint32_t LowWater(uint32_t capacity) { return capacity * 3 / 10; }

 private:
  // A DC1 for the remote we stopped, or a DC3 it never got taken back.
  void ReleaseRemote();

  bool xonXoff_ = false;
  bool rtsCts_ = false;
  bool dcdFlow_ = false;
  ModemStatus lines_;
  bool heldByXoff_ = false;  // the remote sent DC3
  bool xoffSent_ = false;    // we sent (or are about to send) DC3
  bool rtsLowered_ = false;
  std::optional<uint8_t> pending_;
};

}  // namespace corvane
