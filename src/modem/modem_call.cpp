#include "modem/modem_call.h"

#include <new>

#include "modem/ssh_call.h"
#include "modem/telnet_call.h"

namespace corvane {

std::unique_ptr<ModemCall> PlaceCall(const DialTarget& target, const LineTerminal& terminal) {
  try {
    if (target.ssh) return std::make_unique<SshCall>(target, terminal);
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
