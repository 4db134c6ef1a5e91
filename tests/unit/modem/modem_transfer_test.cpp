// YMODEM batch through a telnet call of the built-in modem: lrzsz behind the test BBS
// (tests/tools/telnet_bbs --exec), Corvane's engine on the modem's port. The file is full of
// the bytes telnet treats specially (0xFF, CR, NUL) and must arrive byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "modem/hayes_modem.h"
#include "platform/serial/port.h"
#include "protocols/transfer_context.h"
#include "protocols/xymodem.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool HaveLrzsz() { return ::access("/usr/bin/sb", X_OK) == 0 && ::access("/usr/bin/rb", X_OK) == 0; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 40 000 bytes: runs of 0xFF, CR NUL and CR LF pairs, and every other byte value.
std::string TelnetHostileFile() {
  std::string data;
  for (int i = 0; data.size() < 40000; ++i) {
    switch (i % 5) {
      case 0: data.append(7, '\xFF'); break;
      case 1: data += std::string("\r\0", 2); break;
      case 2: data += "\r\n"; break;
      case 3: data += '\r'; break;
      default: data += static_cast<char>(i & 0xFF); break;
    }
  }
  data.resize(40000);
  return data;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-modem-xfer.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The test BBS running `command` for its caller.
class Bbs {
 public:
  Bbs(const fs::path& dir, const std::string& command) {
    const std::string portFile = (dir / "bbs.port").string();
    const std::string log = (dir / "bbs.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(CORVANE_TELNET_BBS, "telnet_bbs", "--port-file", portFile.c_str(), "--log", log.c_str(), "--exec",
              command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + 10s;
    while (!fs::exists(portFile) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::ifstream(portFile) >> port_;
  }
  ~Bbs() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class ModemTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    port_ = CommOpenDevice(std::make_unique<HayesModem>(), 12000, 4000);
    ASSERT_TRUE(port_);
    ConfigureLine(*port_, 38400, kParityNone, 8, 1);
  }
  void TearDown() override {
    if (port_) CommClose(std::move(port_), 0);
  }

  // Dials the BBS and takes the modem's answer off the line, up to the CONNECT line's end.
  void Dial(int bbsPort) {
    const std::string command = "ATDT127.0.0.1:" + std::to_string(bbsPort) + "\r";
    SendString(*port_, command);
    std::string got;
    const auto deadline = Clock::now() + 10s;
    while (got.find("CONNECT 38400\r\n") == std::string::npos && Clock::now() < deadline) {
      if (!WaitForByte(*port_, 50)) continue;
      got += static_cast<char>(GetByte(*port_));
    }
    ASSERT_NE(got.find("CONNECT 38400\r\n"), std::string::npos) << got;
  }

  int16_t Run(uint16_t direction, const fs::path& name) {
    int16_t reason = 0;
    TransferHandle context =
        TransferCreate(*port_, kProtocolYmodemBatch, direction, kOptionNoKeyboardCancel, reason, name.string());
    if (!context) {
      ADD_FAILURE() << "no transfer context: " << reason;
      return reason;
    }
    const int16_t result = EngineFor(kProtocolYmodemBatch, direction)(*context);
    TransferDestroy(std::move(context));
    return result;
  }

  PortHandle port_;
};

TEST_F(ModemTransfer, YmodemBatchDownloadArrivesByteForByte) {
  TempDir bbsFiles;
  TempDir downloads;
  const std::string data = TelnetHostileFile();
  std::ofstream(bbsFiles.Path() / "hostile.bin", std::ios::binary) << data;
  Bbs bbs(bbsFiles.Path(), "cd " + bbsFiles.Path().string() + " && exec sb -q hostile.bin");
  ASSERT_GT(bbs.Port(), 0);
  Dial(bbs.Port());
  EXPECT_EQ(Run(kDirectionReceive, downloads.Path()), SWCSUCCESSFUL);
  EXPECT_TRUE(ReadAll(downloads.Path() / "hostile.bin") == data) << "the download arrived changed";
}

TEST_F(ModemTransfer, YmodemBatchUploadArrivesByteForByte) {
  TempDir uploads;
  TempDir bbsFiles;
  const std::string data = TelnetHostileFile();
  std::ofstream(uploads.Path() / "hostile.bin", std::ios::binary) << data;
  Bbs bbs(bbsFiles.Path(), "cd " + bbsFiles.Path().string() + " && exec rb -q");
  ASSERT_GT(bbs.Port(), 0);
  Dial(bbs.Port());
  EXPECT_EQ(Run(kDirectionSend, uploads.Path() / "hostile.bin"), SWCSUCCESSFUL);
  // rb has written the file once the BBS logs the command's end.
  const auto deadline = Clock::now() + 10s;
  while (ReadAll(bbsFiles.Path() / "bbs.log").find("exit ") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(ReadAll(bbsFiles.Path() / "bbs.log").find("exit 0"), std::string::npos);
  EXPECT_TRUE(ReadAll(bbsFiles.Path() / "hostile.bin") == data) << "the upload arrived changed";
}

}  // namespace
}  // namespace corvane
