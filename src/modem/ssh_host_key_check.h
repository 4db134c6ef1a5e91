#pragma once
// What an SSH call does with the server's host key, as OpenSSH's client does it: a key
// known_hosts holds is taken; a host it does not know yet is shown with its key type and
// fingerprint and the user answers whether to trust it once, always (recorded in
// known_hosts) or not; a key that differs from the one recorded is refused, and so is a
// known_hosts file that cannot be read. Nothing is taken without the user's answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/ssh_connection.h"

namespace corvane {

enum class HostKeyAction { kAccept, kAsk, kRefuse };

HostKeyAction DecideHostKey(SshKnownHost status);

enum class TrustAnswer { kUndecided, kOnce, kAlways, kNo };

// The typed line that answers the question (ended with Enter, so that no stray key and no
// cursor key's bytes answer it): "o" or "once", "a" or "always", "n" or "no", in either
// case; anything else decides nothing.
TrustAnswer ReadTrustAnswer(std::string_view line);

// The host as known_hosts and ssh-keygen name it: "host", or "[host]:port" off port 22.
std::string KnownHostName(std::string_view host, uint16_t port);

// The texts shown in the terminal window, lines ended with CR LF.
std::string HostKeyQuestion(std::string_view host, uint16_t port, const SshHostKey& key);
std::string HostKeyRefusal(std::string_view host, uint16_t port, const SshHostKey& key, SshKnownHost status);

}  // namespace corvane
