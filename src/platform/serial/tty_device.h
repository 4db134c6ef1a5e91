#pragma once
// A serial device or pseudo-terminal as a port device: opened non-blocking and exclusive,
// put in raw mode with the port's line settings, and put back as found by Restore.

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial/port_device.h"
#include "platform/serial/unique_fd.h"

namespace corvane {

// The raw-mode termios that carries `line`, made from the device's `current` one. Speeds
// without a B-constant get B38400 here and are made exact through termios2 afterwards.
termios RawTermios(termios current, const LineSettings& line);

class TtyDevice final : public PortDevice {
 public:
  // Opens `path`. On failure returns none with `reason`: SWCNOUARTPRESENT when the path does
  // not open (missing, no permission, in use by another program), SWCINVALIDPORT when it is
  // not a terminal device.
  static std::unique_ptr<TtyDevice> Open(const std::string& path, int16_t& reason);
  ~TtyDevice() override;

  int AddPollFds(std::vector<pollfd>& fds, bool wantWrite) override;
  void AfterPoll(std::span<const pollfd> fds) override;
  size_t Read(std::span<uint8_t> into) override;
  size_t Write(std::span<const uint8_t> from) override;
  void ApplyLine(const LineSettings& line) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  bool NeedsStatusPolling() const override { return hasModemLines_; }
  void Restore() override;

 private:
  explicit TtyDevice(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  termios saved_{};
  bool savedArbitrarySpeed_ = false;
  uint32_t savedSpeed_ = 0;
  int savedLines_ = 0;
  bool hasModemLines_ = false;  // TIOCMGET works: a real serial line, not a pseudo-terminal
  bool restored_ = false;
};

}  // namespace corvane
