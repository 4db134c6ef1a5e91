#include "screens/directory/dial_watch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/printable_text.h"
#include "modem/modem_commands.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/system/events.h"
#include "platform/video/video.h"
#include "screens/directory/redial.h"
#include "screens/ui/attributes.h"
#include "terminal/terminal_context.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// The attempt and the countdown go on the window's first row, after "Dialing " and the name.
constexpr int kNoteOffset = 35;

struct Watch {
  const DirectoryContext& context;
  Port& port;
  bool watchCarrier;  // the carrier was low at the dial: its rise means the call is made
};

void ShowNote(const ScreenLayout& layout, std::string_view text) {
  const int col = layout.left + kNoteOffset;
  const int width = layout.right - col + 1;
  if (width <= 0) return;
  std::string shown(text.substr(0, static_cast<size_t>(width)));
  shown.resize(static_cast<size_t>(width), ' ');
  PutText(layout.top, col, shown, kWindowAttr);
}

// Why the dial failed, when the modem knows (the built-in modem's "connection refused"), in
// the notice attribute where "Dialing" and the name stood, before the attempt's note; the
// next attempt's window writes the name again.
void ShowFailure(const ScreenLayout& layout, Port& port) {
  const std::string why = TakeCallFailure(port);
  if (why.empty()) return;
  const auto width = static_cast<size_t>(std::max(kNoteOffset - 1, 0));
  PutText(layout.top, layout.left, std::string(kNoteOffset, ' '), kWindowAttr);
  PutText(layout.top, layout.left, PrintableAscii(why, width), kNoticeAttr);
}

// What a modem's answers are made of. Anything else comes from a call already made (a modem
// that gives no answers, a line with no modem at all), and ends the watch.
bool ModemTextByte(uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n'; }

bool CarrierUp(const Watch& w) { return w.watchCarrier && GetModemStatus(w.port).dcd; }

// The status line's clock kept current while the terminal loop is not running.
void KeepClock(const DirectoryContext& c) {
  if (c.drawClock) c.drawClock();
}

// How long to sleep: to the next whole second before `deadline` (the clock and the countdown
// change then), or to the deadline.
int SleepMs(Clock::time_point now, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  const auto toSecond = left % 1000 == 0 ? 1000 : left % 1000;
  return static_cast<int>(std::clamp<long long>(toSecond, 0, 1000));
}

// The answer to the dial under way, shown as it comes; none when the wait ends otherwise.
// Bytes are taken one at a time, so that what follows an answer stays queued, and a byte no
// modem answer holds is left in the queue for the emulation (a board's first ESC).
std::optional<DialAnswer> AwaitAnswer(const Watch& w) {
  ModemAnswerReader reader;
  const auto deadline = Clock::now() + std::chrono::seconds(kDialAnswerLimitSeconds);
  for (;;) {
    ProcessPendingSignals();
    if (LineLost(w.port) || KeyReady() != 0) return std::nullopt;
    for (;;) {
      if (CarrierUp(w)) return std::nullopt;
      const int next = PeekByte(w.port);
      if (next < 0) break;
      const auto byte = static_cast<uint8_t>(next);
      if (!ModemTextByte(byte)) return std::nullopt;
      GetByte(w.port);
      TerminalPutChar(*w.context.terminal, byte);
      if (const auto answer = reader.Feed(static_cast<char>(byte))) {
        // The answer's line end is the modem's too ("BUSY" CR LF): once it is read, the
        // modem's reason for the failure is there to be taken.
        if (PeekByte(w.port) == '\n') TerminalPutChar(*w.context.terminal, static_cast<uint8_t>(GetByte(w.port)));
        return answer;
      }
    }
    KeepClock(w.context);
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    WaitForKeyOrByte(w.port, SleepMs(now, deadline));
  }
}

// The pause before the next attempt, counted down on the first row each second. False when
// it was stopped: by a key (taken, except Ctrl-Break, which is left for the terminal to ask
// about), the carrier rising, or the line lost.
bool CountDown(const Watch& w, const Redial& redial) {
  const ScreenLayout& layout = *w.context.layout;
  const auto deadline = Clock::now() + std::chrono::seconds(redial.Limits().pauseSeconds);
  long long shownSeconds = -1;
  for (;;) {
    ProcessPendingSignals();
    if (const uint16_t key = KeyReady(); key != 0) {
      if (key != kKeyReadyCtrlBreak) ReadKey();
      return false;
    }
    if (LineLost(w.port) || CarrierUp(w)) return false;
    // What the modem says meanwhile (a RING) is shown, and has no say.
    for (int got = GetByte(w.port); got >= 0; got = GetByte(w.port)) {
      TerminalPutChar(*w.context.terminal, static_cast<uint8_t>(got));
    }
    ShowFailure(layout, w.port);  // a reason whose result's end came late
    const auto now = Clock::now();
    if (now >= deadline) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const long long seconds = (left + 999) / 1000;
    if (seconds != shownSeconds) {
      shownSeconds = seconds;
      ShowNote(layout, RedialCountdownText(redial.Attempt(), redial.Limits().attempts, static_cast<int>(seconds)));
    }
    KeepClock(w.context);
    WaitForKeyOrByte(w.port, SleepMs(now, deadline));
  }
}

}  // namespace

void ShowDialingWindow(const DirectoryContext& c, const DialEntry& entry) {
  const ScreenLayout& layout = *c.layout;
  ScrollWindow(0, layout.top, layout.left, layout.bottom, layout.right, 0, kWindowAttr);
  SetCursorVisible(1);
  PutText(layout.top, layout.left, "Dialing ", kWindowAttr);
  PutText(layout.top, layout.left + 9, FieldText(entry.name), kWindowAttr);
  if (c.setTerminalCursor) c.setTerminalCursor(layout.top + 2, layout.left);
}

void WatchDial(const DirectoryContext& c, Port& port, const DialEntry& entry, bool carrierAtDial) {
  if (c.terminal == nullptr || c.layout == nullptr) return;
  const Watch w{c, port, !carrierAtDial};
  Redial redial(c.redial);
  for (;;) {
    const std::optional<DialAnswer> answer = AwaitAnswer(w);
    if (!answer) return;
    switch (redial.AfterAnswer(*answer)) {
      case RedialStep::kConnected:
      case RedialStep::kStopped:
        return;
      case RedialStep::kGiveUp:
        ShowFailure(*c.layout, port);
        ShowNote(*c.layout, RedialGiveUpText(redial.Limits().attempts));
        return;
      case RedialStep::kRedial:
        ShowFailure(*c.layout, port);
        break;
    }
    if (!CountDown(w, redial)) {
      redial.AfterKey();
      ShowNote(*c.layout, kRedialStoppedText);
      return;
    }
    // The modem is back in command mode after any of the answers that redial, and has had
    // the pause to settle: the entry is dialed as the first time, on a fresh window.
    ShowDialingWindow(c, entry);
    ShowNote(*c.layout, RedialAttemptText(redial.Attempt(), redial.Limits().attempts));
    if (c.restartClock) c.restartClock();
    SetCursorVisible(0);
    DialNumber(port, FieldText(entry.number));
    SetCursorVisible(1);
  }
}

}  // namespace corvane
