// The built-in modem behind a real port, dialing and answering real TCP connections on
// 127.0.0.1: a small scripted telnet server of the test's own on the other end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "modem/hayes_modem.h"
#include "platform/serial/port.h"
#include "platform/system/unique_fd.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait below ends when its condition holds; the limit only keeps a broken build from
// hanging the suite.
constexpr auto kLimit = 10s;

constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

// A socket end of the test's own with blocking-free reads and writes under a deadline.
class Peer {
 public:
  explicit Peer(UniqueFd fd) : fd_(std::move(fd)) {}
  int Fd() const { return fd_.Get(); }
  void Close() { fd_.Reset(); }

  // One byte as TCP urgent data, as a telnet host sends the IAC of a Synch.
  void SendUrgent(char byte) { ASSERT_EQ(::send(fd_.Get(), &byte, 1, MSG_OOB | MSG_NOSIGNAL), 1); }

  void Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  // Reads until `done(received)` holds or the peer closes; false on the limit.
  bool ReadUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = Clock::now() + kLimit;
    while (!done(received_)) {
      if (closed_ || Clock::now() > deadline) return false;
      pollfd entry{fd_.Get(), POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[8192];
      const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
      } else {
        received_.append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }
  bool ReadUntilContains(std::string_view text) {
    return ReadUntil([text](const std::string& got) { return got.find(text) != std::string::npos; });
  }
  // True when the other end closed.
  bool WaitClosed() {
    ReadUntil([this](const std::string&) { return closed_; });
    return closed_;
  }
  // True when the end of the call (a close or a reset) shows without a byte being read.
  bool SeesEndUnread() {
    pollfd entry{fd_.Get(), POLLRDHUP, 0};
    return ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) == 1;
  }
  std::string& Received() { return received_; }

 private:
  UniqueFd fd_;
  std::string received_;
  bool closed_ = false;
};

// A listening socket on 127.0.0.1 with a port the system picks. A receive buffer size
// given is set before listening, so that calls taken inherit it.
class Server {
 public:
  explicit Server(int backlog = 4, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_.Get(), backlog), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::unique_ptr<Peer> Accept() {
    pollfd entry{fd_.Get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) != 1) return nullptr;
    return std::make_unique<Peer>(UniqueFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
  }

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
};

// A port number nothing listens on.
uint16_t ClosedPort() {
  Server probe;
  return probe.Port();
}

std::unique_ptr<Peer> ConnectTo(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  return std::make_unique<Peer>(std::move(fd));
}

// Telnet data as our server reads it: commands and subnegotiations dropped, IAC IAC undone.
std::string TelnetData(std::string_view bytes) {
  std::string data;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != IAC) {
      data += bytes[i];
    } else if (i + 1 < bytes.size() && bytes[i + 1] == IAC) {
      data += IAC;
      ++i;
    } else if (i + 1 < bytes.size() && bytes[i + 1] == SB) {
      const size_t end = bytes.find(S({IAC, SE}), i);
      i = end == std::string_view::npos ? bytes.size() : end + 1;
    } else {
      i += 2;  // a command and its option
    }
  }
  return data;
}

std::string Doubled(std::string_view data) {
  std::string out;
  for (char c : data) {
    out += c;
    if (c == IAC) out += IAC;
  }
  return out;
}

// 64 KiB, a third of it 0xFF, with CR, LF and NUL among the rest.
std::string IacHeavyBlock() {
  std::string block;
  for (int i = 0; i < 65536; ++i) {
    const int kind = (i * 7919) % 6;
    block += kind < 2 ? IAC : kind == 2 ? '\r' : kind == 3 ? '\0' : static_cast<char>(i & 0xFF);
  }
  return block;
}

// The program's side: a port on the built-in modem.
class ModemLine : public ::testing::Test {
 protected:
  void Open(ModemOptions options = {}) {
    port_ = CommOpenDevice(std::make_unique<HayesModem>(std::move(options)), 12000, 4000);
    ASSERT_TRUE(port_);
  }
  void TearDown() override {
    if (port_) CommClose(std::move(port_), 0);
  }

  void Type(std::string_view text) {
    SendBytes(*port_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  // Queues `text` for the modem without ever blocking; false when the port's queue did not
  // take all of it within the limit (the modem stopped taking bytes).
  bool TypeWithin(std::string_view text) {
    const auto deadline = Clock::now() + kLimit;
    size_t done = 0;
    while (done < text.size()) {
      if (Clock::now() > deadline) return false;
      const size_t room = 4000 - TxQueueCount(*port_);
      if (room == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      const size_t n = std::min(room, text.size() - done);
      Type(text.substr(done, n));
      done += n;
    }
    return true;
  }

  // Collects what the port receives until it holds `text`; returns all of it since the
  // last call.
  std::string ReceiveUntil(std::string_view text, size_t atLeast = 0) {
    const auto deadline = Clock::now() + kLimit;
    while ((pending_.find(text) == std::string::npos || pending_.size() < atLeast) && Clock::now() < deadline) {
      if (!WaitForByte(*port_, 50)) continue;
      for (int byte = GetByte(*port_); byte >= 0; byte = GetByte(*port_)) pending_ += static_cast<char>(byte);
    }
    std::string out;
    out.swap(pending_);
    return out;
  }
  bool Dcd() { return GetModemStatus(*port_).dcd; }
  void WaitForDcd(bool on) {
    const auto deadline = Clock::now() + kLimit;
    while (Dcd() != on && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Dcd(), on);
  }

  // Dials the server and plays a BBS's opening: its offers, then a terminal-type request.
  std::unique_ptr<Peer> DialAndNegotiate(Server& server) {
    Type("ATDT " + server.Address() + "\r");
    std::unique_ptr<Peer> bbs = server.Accept();
    EXPECT_TRUE(bbs);
    if (!bbs) return nullptr;
    EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT 2400\r\n"), std::string::npos);
    bbs->Send(S({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS, IAC, DO, BINARY, IAC, WILL, BINARY}));
    bbs->Send(S({IAC, SB, TTYPE, 1, IAC, SE}));
    EXPECT_TRUE(bbs->ReadUntil([](const std::string& got) {  // the answer to the request
      const size_t is = got.find(S({IAC, SB, TTYPE, 0}));
      return is != std::string::npos && got.find(S({IAC, SE}), is) != std::string::npos;
    }));
    return bbs;
  }

  PortHandle port_;
  std::string pending_;
};

TEST_F(ModemLine, DialsATelnetBbsAndTalksBothWays) {
  Open();
  SetLineTerminal(*port_, LineTerminal{"ANSI", 80, 24});
  Server server;
  EXPECT_FALSE(Dcd());
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  EXPECT_TRUE(Dcd());
  const std::string& got = bbs->Received();
  // Our offers, then the answers a BBS expects: echo and SGA taken, terminal type and window
  // size given, binary already offered.
  EXPECT_EQ(got.substr(0, 12), S({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA}));
  EXPECT_NE(got.find(S({IAC, DO, ECHO})), std::string::npos);
  EXPECT_NE(got.find(S({IAC, WILL, TTYPE})), std::string::npos);
  EXPECT_NE(got.find(S({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE})), std::string::npos);
  EXPECT_NE(got.find(S({IAC, SB, TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE})), std::string::npos);
  EXPECT_EQ(got.find(S({IAC, DONT})), std::string::npos) << "nothing the BBS offered was refused";

  bbs->Send("\x1b[2JWelcome to the test BBS\r\n");
  EXPECT_NE(ReceiveUntil("BBS\r\n").find("\x1b[2JWelcome to the test BBS\r\n"), std::string::npos);
  bbs->Received().clear();
  Type("guest\r");
  ASSERT_TRUE(bbs->ReadUntilContains("guest\r"));
  EXPECT_EQ(bbs->Received(), "guest\r") << "binary is on: CR goes as it is";

  // A new window height is reported at once.
  bbs->Received().clear();
  SetLineTerminal(*port_, LineTerminal{"ANSI", 80, 42});
  EXPECT_TRUE(bbs->ReadUntilContains(S({IAC, SB, NAWS, 0, 80, 0, 42, IAC, SE})));
}

TEST_F(ModemLine, IacHeavyBlockCrossesIntactBothWays) {
  Open();
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  const std::string block = IacHeavyBlock();

  // Each side sends on a thread of its own while the other reads, as on a real line.
  std::thread bbsSends([&] { bbs->Send(Doubled(block)); });
  const std::string received = ReceiveUntil("", block.size());
  bbsSends.join();
  EXPECT_EQ(received.size(), block.size());
  EXPECT_TRUE(received == block) << "the block from the BBS arrived changed";

  bbs->Received().clear();
  std::thread programSends([&] { Type(block); });
  const bool all = bbs->ReadUntil([&](const std::string& got) { return TelnetData(got).size() >= block.size(); });
  programSends.join();
  ASSERT_TRUE(all);
  EXPECT_TRUE(TelnetData(bbs->Received()) == block) << "the block to the BBS arrived changed";
}

TEST_F(ModemLine, WithoutBinaryCarriageReturnsFollowTheNvtRule) {
  Open();
  Server server;
  Type("ATDT" + server.Address() + "\r");
  std::unique_ptr<Peer> bbs = server.Accept();
  ASSERT_TRUE(bbs);
  ReceiveUntil("CONNECT");
  bbs->Send(S({IAC, DONT, BINARY, IAC, '\xFC', BINARY}));  // refuses binary both ways
  bbs->Send(S({'a', '\r', 0, 'b', '\r', '\n'}));
  EXPECT_EQ(ReceiveUntil("\n"), "a\rb\r\n");
  bbs->Received().clear();
  Type("x\r");
  ASSERT_TRUE(bbs->ReadUntilContains(S({'x', '\r', 0})));
}

TEST_F(ModemLine, RemoteClosingGivesNoCarrier) {
  Open();
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  EXPECT_EQ(CarrierLossCount(*port_), 0u);
  bbs->Send("Goodbye!\r\n");
  bbs->Close();
  const std::string got = ReceiveUntil("NO CARRIER");
  EXPECT_NE(got.find("Goodbye!\r\n\r\nNO CARRIER\r\n"), std::string::npos) << "the last words come first";
  EXPECT_FALSE(Dcd());
  EXPECT_EQ(CarrierLossCount(*port_), 1u) << "the call's end counts once the port has read up to it";
  Type("AT\r");
  EXPECT_NE(ReceiveUntil("OK").find("OK"), std::string::npos) << "back in command mode";
}

// The host closes right after the start of a control sequence: the call's bytes end one run,
// and the run that reaches NO CARRIER says the carrier was lost first ('|' below).
TEST_F(ModemLine, ACallClosedMidSequenceEndsItsRunBeforeNoCarrier) {
  Open();
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  bbs->Send("\x1b[1;");
  bbs->Close();
  std::string runs = pending_;
  const auto deadline = Clock::now() + kLimit;
  while (runs.find("NO CARRIER\r\n") == std::string::npos && Clock::now() < deadline) {
    WaitForByte(*port_, 50);
    uint8_t buffer[256];
    bool carrierLost = false;
    const uint32_t n = GetReceivedRun(*port_, buffer, carrierLost);
    if (carrierLost) runs += '|';
    runs.append(reinterpret_cast<const char*>(buffer), n);
  }
  EXPECT_EQ(runs, "\x1b[1;|\r\nNO CARRIER\r\n");
  EXPECT_FALSE(Dcd());
}

TEST_F(ModemLine, EscapeKeepsTheCallUntilHangUp) {
  Open();
  Type("ATS12=5\r");  // a guard time of 100 ms
  ReceiveUntil("OK");
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  bbs->Received().clear();

  std::this_thread::sleep_for(150ms);  // the silence before
  Type("+++");
  EXPECT_NE(ReceiveUntil("OK").find("\r\nOK\r\n"), std::string::npos);
  EXPECT_TRUE(Dcd()) << "the call stays up in command mode";
  Type("AT\r");
  EXPECT_NE(ReceiveUntil("OK").find("OK"), std::string::npos) << "commands work meanwhile";

  Type("ATO\r");
  EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT 2400"), std::string::npos);
  Type("back");
  ASSERT_TRUE(bbs->ReadUntilContains("back"));
  EXPECT_EQ(TelnetData(bbs->Received()), "back") << "neither the escape nor the commands reached the BBS";

  std::this_thread::sleep_for(150ms);
  Type("+++");
  ReceiveUntil("OK");
  Type("ATH\r");
  EXPECT_NE(ReceiveUntil("OK").find("OK"), std::string::npos);
  EXPECT_TRUE(bbs->WaitClosed());
  EXPECT_FALSE(Dcd());
}

// A host that stopped reading: the network buffer fills and stays full, yet the modem goes
// on taking the program's bytes (dropping them), sees the escape and hangs up at once.
TEST_F(ModemLine, EscapeAndHangUpReachTheModemWhileTheHostReadsNothing) {
  Open();
  Type("ATS12=5\r");  // a guard time of 100 ms
  ReceiveUntil("OK");
  Server server(4, 4096);
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);  // it reads no more from here on

  // Far more than the socket buffers and the modem's hold: it would wedge the port for good.
  ASSERT_TRUE(TypeWithin(std::string(6 * 1024 * 1024, 'x'))) << "the modem stopped taking bytes";
  const auto queued = Clock::now() + kLimit;
  while (TxQueueCount(*port_) > 0 && Clock::now() < queued) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(TxQueueCount(*port_), 0u);
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(TypeWithin("+++"));
  EXPECT_NE(ReceiveUntil("OK").find("\r\nOK\r\n"), std::string::npos) << "the escape was seen";
  EXPECT_TRUE(Dcd());
  ASSERT_TRUE(TypeWithin("ATH0\r"));
  EXPECT_NE(ReceiveUntil("OK").find("ATH0\r\r\nOK\r\n"), std::string::npos);
  EXPECT_FALSE(Dcd());
  EXPECT_TRUE(bbs->SeesEndUnread()) << "the call ends at once, not behind the bytes the host never took";
  EXPECT_TRUE(bbs->WaitClosed());
  EXPECT_EQ(TelnetData(bbs->Received()).find_first_not_of('x'), std::string::npos)
      << "neither the escape nor the hang-up reached the host";
}

TEST_F(ModemLine, DroppingDtrEndsACallWhoseHostReadsNothingAtOnce) {
  Open();
  Server server(4, 4096);
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  ASSERT_TRUE(TypeWithin(std::string(6 * 1024 * 1024, 'x'))) << "the modem stopped taking bytes";
  SetDtr(*port_, 0);
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(Dcd());
  EXPECT_TRUE(bbs->SeesEndUnread()) << "the call ends at once, not behind the bytes the host never took";
}

// A host that only pauses (less than the time that makes the network blocked) loses nothing.
TEST_F(ModemLine, AHostThatPausesGetsEveryByte) {
  Open();
  Server server(4, 4096);
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  bbs->Received().clear();
  std::string block(512 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  std::thread program([&] { Type(block); });
  std::this_thread::sleep_for(300ms);  // the host reads nothing meanwhile
  const bool all = bbs->ReadUntil([&](const std::string& got) { return TelnetData(got).size() >= block.size(); });
  program.join();
  ASSERT_TRUE(all);
  EXPECT_TRUE(TelnetData(bbs->Received()) == block) << "bytes were lost or changed";
}

// The telnet Synch as telnetd sends it after an interrupt: IAC as urgent data, DM in band.
TEST_F(ModemLine, SynchFromTheHostShowsNothingOfItself) {
  Open();
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  bbs->Send("^C");
  bbs->SendUrgent(IAC);
  bbs->Send(S({'\xF2'}));
  bbs->Send("\r\n$ ");
  EXPECT_EQ(ReceiveUntil("$ "), "^C\r\n$ ") << "the data before the mark is kept and the DM is no character";
}

TEST_F(ModemLine, RemoteClosingInCommandModeGivesNoCarrier) {
  Open();
  Type("ATS12=5\r");
  ReceiveUntil("OK");
  Server server;
  std::unique_ptr<Peer> bbs = DialAndNegotiate(server);
  ASSERT_TRUE(bbs);
  std::this_thread::sleep_for(150ms);
  Type("+++");
  ReceiveUntil("OK");
  bbs->Close();
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos);
  WaitForDcd(false);
}

TEST_F(ModemLine, DroppingDtrOrClosingThePortHangsUp) {
  Open();
  Server server;
  std::unique_ptr<Peer> first = DialAndNegotiate(server);
  ASSERT_TRUE(first);
  SetDtr(*port_, 0);
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos);
  EXPECT_TRUE(first->WaitClosed());
  SetDtr(*port_, 1);

  std::unique_ptr<Peer> second = DialAndNegotiate(server);
  ASSERT_TRUE(second);
  CommClose(std::move(port_), 0);
  EXPECT_TRUE(second->WaitClosed());
}

TEST_F(ModemLine, HostNamesAreResolvedOffTheIoThread) {
  Open();
  Server server;
  Type("ATDT localhost:" + std::to_string(server.Port()) + "\r");
  std::unique_ptr<Peer> bbs = server.Accept();
  ASSERT_TRUE(bbs);
  EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT 2400"), std::string::npos);
}

TEST_F(ModemLine, RefusedConnectionIsBusy) {
  Open();
  Type("ATDT127.0.0.1:" + std::to_string(ClosedPort()) + "\r");
  EXPECT_NE(ReceiveUntil("BUSY").find("BUSY"), std::string::npos);
  Type("ATV0X0DT127.0.0.1:" + std::to_string(ClosedPort()) + "\r");
  EXPECT_NE(ReceiveUntil("3\r").find("3\r"), std::string::npos) << "X0 tells no BUSY: NO CARRIER, numeric";
  EXPECT_FALSE(Dcd());
}

// Why a dial failed comes through the port once the program has read its result code, and
// once: a port nothing listens on, a host that never answers (S7), a name that does not
// resolve (the reserved .invalid domain).
TEST_F(ModemLine, FailedDialsSayWhyOnceTheirResultIsRead) {
  Open();
  Server silent(0);
  std::unique_ptr<Peer> filler = ConnectTo(silent.Port());  // fills the backlog: later calls go unanswered
  ASSERT_TRUE(filler);
  struct Row {
    std::string dial;
    std::string result;
    std::string reason;
  };
  const Row rows[] = {
      {"ATDT127.0.0.1:" + std::to_string(ClosedPort()), "\r\nBUSY\r\n", "connection refused"},
      {"ATS7=1DT" + silent.Address(), "\r\nNO ANSWER\r\n", "no answer in 1 s"},
      {"ATS7=50DT nothing.invalid:2323", "\r\nNO CARRIER\r\n", "nothing.invalid: no such host"},
  };
  // A machine whose name server cannot be reached says the lookup failed rather than that
  // the name does not exist; a short resolver time-out keeps that case quick.
  ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dial);
    Type(row.dial + "\r");
    const std::string answer = row.dial + "\r" + row.result;
    const auto deadline = Clock::now() + kLimit;
    while (RxQueueCount(*port_) < answer.size() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(TakeCallFailure(*port_), "") << "the result code waits unread";
    EXPECT_EQ(ReceiveUntil(row.result), answer);
    const std::string reason = TakeCallFailure(*port_);
    if (row.reason.ends_with(": no such host") && reason.ends_with(": name lookup failed")) {
      EXPECT_EQ(reason, "nothing.invalid: name lookup failed");
    } else {
      EXPECT_EQ(reason, row.reason);
    }
    EXPECT_EQ(TakeCallFailure(*port_), "") << "told once";
  }
}

TEST_F(ModemLine, NumericResultCodes) {
  Open();
  Server server;
  Type("ATE0V0\r");
  EXPECT_EQ(ReceiveUntil("0\r"), "ATE0V0\r0\r") << "the line itself is still echoed";
  Type("ATDT" + server.Address() + "\r");
  std::unique_ptr<Peer> bbs = server.Accept();
  ASSERT_TRUE(bbs);
  EXPECT_EQ(ReceiveUntil("\r"), "10\r") << "CONNECT 2400";
  bbs->Close();
  EXPECT_EQ(ReceiveUntil("\r"), "3\r") << "NO CARRIER";
  Type("ATDT127.0.0.1:" + std::to_string(ClosedPort()) + "\r");
  EXPECT_EQ(ReceiveUntil("\r"), "7\r") << "BUSY";
}

TEST_F(ModemLine, UnansweredDialEndsAfterS7WhileThePortKeepsWorking) {
  Open();
  Server silent(0);
  std::unique_ptr<Peer> filler = ConnectTo(silent.Port());  // fills the backlog: later calls go unanswered
  ASSERT_TRUE(filler);
  Type("ATS7=1DT" + silent.Address() + "\r");
  ReceiveUntil("\r");  // the echo
  EXPECT_EQ(RxQueueEmpty(*port_), 1) << "nothing but the echo while the call waits";
  EXPECT_FALSE(Dcd());
  EXPECT_NE(ReceiveUntil("NO ANSWER").find("\r\nNO ANSWER\r\n"), std::string::npos);
}

TEST_F(ModemLine, AnyKeyEndsADial) {
  Open();
  Server silent(0);
  std::unique_ptr<Peer> filler = ConnectTo(silent.Port());
  ASSERT_TRUE(filler);
  Type("ATDT" + silent.Address() + "\r\n");  // the LF after the CR is no key
  ReceiveUntil("\r");
  Type("x");
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos);
}

TEST_F(ModemLine, RawCallSendsNoTelnet) {
  Open();
  Server server;
  Type("ATDT raw:" + server.Address() + "\r");
  std::unique_ptr<Peer> host = server.Accept();
  ASSERT_TRUE(host);
  ReceiveUntil("CONNECT");
  host->Send(S({IAC, DO, ECHO, '\r', 0}));
  EXPECT_EQ(ReceiveUntil("", 5), S({IAC, DO, ECHO, '\r', 0}));
  Type(S({IAC, '\r', 'z'}));
  ASSERT_TRUE(host->ReadUntilContains("z"));
  EXPECT_EQ(host->Received(), S({IAC, '\r', 'z'}));
}

TEST_F(ModemLine, PhoneBookNumbersDialTheirHosts) {
  Server server;
  const std::string book = ::testing::TempDir() + "modem-line-phonebook.txt";
  std::ofstream(book) << "555-1234 = " << server.Address() << "\n"
                      << "555-9999 = raw:" << server.Address() << "\n";
  ModemOptions options;
  options.phoneBookPath = book;
  Open(options);
  Type("ATDT (555) 1234\r");
  std::unique_ptr<Peer> bbs = server.Accept();
  ASSERT_TRUE(bbs);
  EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT 2400"), std::string::npos);
  ASSERT_TRUE(bbs->ReadUntilContains(S({IAC, DO, SGA})));  // a telnet call
  bbs->Close();
  ReceiveUntil("NO CARRIER");

  Type("ATDT5559999\r");
  std::unique_ptr<Peer> host = server.Accept();
  ASSERT_TRUE(host);
  ReceiveUntil("CONNECT");
  Type("q");
  ASSERT_TRUE(host->ReadUntilContains("q"));
  EXPECT_EQ(host->Received(), "q") << "a raw call from the book";
  host->Close();
  ReceiveUntil("NO CARRIER");

  Type("ATDT5550000\r");
  EXPECT_NE(ReceiveUntil("NO CARRIER").find("NO CARRIER"), std::string::npos) << "a number not in the book";
  std::remove(book.c_str());
}

TEST_F(ModemLine, AnswersAfterS0Rings) {
  const uint16_t port = ClosedPort();
  ModemOptions options;
  options.listenAddress = DialTarget{"127.0.0.1", port, false};
  options.ringInterval = 30ms;
  Open(options);
  EXPECT_FALSE(ConnectTo(port)) << "nothing listens while S0 is 0";
  Type("ATS0=3\r");
  ReceiveUntil("OK");
  std::unique_ptr<Peer> caller = ConnectTo(port);
  ASSERT_TRUE(caller);
  const std::string rings = ReceiveUntil("CONNECT 2400\r\n");
  EXPECT_EQ(rings, "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(Dcd());
  std::unique_ptr<Peer> second = ConnectTo(port);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->WaitClosed()) << "a second caller finds the line busy";

  ASSERT_TRUE(caller->ReadUntilContains(S({IAC, DO, SGA})));  // telnet towards the caller
  caller->Send("hello from the caller");
  EXPECT_NE(ReceiveUntil("caller").find("hello from the caller"), std::string::npos);
  caller->Close();
  ReceiveUntil("NO CARRIER");

  Type("ATS0=0\r");
  ReceiveUntil("OK");
  EXPECT_FALSE(ConnectTo(port)) << "auto-answer off stops listening";
}

TEST_F(ModemLine, AtaAnswersARingingCall) {
  const uint16_t port = ClosedPort();
  ModemOptions options;
  options.listenAddress = DialTarget{"127.0.0.1", port, false};
  options.ringInterval = 1h;  // one ring only
  Open(options);
  Type("ATS0=9\r");
  ReceiveUntil("OK");
  std::unique_ptr<Peer> caller = ConnectTo(port);
  ASSERT_TRUE(caller);
  ReceiveUntil("RING");
  Type("ATA\r");
  EXPECT_NE(ReceiveUntil("CONNECT").find("CONNECT 2400"), std::string::npos);
  EXPECT_TRUE(Dcd());
}

TEST_F(ModemLine, AutoAnswerWhereNothingCanListenIsAnError) {
  Server taken;  // the address is in use
  ModemOptions options;
  options.listenAddress = DialTarget{"127.0.0.1", taken.Port(), false};
  Open(options);
  Type("ATS0=1\r");
  EXPECT_NE(ReceiveUntil("ERROR").find("ERROR"), std::string::npos);
  Type("AT\r");
  EXPECT_NE(ReceiveUntil("OK").find("OK"), std::string::npos) << "later lines are not blamed";
}

}  // namespace
}  // namespace corvane
