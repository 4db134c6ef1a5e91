#pragma once
// Shared by the ZMODEM tests: scratch directories, file shapes, and the far side of a line
// run by noisy_relay (lrzsz behind a socketpair, or a second pseudo-terminal), opened as a
// real port.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial/port.h"

namespace corvane::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
// Mostly bytes every ZMODEM sender must escape (ZDLE, XON, XOFF, DLE) and 0x7F / 0xFF.
std::vector<uint8_t> EscapeHeavyBytes(size_t size, uint32_t seed);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
bool FileExists(const std::string& path);
int64_t FileMtime(const std::string& path);
void SetFileMtime(const std::string& path, int64_t mtime);

// noisy_relay with its options, e.g. {"--flip", "1e-5", "--seed", "3"}.
class Relay {
 public:
  // Runs `command` in `dir` behind the line at `link`.
  Relay(const std::string& link, const std::string& dir, const std::vector<std::string>& noise,
        const std::vector<std::string>& command);
  // Two pseudo-terminals, `link` and `linkB`.
  Relay(const std::string& link, const std::string& linkB, const std::vector<std::string>& noise);
  ~Relay();
  // Waits for the relay (and so the command) to end; the command's exit status.
  int Wait();
  bool Started() const { return pid_ > 0; }

 private:
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& links);
  pid_t pid_ = -1;
  int status_ = -1;
};

// Opens the pseudo-terminal at `path` as a port (115200 8N1); none when it does not open.
PortHandle OpenLinePort(const std::string& path);

// Whether lrzsz is installed.
bool HaveLrzsz();

}  // namespace corvane::testing
