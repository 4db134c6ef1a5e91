/*
 * Keeps a single notice in a static that all the functions share, with its kind and the tick it
 * was shown at. The kind picks the attribute and decides whether time alone may take the notice
 * down.
 */
#include "program/passing_notice.h"

#include <string>

#include "platform/timer/timer.h"
#include "screens/ui/attributes.h"
#include "screens/ui/notice.h"

namespace corvane {
namespace {

struct PassingNotice {
  RowNotice notice;
  NoticeKind kind = NoticeKind::kDone;
  uint32_t shownAt = 0;
};

PassingNotice& Current() {
  static PassingNotice current;
  return current;
}

uint8_t AttrOf(NoticeKind kind) { return kind == NoticeKind::kProblem ? kNoticeAttr : kBoxAttr; }

}  // namespace

void ShowPassingNotice(std::string_view text, NoticeKind kind) {
  PassingNotice& current = Current();
  current.notice.Show(0, text, AttrOf(kind));
  current.kind = kind;
  current.shownAt = TickCount();
}

void RedrawPassingNotice() {
  PassingNotice& current = Current();
  if (!current.notice.Shown()) return;
  // Copied first, because the reset below discards the notice that holds the text.
  const std::string text = current.notice.Text();
  // What the notice covered is gone (the window was blanked): it covers what is there now.
  current.notice = RowNotice{};
  ShowPassingNotice(text, current.kind);
}

void ExpirePassingNotice(uint32_t now) {
  PassingNotice& current = Current();
  // The unsigned difference stays right when the tick counter wraps: shown at 0xFFFFFFF0, a notice
  // is 55 ticks old at 0x27.
  if (current.kind == NoticeKind::kDone && now - current.shownAt >= kPassingNoticeTicks) current.notice.TakeDown();
}

bool PassingNoticeShown() { return Current().notice.Shown(); }

void TakeDownPassingNotice() { Current().notice.TakeDown(); }

}  // namespace corvane
