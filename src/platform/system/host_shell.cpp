#include "platform/system/host_shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {
namespace {

// Ignores a signal for the life of the object, then puts the old disposition back.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int sig) : sig_(sig) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(sig_, &ignore, &old_);
  }
  ~IgnoredSignal() { sigaction(sig_, &old_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
};

// A shell that ended while one of its jobs held the terminal (killed, or crashed) leaves
// that process group in the foreground; taking the terminal back as a background process
// would stop the program with SIGTTOU.
void TakeTerminalBack() {
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) == getpgrp()) return;
  IgnoredSignal noStop(SIGTTOU);
  tcsetpgrp(STDIN_FILENO, getpgrp());
}

}  // namespace

std::string_view HostShellPath() {
  const char* shell = std::getenv("SHELL");
  return (shell && *shell) ? shell : "/bin/sh";
}

int RunHostShell(std::string_view banner) {
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  std::fflush(stdout);

  const std::string shell(HostShellPath());
  IgnoredSignal noInterrupt(SIGINT);
  IgnoredSignal noQuit(SIGQUIT);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The shell starts with the signal dispositions and mask of a fresh process.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    // Only async-signal-safe calls here: the parent has other threads.
    constexpr char kCannotRun[] = "corvane: cannot run the shell\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kCannotRun, sizeof kCannotRun - 1);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  TakeTerminalBack();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvane
