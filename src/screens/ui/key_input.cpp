#include "screens/ui/key_input.h"

#include "platform/keyboard/keyboard.h"

namespace corvane {
namespace {

std::function<KeyCode()>& Reader() {
  static std::function<KeyCode()> reader;
  return reader;
}

}  // namespace

KeyCode NextKey() { return Reader() ? Reader()() : ReadKey(); }

void SetKeyReaderForTest(std::function<KeyCode()> reader) { Reader() = std::move(reader); }

}  // namespace corvane
