// The port's queues and flow control, driven through a scripted device.

#include "platform/serial/port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <mutex>
#include <thread>

#include "common/result_codes.h"
#include "platform/system/events.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::FakeLine;
using testing::MakeFakeDevice;
using testing::WaitUntil;
using namespace std::chrono_literals;

// The flow control tests below rest on this size: 70% of it is 8400, where the remote is held, and
// 30% is 3600, below which it is let go. Changing it means changing the literal counts such as
// 8399, 5400 and 3599 too.
constexpr uint32_t kRx = 12000;
constexpr uint32_t kTx = 4000;

// Joins an open port to the scripted line behind its device. The test plays the remote and the
// modem through line while the port's own thread uses the same object. port is declared last, so
// it is destroyed before this reference to the line is given up.
struct FakePort {
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  PortHandle port;

  FakePort() { port = CommOpenDevice(MakeFakeDevice(line), kRx, kTx); }
  std::string Written() { return line->Get(&FakeLine::written); }
  // Takes up to n bytes and stops at the first negative result, so a queue that runs dry gives a
  // shorter string instead of a wait. Callers that expect an exact count therefore wait for
  // RxQueueCount first.
  std::string Take(size_t n) {
    std::string got;
    while (got.size() < n) {
      const int b = GetByte(*port);
      if (b < 0) break;
      got.push_back(static_cast<char>(b));
    }
    return got;
  }
};

// A zero timeout makes this a snapshot of the descriptor. It reads nothing from it, so asking
// twice does not change the answer.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Repeats a to z, so index 25 is z and index 26 is a again. The position-dependent letters show
// most losses and swaps, and there is no DC1 or DC3 among them to be mistaken for flow control.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(Port, OpensWithDtrRtsUpAndNoFlowControl) {
  FakePort f;
  ASSERT_TRUE(f.port);
  EXPECT_TRUE(f.line->Get(&FakeLine::dtr));
  EXPECT_TRUE(f.line->Get(&FakeLine::rts));
  EXPECT_FALSE(XonXoffEnabled(*f.port));
  EXPECT_EQ(RxQueueSize(*f.port), kRx);
  // No flow control: DC3 and a dead carrier change nothing.
  f.line->SetStatus(false, false);
  // The hex escape ends at x, which is no hex digit, so this feeds two bytes: DC3 and x.
  f.line->Feed("\x13x");
  ASSERT_TRUE(WaitForByte(*f.port, 2000));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 2; }));
  EXPECT_EQ(f.Take(2), "\x13x");
  EXPECT_EQ(PutByte(*f.port, 'y'), SWCSUCCESSFUL);
  EXPECT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), "y");
}

// A missing device or a queue size of zero gives an empty handle, which tests false.
TEST(Port, RefusesZeroQueuesAndMissingDevice) {
  EXPECT_FALSE(CommOpenDevice(nullptr, kRx, kTx));
  EXPECT_FALSE(CommOpenDevice(MakeFakeDevice(std::make_shared<FakeLine>()), 0, kTx));
  EXPECT_FALSE(CommOpenDevice(MakeFakeDevice(std::make_shared<FakeLine>()), kRx, 0));
}

// Every row opens a fresh port at 2400 8N1, so a refused row expects exactly those settings back
// and no row depends on the one before.
TEST(Port, LineSettingsAreCheckedAndApplied) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    int16_t (*apply)(Port&);
    int16_t result;
    LineSettings expected;  // from 2400 8N1
  };
  const Row rows[] = {
      {"all four",
       [](Port& p) { return ConfigureLine(p, 14400, kParityMark, 7, 2); },
       SWCSUCCESSFUL,
       {14400, kParityMark, 7, 2}},
      {"a speed off the divisor list",
       [](Port& p) { return SetSpeed(p, 2401); },
       SWCSUCCESSFUL,
       {2401, kParityNone, 8, 1}},
      {"921600", [](Port& p) { return SetSpeed(p, 921600); }, SWCSUCCESSFUL, {921600, kParityNone, 8, 1}},
      {"the fastest speed",
       [](Port& p) { return SetSpeed(p, kMaxSpeed); },
       SWCSUCCESSFUL,
       {kMaxSpeed, kParityNone, 8, 1}},
      {"beyond the fastest",
       [](Port& p) { return SetSpeed(p, kMaxSpeed + 1); },
       SWCINVALIDPARAMETER,
       {2400, kParityNone, 8, 1}},
      {"zero speed", [](Port& p) { return SetSpeed(p, 0); }, SWCINVALIDPARAMETER, {2400, kParityNone, 8, 1}},
      {"listed speed", [](Port& p) { return SetSpeed(p, 50); }, SWCSUCCESSFUL, {50, kParityNone, 8, 1}},
      {"space parity", [](Port& p) { return SetParity(p, kParitySpace); }, SWCSUCCESSFUL, {2400, kParitySpace, 8, 1}},
      {"unknown parity", [](Port& p) { return SetParity(p, 0x10); }, SWCINVALIDPARAMETER, {2400, kParityNone, 8, 1}},
      {"5 data bits", [](Port& p) { return SetDataBits(p, 5); }, SWCSUCCESSFUL, {2400, kParityNone, 5, 1}},
      {"4 data bits", [](Port& p) { return SetDataBits(p, 4); }, SWCINVALIDPARAMETER, {2400, kParityNone, 8, 1}},
      {"9 data bits", [](Port& p) { return SetDataBits(p, 9); }, SWCINVALIDPARAMETER, {2400, kParityNone, 8, 1}},
      {"2 stop bits", [](Port& p) { return SetStopBits(p, 2); }, SWCSUCCESSFUL, {2400, kParityNone, 8, 2}},
      {"stop bits other than 1 mean 2",
       [](Port& p) { return SetStopBits(p, 0); },
       SWCSUCCESSFUL,
       {2400, kParityNone, 8, 2}},
      {"bad speed refuses the whole call",
       [](Port& p) { return ConfigureLine(p, 0, kParityEven, 7, 2); },
       SWCINVALIDPARAMETER,
       {2400, kParityNone, 8, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePort f;
    ASSERT_TRUE(f.port);
    EXPECT_EQ(row.apply(*f.port), row.result);
    // The port's own record and the device's are compared separately, since a refused call must
    // leave both alone and an accepted one must change both.
    EXPECT_EQ(GetLineSettings(*f.port), row.expected);
    EXPECT_EQ(f.line->Get(&FakeLine::line), row.expected);
  }
}

TEST(Port, ASpeedTheDeviceRefusesLeavesTheLineAsItWas) {
  FakePort f;
  ASSERT_TRUE(f.port);
  {
    // The port's thread is already running and shares this object, so the field is written under
    // the line's mutex.
    std::lock_guard lock(f.line->mutex);
    f.line->fastestSpeed = 115200;
  }
  const LineSettings found{2400, kParityNone, 8, 1};
  // 921600 is within the port's own range, as the table above shows, so here the refusal comes
  // from the device's limit of 115200. The parity, data bits and stop bits of the same call must
  // not stay behind either.
  EXPECT_EQ(ConfigureLine(*f.port, 921600, kParityEven, 7, 2), SWCINVALIDPARAMETER);
  EXPECT_EQ(GetLineSettings(*f.port), found);
  EXPECT_EQ(f.line->Get(&FakeLine::line), found);
  EXPECT_EQ(SetSpeed(*f.port, 115200), SWCSUCCESSFUL);
  EXPECT_EQ(SetSpeed(*f.port, 230400), SWCINVALIDPARAMETER);
  EXPECT_EQ(GetLineSettings(*f.port).speed, 115200u);
  EXPECT_EQ(f.line->Get(&FakeLine::line).speed, 115200u);
}

TEST(Port, ModemControlLinesReturnTheirFormerState) {
  FakePort f;
  // Opening raised DTR, so the first call reports 1 as the former state. The second finds it
  // already low and reports 0.
  EXPECT_EQ(SetDtr(*f.port, 0), 1);
  EXPECT_FALSE(f.line->Get(&FakeLine::dtr));
  EXPECT_EQ(SetDtr(*f.port, 0), 0);
  EXPECT_EQ(SetDtr(*f.port, 1), 0);
  EXPECT_EQ(SetRts(*f.port, 0), 1);
  EXPECT_FALSE(f.line->Get(&FakeLine::rts));
  EXPECT_TRUE(f.line->Get(&FakeLine::dtr));
  EXPECT_FALSE(GetFlowState(*f.port).rts);
  f.line->SetStatus(false, true);
  EXPECT_FALSE(GetModemStatus(*f.port).cts);
  EXPECT_TRUE(GetModemStatus(*f.port).dcd);
}

TEST(Port, WakeDescriptorIsReadableExactlyWhileBytesWait) {
  FakePort f;
  const int fd = PortWakeFd(*f.port);
  EXPECT_FALSE(Readable(fd));
  EXPECT_FALSE(WaitForByte(*f.port, 0));
  f.line->Feed("ab");
  ASSERT_TRUE(WaitForByte(*f.port, 2000));
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(GetByte(*f.port), 'a');
  // One of two bytes is still queued, so taking a byte must not clear the signal; it goes when the
  // last byte is taken.
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(RxQueueEmpty(*f.port), 0);
  EXPECT_EQ(GetByte(*f.port), 'b');
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(GetByte(*f.port), SWCQUEUEISEMPTY);
  EXPECT_EQ(RxQueueEmpty(*f.port), 1);
  f.line->Feed("c");
  ASSERT_TRUE(WaitForByte(*f.port, 2000));
  // Emptying the queue without GetByte has to clear the signal as well, or a loop that polls this
  // descriptor would keep waking with nothing to read.
  ClearRxQueue(*f.port);
  EXPECT_FALSE(Readable(fd));
  EXPECT_EQ(RxQueueCount(*f.port), 0u);
}

// Each row holds our output by one modem line; raising it, or turning its flow control
// off, lets the queued bytes go.
struct LineHoldRow {
  const char* name;
  // Has the signature shared by SetRtsCts and SetDcdFlow, so one test body can switch either kind
  // on and off.
  void (*enable)(Port&, int);
  bool cts;
  bool dcd;
};
constexpr LineHoldRow kLineHolds[] = {
    {"CTS low under RTS/CTS", SetRtsCts, false, true},
    {"DCD low under DCD flow", SetDcdFlow, true, false},
};

TEST(Port, ModemLineHoldsOutputUntilItRises) {
  for (const LineHoldRow& row : kLineHolds) {
    SCOPED_TRACE(row.name);
    FakePort f;
    // The line is low before flow control goes on, because the next check has no wait: the
    // enabling call itself must notice the state and set txHeldByLine.
    f.line->SetStatus(row.cts, row.dcd);
    row.enable(*f.port, 1);
    EXPECT_TRUE(GetFlowState(*f.port).txHeldByLine);
    EXPECT_EQ(SendString(*f.port, "ATDT1"), 5);
    // The I/O thread looks at the line each time it wakes; give it a few wakes.
    for (int i = 0; i < 5; ++i) f.line->Poke();
    EXPECT_FALSE(WaitTxDrained(*f.port, 100));
    EXPECT_EQ(f.Written(), "");
    // Held bytes stay queued, all 5 of them, neither dropped nor partly sent.
    EXPECT_EQ(TxQueueCount(*f.port), 5u);
    f.line->SetStatus(true, true);
    EXPECT_TRUE(WaitTxDrained(*f.port, 2000));
    EXPECT_EQ(f.Written(), "ATDT1");
  }
}

TEST(Port, TurningLineFlowOffReleasesOutputAtOnce) {
  for (const LineHoldRow& row : kLineHolds) {
    SCOPED_TRACE(row.name);
    FakePort f;
    f.line->SetStatus(row.cts, row.dcd);
    row.enable(*f.port, 1);
    PutByte(*f.port, 'x');
    EXPECT_FALSE(WaitTxDrained(*f.port, 50));
    // The modem line stays low here, so the release can come from nothing but this call.
    row.enable(*f.port, 0);
    EXPECT_FALSE(GetFlowState(*f.port).txHeldByLine);
    EXPECT_TRUE(WaitTxDrained(*f.port, 2000));
    EXPECT_EQ(f.Written(), "x");
  }
}

TEST(Port, DcdFlowDiscardsInputWithoutCarrier) {
  FakePort f;
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  f.line->Feed("NO CARRIER");
  // An empty device shows that the bytes were read. With the receive queue empty as well, they
  // were thrown away, not left waiting for the carrier to return.
  ASSERT_TRUE(WaitUntil([&] { return f.line->Get(&FakeLine::incoming).empty(); }));
  EXPECT_EQ(RxQueueEmpty(*f.port), 1);
  f.line->SetStatus(true, true);
  f.line->Feed("CONNECT");
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 7; }));
  EXPECT_EQ(f.Take(7), "CONNECT");
  // Off resumes reception at once even without carrier.
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 0);
  f.line->Feed("OK");
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 2; }));
  EXPECT_EQ(f.Take(2), "OK");
}

// XON/XOFF as the port applies it: the remote's bytes arrive, then a key is typed; which
// bytes reach the program, which reach the line, and whether our output is held.
TEST(Port, XonXoffSteersOutputAndLeavesTheData) {
  // One case: what the remote sends, what of it the program gets, and what goes out after the key.
  // A held key leaves written empty.
  struct Row {
    const char* name;
    bool xonXoff;
    std::string remote;
    std::string received;
    std::string written;  // after "x" was typed
    bool held;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: written in one
  // piece, \x13 followed by b would be read as the single value 13b.
  const Row rows[] = {
      {"off: DC1 and DC3 are data", false,
       "a\x13"
       "b\x11",
       "a\x13"
       "b\x11",
       "x", false},
      {"DC3 holds the typed key", true,
       "a\x13"
       "b",
       "ab", "", true},
      {"DC1 after DC3 lets it go", true,
       "a\x13"
       "b\x11"
       "c",
       "abc", "x", false},
      {"a lone DC1 is taken out", true,
       "\x11"
       "z",
       "z", "x", false},
      {"DC3 after DC1 holds", true, "z\x11\x13", "z", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePort f;
    SetXonXoff(*f.port, row.xonXoff ? 1 : 0);
    f.line->Feed(row.remote);
    // The queue count alone is not enough. In the last row z is the one data byte and a DC3 comes
    // after it, so the count could be right while the DC3 still waits in the device.
    ASSERT_TRUE(WaitUntil([&] { return f.line->Get(&FakeLine::incoming).empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == row.received.size(); }));
    EXPECT_EQ(f.Take(row.received.size()), row.received);
    EXPECT_EQ(GetFlowState(*f.port).txHeldByXoff, row.held);
    // Taken before the key is typed; read afterwards, it could already include the round that
    // dealt with the key, and the wait below would then look for one more.
    const int rounds = f.line->Get(&FakeLine::pollRounds);
    ASSERT_EQ(PutByte(*f.port, 'x'), SWCSUCCESSFUL);
    // The I/O thread has looked at the typed key once it polled again (with no flow control
    // on, PutByte has written it itself).
    ASSERT_TRUE(WaitUntil(
        [&] { return f.line->Get(&FakeLine::pollRounds) > rounds || (!row.xonXoff && TxQueueCount(*f.port) == 0); }));
    // For a held row the expected text is empty and this is true at once, which is why the poll
    // round had to be waited for first: by then a wrongly sent key could have shown up.
    ASSERT_TRUE(WaitUntil([&] { return f.Written() == row.written; }));
    EXPECT_EQ(TxQueueCount(*f.port), row.held ? 1u : 0u);
  }
}

// What the remote is told when XON/XOFF changes: turning it off releases our held output and
// sends the DC1 owed for a DC3 of ours; the DC3 goes out even while the remote holds us.
TEST(Port, XonXoffChangesReleaseBothSides) {
  FakePort f;
  SetXonXoff(*f.port, 1);
  f.line->Feed("\x13");
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*f.port).txHeldByXoff; }));
  ASSERT_EQ(PutByte(*f.port, 'x'), SWCSUCCESSFUL);
  f.line->Feed(Pattern(8400));  // the high-water mark: we hold the remote too
  ASSERT_TRUE(WaitUntil([&] { return f.Written() == "\x13"; })) << "our DC3 waits behind the remote's";
  EXPECT_TRUE(GetFlowState(*f.port).xoffSent);
  SetXonXoff(*f.port, 0);
  // The order matters: DC3 from the high-water mark, then the DC1 that lets the remote go, then
  // the typed key. The DC1 goes ahead of data that was queued before it.
  ASSERT_TRUE(WaitUntil([&] { return f.Written() == "\x13\x11x"; }));
  const FlowState state = GetFlowState(*f.port);
  EXPECT_FALSE(state.xoffSent);
  EXPECT_FALSE(state.txHeldByXoff);
  // All 8400 pattern bytes are still there: turning XON/XOFF off discards no input, and the
  // remote's DC3 was never counted as data.
  EXPECT_EQ(RxQueueCount(*f.port), 8400u);
}

TEST(Port, PutByteIsRefusedOnceTheTransmitQueueHoldsItsSize) {
  FakePort f;
  // Without carrier under DCD flow nothing leaves the queue, so its count grows by exactly one for
  // each PutByte and the moment it fills is exact.
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  const std::string data = Pattern(kTx);
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(PutByte(*f.port, static_cast<uint8_t>(data[i])), SWCSUCCESSFUL) << i;
    // With 4000 bytes to queue, the result is 0 up to index 3998 and 1 at index 3999.
    ASSERT_EQ(TxQueueFull(*f.port), i + 1 == data.size() ? 1 : 0);
  }
  EXPECT_EQ(PutByte(*f.port, '!'), SWCQUEUEISFULL);
  EXPECT_EQ(SendString(*f.port, "AB"), 1);  // the first refused character counts as tried
  EXPECT_EQ(TxQueueCount(*f.port), kTx);
  f.line->SetStatus(true, true);
  ASSERT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), data);
  EXPECT_EQ(TxQueueFull(*f.port), 0);
}

TEST(Port, TxRoomDescriptorTurnsReadableOnceTheRoomIsThere) {
  FakePort f;
  // Room there already: readable at once.
  EXPECT_TRUE(Readable(PortTxRoomFd(*f.port, 16)));
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  const std::string data = Pattern(kTx);
  for (const char c : data) ASSERT_EQ(PutByte(*f.port, static_cast<uint8_t>(c)), SWCSUCCESSFUL);
  // Asked anew: the earlier signal is gone, and a held line makes no room.
  const int fd = PortTxRoomFd(*f.port, 16);
  for (int i = 0; i < 5; ++i) f.line->Poke();
  EXPECT_FALSE(WaitTxDrained(*f.port, 100));
  EXPECT_FALSE(Readable(fd));
  f.line->SetStatus(true, true);
  // The room appears when the I/O thread writes, some time after the carrier returns, so this poll
  // waits up to two seconds where Readable would look just once.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_GE(TxQueueRoom(*f.port), 16u);
  ASSERT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), data);
  // A cleared queue has room too.
  f.line->SetStatus(true, false);
  for (const char c : data) ASSERT_EQ(PutByte(*f.port, static_cast<uint8_t>(c)), SWCSUCCESSFUL);
  const int cleared = PortTxRoomFd(*f.port, 16);
  EXPECT_FALSE(Readable(cleared));
  ClearTxQueue(*f.port);
  // Looked at without a wait, so ClearTxQueue itself must have given the signal by the time it
  // returns.
  EXPECT_TRUE(Readable(cleared));
}

TEST(Port, SendStringStopsAtNul) {
  FakePort f;
  // The explicit length of 4 keeps the NUL and the Z inside the view. The result of 2 shows that
  // sending ends at the NUL and not at the view's end.
  EXPECT_EQ(SendString(*f.port, std::string_view("AT\0Z", 4)), 2);
  ASSERT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), "AT");
}

TEST(Port, ClearTxQueueDropsWhatWaits) {
  FakePort f;
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  // Held by the missing carrier, so all four bytes are still queued when the clear comes. Later k
  // alone on the line proves that none of them was kept.
  SendString(*f.port, "lost");
  ClearTxQueue(*f.port);
  EXPECT_EQ(TxQueueCount(*f.port), 0u);
  f.line->SetStatus(true, true);
  PutByte(*f.port, 'k');
  ASSERT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), "k");
}

TEST(Port, SendBytesWaitsForRoomAndQueuesEverything) {
  FakePort f;
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  // 5500 bytes against a queue of 4000: the last 1500 cannot be queued until some have gone out,
  // so SendBytes has to wait.
  const std::string data = Pattern(kTx + 1500);
  std::thread carrier([&] {
    // Carrier returns only after the queue is full, so the call really meets a full queue before
    // the line starts to drain.
    WaitUntil([&] { return TxQueueFull(*f.port) == 1; });
    f.line->SetStatus(true, true);
  });
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_EQ(SendBytes(*f.port, std::span(bytes, data.size())), data.size());
  // The helper thread refers to f and must have ended before f goes out of scope.
  carrier.join();
  ASSERT_TRUE(WaitTxDrained(*f.port, 2000));
  EXPECT_EQ(f.Written(), data);
}

TEST(Port, SendBytesOnAHeldLineStillEndsOnSigterm) {
  // Must come before the kill below: the default action of SIGTERM would end the whole test
  // process.
  InstallSignalHandlers();
  FakePort f;
  f.line->SetStatus(true, false);
  SetDcdFlow(*f.port, 1);
  // One byte more than the queue holds. The carrier never returns in this test, so that byte never
  // finds room and the signal is what ends the wait.
  const std::string data = Pattern(kTx + 1);
  std::thread killer([&] {
    WaitUntil([&] { return TxQueueFull(*f.port) == 1; });
    kill(getpid(), SIGTERM);
  });
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // The port gives up the wait; the caller's loop then processes the signal.
  EXPECT_LT(SendBytes(*f.port, std::span(bytes, data.size())), data.size());
  EXPECT_THROW(ProcessPendingSignals(), TerminationRequested);
  killer.join();
  // Signal handling belongs to the whole process, so its state is put back for the tests that run
  // afterwards.
  ResetEventsForTest();
}

TEST(Port, FullReceiveQueueLeavesBytesInTheDevice) {
  FakePort f;
  // 13000 bytes for a ring of 12000: the ring fills and 1000 must stay in the device, unread but
  // not lost.
  const std::string data = Pattern(kRx + 1000);
  f.line->Feed(data);
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*f.port).rxReadStopped; }));
  EXPECT_EQ(RxQueueCount(*f.port), kRx);
  EXPECT_EQ(f.line->Get(&FakeLine::incoming).size(), 1000u);
  // Room for 500 lets exactly 500 more in.
  std::string got = f.Take(500);
  ASSERT_TRUE(WaitUntil([&] { return f.line->Get(&FakeLine::incoming).size() == 500; }));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == kRx; }));
  while (got.size() < data.size()) {
    // A stalled port ends the loop after two seconds, and the comparison below then fails instead
    // of the test hanging.
    if (!WaitForByte(*f.port, 2000)) break;
    got += f.Take(data.size());
  }
  EXPECT_EQ(got, data);
}

// GetBytes across the ring's end, with the same bookkeeping as GetByte: the wake descriptor
// and the flow control's low-water mark.
TEST(Port, GetBytesTakesInOrderAcrossTheRingEnd) {
  FakePort f;
  SetRtsCts(*f.port, 1);
  const std::string data = Pattern(kRx + 4000);
  f.line->Feed(data.substr(0, 9000));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 9000; }));
  // 9000 is past the mark of 8400. RTS gets a wait of its own because the bytes may be counted
  // before the line is lowered.
  ASSERT_TRUE(WaitUntil([&] { return !f.line->Get(&FakeLine::rts); }));
  std::string got(data.size(), '\0');
  auto* into = reinterpret_cast<uint8_t*>(got.data());
  // 9000 less 5400 leaves 3600, exactly the low-water mark, and RTS must stay down there. The
  // single byte taken next leaves 3599 and raises it.
  ASSERT_EQ(GetBytes(*f.port, std::span(into, 5400)), 5400u);
  EXPECT_FALSE(f.line->Get(&FakeLine::rts)) << "3600 left is not below 30%";
  ASSERT_EQ(GetBytes(*f.port, std::span(into + 5400, 1)), 1u);
  EXPECT_TRUE(f.line->Get(&FakeLine::rts));
  // 3599 wait at the ring's far end; 7000 more wrap round to its start.
  f.line->Feed(data.substr(9000));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 3599 + 7000; }));
  // A single call must gather both parts. Of the 7000 new bytes 3000 fit before the end of the
  // 12000-byte ring and 4000 wrap, so 3599 + 3000 come from the far end and 4000 from the start:
  // 10599 in all.
  EXPECT_EQ(GetBytes(*f.port, std::span(into + 5401, got.size() - 5401)), 3599u + 7000u);
  EXPECT_EQ(got, data);
  EXPECT_FALSE(Readable(PortWakeFd(*f.port)));
  EXPECT_EQ(GetBytes(*f.port, std::span(into, 10)), 0u);
}

TEST(Port, RtsDropsAtHighWaterAndRisesBelowLowWater) {
  FakePort f;
  SetRtsCts(*f.port, 1);
  // One byte short of the high-water mark, so RTS must still be up; the single z that follows
  // makes 8400 and drops it.
  f.line->Feed(Pattern(8399));
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 8399; }));
  EXPECT_TRUE(f.line->Get(&FakeLine::rts));
  f.line->Feed("z");
  ASSERT_TRUE(WaitUntil([&] { return !f.line->Get(&FakeLine::rts); }));
  EXPECT_TRUE(GetFlowState(*f.port).rtsLowered);
  EXPECT_FALSE(GetFlowState(*f.port).rts);
  // Takes 4800 and leaves 3600. RTS is checked straight after each Take with no wait, so GetByte
  // has to raise it itself.
  f.Take(8400 - 3600);
  EXPECT_FALSE(f.line->Get(&FakeLine::rts));
  f.Take(1);
  EXPECT_TRUE(f.line->Get(&FakeLine::rts));
  EXPECT_FALSE(GetFlowState(*f.port).rtsLowered);
}

// The ring filled by large reads and emptied in runs: the remote is held from the high-water
// mark on and let go only below the low-water mark, with either flow control.
TEST(Port, FlowControlThresholdsHoldWithRunReads) {
  struct Row {
    const char* name;
    void (*enable)(Port&);
    // Tells whether the remote is being held, as seen from the line: by the level of RTS, or by
    // the last byte written.
    bool (*held)(FakePort&);
  };
  const Row rows[] = {
      {"rts/cts", [](Port& p) { SetRtsCts(p, 1); }, [](FakePort& f) { return !f.line->Get(&FakeLine::rts); }},
      {"xon/xoff", [](Port& p) { SetXonXoff(p, 1); },
       [](FakePort& f) {
         const std::string w = f.Written();
         // No data is sent in this test, so what is written is flow control alone and the last
         // byte gives the present state: DC3 for held, DC1 for let go.
         return !w.empty() && w.back() == '\x13';
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePort f;
    row.enable(*f.port);
    const std::string data = Pattern(kRx + 2000);
    f.line->Feed(data.substr(0, kRx));
    ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == kRx; }));
    ASSERT_TRUE(WaitUntil([&] { return row.held(f); }));
    std::string got(data.size(), '\0');
    auto* into = reinterpret_cast<uint8_t*>(got.data());
    ASSERT_EQ(GetBytes(*f.port, std::span(into, kRx - 3600)), kRx - 3600);
    EXPECT_TRUE(row.held(f)) << "3600 left is not below 30%";
    ASSERT_EQ(GetBytes(*f.port, std::span(into + kRx - 3600, 1)), 1u);
    // Unlike RTS in the tests above, this gets a wait, since with XON/XOFF the release is a byte
    // that still has to be written to the line.
    ASSERT_TRUE(WaitUntil([&] { return !row.held(f); }));
    f.line->Feed(data.substr(kRx));
    // The two reads took 8400 and 1, so 8401 bytes are in place, which equals 12000 less 3599.
    size_t done = kRx - 3599;
    while (done < data.size() && WaitForByte(*f.port, 2000)) {
      done += GetBytes(*f.port, std::span(into + done, data.size() - done));
    }
    EXPECT_EQ(got, data);
  }
}

// Once full, the ring is not refilled for each byte taken: small takes are gathered into one
// read, and room for a large read is filled at once.
TEST(Port, AFullQueueIsRefilledInLargeReadsNotPerByte) {
  FakePort f;
  const std::string data = Pattern(kRx + 20000);
  f.line->Feed(data);
  ASSERT_TRUE(WaitUntil([&] { return GetFlowState(*f.port).rxReadStopped; }));
  // Counted once the queue is full and reading has stopped, so the rounds spent on the first fill
  // are left out.
  const int before = f.line->Get(&FakeLine::pollRounds);
  std::string got = f.Take(100);
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == kRx; }));
  EXPECT_LT(f.line->Get(&FakeLine::pollRounds) - before, 20) << "a wake-up for every byte taken";
  // The refill took exactly the 100 bytes of room out of the 20000 that were waiting.
  EXPECT_EQ(f.line->Get(&FakeLine::incoming).size(), 20000u - 100u);
  // A quarter of the ring taken in one run comes back in one go.
  std::string run(kRx / 4, '\0');
  ASSERT_EQ(GetBytes(*f.port, std::span(reinterpret_cast<uint8_t*>(run.data()), run.size())), run.size());
  got += run;
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == kRx; }));
  while (got.size() < data.size() && WaitForByte(*f.port, 2000)) got += f.Take(data.size());
  EXPECT_EQ(got, data);
}

TEST(Port, TypedBytesInARowGoOutTogetherNotOneWakeEach) {
  FakePort f;
  // A paste: one PutByte per byte, each right after the last, as the terminal loop types them.
  const std::string pasted = Pattern(3000);
  // One byte is sent and seen on the line first, so the opening and the first write do not count
  // towards the rounds measured below.
  ASSERT_EQ(PutByte(*f.port, 'x'), SWCSUCCESSFUL);
  ASSERT_TRUE(WaitUntil([&] { return f.Written() == "x"; }));
  const int before = f.line->Get(&FakeLine::pollRounds);
  // 3000 bytes fit the 4000-byte queue even if none leaves meanwhile, so no PutByte here may be
  // refused.
  for (const char c : pasted) ASSERT_EQ(PutByte(*f.port, static_cast<uint8_t>(c)), SWCSUCCESSFUL);
  ASSERT_TRUE(WaitUntil([&] { return f.Written().size() == pasted.size() + 1; }));
  EXPECT_EQ(f.Written(), "x" + pasted);
  EXPECT_LT(f.line->Get(&FakeLine::pollRounds) - before, 60) << "a wake-up for about every byte typed";
}

TEST(Port, TurningRtsCtsOffRaisesADroppedRts) {
  FakePort f;
  SetRtsCts(*f.port, 1);
  f.line->Feed(Pattern(9000));
  ASSERT_TRUE(WaitUntil([&] { return !f.line->Get(&FakeLine::rts); }));
  SetRtsCts(*f.port, 0);
  // Nothing has been taken and the queue still holds 9000, above both marks, so RTS rises because
  // flow control went off and not because of room.
  EXPECT_TRUE(f.line->Get(&FakeLine::rts));
}

TEST(Port, IdlePortDoesNotWake) {
  FakePort f;
  // All three kinds of flow control are on, so a periodic wake-up kept for any of them would show
  // in the count.
  SetRtsCts(*f.port, 1);
  SetDcdFlow(*f.port, 1);
  SetXonXoff(*f.port, 1);
  f.line->Feed("x");
  ASSERT_TRUE(WaitForByte(*f.port, 2000));
  ASSERT_TRUE(WaitUntil([&] { return f.line->Get(&FakeLine::pollRounds) >= 2; }));
  const int before = f.line->Get(&FakeLine::pollRounds);
  std::this_thread::sleep_for(200ms);
  // One more round is allowed, for a wake-up still under way when the count was taken; regular
  // polling over 200 ms would go beyond it.
  EXPECT_LE(f.line->Get(&FakeLine::pollRounds) - before, 1);
}

TEST(Port, HeldOutputPollsTheLinesOnlyWhereTheDeviceNeedsIt) {
  struct Row {
    const char* name;
    bool statusPolling;
  };
  for (const Row& row : {Row{"device signals changes", false}, Row{"device must be polled", true}}) {
    SCOPED_TRACE(row.name);
    FakePort f;
    {
      std::lock_guard lock(f.line->mutex);
      f.line->statusPolling = row.statusPolling;
    }
    f.line->SetStatus(false, true);
    SetRtsCts(*f.port, 1);
    PutByte(*f.port, 'q');
    EXPECT_FALSE(WaitTxDrained(*f.port, 100));
    // CTS rises without an event: only a polling port notices.
    f.line->SetStatus(true, true, /*notify=*/false);
    // The same rise of CTS must drain the queue within 300 ms when the device asks for polling,
    // and must go unnoticed when it does not.
    EXPECT_EQ(WaitTxDrained(*f.port, 300), row.statusPolling);
  }
}

TEST(Port, HungUpDeviceIsRetriedSlowlyAndRecovers) {
  FakePort f;
  f.line->SetHungUp(true);
  // Two rounds let the thread meet the hang-up before the calls are counted.
  ASSERT_TRUE(WaitUntil([&] { return f.line->Get(&FakeLine::pollRounds) >= 2; }));
  const int before = f.line->Get(&FakeLine::calls);
  std::this_thread::sleep_for(300ms);
  // A spinning thread would make thousands of calls; backing off makes a handful.
  EXPECT_LT(f.line->Get(&FakeLine::calls) - before, 40);
  f.line->SetHungUp(false);
  f.line->Feed("back");
  ASSERT_TRUE(WaitUntil([&] { return RxQueueCount(*f.port) == 4; }));
  EXPECT_EQ(f.Take(4), "back");
}

TEST(Port, CloseRestoresTheDeviceAndStopsTheThread) {
  auto line = std::make_shared<FakeLine>();
  PortHandle port = CommOpenDevice(MakeFakeDevice(line), kRx, kTx);
  ASSERT_TRUE(port);
  CommClose(std::move(port), 0);
  // Exactly one restore: closing, and then destroying what is left of the moved handle, must not
  // do it twice.
  EXPECT_EQ(line->Get(&FakeLine::restores), 1);
  const int calls = line->Get(&FakeLine::calls);
  line->Feed("late");
  std::this_thread::sleep_for(50ms);
  // The count stays the same although new input arrived, so no thread is using the device any
  // more. The test's own reference keeps the line alive for this look.
  EXPECT_EQ(line->Get(&FakeLine::calls), calls);
}

TEST(Port, DroppingTheHandleAlsoCloses) {
  auto line = std::make_shared<FakeLine>();
  { PortHandle port = CommOpenDevice(MakeFakeDevice(line), kRx, kTx); }
  // The handle's destructor alone restores the device, with no call to CommClose, so a port
  // dropped on an early return is closed too.
  EXPECT_EQ(line->Get(&FakeLine::restores), 1);
}

}  // namespace
}  // namespace corvane
