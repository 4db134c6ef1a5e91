#include "modem/builtin_modem.h"

#include <cstdlib>
#include <new>
#include <string>

#include "modem/hayes_modem.h"
#include "modem/phone_book.h"
#include "common/dos_files.h"

namespace corvane {

ModemOptions BuiltInModemOptions() {
  ModemOptions options;
  const char* home = std::getenv("CORVANE");
  const std::string directory = home != nullptr && *home != '\0' ? home : ".";
  options.phoneBookPath = FindFileNoCase(directory + "/" + std::string(kPhoneBookFileName));
  if (const char* listen = std::getenv(kModemListenVariable); listen != nullptr && *listen != '\0') {
    options.listenAddress = ParseListenAddress(listen);
  }
  return options;
}

std::unique_ptr<PortDevice> CreateBuiltInModem() {
  try {
    return std::make_unique<HayesModem>(BuiltInModemOptions());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace corvane
