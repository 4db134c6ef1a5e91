#include "terminal/emulation.h"

#include "platform/serial/port.h"

namespace corvane {

void PortSender::PutByte(uint8_t byte) {
  if (port_) corvane::PutByte(*port_, byte);
}

void PortSender::SendString(std::string_view text) {
  if (port_) corvane::SendString(*port_, text);
}

}  // namespace corvane
