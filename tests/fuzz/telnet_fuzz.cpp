// Fuzzes the built-in modem's telnet protocol with what a hostile host could send. After each
// chunk: the data handed to the terminal is never more than what came in, the answers stay
// proportionate (no negotiation loop), and the fuzz bytes, sent as terminal data through one
// session and received by another, come out unchanged (IAC doubling and the CR rule undone).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "modem/telnet_session.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corvane::TelnetSession;
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 16;
  const std::span<const uint8_t> input(data + 1, size - 1);

  TelnetSession fromHost("ANSI", 80, 24);
  std::vector<uint8_t> toNetwork;
  fromHost.Open(toNetwork);
  size_t answered = toNetwork.size();
  for (size_t at = 0; at < input.size(); at += chunk) {
    const std::span<const uint8_t> piece = input.subspan(at, std::min(chunk, input.size() - at));
    std::vector<uint8_t> terminal;
    toNetwork.clear();
    fromHost.Receive(piece, terminal, toNetwork);
    Check(terminal.size() <= piece.size());
    answered += toNetwork.size();
    // A terminal-type answer is the longest reply to one request: 6 bytes of framing and
    // the type. Anything more per input byte would be a loop.
    Check(answered <= 64 + 10 * (at + piece.size()));
  }

  // Terminal data round trip between two fresh sessions (BINARY off both ways).
  TelnetSession sender("ANSI", 80, 24);
  TelnetSession receiver("ANSI", 80, 24);
  std::vector<uint8_t> encoded;
  sender.Send(input, encoded);
  std::vector<uint8_t> decoded;
  std::vector<uint8_t> replies;
  for (size_t at = 0; at < encoded.size(); at += chunk) {
    const std::span<const uint8_t> all(encoded);
    receiver.Receive(all.subspan(at, std::min(chunk, encoded.size() - at)), decoded, replies);
  }
  Check(replies.empty());
  Check(decoded == std::vector<uint8_t>(input.begin(), input.end()));
  return 0;
}
