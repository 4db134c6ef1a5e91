#include "modem/modem_commands.h"

#include <string>

#include "platform/serial/port.h"
#include "platform/timer/timer.h"

namespace corvane {
namespace {

constexpr uint8_t kCr = 0x0D;
// Output already queued must be on its way before a guard time starts counting, or the
// modem would not see the silence around "+++". Bounded: a line held by flow control must
// not hang the command.
constexpr int kDrainLimitMs = 2000;

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string ModemCommandText(std::string_view prefix, std::string_view argument) {
  std::string command(prefix);
  command += UpToNul(argument);
  if (command.size() > static_cast<size_t>(kModemCommandMax)) command.resize(kModemCommandMax);
  return command;
}

void SendModemCommand(Port& port, std::string_view command) {
  for (char c : UpToNul(command)) {
    PutByte(port, static_cast<uint8_t>(c));
    WaitTicks(1);
  }
  PutByte(port, kCr);
  WaitTicks(18);
}

void DialNumber(Port& port, std::string_view number) { SendModemCommand(port, ModemCommandText("ATDT", number)); }

void SetAutoAnswer(Port& port, std::string_view argument) {
  SendModemCommand(port, ModemCommandText("ATS0=", argument));
}

void EscapeToCommand(Port& port) {
  WaitTxDrained(port, kDrainLimitMs);
  WaitTicks(20);
  for (char c : std::string_view("+++")) PutByte(port, static_cast<uint8_t>(c));
  WaitTxDrained(port, kDrainLimitMs);
  WaitTicks(20);
}

void HangUp(Port& port, std::string_view argument) { SendModemCommand(port, ModemCommandText("ATH", argument)); }

}  // namespace corvane
