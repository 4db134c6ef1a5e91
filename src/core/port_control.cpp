#include "core/port_control.h"

#include "core/program.h"
#include "core/status_line.h"
#include "platform/ports/port_table.h"
#include "platform/serial/port.h"
#include "platform/timer/timer.h"
#include "platform/video/video.h"
#include "ui/attributes.h"

namespace corvane {

Port* OpenPort(int index) {
  Program& program = Prog();
  Settings& s = program.settings;
  if (program.port && s.comPort == index) return program.port.get();

  int16_t reason = 0;
  PortHandle opened = CommOpen(index, s.rxQueueSize, s.txQueueSize, 0, reason);
  if (opened) {
    // Open first, close the old one after: a failed change leaves the old port working.
    ClosePort();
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
    program.terminal.port = &port;
    return &port;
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
  program.terminal.port = nullptr;
  CommClose(std::move(program.port), 0);
}

}  // namespace corvane
