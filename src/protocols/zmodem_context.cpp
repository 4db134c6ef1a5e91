#include "protocols/zmodem_context.h"

#include <new>

#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "protocols/saved_port_settings.h"

namespace corvane {
namespace {

ZmodemHandle CreateCommon(uint32_t speed, uint16_t direction, uint16_t options, int16_t& resultOut,
                          std::string_view path) {
  ZmodemHandle context(new (std::nothrow) ZmodemContext);
  if (!context) {
    resultOut = SWCNOMEMORY;
    return nullptr;
  }
  context->direction = direction;
  context->options = options;
  context->path = std::string(path);
  context->speed = speed;
  if (direction == 1) {
    context->files = FindMatchingFiles(path);
    for (const MatchedFile& file : context->files) context->totalBytes += file.size;
    if (context->files.empty() || context->totalBytes == 0) {
      resultOut = SWCUNABLETOOPENFILE;
      return nullptr;
    }
  }
  return context;
}

}  // namespace

ZmodemContext::~ZmodemContext() { RestorePortOfContext(*this); }

ZmodemHandle ZmodemCreate(Port& port, uint16_t direction, uint16_t options, int16_t& resultOut, std::string_view path) {
  ZmodemHandle context = CreateCommon(GetLineSettings(port).speed, direction, options, resultOut, path);
  if (!context) return nullptr;
  context->localPeer = !SendsAtLineSpeed(port) && !IsNetworkLine(port);
  PreparePortForContext(*context, port);
  return context;
}

ZmodemHandle ZmodemCreateOnLine(TransferLine& line, uint32_t speed, uint16_t direction, uint16_t options,
                                int16_t& resultOut, std::string_view path) {
  ZmodemHandle context = CreateCommon(speed, direction, options, resultOut, path);
  if (context) context->line = &line;
  return context;
}

void ZmodemDestroy(ZmodemHandle context) {
  if (!context) return;
  if (context->statusFn != nullptr) context->statusFn(*context, kZmodemEventClose);
  // The destructor puts the port back.
}

std::string ZmodemMessageText(int16_t code) { return std::string(ResultCodeWords(code)); }

}  // namespace corvane
