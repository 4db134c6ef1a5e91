#pragma once
// What every emulation provides to the emulator loop, checked at compile time, and the one
// way an emulation sends bytes to the host: its key strings and its replies.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "terminal/terminal_context.h"

namespace corvane {

class Port;

// An emulation as RunEmulator drives it:
//   kSetsCurAttr       a constant: curAttr := baseAttr at the start of a run while unset
//   UsePort            the port the run reads and sends to: at the start, and again when a
//                      command has opened another one (the place to decide what follows it)
//   TranslateKey       one typed key (neither 0 nor the exit key)
//   ProcessByte        one received byte
//   Idle               the parser is in ground, so the run may end
// AbandonSequence() (back to ground at once) is optional; the loop uses it when present.
template <class E>
concept TerminalEmulation = requires(E& emulation, const E& idle, TerminalContext& term, Port& port, uint16_t key,
                                     uint8_t byte) {
  typename std::bool_constant<E::kSetsCurAttr>;
  emulation.UsePort(port);
  emulation.TranslateKey(term, key);
  emulation.ProcessByte(term, byte);
  { idle.Idle() } -> std::same_as<bool>;
};

// Where a run finds its port: a command may open another port while the run goes on, so the
// run asks at every pass. The program's runs ask the program for its current port; a run on
// one port (a test's, a benchmark's) is given that port.
class PortSource {
 public:
  PortSource(Port& port) : fixed_(&port) {}  // NOLINT: a port is its own source
  explicit PortSource(std::function<Port*()> current) : current_(std::move(current)) {}
  // The port to read and send to now; none while no port is open.
  Port* Current() const { return current_ ? current_() : fixed_; }

 private:
  Port* fixed_ = nullptr;
  std::function<Port*()> current_;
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

// The sender of a run: queues bytes on the port the run gave it. A string stops at its first
// NUL; bytes that the full transmit queue refuses are lost, as on the line. Nothing is sent
// before a port is given. Between Gather and SendGathered what is sent is kept, and then
// queued in one go (the keys of a paste, whose room the caller has made sure of).
class PortSender final : public HostSender {
 public:
  void Use(Port& port) { port_ = &port; }
  void PutByte(uint8_t byte) override;
  void SendString(std::string_view text) override;
  void Gather() { gathering_ = true; }
  void SendGathered();

 private:
  Port* port_ = nullptr;
  bool gathering_ = false;
  std::string gathered_;
};

// The most a key sends (its string, or its character): an ordinary key is taken from the
// keyboard only while the transmit queue has room for this many, so that no key is lost.
inline constexpr uint32_t kKeyRoomBytes = 16;

// Moves what fits of term.pendingToHost into the port's transmit queue.
void SendPendingToHost(TerminalContext& term, Port& port);

// The emulation of a parser object (Feed, Idle, Abandon) and a key translation, with the
// run's PortSender for key strings and replies; a parser whose Feed takes no sender sends
// nothing. `kSetsCurAttrAtStart` is the concept's kSetsCurAttr.
template <class Parser, void (*kTranslateKey)(TerminalContext&, uint16_t, HostSender&), bool kSetsCurAttrAtStart>
struct ParserEmulation {
  static constexpr bool kSetsCurAttr = kSetsCurAttrAtStart;

  void UsePort(Port& port) { sender.Use(port); }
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
