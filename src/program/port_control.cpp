#include "program/port_control.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "program/program.h"
#include "program/status_line.h"
#include "ports/port_table.h"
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

// A notice over the start of row 0, the cells it covers kept in `covered`.
void ShowRowZeroNotice(const std::string& text, std::vector<Cell>& covered) {
  covered = Screen().SaveRect(0, 0, 0, static_cast<int>(text.size()) - 1);
  PutText(0, 0, text, kNoticeAttr);
}

// The notice goes: row 0 is put back as it was, unless something has been drawn over the
// notice since.
void TakeDownRowZeroNotice(std::string& text, std::vector<Cell>& covered) {
  bool shown = !text.empty() && text.size() == covered.size();
  for (size_t i = 0; shown && i < text.size(); ++i) {
    const Cell& cell = Screen().CellRef(0, static_cast<int>(i));
    shown = cell.ch == static_cast<uint8_t>(text[i]) && cell.attr == kNoticeAttr;
  }
  if (shown) RestoreRect(covered, 0, 0, 0, static_cast<int>(text.size()) - 1);
  text.clear();
  covered.clear();
}

void TakeDownLostLineNotice() {
  Program& program = Prog();
  TakeDownRowZeroNotice(program.lostLineNotice, program.lostLineCovered);
}

// What the line says, as row 0 may show it: printable ASCII only (the device's words are
// not trusted to hold no controls), one row at most.
std::string RowZeroText(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, std::min<size_t>(text.size(), TextScreen::kColumns))) {
    shown += (c >= ' ' && c < 0x7F) ? c : '?';
  }
  return shown;
}

}  // namespace

void ShowLostLineNotice() {
  Program& program = Prog();
  if (!program.port || !program.lostLineNotice.empty() || !LineLost(*program.port)) return;
  program.lostLineNotice = LostLineText(program.settings.comPort);
  ShowRowZeroNotice(program.lostLineNotice, program.lostLineCovered);
}

void ShowCallFailureNotice() {
  Program& program = Prog();
  if (!program.port) return;
  const std::string reason = RowZeroText(TakeCallFailure(*program.port));
  if (reason.empty()) return;
  TakeDownCallFailureNotice();  // a newer failure takes the place of one still shown
  program.callFailureNotice = reason;
  ShowRowZeroNotice(program.callFailureNotice, program.callFailureCovered);
}

void TakeDownCallFailureNotice() {
  Program& program = Prog();
  if (program.callFailureNotice.empty()) return;
  TakeDownRowZeroNotice(program.callFailureNotice, program.callFailureCovered);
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
    TakeDownLostLineNotice();
    program.port = std::move(opened);
    s.comPort = static_cast<uint16_t>(index);
    Port& port = *program.port;
    if (ConfigureLine(port, s.baudRate, s.parity, s.dataBits, s.stopBits) < 0) {
      // One value the port refuses (a speed from a damaged settings file) must not cost the
      // other three: each is set on its own and only the refused one stays as it was.
      SetSpeed(port, s.baudRate);
      SetParity(port, s.parity);
      SetDataBits(port, s.dataBits);
      SetStopBits(port, s.stopBits);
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
