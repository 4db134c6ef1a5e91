/*
 * Gives the serial port tests a remote side they can control, either a real pseudo-terminal or a
 * scripted line in memory. The read and write helpers work on the peer's descriptor and give up at
 * a deadline, so a silent port fails a test instead of hanging it. For the fake, the test changes
 * a FakeLine under its mutex and then pokes an eventfd; the port, asleep in poll() on that
 * descriptor, wakes and fetches the change through FakeDevice, which records what the port did.
 */
#include "unit/platform/serial/serial_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "platform/serial/tty_device.h"
#include "platform/timer/timer.h"

extern char** environ;

namespace corvane::testing {

using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns what arrived, which may be shorter than `count`, so callers compare the string itself.
// Each read is capped at what is still missing: after asking for 1 byte of 7, the other 6 stay for
// the next call.
std::string ReadBytes(int fd, size_t count, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string got;
  char buf[4096];
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative timeout from poll(), which would wait without end.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return got;
}

std::string ReadReady(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The deadline is only looked at between writes, so `fd` must be non-blocking; both kinds of peer
// descriptor made here are. A short write drops the sent part from the view and goes on with the
// rest.
bool WriteAll(int fd, std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!bytes.empty()) {
    if (Clock::now() >= deadline) return false;
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
  return true;
}

PtyPort::PtyPort(uint32_t rx, uint32_t tx) {
  int16_t reason = 0;
  port = CommOpenDevice(TtyDevice::Open(pty.slavePath, reason), rx, tx);
}

PtyPair MakePtyPair() {
  PtyPair pair;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return pair;
  pair.master.Reset(master);
  pair.slave.Reset(slave);
  pair.slavePath = name;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return pair;
}

// Each failure returns normally with `peer_` still invalid, so Ready() is false, and the
// destructor still runs and removes whatever was made up to then.
SocatPair::SocatPair() {
  char tmpl[] = "/tmp/corvane-serial-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    failure_ = std::string("cannot make a directory for the socat links: ") + std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  portPath_ = dir_ + "/a";
  const std::string peerPath = dir_ + "/b";
  std::string a = "pty,raw,echo=0,link=" + portPath_;
  std::string b = "pty,raw,echo=0,link=" + peerPath;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {
      const_cast<char*>("socat"), const_cast<char*>("-d"), const_cast<char*>("-d"), a.data(), b.data(), nullptr};
  const int rc = posix_spawnp(&pid_, "socat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and leaves the pid unspecified, so `pid_` goes
  // back to -1 for the destructor's test.
  if (rc != 0) {
    pid_ = -1;
    failure_ = std::string("cannot start socat (") + std::strerror(rc) + "); scripts/install-deps.sh installs it";
    return;
  }
  struct stat st {};
  // socat makes the links some time after it starts, and stat() follows a link, so both terminals
  // must exist before the peer is opened.
  const bool linked = WaitUntil([&] { return stat(portPath_.c_str(), &st) == 0 && stat(peerPath.c_str(), &st) == 0; },
                                std::chrono::seconds(5));
  if (!linked) {
    failure_ = "socat made no pseudo-terminal links in " + dir_;
    return;
  }
  peer_.Reset(open(peerPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!peer_.Valid()) failure_ = "cannot open " + peerPath + ": " + std::strerror(errno);
}

// The pid test matters: kill() with -1 would signal every process it may reach. waitpid() reaps
// socat before the links are removed, and rmdir() needs them gone because it takes only an empty
// directory.
SocatPair::~SocatPair() {
  peer_.Reset();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    unlink((dir_ + "/a").c_str());
    unlink((dir_ + "/b").c_str());
    rmdir(dir_.c_str());
  }
}

FakeLine::FakeLine() : event(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void FakeLine::Poke() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(event.Get(), &one, sizeof one);
}

void FakeLine::Feed(std::string_view bytes) {
  {
    std::lock_guard lock(mutex);
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }
  Poke();
}

void FakeLine::SetStatus(bool cts, bool dcd, bool notify) {
  {
    std::lock_guard lock(mutex);
    status = ModemStatus{cts, dcd};
  }
  if (notify) Poke();
}

void FakeLine::SetHungUp(bool value) {
  {
    std::lock_guard lock(mutex);
    hungUp = value;
    // The pipe is made under the same lock that sets `hungUp`, so AddPollFds cannot see the flag
    // before the pipe. It is made once and kept, and closing the write end at once gives the read
    // end its lasting POLLHUP.
    if (value && !hangUpFd.Valid()) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        hangUpFd.Reset(fds[0]);
        close(fds[1]);
      }
    }
  }
  // A port already asleep is polling `event`, not the pipe; the poke brings it round to AddPollFds
  // again.
  Poke();
}

namespace {

class FakeDevice final : public PortDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}

  int AddPollFds(std::vector<pollfd>& fds, bool /*wantWrite*/) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    ++line_->pollRounds;
    if (line_->hungUp) {
      fds.push_back(pollfd{line_->hangUpFd.Get(), POLLIN, 0});
      return -1;
    }
    // Level-triggered like a tty: bytes still waiting keep the descriptor readable.
    if (!line_->incoming.empty()) {
      // AfterPoll sets the counter to zero however few bytes Read takes: with 10 fed and 4 read,
      // this write is what wakes the port for the other 6.
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(line_->event.Get(), &one, sizeof one);
    }
    fds.push_back(pollfd{line_->event.Get(), POLLIN, 0});
    return -1;
  }
  void AfterPoll(std::span<const pollfd> fds) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    if (!line_->hungUp && !fds.empty() && (fds[0].revents & POLLIN)) {
      uint64_t value;
      [[maybe_unused]] ssize_t n = read(line_->event.Get(), &value, sizeof value);
    }
  }
  size_t Read(std::span<uint8_t> into) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    if (line_->hungUp) return 0;
    size_t n = 0;
    while (n < into.size() && !line_->incoming.empty()) {
      into[n++] = line_->incoming.front();
      line_->incoming.pop_front();
    }
    return n;
  }
  size_t Write(std::span<const uint8_t> from) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    if (line_->hungUp) return 0;
    // Taken once per call, so bytes written together share a tick, and `writeTicks` stays the same
    // length as `written`.
    const uint32_t tick = TickCount();
    for (uint8_t byte : from) {
      line_->written.push_back(static_cast<char>(byte));
      line_->writeTicks.push_back(tick);
    }
    return from.size();
  }
  bool ApplyLine(const LineSettings& line) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    if (line.speed > line_->fastestSpeed) return false;
    line_->line = line;
    ++line_->lineApplied;
    return true;
  }
  void SetModemControl(bool dtr, bool rts) override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    line_->dtr = dtr;
    line_->rts = rts;
  }
  ModemStatus ReadModemStatus() override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    return line_->status;
  }
  bool NeedsStatusPolling() const override {
    std::lock_guard lock(line_->mutex);
    return line_->statusPolling;
  }
  void Restore() override {
    std::lock_guard lock(line_->mutex);
    ++line_->calls;
    ++line_->restores;
  }

 private:
  std::shared_ptr<FakeLine> line_;
};

}  // namespace

std::unique_ptr<PortDevice> MakeFakeDevice(std::shared_ptr<FakeLine> line) {
  return std::make_unique<FakeDevice>(std::move(line));
}

}  // namespace corvane::testing
