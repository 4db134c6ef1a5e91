// xymodem_tool: runs one of Corvane's XMODEM/YMODEM engines on a serial line, for the
// interoperability tests and the benchmark.
//
//   xymodem_tool --line PATH --protocol N (--send FILE|PATTERN | --receive FILE|DIR)
//                [--checksum] [--cancel-after-blocks N] [--speed BPS]
//
// Protocol indexes: 0 XMODEM, 1 and 4 XMODEM-1K, 2 YMODEM batch, 5 XMODEM-1K-G, 6 YMODEM-G.
// --checksum makes a receiver ask for the arithmetic checksum from the start;
// --cancel-after-blocks presses Ctrl-X once that many blocks are done.
// Prints the result code's name; exits 0 on success, 1 on a transfer failure, 2 on misuse.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/result_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"
#include "protocols/xymodem.h"

namespace {

using namespace corvane;

uint32_t gCancelAfterBlocks = 0;

int16_t CancelWatch(TransferContext& context) {
  if (gCancelAfterBlocks != 0 && context.blocksDone >= gCancelAfterBlocks) {
    InjectKey(0x2D18);
    gCancelAfterBlocks = 0;
  }
  return 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: xymodem_tool --line PATH --protocol N (--send FILE|PATTERN | --receive FILE|DIR)\n"
               "                    [--checksum] [--cancel-after-blocks N] [--speed BPS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  std::string name;
  int protocol = -1;
  int direction = -1;
  bool checksum = false;
  uint32_t speed = 115200;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--checksum") {
      checksum = true;
      continue;
    }
    if (value == nullptr) return Usage();
    ++i;
    if (arg == "--line") line = value;
    else if (arg == "--protocol") protocol = std::atoi(value);
    else if (arg == "--send") direction = kDirectionSend, name = value;
    else if (arg == "--receive") direction = kDirectionReceive, name = value;
    else if (arg == "--cancel-after-blocks") gCancelAfterBlocks = static_cast<uint32_t>(std::atoi(value));
    else if (arg == "--speed") speed = static_cast<uint32_t>(std::atoi(value));
    else return Usage();
  }
  if (line.empty() || direction < 0 || protocol < 0 || EngineFor(protocol, direction) == nullptr) return Usage();

  int16_t reason = 0;
  auto device = TtyDevice::Open(line, reason);
  PortHandle port = device ? CommOpenDevice(std::move(device), 64 * 1024, 64 * 1024) : nullptr;
  if (!port) {
    std::printf("%s\n",
                std::string(ResultCodeName(reason != 0 ? reason : static_cast<int16_t>(SWCINVALIDPORT))).c_str());
    return 1;
  }
  ConfigureLine(*port, speed, kParityNone, 8, 1);
  StartKeyboard(-1);
  int16_t result = 0;
  {
    TransferHandle context =
        TransferCreate(*port, static_cast<uint16_t>(protocol), static_cast<uint16_t>(direction), 0, reason, name);
    if (!context) {
      result = reason;
    } else {
      context->statusFn = CancelWatch;
      if (checksum) context->blockCheck = kBlockCheckChecksum;
      result = EngineFor(protocol, direction)(*context);
      TransferDestroy(std::move(context));
    }
  }
  CommClose(std::move(port), 0);
  std::printf("%s\n", std::string(ResultCodeName(result)).c_str());
  return result == SWCSUCCESSFUL ? 0 : 1;
}
