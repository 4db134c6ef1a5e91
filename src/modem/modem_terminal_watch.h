#pragma once
// For the modem itself: a descriptor that turns readable when the terminal type or window
// rows change, so that a connection can report the new size without polling for it.

#include "platform/system/unique_fd.h"

namespace corvane {

class ModemTerminalWatch {
 public:
  ModemTerminalWatch();  // an invalid watch when no descriptor could be made
  ~ModemTerminalWatch();
  ModemTerminalWatch(const ModemTerminalWatch&) = delete;
  ModemTerminalWatch& operator=(const ModemTerminalWatch&) = delete;

  int Fd() const { return fd_.Get(); }
  // Empties the descriptor after it turned readable.
  void Clear();

 private:
  UniqueFd fd_;
};

}  // namespace corvane
