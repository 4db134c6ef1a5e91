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

namespace {

// Queues what of `bytes` the transmit queue has room for now (SendBytes would wait for the
// rest); returns the count.
size_t QueueWhatFits(Port& port, std::string_view bytes) {
  const size_t n = std::min<size_t>(bytes.size(), TxQueueRoom(port));
  if (n > 0) SendBytes(port, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), n));
  return n;
}

}  // namespace

void PortSender::SendGathered() {
  gathering_ = false;
  // What the queue has no room for is lost, as PutByte's would be.
  if (port_) QueueWhatFits(*port_, gathered_);
  gathered_.clear();
}

void SendPendingToHost(TerminalContext& term, Port& port) {
  std::string& pending = term.pendingToHost;
  if (!pending.empty()) pending.erase(0, QueueWhatFits(port, pending));
}

}  // namespace corvane
