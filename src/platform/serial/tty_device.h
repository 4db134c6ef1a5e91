#pragma once
// A serial device or pseudo-terminal as a port device: opened non-blocking and exclusive,
// put in raw mode with the port's line settings, and put back as found by Restore. A device
// that hangs up for good or fails (unplugged, the other side of a pseudo-terminal closed) is
// lost: it is no longer polled, reads nothing, drops output and reports its carrier low.

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"

namespace corvane {

// The raw-mode termios that carries `line`, made from the device's `current` one. Speeds
// without a B-constant get B38400 here and are made exact through termios2 afterwards.
termios RawTermios(termios current, const LineSettings& line);

// A serial line's driver would take kilobytes of output at once and send them whatever the
// remote says, so XOFF, CTS and DCD could not stop it for seconds at low speeds. The line is
// fed only what it sends in about kOutputWindowMs (at least a 16550's FIFO of 16 bytes), the
// way a UART's transmitter is.
inline constexpr int kOutputWindowMs = 40;
// Characters per second on the wire: start bit, data bits, parity bit, stop bits.
uint32_t CharactersPerSecond(const LineSettings& line);
// How many bytes the driver may hold unsent.
size_t OutputAllowance(const LineSettings& line);
// With `queued` bytes unsent: how long until the line has sent enough that half the
// allowance is free again, in ms (at least 1); 0 when there is room now.
int OutputRoomWaitMs(size_t queued, const LineSettings& line);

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
  void AwaitInput(size_t wanted, std::chrono::microseconds limit) override;
  int InputFd() const override { return lost_ ? -1 : fd_.Get(); }
  bool ApplyLine(const LineSettings& line) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus ReadModemStatus() override;
  bool NeedsStatusPolling() const override { return hasModemLines_; }
  bool SendsAtLineSpeed() const override { return hasModemLines_; }
  void Restore() override;
  bool LineLost() const override { return lost_; }
  bool TakeCarrierLoss() override;

 private:
  explicit TtyDevice(UniqueFd fd) : fd_(std::move(fd)) {}

  // Bytes the driver holds unsent (the line's output queue).
  size_t OutputQueued() const;

  UniqueFd fd_;
  LineSettings line_;
  termios saved_{};
  bool savedArbitrarySpeed_ = false;
  uint32_t savedSpeed_ = 0;
  int savedLines_ = 0;
  // TIOCMGET works: a real serial line, not a pseudo-terminal. Only such a line sends at its
  // speed and has its output paced; a pseudo-terminal hands bytes on as fast as they are read.
  bool hasModemLines_ = false;
  bool restored_ = false;
  bool hangUpSeen_ = false;  // the last poll reported a hang-up or an error
  bool lost_ = false;
  bool lossTaken_ = false;  // TakeCarrierLoss has reported the loss
  // A failed read or write: the errors that mean the device is gone are kept.
  void NoteFailure(int error);
};

}  // namespace corvane
