// The port lease: the calling thread drives the device while the I/O thread stands aside.
// What the queues hold when it is taken comes first, nothing is lost at the release, and the
// I/O thread moves bytes again afterwards.

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>

#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "unit/platform/serial/dropped_call_device.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::FakeLine;
using testing::MakeFakeDevice;
using testing::PtyPort;
using testing::ReadBytes;
using testing::WaitUntil;
using testing::WriteAll;
using namespace std::chrono_literals;

// A pseudo-terminal holds some hundred kilobytes unread; more than that waits in the queue.
constexpr size_t kMoreThanThePtyHolds = 2 * 1024 * 1024;
constexpr uint32_t kBigQueue = 4 * 1024 * 1024;

std::span<const uint8_t> Bytes(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Numbered, so a byte out of place or lost shows.
std::string Numbered(char tag, size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += tag + std::to_string(i) + ' ';
  s.resize(n);
  return s;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Reads through the lease until `count` bytes came or a read times out.
std::string LeaseReadAll(PortLease& lease, size_t count, size_t chunk) {
  std::string got;
  std::vector<uint8_t> buffer(chunk);
  while (got.size() < count) {
    const size_t n = lease.Read(std::span(buffer).first(std::min(chunk, count - got.size())), 3000);
    if (n == 0) break;
    got.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return got;
}

TEST(PortLease, QueuedInputComesFirstAndWhatIsLeftStaysQueued) {
  for (const size_t chunk : {size_t{1}, size_t{700}, size_t{64 * 1024}}) {
    SCOPED_TRACE(chunk);
    PtyPort p(64 * 1024, 16 * 1024);
    ASSERT_TRUE(p.port);
    const std::string queued = Numbered('q', 3000);
    ASSERT_TRUE(WriteAll(p.Peer(), queued));
    ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*p.port) == queued.size(); }));
    const std::string inFlight = Numbered('f', 2000);  // maybe queued, maybe still in the device
    ASSERT_TRUE(WriteAll(p.Peer(), inFlight));
    std::string got;
    {
      PortLease lease(*p.port);
      ASSERT_TRUE(lease.Held());
      const std::string fresh = Numbered('n', 5000);
      ASSERT_TRUE(WriteAll(p.Peer(), fresh));
      const std::string all = queued + inFlight + fresh;
      got = LeaseReadAll(lease, all.size(), chunk);
      EXPECT_EQ(got, all);
      // Bytes the lease read ahead of the caller stay queued for after the release.
      ASSERT_TRUE(WriteAll(p.Peer(), "tail"));
      uint8_t first = 0;
      ASSERT_EQ(lease.Read(std::span(&first, 1), 3000), 1u);
      EXPECT_EQ(first, 't');
    }
    // The I/O thread has the device again: the rest arrives through the queue, and the
    // wake-up descriptor says so.
    ASSERT_TRUE(WaitForByte(*p.port, 3000));
    EXPECT_TRUE(Readable(PortWakeFd(*p.port)));
    ASSERT_TRUE(WriteAll(p.Peer(), "after"));
    std::string rest;
    ASSERT_TRUE(WaitUntil([&] {
      uint8_t buffer[64];
      const uint32_t n = GetBytes(*p.port, buffer);
      rest.append(reinterpret_cast<const char*>(buffer), n);
      return rest.size() >= 8;
    }));
    EXPECT_EQ(rest, "ailafter");
  }
}

TEST(PortLease, QueuedOutputGoesFirstAndWhatIsLeftIsSentAfterTheRelease) {
  PtyPort p(16 * 1024, kBigQueue);
  ASSERT_TRUE(p.port);
  const std::string queued = Numbered('q', kMoreThanThePtyHolds);
  ASSERT_EQ(SendBytes(*p.port, Bytes(queued)), queued.size());
  ASSERT_TRUE(WaitUntil([&] { return TxQueueCount(*p.port) < queued.size(); }));
  ASSERT_GT(TxQueueCount(*p.port), 0u);
  const std::string leased = Numbered('l', 100 * 1024);
  const std::string after = Numbered('a', 1000);
  std::string got;
  std::thread peer([&] { got = ReadBytes(p.Peer(), queued.size() + leased.size() + after.size(), 10s); });
  {
    PortLease lease(*p.port);
    ASSERT_TRUE(lease.Held());
    lease.Write(Bytes(leased));
    // Left queued for the I/O thread when the peer is slower than the release.
    lease.Write(Bytes(after.substr(0, 500)));
  }
  ASSERT_EQ(SendBytes(*p.port, Bytes(after.substr(500))), 500u);
  EXPECT_TRUE(WaitTxDrained(*p.port, 10000));
  peer.join();
  EXPECT_EQ(got.size(), queued.size() + leased.size() + after.size());
  EXPECT_TRUE(got == queued + leased + after);
}

// A lease may leave more output waiting than the transmit queue's size, so that the engine is
// not woken for every few bytes of room; the program's own calls still find the queue full
// at its size, and every byte arrives in order.
TEST(PortLease, LeaseOutputMayExceedTheQueueWhileProgramCallsKeepItsSize) {
  constexpr uint32_t kTxSize = 4000;
  PtyPort p(16 * 1024, kTxSize);
  ASSERT_TRUE(p.port);
  const std::string leased = Numbered('l', kMoreThanThePtyHolds);
  std::thread writer([&] {
    PortLease lease(*p.port);
    ASSERT_TRUE(lease.Held());
    lease.Write(Bytes(leased));
    EXPECT_TRUE(lease.Drain(10000));
  });
  ASSERT_TRUE(WaitUntil([&] { return TxQueueCount(*p.port) > kTxSize; }));
  EXPECT_EQ(PutByte(*p.port, 'x'), SWCQUEUEISFULL);
  EXPECT_TRUE(TxQueueFull(*p.port));
  const std::string got = ReadBytes(p.Peer(), leased.size(), 10s);
  writer.join();
  EXPECT_TRUE(got == leased);
  EXPECT_EQ(PutByte(*p.port, 'x'), 0);
  EXPECT_EQ(ReadBytes(p.Peer(), 1, 5s), "x");
}

TEST(PortLease, DrainWaitsForTheQueueAndPurgeEmptiesQueueAndDevice) {
  PtyPort p(16 * 1024, kBigQueue);
  ASSERT_TRUE(p.port);
  PortLease lease(*p.port);
  ASSERT_TRUE(lease.Held());
  const std::string big = Numbered('d', kMoreThanThePtyHolds);
  lease.Write(Bytes(big));
  EXPECT_FALSE(lease.Drain(0));  // the peer has not read yet
  std::string got;
  std::thread peer([&] { got = ReadBytes(p.Peer(), big.size(), 10s); });
  EXPECT_TRUE(lease.Drain(10000));
  peer.join();
  EXPECT_TRUE(got == big);

  ASSERT_TRUE(WriteAll(p.Peer(), "stale bytes"));
  uint8_t one = 0;
  ASSERT_EQ(lease.Read(std::span(&one, 1), 3000), 1u);  // the rest is read ahead
  ASSERT_TRUE(WriteAll(p.Peer(), "more stale"));
  ASSERT_TRUE(WaitUntil([&] { return Readable(p.pty.slave.Get()); }));
  lease.PurgeInput();
  EXPECT_EQ(RxQueueCount(*p.port), 0u);
  ASSERT_TRUE(WriteAll(p.Peer(), "N"));
  ASSERT_EQ(lease.Read(std::span(&one, 1), 3000), 1u);
  EXPECT_EQ(one, 'N');
}

// A call that ends under a transfer, the modem's result waiting right behind its last bytes:
// the lease's reads (from the queue, through it, or straight from the device) and its purge
// stop at the loss of carrier, so the result is left for the terminal, the loss first.
TEST(PortLease, ReadsAndPurgesStopAtALossOfCarrier) {
  const std::string call = Numbered('c', 40000);
  const std::string result = "\r\nNO CARRIER\r\n";
  for (const size_t chunk : {size_t{1}, size_t{700}, size_t{64 * 1024}}) {
    for (const bool purge : {false, true}) {
      SCOPED_TRACE(std::to_string(chunk) + (purge ? " purged" : ""));
      // A queue smaller than the call: the I/O thread leaves the rest in the device.
      PortHandle port = CommOpenDevice(std::make_unique<test::DroppedCallDevice>(call, result), 1024, 4096);
      ASSERT_TRUE(port);
      {
        PortLease lease(*port);
        ASSERT_TRUE(lease.Held());
        const std::string got = LeaseReadAll(lease, call.size() + result.size(), chunk);
        EXPECT_TRUE(got == call) << got.size() << " bytes, ending "
                                 << got.substr(got.size() - std::min<size_t>(20, got.size()));
        EXPECT_EQ(CarrierLossCount(*port), 1u);
        if (purge) lease.PurgeInput();
      }
      ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == result.size(); }));
      uint8_t buffer[64];
      bool carrierLost = false;
      const uint32_t n = GetReceivedRun(*port, buffer, carrierLost);
      EXPECT_TRUE(carrierLost);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), n), result);
    }
  }
}

// The device goes while a lease reads: the line is lost at once, for the program's waits to
// hear of, not only once something happens to wake the I/O thread after the release.
TEST(PortLease, ADeviceGoneUnderTheLeaseIsALostLineAtOnce) {
  PtyPort p(64 * 1024, 16 * 1024);
  ASSERT_TRUE(p.port);
  PortLease lease(*p.port);
  ASSERT_TRUE(lease.Held());
  ASSERT_TRUE(WriteAll(p.Peer(), "abc"));
  std::vector<uint8_t> buffer(64 * 1024);
  ASSERT_EQ(lease.Read(buffer, 3000), 3u);
  p.pty.master.Reset();
  EXPECT_EQ(lease.Read(buffer, 3000), 0u);
  EXPECT_EQ(CarrierLossCount(*p.port), 1u);
  EXPECT_TRUE(LineLost(*p.port));
}

TEST(PortLease, CarrierIsSeenWhileHeld) {
  auto line = std::make_shared<FakeLine>();
  PortHandle port = CommOpenDevice(MakeFakeDevice(line), 4096, 4096);
  ASSERT_TRUE(port);
  PortLease lease(*port);
  ASSERT_TRUE(lease.Held());
  EXPECT_TRUE(GetModemStatus(*port).dcd);
  line->SetStatus(true, false);
  EXPECT_FALSE(GetModemStatus(*port).dcd);
  line->Feed("x");
  uint8_t byte = 0;
  ASSERT_EQ(lease.Read(std::span(&byte, 1), 3000), 1u);
  EXPECT_EQ(byte, 'x');
  EXPECT_TRUE(lease.Held());
}

TEST(PortLease, FlowControlAndQueuedWaitsKeepTheQueuedPath) {
  struct Row {
    const char* name;
    void (*before)(Port&);  // set before the lease is asked for: refused
    void (*during)(Port&);  // done while it is held: ends it
  };
  const Row rows[] = {
      {"xon/xoff", [](Port& p) { SetXonXoff(p, 1); }, [](Port& p) { SetXonXoff(p, 1); }},
      {"rts/cts", [](Port& p) { SetRtsCts(p, 1); }, [](Port& p) { SetRtsCts(p, 1); }},
      {"dcd", [](Port& p) { SetDcdFlow(p, 1); }, [](Port& p) { SetDcdFlow(p, 1); }},
      {"wait for a byte", nullptr, [](Port& p) { WaitForByte(p, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto line = std::make_shared<FakeLine>();
    PortHandle port = CommOpenDevice(MakeFakeDevice(line), 4096, 4096);
    ASSERT_TRUE(port);
    if (row.before != nullptr) {
      row.before(*port);
      PortLease refused(*port);
      EXPECT_FALSE(refused.Held());
      SetXonXoff(*port, 0);
      SetRtsCts(*port, 0);
      SetDcdFlow(*port, 0);
    }
    PortLease lease(*port);
    ASSERT_TRUE(lease.Held());
    PortLease second(*port);
    EXPECT_FALSE(second.Held());
    row.during(*port);
    EXPECT_FALSE(lease.Held());
    // The calls go through the queues now, with the I/O thread moving the bytes.
    line->Feed("in");
    ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*port) == 2; }));
    uint8_t buffer[4];
    EXPECT_EQ(lease.Read(buffer, 3000), 2u);
    lease.Write(Bytes("out"));
    EXPECT_TRUE(lease.Drain(3000));
    EXPECT_EQ(line->Get(&FakeLine::written), "out");
  }
}

TEST(PortLease, HungUpDeviceIsNotPolledInASpin) {
  auto line = std::make_shared<FakeLine>();
  PortHandle port = CommOpenDevice(MakeFakeDevice(line), 4096, 4096);
  ASSERT_TRUE(port);
  PortLease lease(*port);
  ASSERT_TRUE(lease.Held());
  line->SetHungUp(true);
  const int roundsBefore = line->Get(&FakeLine::pollRounds);
  uint8_t byte = 0;
  EXPECT_EQ(lease.Read(std::span(&byte, 1), 400), 0u);
  lease.Write(Bytes("queued while hung up"));
  EXPECT_FALSE(lease.Drain(300));
  // Backing off, the device is looked at a few times per hang-up retry, not thousands.
  EXPECT_LT(line->Get(&FakeLine::pollRounds) - roundsBefore, 60);
  line->SetHungUp(false);
  EXPECT_TRUE(lease.Drain(3000));
  EXPECT_EQ(line->Get(&FakeLine::written), "queued while hung up");
}

}  // namespace
}  // namespace corvane
