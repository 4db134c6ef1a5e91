#pragma once
// Which way of logging in an SSH call tries next, in the order OpenSSH's client takes them:
// none (a board that lets anyone in), the SSH agent when there is one, each of the user's
// keys, keyboard-interactive, password; each only while the server still offers it, the
// typed ones a few times before the call gives up.

#include <cstddef>

#include "platform/net/ssh_connection.h"

namespace corvane {

enum class SshAuthMethod { kNone, kAgent, kKey, kKeyboardInteractive, kPassword, kGiveUp };

inline constexpr int kSshTypedTries = 3;

struct SshAuthProgress {
  bool noneTried = false;
  bool agentTried = false;
  size_t keysTried = 0;
  int keyboardTries = 0;
  int passwordTries = 0;
};

// The next method, counted in `progress` as tried; kGiveUp when none is left.
SshAuthMethod NextSshAuthMethod(const SshAuthMethods& allowed, bool agentAvailable, size_t keyCount,
                                SshAuthProgress& progress);

}  // namespace corvane
