#include "modem/modem_call.h"

#include <new>

#include "modem/telnet_call.h"

namespace corvane {

std::unique_ptr<ModemCall> PlaceCall(const DialTarget& target, const LineTerminal& terminal) {
  try {
    return std::make_unique<TelnetCall>(target, terminal);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ModemCall> AnswerCall(UniqueFd socket, bool raw, const LineTerminal& terminal) {
  try {
    return std::make_unique<TelnetCall>(std::move(socket), raw, terminal);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace corvane
