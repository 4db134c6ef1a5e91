/*
 * Keeps a log in one regular file through a single owned descriptor, whose validity is the on/off
 * state. Start stores the descriptor only after its last check, so an early return leaves the log
 * off. Append drops it on a failed write.
 */
#include "program/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {

std::string SessionLog::Start(const std::string& path) {
  Stop();
  failure_.clear();
  path_ = path;
  if (path.empty()) return "no file name";
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path_ = absolute.string();
  // A missing path passes, since open creates it; fstat below repeats the test on what was really
  // opened.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a regular file";
  // Non-blocking, so that a FIFO put there meanwhile is not waited for before it is refused.
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (!fd.Valid()) return std::strerror(errno);
  if (fstat(fd.Get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  fd_ = std::move(fd);
  return {};
}

void SessionLog::Stop() { fd_.Reset(); }

bool SessionLog::Append(std::span<const uint8_t> bytes) {
  if (!fd_.Valid()) return false;
  // Cleared first, so that a failure which sets no errno is not explained by an older call's
  // error.
  errno = 0;
  if (WriteAll(fd_.Get(), bytes)) return true;
  failure_ = errno != 0 ? std::strerror(errno) : "write failed";
  Stop();
  return false;
}

}  // namespace corvane
