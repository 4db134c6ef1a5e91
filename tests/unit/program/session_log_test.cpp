#include "program/session_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "unit/unprivileged.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SessionLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/corvane-log.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Every byte value, a NUL and 0xFF among them, and an ANSI sequence, as the line brought them.
TEST_F(SessionLogFile, HoldsExactlyTheBytesAppendedAcrossStopAndStart) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  const std::string ansi = "\x1b[1;33mYellow\x1b[0m\r\n";
  const fs::path path = dir_ / "corvane.log";
  { std::ofstream(path, std::ios::binary) << "kept from before\n"; }
  SessionLog log;
  EXPECT_FALSE(log.IsOn());
  ASSERT_EQ(log.Start(path), "");
  EXPECT_TRUE(log.IsOn());
  EXPECT_EQ(log.Path(), path.string());
  EXPECT_TRUE(log.Append(Bytes(all)));
  EXPECT_TRUE(log.Append({}));
  EXPECT_EQ(FileText(path), "kept from before\n" + all) << "written at once, nothing held back";
  log.Stop();
  EXPECT_FALSE(log.IsOn());
  EXPECT_FALSE(log.Append(Bytes("while off")));
  EXPECT_EQ(log.Path(), path.string());
  ASSERT_EQ(log.Start(path), "");
  EXPECT_TRUE(log.Append(Bytes(ansi)));
  log.Stop();
  EXPECT_EQ(FileText(path), "kept from before\n" + all + ansi);
}

TEST_F(SessionLogFile, ANewFileIsTheOwnersAloneAndARelativeNameIsMadeAbsolute) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  SessionLog log;
  const std::string why = log.Start("session.log");
  fs::current_path(cwd);
  ASSERT_EQ(why, "");
  EXPECT_EQ(log.Path(), (dir_ / "session.log").string());
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "session.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A log that cannot be opened says why, and nothing is waited for (a FIFO has no reader).
TEST_F(SessionLogFile, AFileThatCannotBeOpenedSaysWhy) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir");
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {(dir_ / "fifo").string(), "not a regular file"},
      {(dir_ / "dir").string(), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {(dir_ / "missing" / "corvane.log").string(), "No such file or directory"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SessionLog log;
    EXPECT_EQ(log.Start(c.path), c.why);
    EXPECT_FALSE(log.IsOn());
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(SessionLogFile, AFileTheUserMayNotWriteSaysWhy) {
  test::RunUnprivileged(dir_, [&] {
    const fs::path path = dir_ / "read-only.log";
    { std::ofstream(path) << "x"; }
    fs::permissions(path, fs::perms::owner_read);
    SessionLog log;
    EXPECT_EQ(log.Start(path), "Permission denied");
    EXPECT_FALSE(log.IsOn());
  });
}

// A write that fails (the file may grow no more, as on a full disk) turns the log off with the
// reason, instead of losing bytes silently. In a child, whose file-size limit it may lower.
TEST_F(SessionLogFile, AFailedWriteStopsTheLogAndSaysWhy) {
  const fs::path path = dir_ / "full.log";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    SessionLog log;
    const bool started = log.Start(path).empty();
    const bool first = log.Append(Bytes(std::string(60, 'a')));
    const bool second = log.Append(Bytes(std::string(60, 'b')));
    const bool ok = started && first && !second && !log.IsOn() && log.Failure() == "File too large" &&
                    log.Path() == path.string();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // What fitted was written; nothing went missing without a word.
  EXPECT_EQ(FileText(path), std::string(60, 'a') + std::string(40, 'b'));
}

}  // namespace
}  // namespace corvane
