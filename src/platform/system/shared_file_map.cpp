#include "platform/system/shared_file_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace corvane {
namespace {

// The guarded range, read by the handler; lock-free atomics are safe in a signal handler.
std::atomic<uint8_t*> gBase{nullptr};
std::atomic<size_t> gSize{0};
std::atomic<bool> gCut{false};
std::atomic<uintptr_t> gPageSize{4096};
struct sigaction gPrevious {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  uint8_t* base = gBase.load();
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  const auto start = reinterpret_cast<uintptr_t>(base);
  // si_code > 0: raised by the kernel for an access, not sent by kill.
  if (base != nullptr && info->si_code > 0 && address >= start && address < start + gSize.load()) {
    const uintptr_t page = address & ~(gPageSize.load() - 1);
    // A private zero page where the file has none: the access that faulted runs again on it.
    void* replaced = ::mmap(reinterpret_cast<void*>(page), gPageSize.load(), PROT_READ | PROT_WRITE,
                            MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (replaced != MAP_FAILED) {
      gCut.store(true);
      return;
    }
  }
  // Not a page of the map: whatever would have happened without this handler.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The access runs again and ends the program with SIGBUS, as it would have.
  ::signal(SIGBUS, SIG_DFL);
}

}  // namespace

bool SharedFileMap::Map(int fd, size_t size) {
  Unmap();
  if (fd < 0 || size == 0 || gBase.load() != nullptr) return false;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  gPageSize.store(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)));
  gSize.store(size);
  gCut.store(false);
  gBase.store(static_cast<uint8_t*>(map));
  if (::sigaction(SIGBUS, &action, &gPrevious) != 0) {
    gBase.store(nullptr);
    ::munmap(map, size);
    return false;
  }
  fd_ = fd;
  size_ = size;
  data_ = static_cast<uint8_t*>(map);
  cut_ = &gCut;
  return true;
}

void SharedFileMap::Unmap() {
  if (data_ == nullptr) return;
  ::sigaction(SIGBUS, &gPrevious, nullptr);
  gBase.store(nullptr);
  gCut.store(false);
  ::munmap(data_, size_);
  data_ = nullptr;
  cut_ = nullptr;
  fd_ = -1;
  size_ = 0;
}

bool SharedFileMap::Restore() {
  if (data_ == nullptr) return false;
  gCut.store(false);
  if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return false;
  // Over the same addresses: private pages the faults put in go, the file's come back.
  void* map = ::mmap(data_, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0);
  return map != MAP_FAILED;
}

}  // namespace corvane
