#include "terminal/tty_terminal.h"

#include "terminal/emulation.h"
#include "terminal/emulator_run.h"

namespace corvane {
namespace {

struct TtyEmulation {
  static constexpr bool kSetsCurAttr = false;
  void TranslateKey(TerminalContext& term, uint16_t key) { TtyTranslateKey(term, key); }
  void ProcessByte(TerminalContext& term, uint8_t byte) { TerminalPutChar(term, byte); }
  bool Idle() const { return true; }  // TTY has only the ground state
};
static_assert(TerminalEmulation<TtyEmulation>);

}  // namespace

void TtyTranslateKey(TerminalContext& term, uint16_t key) {
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  if (ch == 0 || term.port == nullptr) return;
  PutByteToHost(term, ch);  // a byte the full queue refuses is lost, as on the line
  if (term.localEcho) TerminalPutChar(term, ch);
}

void TtyTerminal(TerminalContext& term, Port& port) {
  TtyEmulation emulation;
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
