/*
 * Delivers keys from the keyboard or a test script, and deals with Ctrl-Break inside the wait so
 * that callers see it only when no handler is set.
 */
#include "screens/ui/key_input.h"

#include "platform/keyboard/keyboard.h"

namespace corvane {
namespace {

std::function<KeyCode()>& Reader() {
  static std::function<KeyCode()> reader;
  return reader;
}

void (*g_breakHandler)() = nullptr;
int g_breaksIgnored = 0;

}  // namespace

KeyCode NextKey() {
  for (;;) {
    const KeyCode key = Reader() ? Reader()() : ReadKey();
    if (key != kKeyCtrlBreak || g_breakHandler == nullptr) return key;
    // While a guard exists the break is swallowed and the loop reads on.
    if (g_breaksIgnored == 0) g_breakHandler();
  }
}

void SetBreakHandler(void (*handler)()) { g_breakHandler = handler; }

// Read before the count goes up: the first guard gets false, one inside it true.
BreaksIgnored::BreaksIgnored() : nested_(g_breaksIgnored > 0) { ++g_breaksIgnored; }
BreaksIgnored::~BreaksIgnored() { --g_breaksIgnored; }

void SetKeyReaderForTest(std::function<KeyCode()> reader) { Reader() = std::move(reader); }

}  // namespace corvane
