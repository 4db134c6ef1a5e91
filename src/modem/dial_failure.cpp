#include "modem/dial_failure.h"

#include "common/printable_text.h"

namespace corvane {
namespace {

constexpr size_t kShownNameMax = 48;
constexpr std::string_view kCut = "...";

}  // namespace

std::string ShownDialName(std::string_view name) {
  const bool cut = name.size() > kShownNameMax;
  std::string shown = PrintableAscii(name, cut ? kShownNameMax - kCut.size() : name.size());
  if (cut) shown += kCut;
  return shown;
}

std::string DialErrorText(OutgoingCall::Error error, std::string_view host) {
  using Error = OutgoingCall::Error;
  switch (error) {
    case Error::kNoSuchHost:
      return ShownDialName(host) + ": no such host";
    case Error::kNameLookupFailed:
      return ShownDialName(host) + ": name lookup failed";
    case Error::kRefused:
      return "connection refused";
    case Error::kNetworkUnreachable:
      return "network unreachable";
    case Error::kHostUnreachable:
      return "host unreachable";
    case Error::kReset:
      return "connection reset";
    case Error::kTimedOut:
      return "connection timed out";
    case Error::kNoResources:
      return "no resources for a call";
    case Error::kNone:
    case Error::kOther:
      break;
  }
  return "connection failed";
}

}  // namespace corvane
