// Modem command texts and their pacing as the remote sees it.

#include "modem/modem_commands.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/port.h"
#include "platform/serial/tty_device.h"
#include "platform/timer/timer.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::FakeLine;
using testing::MakeFakeDevice;
using testing::MakePtyPair;
using testing::PtyPair;
using testing::WaitUntil;

// Reads the remote end of a pseudo-terminal and notes the tick each byte arrived at.
class PeerRecorder {
 public:
  // Borrows the descriptor and never closes it, so its owner must outlive the recorder; the tests
  // declare the PtyPort first for that reason.
  explicit PeerRecorder(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~PeerRecorder() {
    // Run looks at the flag between polls, so the join waits about 10 ms at most on an idle line.
    stop_ = true;
    thread_.join();
  }
  // Hands out a copy made under the lock, which lets callers walk it while the thread goes on
  // appending.
  std::vector<std::pair<char, uint32_t>> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::string Text() {
    std::string text;
    for (const auto& [c, tick] : Seen()) text.push_back(c);
    return text;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      const ssize_t n = read(fd_, buf, sizeof buf);
      // One tick serves the whole chunk, so bytes read together look simultaneous. It is taken
      // after the read and before the lock, and can be later than the arrival but not earlier.
      const uint32_t tick = TickCount();
      std::lock_guard lock(mutex_);
      // The signed count matters: a failed read gives -1 and adds nothing.
      for (ssize_t i = 0; i < n; ++i) seen_.emplace_back(buf[i], tick);
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::pair<char, uint32_t>> seen_;
  // Declared last because members are built in order: Run uses the flag, the mutex and the list as
  // soon as the thread starts.
  std::thread thread_;
};

struct PtyPort {
  PtyPair pty = MakePtyPair();
  PortHandle port;
  PtyPort() {
    // The reason is dropped; a failed open shows as an empty port, which the tests assert on, as
    // ASSERT macros cannot be used in a constructor.
    int16_t reason = 0;
    port = CommOpenDevice(TtyDevice::Open(pty.slavePath, reason), 12000, 4000);
  }
};

TEST(ModemCommands, CommandTextFitsTheCommandBuffer) {
  struct Row {
    const char* name;
    std::string_view prefix;
    std::string argument;
    std::string expected;
  };
  // Prefix and argument together may hold 61 characters: ATDT leaves room for 57, ATS0= for 56.
  const std::string digits57(57, '9');
  // The NUL row splits its literal since "\0456" would be read as the octal escape \045 and a 6,
  // and it passes the length 7 to keep what follows the NUL.
  const Row rows[] = {
      {"dial", "ATDT", "5551234", "ATDT5551234"},
      {"auto-answer", "ATS0=", "1", "ATS0=1"},
      {"hang-up", "ATH", "0", "ATH0"},
      {"empty argument", "ATH", "", "ATH"},
      {"exactly 61", "ATDT", digits57, "ATDT" + digits57},
      {"62 is cut to 61", "ATDT", digits57 + "8", "ATDT" + digits57},
      {"far too long", "ATS0=", std::string(200, '1'), "ATS0=" + std::string(56, '1')},
      {"argument ends at NUL", "ATDT",
       std::string("123\0"
                   "456",
                   7),
       "ATDT123"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ModemCommandText(row.prefix, row.argument), row.expected);
  }
}

TEST(ModemCommands, SendModemCommandPacesEachCharacter) {
  PtyPort p;
  ASSERT_TRUE(p.port);
  PeerRecorder peer(p.pty.master.Get());
  const uint32_t start = TickCount();
  SendModemCommand(*p.port, "ATZ");
  const uint32_t end = TickCount();
  ASSERT_TRUE(WaitUntil([&] { return peer.Seen().size() == 4; }));
  EXPECT_EQ(peer.Text(), "ATZ\r");
  const auto seen = peer.Seen();
  // Equal ticks are allowed, as a late reader may pick up two characters in one read.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].second, seen[i - 1].second);
  // CR goes out after three 1-tick pauses; the whole command takes them and 18 more.
  EXPECT_GE(seen.back().second - start, 3u);
  EXPECT_GE(end - start, 3u + 18u);
}

TEST(ModemCommands, DialAutoAnswerAndHangUpSendTheirCommands) {
  struct Row {
    const char* name;
    void (*send)(Port&);
    std::string expected;
  };
  const Row rows[] = {
      {"DialNumber", [](Port& port) { DialNumber(port, "1"); }, "ATDT1\r"},
      {"SetAutoAnswer", [](Port& port) { SetAutoAnswer(port, "0"); }, "ATS0=0\r"},
      {"HangUp", [](Port& port) { HangUp(port, "0"); }, "ATH0\r"},
  };
  // Each command takes over a second of pacing: run them side by side on ports of their own.
  std::vector<std::shared_ptr<FakeLine>> lines;
  std::vector<PortHandle> ports;
  std::vector<std::thread> senders;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The test and the fake device share the line, so the written bytes can be read back here.
    lines.push_back(std::make_shared<FakeLine>());
    ports.push_back(CommOpenDevice(MakeFakeDevice(lines.back()), 12000, 4000));
    ASSERT_TRUE(ports.back());
  }
  // Threads start only once all ports are open. Growing the vector would move ports in use, and a
  // failed ASSERT would return with threads still unjoined, which ends the process.
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    senders.emplace_back([&, i] { rows[i].send(*ports[i]); });
  }
  for (std::thread& t : senders) t.join();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(lines[i]->Get(&FakeLine::written), rows[i].expected);
  }
}

TEST(ModemCommands, EscapeToCommandKeepsGuardTimes) {
  PtyPort p;
  ASSERT_TRUE(p.port);
  PeerRecorder peer(p.pty.master.Get());
  // An ordinary byte first, so that the silence before the first '+' can be measured from its
  // arrival.
  PutByte(*p.port, 'x');
  const uint32_t start = TickCount();
  EscapeToCommand(*p.port);
  const uint32_t end = TickCount();
  ASSERT_TRUE(WaitUntil([&] { return peer.Seen().size() == 4; }));
  EXPECT_EQ(peer.Text(), "x+++");
  const auto seen = peer.Seen();
  EXPECT_GE(seen[1].second - seen[0].second, 20u);
  EXPECT_GE(seen[1].second - start, 20u);
  // Measured from when the last '+' arrived, allowing for a slow reader.
  EXPECT_GE(end - seen[3].second, 18u);
  // Both ticks come from this thread, so no slack for the reader is needed: 40, not 20 + 18 = 38.
  EXPECT_GE(end - start, 40u);
}

}  // namespace
}  // namespace corvane
