#pragma once
// What the port layer needs of a device: a serial line (termios on a tty or a
// pseudo-terminal) or the built-in modem. The port's I/O thread drives it: it asks which
// descriptors to poll, then moves bytes with non-blocking reads and writes. The port holds
// its lock around every call, so a device needs no locking of its own against the port.

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/serial/line_settings.h"

namespace corvane {

// What the program tells a line about the terminal it runs: the terminal type (after the
// emulation: "ANSI", "VT100", "VT52", "DUMB") and the window's size. A serial line ignores
// it; the built-in modem reports it to a telnet host.
struct LineTerminal {
  std::string type = "ANSI";
  uint16_t columns = 80;
  uint16_t rows = 24;
  friend bool operator==(const LineTerminal&, const LineTerminal&) = default;
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  // Adds the descriptors to poll. `wantWrite` is true while the port has bytes that may be
  // sent. Returns the longest the I/O thread may sleep in ms (-1: until a descriptor or the
  // port wakes it), for devices with timers of their own.
  virtual int AddPollFds(std::vector<pollfd>& fds, bool wantWrite) = 0;
  // After poll (also on timeout): the entries this device added, with their revents.
  virtual void AfterPoll(std::span<const pollfd> fds) = 0;

  // Non-blocking: bytes received now (0 when none), and bytes accepted for sending now.
  virtual size_t Read(std::span<uint8_t> into) = 0;
  virtual size_t Write(std::span<const uint8_t> from) = 0;
  // Called before a read while a transfer streams in fast: a device whose reader gains by
  // not sleeping between reads may wait here, busy and at most `limit`, until `wanted` bytes
  // are waiting. Returns at once by default.
  virtual void AwaitInput(size_t /*wanted*/, std::chrono::microseconds /*limit*/) {}
  // A descriptor that polls readable (POLLIN) when Read has bytes, for a thread other than
  // the I/O thread to sleep on, on a device whose Read and Write need nothing of the poll
  // handling above (then the program's thread may read and write it itself); -1 when the
  // device is not so (timers, several descriptors, work of its own after a write).
  virtual int InputFd() const { return -1; }

  // Sets the line; false when the device does not take it (a speed its driver cannot make),
  // and the line then stays as it was.
  virtual bool ApplyLine(const LineSettings& line) = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  virtual ModemStatus ReadModemStatus() = 0;
  // True when modem status can change without a descriptor event, so the I/O thread must
  // poll the lines while flow control depends on them.
  virtual bool NeedsStatusPolling() const = 0;
  // True when the line is a network call (the built-in modem's telnet and TCP calls) rather
  // than a serial line; fixed for the device's life.
  virtual bool IsNetworkLine() const { return false; }

  // Puts back the line settings and modem-control lines found at the open.
  virtual void Restore() = 0;
  // True when output leaves at the line speed (a real serial line): bytes queued ahead of
  // it then cost their time on the line before anything sent later (a cancel, a resend).
  virtual bool SendsAtLineSpeed() const { return false; }

  // The device is gone (a USB adapter unplugged, the other side of a pseudo-terminal closed):
  // it hung up or failed, and no byte moves again until it is opened anew. Its carrier (DCD)
  // then reads low.
  virtual bool LineLost() const { return false; }
  // The terminal type or window size changed (called on the program's thread, under the
  // port's lock; the port wakes its I/O thread afterwards).
  virtual void SetTerminal(const LineTerminal& /*terminal*/) {}

  // True once for each loss of carrier, when every byte received before it has been read:
  // what Read returns next came after it (a modem's NO CARRIER). A device that can tell
  // never returns bytes from both sides of a loss in one Read.
  virtual bool TakeCarrierLoss() { return false; }
  // True once for each call that failed to connect and said why (a modem's dial: "connection
  // refused"), when every byte received before its end has been read (its result code): the
  // reason in words, for the program to show beside what the line said.
  virtual bool TakeCallFailure(std::string& /*reason*/) { return false; }
};

}  // namespace corvane
