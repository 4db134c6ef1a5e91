// The port on real pseudo-terminals: line settings as the kernel holds them, bytes both
// ways, XON/XOFF as the remote sees it, restoring the line at close, hang-ups.

#include "platform/serial/tty_device.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "platform/serial/tty_speed.h"
#include "platform/system/events.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::MakePtyPair;
using testing::PtyPair;
using testing::ReadBytes;
using testing::ReadReady;
using testing::SocatPair;
using testing::WaitUntil;
using testing::WriteAll;
using namespace std::chrono_literals;

// DC1 and DC3, the bytes that resume and stop the other side's output when XON/XOFF is on.
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

// The queue sizes, 12000 to receive and 4000 to send, set the numbers in the tests below: 8400 is
// 70% of the receive queue, 3600 is 30%, and byte 4001 finds the send queue full. A failed open
// gives a null handle, and the reason is dropped.
PortHandle OpenOn(const std::string& path) {
  int16_t reason = 0;
  std::unique_ptr<TtyDevice> device = TtyDevice::Open(path, reason);
  if (!device) return nullptr;
  return CommOpenDevice(std::move(device), 12000, 4000);
}

// Does not wait: it stops at the first negative result, so callers first wait for RxQueueCount to
// reach what they expect. Asking for more than is there shows that nothing follows.
std::string Take(Port& port, size_t n) {
  std::string got;
  while (got.size() < n) {
    const int b = GetByte(port);
    if (b < 0) break;
    got.push_back(static_cast<char>(b));
  }
  return got;
}

// Built with an explicit length because the first byte is NUL.
std::string AllByteValues() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[static_cast<size_t>(i)] = static_cast<char>(i);
  return s;
}

// The speeds of the 8250 divisor rule (115200 / speed): what a PC's UART could run at.
constexpr std::array<uint32_t, 20> kDivisorSpeeds = {50,   75,   110,  134,  150,  300,   600,   1200,  1800,  2000,
                                                     2400, 3600, 4800, 7200, 9600, 14400, 19200, 38400, 57600, 115200};

// Each speed is checked three ways: the result code, the kernel's value read through the slave
// descriptor the test kept, and what the port itself reports.
TEST(TtyDevice, SetsEveryAcceptedSpeed) {
  PtyPair pty = MakePtyPair();
  ASSERT_TRUE(pty.master.Valid());
  PortHandle port = OpenOn(pty.slavePath);
  ASSERT_TRUE(port);
  std::vector<uint32_t> speeds(kDivisorSpeeds.begin(), kDivisorSpeeds.end());
  // Today's adapters and boards, with and without a B-constant, and the ends of the range.
  for (uint32_t speed : {230400u, 250000u, 460800u, 921600u, 1000000u, 1234567u, 1500000u, 2000000u, 4000000u,
                         12000000u, 1u, kMaxSpeed}) {
    speeds.push_back(speed);
  }
  for (uint32_t speed : speeds) {
    SCOPED_TRACE(speed);
    ASSERT_EQ(ConfigureLine(*port, speed, kParityNone, 8, 1), SWCSUCCESSFUL);
    EXPECT_EQ(ReadSpeed(pty.slave.Get()), speed);
    EXPECT_EQ(GetLineSettings(*port).speed, speed);
  }
}

TEST(TtyDevice, SetsFramingInRawMode) {
  struct Row {
    const char* name;
    uint16_t parity;
    uint16_t dataBits;
    uint16_t stopBits;
    tcflag_t size;
    tcflag_t parityFlags;
    bool twoStops;
  };
  // Mark and space parity are both CMSPAR, told apart by PARODD: mark sets it and space does not,
  // just as odd parity sets it and even does not.
  const Row rows[] = {
      {"8N1", kParityNone, 8, 1, CS8, 0, false},
      {"7E1", kParityEven, 7, 1, CS7, PARENB, false},
      {"7O2", kParityOdd, 7, 2, CS7, PARENB | PARODD, true},
      {"6M1", kParityMark, 6, 1, CS6, PARENB | CMSPAR | PARODD, false},
      {"5S2", kParitySpace, 5, 2, CS5, PARENB | CMSPAR, true},
  };
  PtyPair pty = MakePtyPair();
  PortHandle port = OpenOn(pty.slavePath);
  ASSERT_TRUE(port);
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.slave.Get(), &cooked), 0);
  // The flags raw mode must clear are set first; on a terminal that lacked them the checks below
  // would pass without RawTermios doing anything.
  cooked.c_iflag |= IXON | IXOFF | ICRNL;
  cooked.c_cflag |= CRTSCTS;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // What the device is given...
    const termios made = RawTermios(cooked, LineSettings{9600, row.parity, row.dataBits, row.stopBits});
    EXPECT_EQ(made.c_cflag & CSIZE, row.size);
    EXPECT_EQ(made.c_cflag & (PARENB | PARODD | CMSPAR), row.parityFlags);
    EXPECT_EQ((made.c_cflag & CSTOPB) != 0, row.twoStops);
    EXPECT_EQ(made.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(made.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(made.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(made.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&made), speed_t(B9600));
    // ...and what a pseudo-terminal keeps of it (it forces CS8 and drops PARENB).
    ASSERT_EQ(ConfigureLine(*port, 7200, row.parity, row.dataBits, row.stopBits), SWCSUCCESSFUL);
    termios held{};
    ASSERT_EQ(tcgetattr(pty.slave.Get(), &held), 0);
    // Only PARODD and CMSPAR are compared, since PARENB does not survive: 7E1 expects neither, 7O2
    // PARODD, 6M1 both, 5S2 CMSPAR alone.
    EXPECT_EQ(held.c_cflag & (PARODD | CMSPAR), row.parityFlags & (PARODD | CMSPAR));
    EXPECT_EQ((held.c_cflag & CSTOPB) != 0, row.twoStops);
    EXPECT_EQ(held.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(held.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // 7200 has no B-constant, so the speed is read with ReadSpeed rather than cfgetospeed.
    EXPECT_EQ(ReadSpeed(pty.slave.Get()), 7200u);
  }
}

// A serial line is fed about 40 ms of output (never less than 16 bytes) so that flow
// control stops it soon; a full driver queue means a sleep until half the allowance is free.
TEST(TtyDevice, SerialOutputIsPacedToTheLineSpeed) {
  struct Row {
    const char* name;
    LineSettings line;
    uint32_t charsPerSecond;
    size_t allowance;
    size_t queued;
    int waitMs;
  };
  // A character is a start bit, the data bits, a parity bit if any, and the stop bits: 7E2 is
  // 1+7+1+2 = 11, and 2400/11 gives 218. The wait is the time to fall to half the allowance,
  // rounded up: 20 queued less 8 leaves 12, and 12/218 s is 56 ms. At 115200, 40 ms is 460
  // characters, so 4096 queued wait for 3866 to go, 336 ms.
  const Row rows[] = {
      {"2400 8N1, room", {2400, kParityNone, 8, 1}, 240, 16, 15, 0},
      {"2400 8N1, full", {2400, kParityNone, 8, 1}, 240, 16, 16, 34},  // 8 chars at 240/s
      {"2400 7E2 is 11 bits", {2400, kParityEven, 7, 2}, 218, 16, 20, 56},
      {"115200 8N1", {115200, kParityNone, 8, 1}, 11520, 460, 460, 20},
      {"115200 8N1 over-full", {115200, kParityNone, 8, 1}, 11520, 460, 4096, 336},
      {"50 5N1 rounds up", {50, kParityNone, 5, 1}, 7, 16, 16, 1143},
      {"queue emptied", {9600, kParityNone, 8, 1}, 960, 38, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CharactersPerSecond(row.line), row.charsPerSecond);
    EXPECT_EQ(OutputAllowance(row.line), row.allowance);
    EXPECT_EQ(OutputRoomWaitMs(row.queued, row.line), row.waitMs);
  }
}

// A pseudo-terminal has no CTS or DCD wires, so the device must answer for them. High is what lets
// output run under RTS/CTS or DCD flow control and keeps a fresh port from looking like a lost
// carrier.
TEST(TtyDevice, PseudoTerminalReadsCtsAndDcdHigh) {
  PtyPair pty = MakePtyPair();
  int16_t reason = 0;
  std::unique_ptr<TtyDevice> device = TtyDevice::Open(pty.slavePath, reason);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->NeedsStatusPolling());
  const ModemStatus status = device->ReadModemStatus();
  EXPECT_TRUE(status.cts);
  EXPECT_TRUE(status.dcd);
}

TEST(TtyDevice, BusyDeviceDoesNotOpenTwice) {
  PtyPair pty = MakePtyPair();
  PortHandle first = OpenOn(pty.slavePath);
  ASSERT_TRUE(first);
  int16_t reason = 0;
  EXPECT_FALSE(TtyDevice::Open(pty.slavePath, reason));
  EXPECT_EQ(reason, SWCNOUARTPRESENT);
  // The device must be released by the time CommClose returns, as the next open follows at once
  // with no retry.
  CommClose(std::move(first), 0);
  EXPECT_TRUE(TtyDevice::Open(pty.slavePath, reason));
}

// `pty.slave` stays open throughout, so the settings can be read after the port has gone.
TEST(TtyDevice, CloseRestoresTheLineFoundAtOpen) {
  struct Row {
    const char* name;
    void (*prepare)(int fd);
  };
  const Row rows[] = {
      {"cooked 9600",
       [](int fd) {
         termios tio{};
         tcgetattr(fd, &tio);
         cfsetspeed(&tio, B9600);
         tio.c_lflag |= ICANON | ECHO;
         tio.c_iflag |= IXON | ICRNL;
         tcsetattr(fd, TCSANOW, &tio);
       }},
      {"7E2 at 14400 (termios2)",
       [](int fd) {
         termios tio{};
         tcgetattr(fd, &tio);
         tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
         tcsetattr(fd, TCSANOW, &tio);
         // Comes last, because `tio` still carries the old speed and a later tcsetattr would put
         // that back.
         SetArbitrarySpeed(fd, 14400);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PtyPair pty = MakePtyPair();
    row.prepare(pty.slave.Get());
    // Read back rather than taken from `prepare`, since a pseudo-terminal does not keep every flag
    // it is given.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave.Get(), &before), 0);
    const auto speedBefore = ReadSpeed(pty.slave.Get());
    PortHandle port = OpenOn(pty.slavePath);
    ASSERT_TRUE(port);
    // Speed and parity here differ from both rows, so a close that restored nothing would show up.
    ConfigureLine(*port, 2000, kParityMark, 5, 1);
    SetXonXoff(*port, 1);
    CommClose(std::move(port), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave.Get(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
    EXPECT_EQ(ReadSpeed(pty.slave.Get()), speedBefore);
  }
}

TEST(TtyDevice, BytesFlowBothWaysWithXonXoffOff) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  const std::string all = AllByteValues();
  // Out: every byte value reaches the remote unchanged.
  const auto* bytes = reinterpret_cast<const uint8_t*>(all.data());
  EXPECT_EQ(SendBytes(*port, std::span(bytes, all.size())), all.size());
  EXPECT_EQ(ReadBytes(pair.Peer(), all.size()), all);
  // In: DC1 and DC3 are data while XON/XOFF is off.
  ASSERT_TRUE(WriteAll(pair.Peer(), all));
  // If DC1 and DC3 were taken as flow control, the count would stop at 254.
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == all.size(); }));
  EXPECT_EQ(Take(*port, all.size()), all);
  // DC3 (0x13) comes after DC1 (0x11) in the sequence, so had they been obeyed, output would now
  // be held.
  EXPECT_FALSE(GetFlowState(*port).txHeldByXoff);
}

TEST(TtyDevice, Dc3HoldsOutputUntilDc1AndNeitherIsData) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  SetXonXoff(*port, 1);
  ASSERT_TRUE(XonXoffEnabled(*port));
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string("a") + kXoff + "b"));
  // DC3 must have been acted on before anything is queued, or "held" could leave at once.
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port).txHeldByXoff; }));
  SendString(*port, "held");
  EXPECT_FALSE(WaitTxDrained(*port, 100));
  EXPECT_EQ(ReadReady(pair.Peer()), "");
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXon) + "c"));
  EXPECT_EQ(ReadBytes(pair.Peer(), 4), "held");
  EXPECT_FALSE(GetFlowState(*port).txHeldByXoff);
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == 3; }));
  EXPECT_EQ(Take(*port, 10), "abc");
}

// While the remote holds the line nothing leaves, so the number of bytes accepted shows the size
// of the send queue. The repeating digits would show a lost or reordered byte.
TEST(TtyDevice, HeldLineQueues4000BytesThenRefuses) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  SetXonXoff(*port, 1);
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXoff)));
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port).txHeldByXoff; }));
  std::string queued;
  for (int i = 0; i < 4000; ++i) {
    const char c = static_cast<char>('0' + i % 10);
    ASSERT_EQ(PutByte(*port, static_cast<uint8_t>(c)), SWCSUCCESSFUL) << i;
    queued.push_back(c);
  }
  EXPECT_EQ(TxQueueFull(*port), 1);
  EXPECT_EQ(PutByte(*port, '!'), SWCQUEUEISFULL);
  EXPECT_EQ(ReadReady(pair.Peer()), "");
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXon)));
  EXPECT_EQ(ReadBytes(pair.Peer(), queued.size()), queued);
  EXPECT_EQ(TxQueueFull(*port), 0);
}

TEST(TtyDevice, TurningXonXoffOffReleasesHeldOutput) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  SetXonXoff(*port, 1);
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXoff)));
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port).txHeldByXoff; }));
  PutByte(*port, 'x');
  // Confirms the byte is stuck; no DC1 is sent in this test, so only switching off can free it.
  EXPECT_FALSE(WaitTxDrained(*port, 50));
  SetXonXoff(*port, 0);
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), "x");
}

TEST(TtyDevice, SendsXoffAtHighWaterAndXonBelowLowWater) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  SetXonXoff(*port, 1);
  // One byte short of the mark: 8399 must not trigger XOFF, and the next byte, making 8400, must.
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(8399, 'r')));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == 8399; }));
  EXPECT_FALSE(GetFlowState(*port).xoffSent);
  EXPECT_EQ(ReadReady(pair.Peer()), "");
  ASSERT_TRUE(WriteAll(pair.Peer(), "r"));
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), std::string(1, kXoff));
  EXPECT_TRUE(GetFlowState(*port).xoffSent);
  // 3600 left is not below 30%: no XON yet.
  EXPECT_EQ(Take(*port, 8400 - 3600).size(), 8400u - 3600u);
  EXPECT_TRUE(GetFlowState(*port).xoffSent);
  // This leaves 3599, the first count below 30% of 12000. `xoffSent` is checked right after with
  // no wait, so taking the byte must itself settle it.
  EXPECT_EQ(Take(*port, 1), "r");
  EXPECT_FALSE(GetFlowState(*port).xoffSent);
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), std::string(1, kXon));
}

// Turning XON/XOFF on over the high-water mark stops the remote at once; turning it off
// while the remote is stopped sends the DC1 it waits for, or it would never go on.
TEST(TtyDevice, SwitchingXonXoffSettlesWhatTheRemoteIsOwed) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(9000, 'r')));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == 9000; }));
  EXPECT_EQ(ReadReady(pair.Peer()), "");
  SetXonXoff(*port, 1);
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), std::string(1, kXoff));
  SetXonXoff(*port, 0);
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), std::string(1, kXon));
  EXPECT_FALSE(GetFlowState(*port).xoffSent);
  // Off, draining the queue owes nothing more.
  EXPECT_EQ(Take(*port, 9000).size(), 9000u);
  // 'k' must be the next byte the remote sees: a stray DC1 from draining past the low mark would
  // arrive in front of it.
  PutByte(*port, 'k');
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), "k");
}

TEST(TtyDevice, XoffGoesAheadOfQueuedOutput) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  PortHandle port = OpenOn(pair.PortPath());
  ASSERT_TRUE(port);
  SetXonXoff(*port, 1);
  // The remote holds us, then fills our receive queue past 70%.
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXoff)));
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port).txHeldByXoff; }));
  SendString(*port, "queued");
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(8400, 'r')));
  // The remote's DC3 holds data only: the port's own DC3 gets out while "queued" waits, and the
  // six bytes follow only after DC1.
  EXPECT_EQ(ReadBytes(pair.Peer(), 1), std::string(1, kXoff));
  ASSERT_TRUE(WriteAll(pair.Peer(), std::string(1, kXon)));
  EXPECT_EQ(ReadBytes(pair.Peer(), 6), "queued");
}

// The remote side goes for good (a USB adapter unplugged; here the pseudo-terminal's master
// closed): the port says so, wakes the program's wait once, reports the carrier low and,
// without flow control holding it, lets output go nowhere instead of piling up.
TEST(TtyDevice, AVanishedDeviceIsALostLine) {
  PtyPair pty = MakePtyPair();
  PortHandle port = OpenOn(pty.slavePath);
  ASSERT_TRUE(port);
  ASSERT_TRUE(WriteAll(pty.master.Get(), "last words"));
  // The bytes must be in the port's queue before the master closes, since they are read back after
  // the loss.
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == 10; }));
  EXPECT_FALSE(LineLost(*port));
  EXPECT_TRUE(GetModemStatus(*port).dcd);
  EXPECT_EQ(CarrierLossCount(*port), 0u);

  WaitReadable(std::span<const int>(), 0);  // the wake-up pipe exists, and is empty
  const auto start = std::chrono::steady_clock::now();
  pty.master.Reset();
  pty.slave.Reset();
  WaitReadable(std::span<const int>(), 5000);
  // The wait could last 5 s, so ending under 2 s shows that the loss woke it, not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the wait was not woken";
  ASSERT_TRUE(WaitUntil([&] { return LineLost(*port); }));
  EXPECT_FALSE(GetModemStatus(*port).dcd);
  EXPECT_EQ(CarrierLossCount(*port), 1u) << "the loss counts once";
  EXPECT_EQ(Take(*port, 10), "last words");
  SendString(*port, "into the void");
  EXPECT_TRUE(WaitUntil([&] { return TxQueueCount(*port) == 0; }));
}

// Counts the CPU time of all threads in the process, so work off the test's own thread shows,
// while sleeping adds nothing.
double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// An open line with nothing to move sleeps in poll(), whether the remote is there and quiet
// (every flow control on, output held by the remote's DC3) or gone (the line hangs up).
TEST(TtyDevice, QuietOrHungUpLineCostsNoCpu) {
  struct Row {
    const char* name;
    bool hangUp;
  };
  for (const Row& row : {Row{"quiet line, output held", false}, Row{"hung-up line", true}}) {
    SCOPED_TRACE(row.name);
    PtyPair pty = MakePtyPair();
    PortHandle port = OpenOn(pty.slavePath);
    ASSERT_TRUE(port);
    SetXonXoff(*port, 1);
    SetRtsCts(*port, 1);
    // DCD flow matters for the hung-up row: a lost line reads as carrier low, so output is held,
    // whereas in AVanishedDeviceIsALostLine, with no flow control, the queue drains away.
    SetDcdFlow(*port, 1);
    if (row.hangUp) {
      SendString(*port, "pending");
      pty.master.Reset();  // the remote side goes away: the line reports POLLHUP
      pty.slave.Reset();
    } else {
      // The hold is waited for before queueing, so that all seven bytes of "pending" are still
      // there at the end.
      ASSERT_TRUE(WriteAll(pty.master.Get(), std::string(1, kXoff)));
      ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*port).txHeldByXoff; }));
      SendString(*port, "pending");
    }
    const double start = ProcessCpuMs();
    std::this_thread::sleep_for(400ms);
    // A thread spinning in poll() would burn close to the full 400 ms, so 100 leaves room for
    // noise yet still catches it.
    EXPECT_LT(ProcessCpuMs() - start, 100.0);
    EXPECT_EQ(GetByte(*port), SWCQUEUEISEMPTY);
    EXPECT_EQ(TxQueueCount(*port), 7u);
  }
}

}  // namespace
}  // namespace corvane
