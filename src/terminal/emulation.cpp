#include "terminal/emulation.h"

#include "platform/serial/port.h"

namespace corvane {

void SendToHost(const TerminalContext& term, std::string_view text) {
  if (term.port) SendString(*term.port, text);
}

void PutByteToHost(const TerminalContext& term, uint8_t byte) {
  if (term.port) PutByte(*term.port, byte);
}

}  // namespace corvane
