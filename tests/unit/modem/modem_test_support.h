#pragma once
// Helpers for driving the built-in modem directly as the port's I/O thread would.

#include <chrono>
#include <string>
#include <string_view>

#include "modem/hayes_modem.h"

namespace corvane::testing {

// A clock the test moves by hand.
struct ManualClock {
  ModemClock::time_point now = ModemClock::time_point() + std::chrono::hours(1);
  void Advance(std::chrono::milliseconds by) { now += by; }
};

inline ModemOptions OptionsWith(ManualClock& clock) {
  ModemOptions options;
  options.now = [&clock] { return clock.now; };
  return options;
}

inline void Type(HayesModem& modem, std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t done = 0;
  while (done < text.size()) {
    const size_t n = modem.Write(std::span(bytes + done, text.size() - done));
    if (n == 0) break;
    done += n;
  }
}

inline std::string Answer(HayesModem& modem) {
  std::string out;
  uint8_t buffer[1024];
  // As the port reads: past a loss of carrier once it has been taken.
  for (;;) {
    const size_t n = modem.Read(buffer);
    out.append(reinterpret_cast<const char*>(buffer), n);
    if (n == 0 && !modem.TakeCarrierLoss()) break;
  }
  return out;
}

}  // namespace corvane::testing
