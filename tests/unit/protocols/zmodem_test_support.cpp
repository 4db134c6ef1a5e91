/*
 * Supplies what the ZMODEM tests stand on: scratch directories, repeatable test data, file
 * helpers, and a Relay that runs the noisy_relay program as a child process. A test builds a Relay
 * first, which returns once its links exist, then opens a link with OpenLinePort. Wait collects
 * the child's exit status, while the destructor stops a child that was never waited for. Both rely
 * on pid_ being -1 once the child has been reaped.
 */
#include "zmodem_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/serial/tty_device.h"

#ifndef CORVANE_NOISY_RELAY
#define CORVANE_NOISY_RELAY "noisy_relay"  // programs without the relay never start it
#endif

namespace corvane::testing {

ScratchDir::ScratchDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("corvane-" + tag + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so it needs the writable buffer, and path_ is taken only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The error_code form does not throw for file system errors, which a destructor must not let
  // out.
  std::filesystem::remove_all(path_, error);
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  // Keeps the low 8 bits of each number. For one seed a shorter result is the start of a longer
  // one.
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

std::vector<uint8_t> EscapeHeavyBytes(size_t size, uint32_t seed) {
  static constexpr uint8_t kHard[] = {0x18, 0x11, 0x13, 0x10, 0x7F, 0xFF, 0x91, 0x93, 0x0D, 0x40, 0x2A};
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    const uint32_t r = rng();
    // Different bits of one number make the choice and the value. For r = 0x00050003, r % 10 is 3,
    // so the list is used, and 0x500 % 11 picks index 4.
    b = (r % 10) < 8 ? kHard[(r >> 8) % std::size(kHard)] : static_cast<uint8_t>(r >> 16);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is closed on return, so the data is written out before a caller sets the file's
  // date.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link counts only once its target exists.
  return ::stat(path.c_str(), &st) == 0;
}

int64_t FileMtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

void SetFileMtime(const std::string& path, int64_t mtime) {
  // Access and modification time are both set, with no fraction of a second.
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

Relay::Relay(const std::string& link, const std::string& dir, const std::vector<std::string>& noise,
             const std::vector<std::string>& command) {
  std::vector<std::string> args = {"--link", link, "--cd", dir};
  args.insert(args.end(), noise.begin(), noise.end());
  // Separates the relay's own options from the command: --link L --cd D --flip 1e-6 -- sz -q
  // a.bin.
  args.push_back("--");
  args.insert(args.end(), command.begin(), command.end());
  Start(args, {link});
}

Relay::Relay(const std::string& link, const std::string& linkB, const std::vector<std::string>& noise) {
  std::vector<std::string> args = {"--link", link, "--link-b", linkB};
  args.insert(args.end(), noise.begin(), noise.end());
  Start(args, {link, linkB});
}

void Relay::Start(const std::vector<std::string>& args, const std::vector<std::string>& links) {
  // A link left by an earlier relay could otherwise end the wait below too soon.
  for (const std::string& link : links) ::unlink(link.c_str());
  pid_ = ::fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    static std::string relay = CORVANE_NOISY_RELAY;
    argv.push_back(relay.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // lrzsz's progress lines would only clutter the test log.
    if (std::getenv("CORVANE_TEST_VERBOSE") == nullptr) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The links appear once the relay has made its pseudo-terminals.
  for (int i = 0; i < 2000; ++i) {
    bool all = true;
    for (const std::string& link : links) all = all && FileExists(link);
    if (all) return;
    // A relay that ends early, with 127 if it could not be started, stops the wait. Its status is
    // kept for Wait, and pid_ is cleared so that no later signal goes to a reused process number.
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// May be called again: after the first call it returns the stored result.
int Relay::Wait() {
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    pid_ = -1;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // Follows the shell's convention, so a relay ended by SIGTERM (15) gives 143.
  return 128 + (WIFSIGNALED(status_) ? WTERMSIG(status_) : 0);
}

Relay::~Relay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A peer cut off mid-transfer can sit blocked writing to the relay, which then waits for
  // it: after a grace period the relay goes, and with it the peer's line.
  int status = 0;
  // 300 looks 10 ms apart, about 3 seconds, before SIGKILL.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

// Returns null if either the device or the port cannot be opened, which callers must check. The
// line is set to 115200 baud, 8 data bits, no parity, 1 stop bit.
PortHandle OpenLinePort(const std::string& path) {
  int16_t reason = 0;
  std::unique_ptr<TtyDevice> device = TtyDevice::Open(path, reason);
  if (!device) return nullptr;
  PortHandle port = CommOpenDevice(std::move(device), 256 * 1024, 256 * 1024);
  if (port) ConfigureLine(*port, 115200, kParityNone, 8, 1);
  return port;
}

bool HaveLrzsz() { return ::access("/usr/bin/sz", X_OK) == 0 && ::access("/usr/bin/rz", X_OK) == 0; }

}  // namespace corvane::testing
