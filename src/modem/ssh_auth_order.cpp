/*
 * Picks the next login method and counts it in `progress` before returning it, so repeated calls
 * with the same offers run out and reach kGiveUp.
 */
#include "modem/ssh_auth_order.h"

namespace corvane {

SshAuthMethod NextSshAuthMethod(const SshAuthMethods& allowed, bool agentAvailable, size_t keyCount,
                                SshAuthProgress& progress) {
  // `allowed` is not consulted here: SshCall first fills it from the result of this attempt.
  if (!progress.noneTried) {
    progress.noneTried = true;
    return SshAuthMethod::kNone;
  }
  if (allowed.publicKey && agentAvailable && !progress.agentTried) {
    progress.agentTried = true;
    return SshAuthMethod::kAgent;
  }
  if (allowed.publicKey && progress.keysTried < keyCount) {
    ++progress.keysTried;
    return SshAuthMethod::kKey;
  }
  if (allowed.keyboardInteractive && progress.keyboardTries < kSshTypedTries) {
    ++progress.keyboardTries;
    return SshAuthMethod::kKeyboardInteractive;
  }
  if (allowed.password && progress.passwordTries < kSshTypedTries) {
    ++progress.passwordTries;
    return SshAuthMethod::kPassword;
  }
  return SshAuthMethod::kGiveUp;
}

}  // namespace corvane
