#pragma once
// Text from outside (a device, a host name) as a screen row may show it: printable ASCII
// only, anything else a '?', so that no control it holds acts on the host terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// The first `limit` characters of `text`, each control or non-ASCII byte made a '?'.
inline std::string PrintableAscii(std::string_view text, size_t limit = std::string_view::npos) {
  std::string shown(text.substr(0, limit));
  for (char& c : shown) {
    if (c < ' ' || c >= 0x7F) c = '?';
  }
  return shown;
}

}  // namespace corvane
