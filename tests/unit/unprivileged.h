#pragma once
// Tests of what a user may not do (read a file without permission, write into a read-only
// directory) prove nothing as root, who may do it all. RunUnprivileged runs such a test's
// body as nobody when the tests run as root: in a child process that first gives `dir`
// (the test's scratch directory) to nobody and then drops root's user, group and
// supplementary groups, so the body makes its files as that user. The child's failures are
// printed as usual and fail the test through its exit status. Not root: the body runs here.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace corvane::test {

template <class Body>
void RunUnprivileged(const std::filesystem::path& dir, Body&& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    if (::chown(dir.c_str(), uid, gid) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0 || ::geteuid() == 0) {
      ADD_FAILURE() << "could not become nobody";
      ::_exit(2);
    }
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as nobody failed (its failures are printed above); wait status " << status;
}

}  // namespace corvane::test
