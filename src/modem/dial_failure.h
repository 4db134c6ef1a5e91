#pragma once
// Why a dial of the built-in modem failed, in the few words the program shows beside the
// result code: "bbs.example.org: no such host", "connection refused". The result codes stay
// as they are; these only say more.

#include <string>
#include <string_view>

#include "platform/net/tcp_call.h"

namespace corvane {

// The words for a TCP dial that ended without a connection, `host` as the dial string gave it.
std::string DialErrorText(OutgoingCall::Error error, std::string_view host);

// A name from a dial string (a host, a number's digits) as a failure's text shows it:
// printable ASCII only (anything else a '?'), and a long one cut to its start and "...", so
// that what follows it still fits on one row.
std::string ShownDialName(std::string_view name);

}  // namespace corvane
