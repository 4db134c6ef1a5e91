// SSH calls of the built-in modem behind a real port against hosts that are not SSH servers
// or stop half-way, on 127.0.0.1: each ends in NO CARRIER with its notice and DCD low; while
// the handshake waits the modem still hears DTR and "+++", and gives up after S7 seconds
// (NO ANSWER).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modem/hayes_modem.h"
#include "platform/serial/port.h"
#include "platform/system/unique_fd.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto kLimit = 10s;

// A listening socket on 127.0.0.1 that takes one call and plays `opening` to it, then
// closes it or keeps it open.
class FakeHost {
 public:
  FakeHost() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.Get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  uint16_t Port() const { return port_; }

  bool AnswerWith(std::string_view opening, bool close) {
    pollfd entry{listener_.Get(), POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1) return false;
    call_.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!opening.empty()) ::send(call_.Get(), opening.data(), opening.size(), MSG_NOSIGNAL);
    if (close) call_.Reset();
    return true;
  }
  // True once the modem has closed the call.
  bool CallEnded() {
    pollfd entry{call_.Get(), POLLIN, 0};
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline) {
      if (::poll(&entry, 1, 50) != 1) continue;
      char buffer[4096];
      if (::recv(call_.Get(), buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }

 private:
  UniqueFd listener_;
  UniqueFd call_;
  uint16_t port_ = 0;
};

class SshLine : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = CommOpenDevice(std::make_unique<HayesModem>(), 12000, 4000);
    ASSERT_TRUE(port_);
  }
  void TearDown() override {
    if (port_) CommClose(std::move(port_), 0);
  }
  void Type(std::string_view text) {
    SendBytes(*port_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  std::string ReceiveUntil(std::string_view text) {
    const auto deadline = Clock::now() + kLimit;
    while (received_.find(text) == std::string::npos && Clock::now() < deadline) {
      if (!WaitForByte(*port_, 50)) continue;
      for (int byte = GetByte(*port_); byte >= 0; byte = GetByte(*port_)) received_ += static_cast<char>(byte);
    }
    std::string out;
    out.swap(received_);
    return out;
  }
  void Dial(const FakeHost& host) { Type("ATDT ssh:guest@127.0.0.1:" + std::to_string(host.Port()) + "\r"); }

  PortHandle port_;
  std::string received_;
};

TEST_F(SshLine, HostsThatAreNoSshServerGiveNoCarrier) {
  struct Row {
    const char* name;
    std::string opening;
  };
  const std::vector<Row> rows = {
      {"closes at once", ""},
      {"speaks another protocol", "HTTP/1.0 400 Bad Request\r\n\r\n"},
      {"a banner, then garbage", std::string("SSH-2.0-Fake\r\n") + std::string(64, '\xff')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeHost host;
    Dial(host);
    ASSERT_TRUE(host.AnswerWith(row.opening, true));
    const std::string said = ReceiveUntil("NO CARRIER\r\n");
    EXPECT_NE(said.find("The SSH connection failed"), std::string::npos) << said;
    EXPECT_NE(said.find("\r\nNO CARRIER\r\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("CONNECT"), std::string::npos) << said;
    EXPECT_FALSE(GetModemStatus(*port_).dcd);
    EXPECT_EQ(TakeCallFailure(*port_), "SSH connection failed");
  }
}

TEST_F(SshLine, DtrAndTheEscapeEndAHandshakeThatWaits) {
  for (const bool byDtr : {true, false}) {
    SCOPED_TRACE(byDtr ? "DTR dropped" : "+++");
    FakeHost host;
    Dial(host);
    // The host sends its banner and then nothing: the handshake waits for it.
    ASSERT_TRUE(host.AnswerWith("SSH-2.0-Stalled\r\n", false));
    ReceiveUntil("\r");  // the dial's echo
    if (byDtr) {
      SetDtr(*port_, 0);
    } else {
      std::this_thread::sleep_for(1100ms);  // the guard time before, as the escape needs
      Type("+++");
    }
    const std::string said = ReceiveUntil("NO CARRIER\r\n");
    EXPECT_NE(said.find("NO CARRIER\r\n"), std::string::npos) << said;
    EXPECT_TRUE(host.CallEnded());
    SetDtr(*port_, 1);
    Type("AT\r");
    EXPECT_NE(ReceiveUntil("OK\r\n").find("OK\r\n"), std::string::npos) << "the modem answers again";
  }
}

TEST_F(SshLine, AHandshakeThatWaitsEndsAfterTheWaitForCarrier) {
  Type("ATS7=1\r");
  ReceiveUntil("OK\r\n");
  FakeHost host;
  Dial(host);
  ASSERT_TRUE(host.AnswerWith("SSH-2.0-Stalled\r\n", false));
  const auto start = Clock::now();
  const std::string said = ReceiveUntil("NO ANSWER\r\n");
  EXPECT_NE(said.find("NO ANSWER\r\n"), std::string::npos) << said;
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_TRUE(host.CallEnded());
}

}  // namespace
}  // namespace corvane
