/*
 * Runs a plain teletype emulation: received bytes pass through the host's character set to the
 * teletype output, and typed keys go out as single characters, without escape sequences.
 */
#include "terminal/tty_terminal.h"

#include "platform/keyboard/key_codes.h"
#include "terminal/emulation.h"
#include "terminal/emulator_run.h"
#include "terminal/host_charset.h"

namespace corvane {
namespace {

struct TtyEmulation {
  static constexpr bool kSetsCurAttr = false;
  void UsePort(Port& port) { sender.Use(port); }
  void TranslateKey(TerminalContext& term, uint16_t key) {
    // With a UTF-8 host, only characters from 0x80 up need encoding; the echo below still shows
    // the CP437 byte.
    if (text.charset() == HostCharset::kCp437 || KeyChar(key) < 0x80) {
      TtyTranslateKey(term, key, sender);
      return;
    }
    text.KeySender().PutByte(KeyChar(key));
    if (term.localEcho) TerminalPutChar(term, KeyChar(key));
  }
  void ProcessByte(TerminalContext& term, uint8_t byte) {
    // No escape sequences here, so the parser always counts as idle and UTF-8 bytes from 0x80 up
    // reach the decoder.
    text.Take(
        byte, true, [&](uint8_t shown) { TerminalPutChar(term, shown); },
        [&](uint8_t glyph) { TerminalPutGlyph(term, glyph); });
  }
  bool Idle() const { return true; }  // TTY has only the ground state
  void AbandonSequence() { text.Reset(); }

  // Declared before text, which keeps a reference to it.
  PortSender sender;
  HostText text{sender};
};
static_assert(TerminalEmulation<TtyEmulation>);

}  // namespace

void TtyTranslateKey(TerminalContext& term, uint16_t key, HostSender& host) {
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  // A key without a character sends nothing, where a VT emulation sends a NUL.
  if (ch == 0) return;
  host.PutByte(ch);
  if (term.localEcho) TerminalPutChar(term, ch);
}

void TtyTerminal(TerminalContext& term, const PortSource& port) {
  TtyEmulation emulation;
  RunEmulator(term, port, emulation);
}

}  // namespace corvane
