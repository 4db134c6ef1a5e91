// The built-in modem behind a real port: the port's I/O thread drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "modem/hayes_modem.h"
#include "platform/serial/port.h"

namespace corvane {
namespace {

// Collects received bytes until `expected` has arrived or two seconds pass.
std::string ReceiveUntil(Port& port, const std::string& expected) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    if (!WaitForByte(port, 50)) continue;
    for (int byte = GetByte(port); byte >= 0; byte = GetByte(port)) got += static_cast<char>(byte);
  }
  return got;
}

TEST(ModemPort, AnswersThroughThePort) {
  PortHandle port = CommOpenDevice(std::make_unique<HayesModem>(), 12000, 4000);
  ASSERT_TRUE(port);
  const std::string command = "AT\r";
  SendString(*port, command);
  EXPECT_EQ(ReceiveUntil(*port, "AT\r\r\nOK\r\n"), "AT\r\r\nOK\r\n");
  EXPECT_FALSE(GetModemStatus(*port).dcd);
  CommClose(std::move(port), 0);
}

}  // namespace
}  // namespace corvane
