#pragma once
// After an entry is dialed from the directory: the terminal window made ready for the call,
// the modem's answer watched there (shown as the terminal shows the modem's text), and the
// entry dialed again while its board is busy, the attempt and a countdown on the window's
// first row. Any key ends it: during a dial the key is left for the terminal (it reaches the
// modem, which gives the dial up, as without the watch); during the countdown it only stops
// the redialing. Nothing busy-waits: the waits sleep on the keyboard and the line.

#include "screens/directory/dial_directory.h"
#include "screens/directory/directory_screen.h"

namespace corvane {

class Port;

// A clear terminal window whose first row says whom the call is for, the terminal's cursor
// two rows below it.
void ShowDialingWindow(const DirectoryContext& context, const DialEntry& entry);

// Watches the dial of `entry` just made on `port`, until the call is made, the board has
// stayed busy through every attempt, or the watch ends otherwise (a key, an answer that a
// new dial cannot mend, no answer within kDialAnswerLimitSeconds, the line lost). When the
// carrier was low at the dial (`carrierAtDial` false), its rise also ends the watch: the call
// is made, and what follows is the terminal's. What the modem sends after an answer stays
// queued for the terminal.
inline constexpr int kDialAnswerLimitSeconds = 90;  // longer than any modem's own wait for carrier
void WatchDial(const DirectoryContext& context, Port& port, const DialEntry& entry, bool carrierAtDial);

}  // namespace corvane
