// YMODEM batch through a telnet call of the built-in modem: lrzsz behind the test BBS
// (tests/tools/telnet_bbs --exec), Corvane's engine on the modem's port. The file is full of
// the bytes telnet treats specially (0xFF, CR, NUL) and must arrive byte for byte. A host
// that vanishes in the middle of a download ends it at once, the file kept as far as it came.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
#include "protocols/zmodem_context.h"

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
      case 0:
        data.append(7, '\xFF');
        break;
      case 1:
        data += std::string("\r\0", 2);
        break;
      case 2:
        data += "\r\n";
        break;
      case 3:
        data += '\r';
        break;
      default:
        data += static_cast<char>(i & 0xFF);
        break;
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
  // The host vanishes: the kernel closes its end of the call.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The host that vanishes mid-transfer: once `target` holds 256 KiB (or after 20 s), the BBS
// is killed and the time noted.
class HostKiller {
 public:
  HostKiller(Bbs& bbs, fs::path target)
      : thread_([this, &bbs, target = std::move(target)] {
          const auto deadline = Clock::now() + 20s;
          auto arrived = [&] {
            std::error_code error;
            const uintmax_t size = fs::file_size(target, error);
            return !error && size >= 256 * 1024;
          };
          while (Clock::now() < deadline && !arrived()) std::this_thread::sleep_for(1ms);
          killedAt_ = Clock::now();
          bbs.Kill();
          killed_ = true;
        }) {}
  ~HostKiller() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the kill; the time it happened.
  Clock::time_point Join() {
    thread_.join();
    return killedAt_;
  }
  bool killed() const { return killed_; }

 private:
  std::atomic<bool> killed_ = false;
  Clock::time_point killedAt_;
  std::thread thread_;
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

  int16_t Run(uint16_t direction, const fs::path& name, uint16_t options = kOptionNoKeyboardCancel) {
    int16_t reason = 0;
    TransferHandle context = TransferCreate(*port_, kProtocolYmodemBatch, direction, options, reason, name.string());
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

// The host vanishes in the middle of a download: the kernel closes the call once some of
// the file has arrived. The engine ends on the modem's loss of carrier, not after its
// retries of a silent line, and keeps what came.
TEST_F(ModemTransfer, ADownloadWhoseHostVanishesEndsAtOnce) {
  struct Row {
    const char* name;
    const char* sender;  // lrzsz's sender of one file
    bool zmodem;
  };
  const Row rows[] = {
      {"zmodem", "sz -q", true},
      {"ymodem", "sb -q", false},
  };
  std::string data(16 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir bbsFiles;
    TempDir downloads;
    std::ofstream(bbsFiles.Path() / "big.bin", std::ios::binary) << data;
    Bbs bbs(bbsFiles.Path(), "cd " + bbsFiles.Path().string() + " && exec " + row.sender + " big.bin");
    ASSERT_GT(bbs.Port(), 0);
    Dial(bbs.Port());
    const fs::path target = downloads.Path() / "big.bin";
    HostKiller host(bbs, target);
    int16_t result = 0;
    if (row.zmodem) {
      int16_t reason = 0;
      ZmodemHandle context =
          ZmodemCreate(*port_, kDirectionReceive, kZmodemOptionNoKeyboardCancel, reason, downloads.Path().string());
      ASSERT_TRUE(context) << reason;
      result = ZmodemReceive(*context);
      ZmodemDestroy(std::move(context));
    } else {
      // Options 0, as the program passes them: the carrier unwatched (the option that turns
      // the keyboard off would watch it too).
      result = Run(kDirectionReceive, downloads.Path(), 0);
    }
    const Clock::time_point ended = Clock::now();
    const Clock::time_point killedAt = host.Join();
    ASSERT_TRUE(host.killed());
    EXPECT_EQ(result, SWCNOCARRIER);
    // A silent line would take the engine's retries: tens of seconds.
    EXPECT_LT(ended - killedAt, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(ended - killedAt).count()
                                    << " ms after the host vanished";
    const std::string got = ReadAll(target);
    EXPECT_GE(got.size(), 256u * 1024) << "what came was not kept";
    EXPECT_LT(got.size(), data.size());
    EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << "what was kept is not the file's start";
  }
}

// The same for an upload: the host that took part of the file vanishes, and the sender ends
// at once instead of writing into the modem's command mode.
TEST_F(ModemTransfer, AnUploadWhoseHostVanishesEndsAtOnce) {
  TempDir uploads;
  TempDir bbsFiles;
  std::string data(16 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ofstream(uploads.Path() / "big.bin", std::ios::binary) << data;
  Bbs bbs(bbsFiles.Path(), "cd " + bbsFiles.Path().string() + " && exec rz -q");
  ASSERT_GT(bbs.Port(), 0);
  Dial(bbs.Port());
  const fs::path target = bbsFiles.Path() / "big.bin";
  HostKiller host(bbs, target);
  int16_t reason = 0;
  ZmodemHandle context = ZmodemCreate(*port_, kDirectionSend, kZmodemOptionNoKeyboardCancel, reason,
                                      (uploads.Path() / "big.bin").string());
  ASSERT_TRUE(context) << reason;
  const int16_t result = ZmodemSend(*context);
  ZmodemDestroy(std::move(context));
  const Clock::time_point ended = Clock::now();
  const Clock::time_point killedAt = host.Join();
  EXPECT_EQ(result, SWCNOCARRIER);
  EXPECT_LT(ended - killedAt, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(ended - killedAt).count()
                                  << " ms after the host vanished";
}

}  // namespace
}  // namespace corvane
