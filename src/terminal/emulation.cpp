#include "terminal/emulation.h"

#include <algorithm>
#include <span>

#include "platform/serial/port.h"

namespace corvane {

void PortSender::PutByte(uint8_t byte) {
  if (port_) corvane::PutByte(*port_, byte);
}

void PortSender::SendString(std::string_view text) {
  if (port_) corvane::SendString(*port_, text);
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
