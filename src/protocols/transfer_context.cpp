/*
 * Builds the state of one transfer and takes it down again. Both creators go through CreateCommon,
 * which allocates the context, opens the file of a single-file protocol and sizes the block
 * buffer; after that one prepares a port, while the other attaches a line and leaves port settings
 * alone. A failure returns null with the reason in resultOut, which is not written on success.
 * What a context holds is released by its destructor, so early returns need no cleanup of their
 * own.
 */
#include "protocols/transfer_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "common/result_codes.h"
#include "protocols/received_name.h"
#include "platform/serial/port.h"

namespace corvane {
namespace {

// Read once per context at creation, so a change reaches later transfers but not one already
// running.
std::atomic<int16_t (*)(TransferContext&)> gDefaultStatus{nullptr};

bool SingleFile(uint16_t protocol) { return !IsBatchProtocol(protocol); }

// Steps shared by both ways of creating a context, up to the port settings.
TransferHandle CreateCommon(uint32_t speed, uint16_t protocol, uint16_t direction, uint16_t options, int16_t& resultOut,
                            std::string_view fileName) {
  TransferHandle context(new (std::nothrow) TransferContext);
  if (!context) {
    resultOut = SWCNOMEMORY;
    return nullptr;
  }
  context->protocol = protocol;
  context->direction = direction;
  context->blockSize = protocol == kProtocolXmodem ? 128 : 1024;
  context->blockCheck = kBlockCheckUnknown;
  if (const auto statusFn = gDefaultStatus.load()) context->statusFn = statusFn;
  context->options = options;
  context->retryLimit = 10;
  context->fileName = std::string(fileName);
  // Keeps the name as asked for, since fileName changes below when a download is placed beside a
  // program data file.
  context->requestedName = context->fileName;
  context->speed = speed;

  if (SingleFile(protocol)) {
    const std::string path(fileName);
    if (direction == kDirectionSend) {
      context->fileHandle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (const size_t slash = path.rfind('/');
               IsProgramDataFileName(path.substr(slash + 1)) &&
               IsProgramHome(slash == std::string::npos ? std::string() : path.substr(0, slash + 1))) {
      // A typed name may overwrite a file the user agreed to, but never one of the
      // program's own data files: the download goes beside it, under the name shown.
      const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      if (std::optional<CreatedFile> created = CreateReceivedFile(directory, path.substr(slash + 1), false)) {
        context->fileHandle = created->fd;
        context->fileName = InDirectory(directory, created->name);
      }
    } else {
      // An existing file is emptied here, at creation, before any data has arrived.
      context->fileHandle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (context->fileHandle < 0) {
      resultOut = SWCUNABLETOOPENFILE;
      return nullptr;
    }
  }
  try {
    context->blockBuffer.assign(context->blockSize + 6u, 0);
  } catch (const std::bad_alloc&) {
    resultOut = SWCNOMEMORY;
    return nullptr;  // the destructor closes the file
  }
  if (SingleFile(protocol) && direction == kDirectionSend) {
    struct stat st {};
    // Examines the opened handle, not the path, so the size belongs to the file that will be sent.
    // The size must fit the 32-bit fileSize field.
    if (::fstat(context->fileHandle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > UINT32_MAX) {
      resultOut = SWCUNABLETOOPENFILE;
      return nullptr;
    }
    context->fileSize = static_cast<uint32_t>(st.st_size);
    context->bytesLeft = context->fileSize;
  }
  context->blockTimeout = BlockTimeoutSeconds(context->blockSize, speed);
  if (SingleFile(protocol)) {
    context->blocksInFile = (context->fileSize + context->blockSize - 1) / context->blockSize;
  }
  return context;
}

}  // namespace

void SetDefaultTransferStatus(int16_t (*statusFn)(TransferContext&)) { gDefaultStatus.store(statusFn); }

uint16_t BlockTimeoutSeconds(uint16_t blockSize, uint32_t speed) {
  const uint32_t bytesPerSecond = std::max<uint32_t>(speed / 10, 1);
  // The division comes first and drops the fraction: 1024 bytes at 2400 is 1024 / 240 = 4, times 3
  // = 12 seconds. At 9600 it gives 3, raised to the minimum of 8. The floor of 1 byte per second
  // above keeps a speed below 10 from dividing by zero.
  return static_cast<uint16_t>(std::max<uint32_t>(blockSize / bytesPerSecond * 3, 8));
}

TransferContext::~TransferContext() {
  if (fileHandle >= 0) ::close(fileHandle);
  // Does nothing unless the context has prepared a port.
  RestorePortOfContext(*this);
}

TransferHandle TransferCreate(Port& port, uint16_t protocol, uint16_t direction, uint16_t options, int16_t& resultOut,
                              std::string_view fileName) {
  // Must agree with the block size chosen in CreateCommon. The queue is checked first because
  // CreateCommon may already truncate the receiving file.
  const uint16_t blockSize = protocol == kProtocolXmodem ? 128 : 1024;
  if (RxQueueSize(port) < blockSize + 5u) {
    resultOut = SWCRECEIVEQUEUETOOSMALL;
    return nullptr;
  }
  TransferHandle context = CreateCommon(GetLineSettings(port).speed, protocol, direction, options, resultOut, fileName);
  if (!context) return nullptr;
  // Comes last, so a creation that fails leaves the port's settings untouched.
  PreparePortForContext(*context, port);
  return context;
}

TransferHandle TransferCreateOnLine(TransferLine& line, uint32_t speed, uint16_t protocol, uint16_t direction,
                                    uint16_t options, int16_t& resultOut, std::string_view fileName) {
  TransferHandle context = CreateCommon(speed, protocol, direction, options, resultOut, fileName);
  // Only the address is kept; the line stays the caller's and must outlive its use by the context.
  if (context) context->line = &line;
  return context;
}

int16_t TransferDestroy(TransferHandle context) {
  if (!context) return 0;
  int16_t result = 0;
  if (context->fileHandle >= 0) {
    // Closed here rather than in the destructor so that a failing close can be reported. The
    // handle is then set to -1, or the destructor would close the same number again.
    result = ::close(context->fileHandle) == 0 ? 0 : -1;
    context->fileHandle = -1;
  }
  return result;  // the destructor puts the port back
}

}  // namespace corvane
