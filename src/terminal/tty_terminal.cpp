#include "terminal/tty_terminal.h"

#include "platform/keyboard/key_codes.h"
#include "terminal/emulation.h"
#include "terminal/emulator_run.h"
#include "terminal/host_charset.h"

namespace corvane {
namespace {

struct TtyEmulation {
  static constexpr bool kSetsCurAttr = false;
  void TranslateKey(TerminalContext& term, uint16_t key) {
    if (charset == HostCharset::kCp437 || KeyChar(key) < 0x80) {
      TtyTranslateKey(term, key);
      return;
    }
    if (term.port == nullptr) return;
    PortSender sender(term);
    Utf8HostSender(sender).PutByte(KeyChar(key));
    if (term.localEcho) TerminalPutChar(term, KeyChar(key));
  }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    FeedHostByte(
        charset, decoder, true, byte, [&](uint8_t shown) { TerminalPutChar(term, shown); },
        [&](uint8_t glyph) { TerminalPutGlyph(term, glyph); });
  }
  bool Idle() const { return true; }  // TTY has only the ground state
  void AbandonSequence() { decoder.Reset(); }

  HostCharset charset = HostCharsetFromEnvironment();
  Utf8Decoder decoder;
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
