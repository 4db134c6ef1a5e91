#include "program/port_control.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/printable_text.h"
#include "program/passing_notice.h"
#include "program/program.h"
#include "program/status_line.h"
#include "ports/port_table.h"
#include "screens/config/setting_values.h"
#include "platform/serial/port.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "screens/ui/attributes.h"

namespace corvane {

namespace {

std::string LostLineText(int index) {
  const PortAssignment assignment = LookUpPort(index);
  std::string text = "Line lost: ";
  text += assignment.kind == PortAssignment::Kind::kDevice ? assignment.path : "COM" + std::to_string(index + 1);
  if (text.size() > static_cast<size_t>(TextScreen::kColumns)) text.resize(TextScreen::kColumns);
  return text;
}

// What the line says, as row 0 may show it: printable ASCII only (the device's words are
// not trusted to hold no controls), one row at most.
std::string RowZeroText(std::string_view text) { return PrintableAscii(text, TextScreen::kColumns); }

}  // namespace

void ShowLostLineNotice() {
  Program& program = Prog();
  if (!program.port || program.lostLineNotice.Shown() || !LineLost(*program.port)) return;
  program.lostLineNotice.Show(0, LostLineText(program.settings.comPort), kNoticeAttr);
}

void ShowCallFailureNotice() {
  Program& program = Prog();
  if (!program.port) return;
  const std::string reason = RowZeroText(TakeCallFailure(*program.port));
  if (reason.empty()) return;
  // A newer failure takes the place of one still shown.
  program.callFailureNotice.Show(0, reason, kNoticeAttr);
}

void TakeDownCallFailureNotice() { Prog().callFailureNotice.TakeDown(); }

void NoteRefusedLine() {
  Program& program = Prog();
  Settings& s = program.settings;
  if (!program.port) return;
  const LineSettings kept = GetLineSettings(*program.port);
  const LineSettings asked{s.baudRate, s.parity, s.dataBits, static_cast<uint16_t>(s.stopBits == 1 ? 1 : 2)};
  if (kept == asked) return;  // taken after all, setting by setting
  const auto format = [](uint32_t speed, uint16_t parity, uint16_t dataBits, uint16_t stopBits) {
    return std::to_string(speed) + " " + ParityLetter(parity) + std::to_string(dataBits) +
           std::to_string(stopBits == 1 ? 1 : 2);
  };
  ShowPassingNotice("COM" + std::to_string(s.comPort + 1) + " refused " +
                        format(s.baudRate, s.parity, s.dataBits, s.stopBits) + "; the line stays at " +
                        format(kept.speed, kept.parity, kept.dataBits, kept.stopBits),
                    NoticeKind::kProblem);
  s.baudRate = kept.speed;
  s.parity = kept.parity;
  s.dataBits = kept.dataBits;
  s.stopBits = kept.stopBits;
  DrawStatusLine();
}

Port* OpenPort(int index) {
  Program& program = Prog();
  Settings& s = program.settings;
  const bool same = program.port && s.comPort == index;
  if (same && !LineLost(*program.port)) return program.port.get();

  // A lost line is closed before its device is opened anew, so that a device that comes back
  // finds it free (an adapter plugged in again can take its old name).
  if (same) ClosePort();
  int16_t reason = 0;
  PortHandle opened = CommOpen(index, s.rxQueueSize, s.txQueueSize, 0, reason);
  // Not back yet: the program keeps a lost line in its place, to be chosen again later.
  const bool stillLost = same && !opened;
  if (stillLost) opened = CommOpenLostLine(s.rxQueueSize, s.txQueueSize);
  if (opened) {
    // Open first, close the old one after: a failed change leaves the old port working.
    ClosePort();
    // The notice goes with the lost line.
    program.lostLineNotice.TakeDown();
    program.port = std::move(opened);
    s.comPort = static_cast<uint16_t>(index);
    Port& port = *program.port;
    if (ConfigureLine(port, s.baudRate, s.parity, s.dataBits, s.stopBits) < 0) {
      // One value the port refuses (a speed the device cannot make, one from a damaged
      // settings file) must not cost the other three: each is set on its own and only the
      // refused one stays as it was.
      SetSpeed(port, s.baudRate);
      SetParity(port, s.parity);
      SetDataBits(port, s.dataBits);
      SetStopBits(port, s.stopBits);
      NoteRefusedLine();
    }
    SetRts(port, 1);
    SetDtr(port, 1);
    SetLineTerminal(port, program.lineTerminal);
    if (!stillLost) return &port;
  }

  PutText(2, 2, "Can't Open COM port...", kBoxAttr);
  WaitTicks(36);
  ClearScreen(0x0F);
  DrawStatusLine();
  const ScreenLayout& layout = program.layout;
  SetCursor(layout.top, layout.left);
  program.terminal.row = static_cast<int16_t>(layout.top);
  program.terminal.col = static_cast<int16_t>(layout.left);
  return program.port.get();
}

void ClosePort() {
  Program& program = Prog();
  if (!program.port) return;
  CommClose(std::move(program.port), 0);
}

}  // namespace corvane
