#include "macros/macro_table.h"

#include <algorithm>

#include "platform/serial/port.h"

namespace corvane {

MacroTable& Macros() {
  static MacroTable table{};
  return table;
}

std::span<const uint8_t> MacroBytes(int slot) {
  if (slot < 0 || slot >= kMacroCount) return {};
  const std::span<const uint8_t> bytes = std::span(Macros()).subspan(slot * kMacroSize, kMacroSize);
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes.first(static_cast<size_t>(end - bytes.begin()));
}

void SendMacro(Port& port, int slot) {
  const std::span<const uint8_t> bytes = MacroBytes(slot);
  if (!bytes.empty()) SendBytes(port, bytes);
}

}  // namespace corvane
