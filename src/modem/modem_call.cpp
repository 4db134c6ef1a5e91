/*
 * Turns a pending TCP dial into a socket or a worded failure, trims outgoing buffers, and picks
 * the class that carries a call. Dialed targets become SSH or telnet calls; answered sockets are
 * always telnet calls. Both factories return null when memory runs out.
 */
#include "modem/modem_call.h"

#include <new>

#include "modem/dial_failure.h"
#include "modem/ssh_call.h"
#include "modem/telnet_call.h"

namespace corvane {

UniqueFd AdvanceDial(std::unique_ptr<OutgoingCall>& dialing, ModemCall::State& state, std::string& failure) {
  dialing->Advance();
  switch (dialing->outcome()) {
    case OutgoingCall::Outcome::kPending:
      return UniqueFd();
    case OutgoingCall::Outcome::kConnected: {
      UniqueFd socket = dialing->TakeSocket();
      dialing.reset();
      return socket;
    }
    case OutgoingCall::Outcome::kRefused:
      state = ModemCall::State::kRefused;
      break;
    case OutgoingCall::Outcome::kFailed:
      state = ModemCall::State::kFailed;
      break;
  }
  // The reason is built from the dial's own error and host, so this must come before the reset.
  failure = DialErrorText(dialing->error(), dialing->host());
  dialing.reset();
  return UniqueFd();
}

void DropSentBytes(std::vector<uint8_t>& bytes, size_t& head) {
  constexpr size_t kCompactAfter = 16 * 1024;
  if (head == bytes.size()) {
    bytes.clear();
    // With 20000 bytes and `head` at 16384 nothing moves; at 16385 the remaining 3615 shift to the
    // front and `head` returns to 0.
    head = 0;
  } else if (head > kCompactAfter) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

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
