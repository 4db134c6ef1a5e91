#include "program/log_control.h"

#include "program/passing_notice.h"
#include "program/program.h"

namespace corvane {
namespace {

// The terminal hands its received runs to the log only while the log is on.
void FollowLogState() {
  Program& program = Prog();
  program.terminal.receivedRun = program.sessionLog.IsOn() ? LogReceivedRun : nullptr;
}

}  // namespace

std::string DefaultSessionLogPath() { return DataFilePath("corvane.log"); }

bool StartSessionLog(const std::string& path) {
  SessionLog& log = Prog().sessionLog;
  const std::string why = log.Start(path);
  FollowLogState();
  // The reason first: a long path is what the screen's width cuts.
  if (!why.empty()) {
    ShowPassingNotice("Session log not started (" + why + "): " + log.Path(), NoticeKind::kProblem);
    return false;
  }
  ShowPassingNotice("Session log on: " + log.Path(), NoticeKind::kDone);
  return true;
}

void ToggleSessionLog() {
  SessionLog& log = Prog().sessionLog;
  if (log.IsOn()) {
    log.Stop();
    FollowLogState();
    ShowPassingNotice("Session log off: " + log.Path(), NoticeKind::kDone);
    return;
  }
  // The file of the last start (the command line's --log, or an earlier Alt-L) again.
  StartSessionLog(log.Path().empty() ? DefaultSessionLogPath() : log.Path());
}

void StopSessionLog() {
  Prog().sessionLog.Stop();
  FollowLogState();
}

void LogReceivedRun(std::span<const uint8_t> run) {
  SessionLog& log = Prog().sessionLog;
  if (log.Append(run)) return;
  FollowLogState();
  ShowPassingNotice("Session log stopped (" + log.Failure() + "): " + log.Path(), NoticeKind::kProblem);
}

}  // namespace corvane
