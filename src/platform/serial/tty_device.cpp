#include "platform/serial/tty_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>

#include "common/result_codes.h"
#include "platform/serial/tty_speed.h"

namespace corvane {
namespace {

struct SpeedCode {
  uint32_t speed;
  speed_t code;
};

// The speeds that have a B-constant (Linux's own above 115200); any other goes through
// termios2. A B-constant where there is one keeps the line readable to older tools.
constexpr std::array<SpeedCode, 29> kSpeedCodes = {{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

const SpeedCode* FindSpeedCode(uint32_t speed) {
  for (const SpeedCode& entry : kSpeedCodes) {
    if (entry.speed == speed) return &entry;
  }
  return nullptr;
}

tcflag_t DataBitsFlag(uint16_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

tcflag_t ParityFlags(uint16_t parity) {
  switch (parity) {
    case kParityOdd:
      return PARENB | PARODD;
    case kParityEven:
      return PARENB;
    case kParityMark:
      return PARENB | CMSPAR | PARODD;
    case kParitySpace:
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

// Within a busy wait, what the CPU does between two looks at the input queue.
void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

uint32_t CharactersPerSecond(const LineSettings& line) {
  const uint32_t bits = 1 + line.dataBits + (line.parity == kParityNone ? 0 : 1) + (line.stopBits == 1 ? 1 : 2);
  return std::max<uint32_t>(1, line.speed / bits);
}

size_t OutputAllowance(const LineSettings& line) {
  constexpr size_t kFifoBytes = 16;
  return std::max<size_t>(kFifoBytes, size_t{CharactersPerSecond(line)} * kOutputWindowMs / 1000);
}

int OutputRoomWaitMs(size_t queued, const LineSettings& line) {
  const size_t allowance = OutputAllowance(line);
  if (queued < allowance) return 0;
  const uint64_t toSend = queued - allowance / 2;
  const uint64_t cps = CharactersPerSecond(line);
  const uint64_t ms = (toSend * 1000 + cps - 1) / cps;
  return static_cast<int>(std::clamp<uint64_t>(ms, 1, 60'000));
}

termios RawTermios(termios tio, const LineSettings& line) {
  cfmakeraw(&tio);
  // XON/XOFF and RTS/CTS are the port's own business, never the kernel's.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | DataBitsFlag(line.dataBits) | ParityFlags(line.parity);
  if (line.stopBits != 1) tio.c_cflag |= CSTOPB;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  const SpeedCode* code = FindSpeedCode(line.speed);
  const speed_t base = code ? code->code : B38400;
  cfsetispeed(&tio, base);
  cfsetospeed(&tio, base);
  return tio;
}

std::unique_ptr<TtyDevice> TtyDevice::Open(const std::string& path, int16_t& reason) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    reason = SWCNOUARTPRESENT;
    return nullptr;
  }
  if (!isatty(fd.Get())) {
    reason = SWCINVALIDPORT;
    return nullptr;
  }
  // TIOCEXCL keeps other programs from opening the line after us; the lock finds another
  // program (or another port of ours) that already has it, which TIOCEXCL alone cannot.
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ioctl(fd.Get(), TIOCEXCL) != 0) {
    reason = SWCNOUARTPRESENT;
    return nullptr;
  }
  std::unique_ptr<TtyDevice> device(new TtyDevice(std::move(fd)));
  const int raw = device->fd_.Get();
  if (tcgetattr(raw, &device->saved_) != 0) {
    ioctl(raw, TIOCNXCL);
    device->restored_ = true;
    reason = SWCINVALIDPORT;
    return nullptr;
  }
  device->savedArbitrarySpeed_ = UsesArbitrarySpeed(raw);
  device->savedSpeed_ = ReadSpeed(raw).value_or(0);
  device->hasModemLines_ = ioctl(raw, TIOCMGET, &device->savedLines_) == 0;
  return device;
}

TtyDevice::~TtyDevice() { Restore(); }

size_t TtyDevice::OutputQueued() const {
  int queued = 0;
  if (ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

int TtyDevice::AddPollFds(std::vector<pollfd>& fds, bool wantWrite) {
  // Nothing will ever come: no descriptor to watch, and output is taken at once.
  if (lost_) return wantWrite ? 0 : -1;
  int timeout = -1;
  if (wantWrite && hasModemLines_) {
    // With the allowance used up the driver would still report room at once, so sleep
    // until the line has sent some instead of asking for POLLOUT.
    const int wait = OutputRoomWaitMs(OutputQueued(), line_);
    if (wait > 0) {
      wantWrite = false;
      timeout = wait;
    }
  }
  fds.push_back(pollfd{fd_.Get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
  return timeout;
}

void TtyDevice::AfterPoll(std::span<const pollfd> fds) {
  hangUpSeen_ = false;
  for (const pollfd& entry : fds) {
    if (entry.fd == fd_.Get() && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) hangUpSeen_ = true;
  }
}

void TtyDevice::NoteFailure(int error) {
  // EIO: hung up or unplugged; ENXIO and ENODEV: the device itself is gone; EBADF and EPIPE:
  // nothing can reach it any more.
  if (error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE) lost_ = true;
}

bool TtyDevice::TakeCarrierLoss() {
  if (!lost_ || lossTaken_) return false;
  lossTaken_ = true;
  return true;
}

size_t TtyDevice::Read(std::span<uint8_t> into) {
  if (into.empty() || lost_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), into.data(), into.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // End of file after a hang-up: what the line held has been read, and it stays hung up.
    if (n == 0 && hangUpSeen_) lost_ = true;
    if (n < 0) NoteFailure(errno);
    return 0;  // nothing waiting
  }
}

// On a pseudo-terminal, a read that finds the input empty sleeps until the kernel's worker
// has moved the writer's next bytes in, and each such sleep and wake-up lies on the path of
// the whole transfer: measured against lrzsz's rz, whose slower reads seldom find the input
// empty, it cost about a tenth of the speed. Looking at the queue's count for a few
// microseconds instead lets the next bytes arrive without the sleep. A real serial line
// brings its bytes far more slowly and is never waited for.
void TtyDevice::AwaitInput(size_t wanted, std::chrono::microseconds limit) {
  if (hasModemLines_ || lost_) return;
  using Clock = std::chrono::steady_clock;
  // Each look takes a lock the kernel's worker needs too: not more often than this.
  constexpr auto kLookInterval = std::chrono::microseconds(2);
  const Clock::time_point start = Clock::now();
  Clock::time_point nextLook = start;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= nextLook) {
      int queued = 0;
      if (ioctl(fd_.Get(), FIONREAD, &queued) != 0 || static_cast<size_t>(queued) >= wanted) return;
      nextLook = now + kLookInterval;
    }
    if (now - start >= limit) return;
    CpuRelax();
  }
}

size_t TtyDevice::Write(std::span<const uint8_t> from) {
  if (lost_) return from.size();  // a UART sends whether or not a line is attached
  if (hasModemLines_) {
    const size_t queued = OutputQueued();
    const size_t allowance = OutputAllowance(line_);
    from = from.first(queued >= allowance ? 0 : std::min(from.size(), allowance - queued));
  }
  if (from.empty()) return 0;
  for (;;) {
    const ssize_t n = ::write(fd_.Get(), from.data(), from.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) NoteFailure(errno);
    return 0;
  }
}

namespace {

// A driver that cannot make a speed sets the nearest it can (or a fallback such as 9600) and
// says so in the speed it reports; within 2% the two ends of a line still understand each
// other, the tolerance a UART's clock is built to.
bool SpeedMatches(std::optional<uint32_t> held, uint32_t asked) {
  if (!held) return false;
  const uint64_t difference = *held > asked ? *held - asked : asked - *held;
  return difference * 50 <= asked;
}

}  // namespace

bool TtyDevice::ApplyLine(const LineSettings& line) {
  if (lost_) {
    line_ = line;
    return true;
  }
  const int fd = fd_.Get();
  termios before{};
  if (tcgetattr(fd, &before) != 0) return false;
  const bool beforeArbitrary = UsesArbitrarySpeed(fd);
  // Needed only to put a termios2 speed back; a B-constant comes back with `before`.
  const std::optional<uint32_t> beforeSpeed = beforeArbitrary ? ReadSpeed(fd) : std::nullopt;
  termios tio = RawTermios(before, line);
  // Its result says nothing about the speed: tcsetattr fails when the driver has kept any part
  // of what it was given as it was (a pseudo-terminal keeps CS8 without parity whatever it is
  // asked), and the rest has still been set.
  tcsetattr(fd, TCSANOW, &tio);
  bool taken = FindSpeedCode(line.speed) || SetArbitrarySpeed(fd, line.speed);
  if (taken) taken = SpeedMatches(ReadSpeed(fd), line.speed);
  if (!taken) {
    // Refused: the line goes back to what it was, not to the stand-in speed of RawTermios or
    // the driver's fallback.
    tcsetattr(fd, TCSANOW, &before);
    if (beforeArbitrary && beforeSpeed) SetArbitrarySpeed(fd, *beforeSpeed);
    return false;
  }
  line_ = line;
  return true;
}

void TtyDevice::SetModemControl(bool dtr, bool rts) {
  int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  // A pseudo-terminal has no modem lines; the ioctls then fail and change nothing.
  if (raise != 0) ioctl(fd_.Get(), TIOCMBIS, &raise);
  if (lower != 0) ioctl(fd_.Get(), TIOCMBIC, &lower);
}

ModemStatus TtyDevice::ReadModemStatus() {
  if (lost_) return ModemStatus{true, false};
  int lines = 0;
  if (ioctl(fd_.Get(), TIOCMGET, &lines) != 0) return ModemStatus{};  // no lines: both high
  return ModemStatus{(lines & TIOCM_CTS) != 0, (lines & TIOCM_CAR) != 0};
}

void TtyDevice::Restore() {
  if (restored_ || !fd_.Valid()) return;
  restored_ = true;
  tcsetattr(fd_.Get(), TCSANOW, &saved_);
  if (savedArbitrarySpeed_ && savedSpeed_ != 0) SetArbitrarySpeed(fd_.Get(), savedSpeed_);
  if (hasModemLines_) {
    int raise = savedLines_ & (TIOCM_DTR | TIOCM_RTS);
    int lower = ~savedLines_ & (TIOCM_DTR | TIOCM_RTS);
    if (raise != 0) ioctl(fd_.Get(), TIOCMBIS, &raise);
    if (lower != 0) ioctl(fd_.Get(), TIOCMBIC, &lower);
  }
  ioctl(fd_.Get(), TIOCNXCL);
}

}  // namespace corvane
