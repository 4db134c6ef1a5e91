#pragma once
// What every emulation provides to the emulator loop, checked at compile time, and the one
// way an emulation sends bytes to the host: its key strings and its replies.

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "terminal/terminal_context.h"

namespace corvane {

// An emulation as RunEmulator drives it:
//   kSetsCurAttr       a constant: curAttr := baseAttr at the start of a run while unset
//   TranslateKey       one typed key (neither 0 nor the exit key)
//   ProcessByte        one received byte
//   Idle               the parser is in ground, so the run may end
// AbandonSequence() (back to ground at once) is optional; the loop uses it when present.
template <class E>
concept TerminalEmulation = requires(E& emulation, const E& idle, TerminalContext& term, uint16_t key, uint8_t byte) {
  typename std::bool_constant<E::kSetsCurAttr>;
  emulation.TranslateKey(term, key);
  emulation.ProcessByte(term, byte);
  { idle.Idle() } -> std::same_as<bool>;
};

// Where an emulation sends the strings of its keys and its replies: the run's port, or a
// test's recorder.
class HostSender {
 public:
  virtual void PutByte(uint8_t byte) = 0;
  virtual void SendString(std::string_view text) = 0;

 protected:
  ~HostSender() = default;
};

// Queues bytes for the host on the context's port as it is at the call (a command may open
// another port while a run goes on). A string stops at its first NUL; bytes that the full
// transmit queue refuses are lost, as on the line. Nothing is sent while no port is open.
void SendToHost(const TerminalContext& term, std::string_view text);
void PutByteToHost(const TerminalContext& term, uint8_t byte);

// The sender of a run: everything goes through SendToHost and PutByteToHost.
class PortSender final : public HostSender {
 public:
  explicit PortSender(const TerminalContext& term) : term_(term) {}
  void PutByte(uint8_t byte) override { PutByteToHost(term_, byte); }
  void SendString(std::string_view text) override { SendToHost(term_, text); }

 private:
  const TerminalContext& term_;
};

// The emulation of a parser object (Feed, Idle, Abandon) and a key translation, with the
// run's PortSender for key strings and replies; a parser whose Feed takes no sender sends
// nothing. `kSetsCurAttrAtStart` is the concept's kSetsCurAttr.
template <class Parser, void (*kTranslateKey)(TerminalContext&, uint16_t, HostSender&), bool kSetsCurAttrAtStart>
struct ParserEmulation {
  static constexpr bool kSetsCurAttr = kSetsCurAttrAtStart;

  explicit ParserEmulation(TerminalContext& term) : sender(term) {}
  void TranslateKey(TerminalContext& term, uint16_t key) { kTranslateKey(term, key, sender); }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    if constexpr (requires { parser.Feed(term, byte, sender); }) {
      parser.Feed(term, byte, sender);
    } else {
      parser.Feed(term, byte);
    }
  }
  bool Idle() const { return parser.Idle(); }
  void AbandonSequence() { parser.Abandon(); }

  PortSender sender;
  Parser parser;
};

}  // namespace corvane
