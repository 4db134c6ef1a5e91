#include "terminal/emulation.h"

#include <algorithm>
#include <span>

#include "platform/serial/port.h"

namespace corvane {

void PortSender::PutByte(uint8_t byte) {
  if (gathering_) {
    gathered_.push_back(static_cast<char>(byte));
  } else if (port_) {
    corvane::PutByte(*port_, byte);
  }
}

void PortSender::SendString(std::string_view text) {
  if (gathering_) {
    gathered_.append(text.substr(0, text.find('\0')));
  } else if (port_) {
    corvane::SendString(*port_, text);
  }
}

void PortSender::SendGathered() {
  gathering_ = false;
  if (port_ && !gathered_.empty()) {
    // What the queue has no room for is lost, as PutByte's would be; SendBytes would wait.
    const size_t n = std::min<size_t>(gathered_.size(), TxQueueRoom(*port_));
    SendBytes(*port_, std::span(reinterpret_cast<const uint8_t*>(gathered_.data()), n));
  }
  gathered_.clear();
}

void SendPendingToHost(TerminalContext& term, Port& port) {
  std::string& pending = term.pendingToHost;
  if (pending.empty()) return;
  const size_t n = std::min<size_t>(pending.size(), TxQueueRoom(port));
  if (n == 0) return;
  SendBytes(port, std::span(reinterpret_cast<const uint8_t*>(pending.data()), n));
  pending.erase(0, n);
}

}  // namespace corvane
