/*
 * Turns the receive queue's fill into holds and releases of the remote, and strips DC1 and DC3
 * from what arrives. xoffSent_ and rtsLowered_ remember a hold until AfterTaken, or switching that
 * control off, ends it. Nothing is sent here: the returned FlowChange tells the caller what moved.
 */
#include "platform/serial/flow_control.h"

namespace corvane {

FlowChange FlowControl::SetXonXoff(bool on, uint32_t rxCount, uint32_t rxCapacity) {
  if (on == xonXoff_) return {};
  xonXoff_ = on;
  // The queue may already be past the mark, so the remote is held now, not at its next byte.
  if (on) return AfterReceived(rxCount, rxCapacity);
  heldByXoff_ = false;
  // The remote still waits for the DC1 we owe it; without it, it would never resume.
  if (!xoffSent_) return {};
  ReleaseRemote();
  // False when ReleaseRemote withdrew an unsent DC3.
  return FlowChange{false, pending_.has_value()};
}

FlowChange FlowControl::SetRtsCts(bool on, ModemStatus lines, uint32_t rxCount, uint32_t rxCapacity) {
  rtsCts_ = on;
  if (on) {
    lines_ = lines;
    return AfterReceived(rxCount, rxCapacity);
  }
  if (!rtsLowered_) return {};
  rtsLowered_ = false;
  return FlowChange{true, false};
}

void FlowControl::SetDcdFlow(bool on, ModemStatus lines) {
  dcdFlow_ = on;
  if (on) lines_ = lines;
}

size_t FlowControl::FilterReceived(std::span<uint8_t> bytes) {
  const bool discard = Discarding();
  size_t kept = 0;
  for (const uint8_t byte : bytes) {
    if (xonXoff_ && byte == kXoff) {
      heldByXoff_ = true;
    } else if (xonXoff_ && byte == kXon) {
      heldByXoff_ = false;
    } else if (!discard) {
      // Compacting in place works because kept never passes the read position.
      bytes[kept++] = byte;
    }
  }
  return kept;
}

FlowChange FlowControl::AfterReceived(uint32_t count, uint32_t capacity) {
  FlowChange change;
  // With a capacity of 1000, a hold starts at 700 and ends at 299.
  if (count < HighWater(capacity)) return change;
  if (xonXoff_ && !xoffSent_) {
    xoffSent_ = true;
    pending_ = kXoff;
    change.control = true;
  }
  if (rtsCts_ && !rtsLowered_) {
    rtsLowered_ = true;
    change.rts = true;
  }
  return change;
}

FlowChange FlowControl::AfterTaken(uint32_t count, uint32_t capacity) {
  FlowChange change;
  if (count >= LowWater(capacity)) return change;
  if (xoffSent_) {
    ReleaseRemote();
    change.control = true;
  }
  if (rtsLowered_) {
    rtsLowered_ = false;
    change.rts = true;
  }
  return change;
}

void FlowControl::ReleaseRemote() {
  xoffSent_ = false;
  if (pending_ == kXoff) {
    // The DC3 has not gone out, so the remote needs no DC1.
    pending_.reset();
  } else {
    pending_ = kXon;
  }
}

}  // namespace corvane
