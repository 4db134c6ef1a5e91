// The program's thread on a quiet line: a key typed after a pause is written by PutByte
// itself, and the device may be read by the program's thread when its sleep finds input
// there; flow control leaves both to the I/O thread.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::PtyPort;
using testing::ReadBytes;
using testing::WaitUntil;
using testing::WriteAll;

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

TEST(PortProgramIo, TheDeviceIsOfferedOnlyWhileNoFlowControlIsOn) {
  for (const int flow : {0, 1, 2, 3}) {
    SCOPED_TRACE(flow);
    PtyPort p(4096, 4096);
    ASSERT_TRUE(p.port);
    SetXonXoff(*p.port, flow == 1);
    SetRtsCts(*p.port, flow == 2);
    SetDcdFlow(*p.port, flow == 3);
    if (flow == 0) {
      EXPECT_GE(PortInputFd(*p.port), 0);
    } else {
      EXPECT_EQ(PortInputFd(*p.port), -1);
      EXPECT_FALSE(ReadInputNow(*p.port));
    }
  }
}

// What the remote sends is read by whichever thread comes first, in order and once: the
// program's reads and the I/O thread's fill the one receive queue.
TEST(PortProgramIo, ReadsByTheProgramAndTheIoThreadKeepTheOrder) {
  PtyPort p(4096, 4096);
  ASSERT_TRUE(p.port);
  EXPECT_FALSE(ReadInputNow(*p.port));  // nothing waits: nothing read, the device still offered
  EXPECT_GE(PortInputFd(*p.port), 0);
  std::string sent;
  std::string got;
  std::vector<uint8_t> buffer(4096);
  for (int i = 0; i < 200; ++i) {
    const std::string piece = std::to_string(i) + ",";
    ASSERT_TRUE(WriteAll(p.Peer(), piece));
    sent += piece;
    const int fd = PortInputFd(*p.port);
    if (fd >= 0 && Readable(fd, 5)) ReadInputNow(*p.port);
    const uint32_t n = GetBytes(*p.port, buffer);
    got.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  ASSERT_TRUE(WaitUntil([&] {
    const uint32_t n = GetBytes(*p.port, buffer);
    got.append(reinterpret_cast<const char*>(buffer.data()), n);
    return got.size() >= sent.size();
  }));
  EXPECT_EQ(got, sent);
}

// Typed after a pause with no flow control on, a key is on the line when PutByte returns;
// with XON/XOFF on it goes through the I/O thread, and a DC3 still holds it.
TEST(PortProgramIo, AKeyAfterAPauseIsWrittenAtOnceUnlessFlowControlIsOn) {
  PtyPort p(4096, 4096);
  ASSERT_TRUE(p.port);
  ASSERT_EQ(PutByte(*p.port, 'k'), SWCSUCCESSFUL);
  EXPECT_EQ(TxQueueCount(*p.port), 0u) << "written by PutByte itself";
  EXPECT_EQ(ReadBytes(p.Peer(), 1), "k");

  SetXonXoff(*p.port, 1);
  ASSERT_TRUE(WriteAll(p.Peer(), "\x13"));
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*p.port).txHeldByXoff; }));
  ASSERT_EQ(PutByte(*p.port, 'h'), SWCSUCCESSFUL);
  EXPECT_FALSE(Readable(p.Peer(), 50)) << "a held line sent the key";
  EXPECT_EQ(TxQueueCount(*p.port), 1u);
  ASSERT_TRUE(WriteAll(p.Peer(), "\x11"));
  EXPECT_EQ(ReadBytes(p.Peer(), 1), "h");
}

}  // namespace
}  // namespace corvane
