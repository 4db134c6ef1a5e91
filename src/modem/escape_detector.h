#pragma once
// The Hayes escape from data mode: a silence of the guard time, three escape characters
// (S2, "+") each less than the guard time after the one before, and a silence of the guard
// time again. Escape characters are held back until it is clear whether they are the escape
// or data, so an escape never reaches the remote system and data is never lost.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class EscapeDetector {
 public:
  using Clock = std::chrono::steady_clock;

  // `escapeChar` above 127 turns the escape off.
  EscapeDetector(uint8_t escapeChar, Clock::duration guard) : escapeChar_(escapeChar), guard_(guard) {}

  // Data mode starts at `now`: the silence before an escape counts from here.
  void Start(Clock::time_point now);
  // A byte from the program at `now`; appends what may go to the remote now.
  void Feed(uint8_t byte, Clock::time_point now, std::vector<uint8_t>& pass);
  // Time has passed: true when the escape is complete (its characters are dropped).
  // Held characters whose time ran out are appended to `pass`.
  bool Poll(Clock::time_point now, std::vector<uint8_t>& pass);
  // When Poll next has something to decide, or none.
  std::optional<Clock::time_point> Deadline() const;

 private:
  void Release(std::vector<uint8_t>& pass);

  uint8_t escapeChar_;
  Clock::duration guard_;
  Clock::time_point lastByte_{};
  Clock::time_point lastEscape_{};
  int held_ = 0;
};

}  // namespace corvane
