#include "platform/modem/builtin_modem.h"

#include <new>

#include "platform/modem/hayes_modem.h"

namespace corvane {

std::unique_ptr<PortDevice> CreateBuiltInModem() {
  try {
    return std::make_unique<HayesModem>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace corvane
