#pragma once
// Helpers for the port-layer tests: a pseudo-terminal pair (openpty or socat), a scripted
// fake device, and peer-side reads with deadlines.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/port.h"
#include "platform/serial/port_device.h"
#include "platform/system/unique_fd.h"

namespace corvane::testing {

// Polls `done` every millisecond until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(3));

// Reads from `fd` until `count` bytes came or `limit` passed.
std::string ReadBytes(int fd, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3));
// Whatever `fd` has ready right now, without waiting.
std::string ReadReady(int fd);
// Writes all of `bytes`, waiting while the other side is slow.
bool WriteAll(int fd, std::string_view bytes);

// A pseudo-terminal: the port opens `slavePath`; the test plays the remote on `master`.
// `slave` stays open so the test can read the line settings back.
struct PtyPair {
  UniqueFd master;
  UniqueFd slave;
  std::string slavePath;
};
PtyPair MakePtyPair();

// A port on a pseudo-terminal (a TtyDevice on its slave side); the test is the remote on the
// master side.
struct PtyPort {
  PtyPair pty = MakePtyPair();
  PortHandle port;
  PtyPort(uint32_t rx, uint32_t tx);
  int Peer() const { return pty.master.Get(); }
};

// Two linked pseudo-terminals from socat: the port opens `portPath`, the test the other.
// When they cannot be made, `Failure` says why (socat missing, no links, peer not opened).
class SocatPair {
 public:
  SocatPair();
  ~SocatPair();
  bool Ready() const { return peer_.Valid(); }
  const std::string& Failure() const { return failure_; }
  const std::string& PortPath() const { return portPath_; }
  int Peer() const { return peer_.Get(); }

 private:
  std::string dir_;
  std::string portPath_;
  pid_t pid_ = -1;
  UniqueFd peer_;
  std::string failure_;
};

// What a FakeDevice does and saw; shared between the test and the device the port owns.
struct FakeLine {
  std::mutex mutex;
  std::deque<uint8_t> incoming;      // bytes the device will hand to the port
  std::string written;               // bytes the port wrote
  std::vector<uint32_t> writeTicks;  // TickCount at each written byte
  ModemStatus status;
  bool statusPolling = false;  // NeedsStatusPolling
  bool hungUp = false;         // the device reports POLLHUP and moves nothing
  LineSettings line;
  int lineApplied = 0;
  uint32_t fastestSpeed = kMaxSpeed;  // a faster speed is refused, as a driver refuses one
  bool dtr = false;
  bool rts = false;
  int restores = 0;
  int calls = 0;       // every call the port made
  int pollRounds = 0;  // AddPollFds calls
  UniqueFd event;      // readable while `incoming` has bytes or a change is to be seen
  UniqueFd hangUpFd;   // a pipe end whose writer is gone: POLLHUP for ever

  FakeLine();
  void Feed(std::string_view bytes);
  // Changes CTS/DCD; with `notify` the port is woken as a real event would.
  void SetStatus(bool cts, bool dcd, bool notify = true);
  void SetHungUp(bool hungUp);
  void Poke();
  template <typename T>
  T Get(T FakeLine::*field) {
    std::lock_guard lock(mutex);
    return this->*field;
  }
};

std::unique_ptr<PortDevice> MakeFakeDevice(std::shared_ptr<FakeLine> line);

}  // namespace corvane::testing
