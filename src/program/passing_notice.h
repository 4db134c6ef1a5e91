#pragma once
// The program's passing notice on row 0 of the terminal: what a command key did (the session
// log on or off) or could not do (a log that does not open, a line speed the port refused).
// It stands while the terminal goes on, so that received bytes keep flowing, and goes at the
// next key; a report of what was done also after kPassingNoticeTicks. Row 0 is then put back
// as it was, unless the remote has drawn over the notice meanwhile.

#include <cstdint>
#include <string_view>

namespace corvane {

enum class NoticeKind {
  kDone,     // what a command did: box attribute, gone after a few seconds or at the next key
  kProblem,  // what could not be done: notice attribute (blinking), stays until the next key
};

inline constexpr uint32_t kPassingNoticeTicks = 55;  // about 3 seconds

// Shows `text` (cut to the screen's width), in the place of a passing notice shown before.
void ShowPassingNotice(std::string_view text, NoticeKind kind);
// The notice drawn again over what is there now, its time starting anew (start-up, after the
// window has been blanked under it).
void RedrawPassingNotice();
bool PassingNoticeShown();
// A notice of kind kDone goes once `now` (timer ticks) is kPassingNoticeTicks past its showing.
void ExpirePassingNotice(uint32_t now);
// The keyboard hook takes the notice down at every key it reads, before the key's command.
void TakeDownPassingNotice();

}  // namespace corvane
