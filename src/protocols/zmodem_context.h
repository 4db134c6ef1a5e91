#pragma once
// The record through which a ZMODEM transfer is configured and observed, and the engine
// operations. ZmodemCreate makes it for one transfer, ZmodemSend or ZmodemReceive runs the
// session, ZmodemDestroy closes the display (event 3) and puts the port back.
//
// Status events, given to `statusFn` with the context:
//   0 the engine starts                  2 a file starts (`fileName`, `fileSize` set)
//   1 progress: a data subpacket went or came, or a file's data begins (`bytesDone`)
//   4 `message` holds a text to show (the display clears it)
//   3 only from ZmodemDestroy: the display's final hold and close

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocols/file_pattern.h"

namespace corvane {

class Port;
class TransferLine;
struct ZmodemContext;

inline constexpr uint16_t kZmodemEventStart = 0;
inline constexpr uint16_t kZmodemEventProgress = 1;
inline constexpr uint16_t kZmodemEventNewFile = 2;
inline constexpr uint16_t kZmodemEventClose = 3;
inline constexpr uint16_t kZmodemEventMessage = 4;

// Options: bit 0 ends the transfer with SWCNOCARRIER when the carrier drops; bit 1 stops
// the engine looking at the keyboard.
inline constexpr uint16_t kZmodemOptionWatchCarrier = 0x0001;
inline constexpr uint16_t kZmodemOptionNoKeyboardCancel = 0x0002;

inline constexpr uint16_t kZmodemCancelKey = 0x2D18;  // Ctrl-X

// What stops the other side of a ZMODEM session: ten CAN, then ten BS to erase them at a
// command line.
inline constexpr std::array<uint8_t, 20> kZmodemCancelSequence = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                                                  0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08,
                                                                  0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

// The status function: the context and an event number 0..4; the value is not used. A
// display binds its own record into it.
using ZmodemStatusFn = std::function<int16_t(ZmodemContext& context, uint16_t event)>;

struct ZmodemContext {
  Port* port = nullptr;
  uint16_t direction = 0;  // 1 send, 0 receive
  // Pattern of the files to send, or the directory received files go to (empty: current).
  std::string path;
  std::optional<std::string> fileName;  // the current file, set when it starts
  int32_t bytesDone = 0;                // on resume starts at the resume offset
  int32_t fileSize = 0;
  bool usingCrc32 = false;
  std::optional<std::string> message;  // waiting to be shown (event 4)
  // The program installs the ZMODEM box; none runs the transfer without a display.
  ZmodemStatusFn statusFn;
  uint16_t cancelKey = kZmodemCancelKey;
  // The port's settings found at creation, put back by ZmodemDestroy.
  uint16_t savedFlowControl = 0;
  uint16_t savedDriverFlag = 0;
  uint16_t savedParity = 0;
  uint16_t savedDataBits = 8;

  // --- Kept by ZmodemCreate for the engine.
  uint16_t options = 0;
  uint32_t speed = 0;  // the port's bits per second at creation (scales the waits)
  // The port is a pseudo-terminal: the far side is a program on this machine that takes
  // output as fast as it reads, whatever speed the port is set to.
  bool localPeer = false;
  // The files a send offers, with their count and total size.
  std::vector<MatchedFile> files;
  uint64_t totalBytes = 0;
  // The line the engine talks through; none means the port. Tests put a line of their own.
  TransferLine* line = nullptr;
  bool portPrepared = false;

  ZmodemContext() = default;
  ZmodemContext(const ZmodemContext&) = delete;
  ZmodemContext& operator=(const ZmodemContext&) = delete;
  // Puts the port back if ZmodemDestroy has not.
  ~ZmodemContext();
};

using ZmodemHandle = std::unique_ptr<ZmodemContext>;

// Creates the context on `port` for sending (direction 1: `path` is a directory plus
// wildcard pattern) or receiving (0: `path` is the download directory). A send with no
// matching file, or only empty ones, fails with SWCUNABLETOOPENFILE; the port's parity, data
// bits, XON/XOFF and DCD flow are saved and 8N1 without them set. On failure returns none
// and writes the code to `resultOut`.
ZmodemHandle ZmodemCreate(Port& port, uint16_t direction, uint16_t options, int16_t& resultOut, std::string_view path);

// The same on a line the caller provides (tests and tools); no port settings are touched.
ZmodemHandle ZmodemCreateOnLine(TransferLine& line, uint32_t speed, uint16_t direction, uint16_t options,
                                int16_t& resultOut, std::string_view path);

// Event 3 to the display, then the port's settings put back and the context released.
void ZmodemDestroy(ZmodemHandle context);

// Run the session; each returns 0 or the code the transfer ended with.
int16_t ZmodemSend(ZmodemContext& context);
int16_t ZmodemReceive(ZmodemContext& context);

// The text the display shows for a result code: "Timed Out", "CRC Error" ... "Successful"
// for 0, and words for every other code too ("Disk Write Error"), never a bare number.
std::string ZmodemMessageText(int16_t code);
inline constexpr std::string_view kZmodemCrashRecovery = "Crash Recovery";

}  // namespace corvane
