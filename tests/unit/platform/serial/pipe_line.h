#pragma once
// A port device whose line is a pipe: the test plays the remote by writing into the pipe, and
// every byte the port writes is kept for the test to read back. Header only, for the test
// programs that run emulators and transfers on a real port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/port_device.h"

namespace corvane::test {

// The pipe and what passed through it; outlives the device the port owns.
struct PipeLine {
  int readEnd = -1;
  int writeEnd = -1;
  std::atomic<size_t> delivered{0};  // bytes the device has handed to the port
  std::mutex mutex;
  std::string written;

  PipeLine() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) == 0) {
      readEnd = fds[0];
      writeEnd = fds[1];
    }
  }
  ~PipeLine() {
    close(readEnd);
    close(writeEnd);
  }
  PipeLine(const PipeLine&) = delete;
  PipeLine& operator=(const PipeLine&) = delete;

  bool Open() const { return readEnd >= 0; }
  // The remote sends `bytes` (all of them fit the pipe).
  void Send(std::string_view bytes) const {
    ASSERT_EQ(write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Written() {
    std::lock_guard lock(mutex);
    return written;
  }
  void ClearWritten() {
    std::lock_guard lock(mutex);
    written.clear();
  }
};

class PipeDevice final : public PortDevice {
 public:
  // `networkLine`: the device says it is a network call, as the built-in modem does.
  explicit PipeDevice(PipeLine& line, bool networkLine = false) : line_(line), networkLine_(networkLine) {}
  int AddPollFds(std::vector<pollfd>& fds, bool) override {
    fds.push_back(pollfd{line_.readEnd, POLLIN, 0});
    return -1;
  }
  void AfterPoll(std::span<const pollfd>) override {}
  size_t Read(std::span<uint8_t> into) override {
    const ssize_t n = read(line_.readEnd, into.data(), into.size());
    if (n <= 0) return 0;
    line_.delivered += static_cast<size_t>(n);
    return static_cast<size_t>(n);
  }
  size_t Write(std::span<const uint8_t> from) override {
    std::lock_guard lock(line_.mutex);
    line_.written.append(from.begin(), from.end());
    return from.size();
  }
  bool ApplyLine(const LineSettings&) override { return true; }
  void SetModemControl(bool, bool) override {}
  ModemStatus ReadModemStatus() override { return {}; }
  bool NeedsStatusPolling() const override { return false; }
  bool IsNetworkLine() const override { return networkLine_; }
  void Restore() override {}

 private:
  PipeLine& line_;
  bool networkLine_;
};

inline std::unique_ptr<PortDevice> MakePipeDevice(PipeLine& line, bool networkLine = false) {
  return std::make_unique<PipeDevice>(line, networkLine);
}

}  // namespace corvane::test
