#include "platform/system/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system/unique_fd.h"

namespace corvane {

namespace {

SmallFile Unreadable(int error) {
  // No file of that name (or no directory to hold one): nothing of the user's to keep.
  if (error == ENOENT || error == ENOTDIR) return {};
  return {std::nullopt, std::strerror(error)};
}

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t maxBytes) {
  // Looked at before it is opened: opening a device can act on it (a serial line raises DTR).
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return Unreadable(errno);
  if (!S_ISREG(named.st_mode)) return {std::nullopt, "not a regular file"};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return Unreadable(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Unreadable(errno);
  if (!S_ISREG(st.st_mode)) return {std::nullopt, "not a regular file"};
  std::vector<uint8_t> bytes(maxBytes);
  size_t have = 0;
  while (have < maxBytes) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + have, maxBytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unreadable(errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return {std::move(bytes), {}};
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes) {
  static std::atomic<unsigned> serial{0};
  const std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  // 0666 less the umask, as a file created in place would get.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.Get() < 0) return false;
  const bool written = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
  if (::close(fd.Release()) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;  // why, for the caller, not the unlink's
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace corvane
