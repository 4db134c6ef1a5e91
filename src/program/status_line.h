#pragma once
// The status line on the last screen row (reverse video): help key, port, speed, on-line
// clock, character format and emulation.

#include <atomic>
#include <cstdint>
#include <string>
#include "screens/ui/attributes.h"

namespace corvane {

struct Settings;
struct TimerRegistration;

inline constexpr uint32_t kClockStart = 4294565248u;  // 0xFFF9DD80, counted down per tick

// Redraws the whole line from the settings; the clock field is blank until the next DrawClock.
void DrawStatusLine();
// Draws the status line of `settings` on `row` (the work of DrawStatusLine).
void DrawStatusLineFor(const Settings& settings, int row);

// Redraws the clock field only.
void DrawClock();

// "hh:mm:ss" for elapsed ticks, at 18 ticks a second; more than 99 hours gives more digits.
std::string FormatClock(uint32_t elapsedTicks);

// The on-line clock: the counter and its timer registration.
struct OnlineClock {
  std::atomic<uint32_t> counter{kClockStart};
  TimerRegistration* registration = nullptr;
};
OnlineClock& Clock();
// Sets the counter to its start value and registers it with the timer service.
void StartClock();
// Sets the counter back to its start and makes the registration active again (a dial).
void RestartClock();

}  // namespace corvane
