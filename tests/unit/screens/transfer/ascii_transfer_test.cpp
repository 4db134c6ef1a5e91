// The ASCII transfer on a real port whose device is a pipe: bytes as stored both ways, the
// echo through the teletype output, the cancel key and other keys, the 1023-byte writes and
// the idle end (counted on a clock that moves only when waited on).

#include "screens/transfer/ascii_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/result_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "terminal/terminal_context.h"
#include "unit/platform/serial/pipe_line.h"
#include "unit/screens/transfer/fake_clock.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

// These tests run AsciiSend and AsciiReceive between files in a scratch directory and a port whose
// far end is line_. A send is judged by what line_ has collected, a capture by reading the written
// file back, and both by the result code. The port moves bytes on its own time, so the helpers
// poll: WaitSent after a send, and RemoteSends before a capture so that the whole input is queued
// first. The fixture's clock moves only on idle waits, which makes the idle limit countable
// without real seconds passing.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class Ascii : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line_.Open());
    port_ = CommOpenDevice(test::MakePipeDevice(line_), 4096, 512);
    ASSERT_TRUE(port_);
    ResetHeadlessVideo(25);
    ResetKeyboardForTest();
    SetTerminalWindow(term_, 0, 0, 23, 79);
    term_.curAttr = 0x0F;
    // The process id keeps test programs running side by side out of each other's directory;
    // within one program the name is reused, which works because TearDown removes it.
    dir_ = std::filesystem::temp_directory_path() / ("corvane-ascii-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The port is handed over and closed here, while line_, the pipe under its device, still
    // exists.
    CommClose(std::move(port_), 0);
    std::filesystem::remove_all(dir_);
    ResetKeyboardForTest();
  }
  std::string Sent() { return line_.Written(); }
  // Polls on the real steady clock for up to ten seconds, since the bytes may reach the pipe after
  // AsciiSend has returned. It stops at count or more but succeeds only on exactly count, so
  // surplus bytes seen by then fail the test.
  bool WaitSent(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Sent().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Sent().size() == count;
  }
  // The remote's bytes, all of them in the receive queue before the transfer looks.
  void RemoteSends(const std::string& bytes) {
    line_.Send(bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RxQueueCount(*port_) < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An ASSERT leaves only this helper, which is why it returns void; the calling test goes on
    // with the failure recorded.
    ASSERT_EQ(RxQueueCount(*port_), bytes.size());
  }
  std::filesystem::path File(const std::string& name, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before its path is returned. An older file of that name is truncated.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // Declared first, so the fake clock is in place before the other members are built and is
  // removed after they are gone.
  test::FakeTransferClock clock_;
  test::PipeLine line_;
  PortHandle port_;
  TerminalContext term_;
  std::filesystem::path dir_;
};

// The values step by 7 and wrap at 256, so all byte values occur within 256 bytes: index 73 gives
// 512, stored as 0, and index 148 gives 1037, stored as 13, a carriage return. Any translation or
// text handling of the data would show.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}

TEST_F(Ascii, SendsTheFileAsStored) {
  // Sizes just past the write limit: 1024 is 1023 + 1, and 2049 is two full writes and 3 bytes, so
  // the short last write is covered too.
  for (const std::string& bytes : {Pattern(1024), Pattern(2049)}) {
    line_.ClearWritten();
    EXPECT_EQ(AsciiSend(term_, *port_, File("up.txt", bytes).string(), 1), SWCSUCCESSFUL);
    EXPECT_TRUE(WaitSent(bytes.size()));
    EXPECT_EQ(Sent(), bytes);
  }
}

TEST_F(Ascii, CrLfTextGoesByteForByteAndShowsAsTeletypeText) {
  const std::string text = "one\r\ntwo\r\n";
  EXPECT_EQ(AsciiSend(term_, *port_, File("up.txt", text).string(), 1), SWCSUCCESSFUL);
  EXPECT_TRUE(WaitSent(text.size()));
  EXPECT_EQ(Sent(), text);
  EXPECT_EQ(test::ScreenText(0, 0, 4), "one ");
  EXPECT_EQ(test::ScreenText(1, 0, 4), "two ");
  EXPECT_EQ(term_.row, 2);
  EXPECT_EQ(term_.col, 0);
}

TEST_F(Ascii, AltXStopsASendAndOtherKeysAreSwallowed) {
  InjectKey(0x1E61);  // 'a'
  EXPECT_EQ(AsciiSend(term_, *port_, File("up.txt", "abc").string(), 1), SWCSUCCESSFUL);
  EXPECT_TRUE(WaitSent(3));
  EXPECT_EQ(KeyReady(), 0);
  line_.ClearWritten();
  InjectKey(kKeyAltX);
  // The key is waiting before the send starts, and 5000 bytes would need several writes, so a late
  // key test would let far more than one byte out.
  EXPECT_EQ(AsciiSend(term_, *port_, File("up.txt", Pattern(5000)).string(), 1), SWCLOCALABORT);
  EXPECT_TRUE(WaitSent(1)) << "the byte before the key test goes, nothing after it";
}

TEST_F(Ascii, AMissingFileSendsNothing) {
  EXPECT_EQ(AsciiSend(term_, *port_, (dir_ / "none").string(), 1), SWCUNABLETOOPENFILE);
}

TEST_F(Ascii, CaptureEndsAfterTenChangesOfTheSecondWithEveryByte) {
  // No data at all, exactly one full write, and two full writes with 954 bytes left over for the
  // end of the capture to put in the file.
  for (const size_t size : {size_t{0}, size_t{1023}, size_t{3000}}) {
    const std::string bytes = Pattern(size);
    if (size > 0) RemoteSends(bytes);
    // Only the count is cleared; the second runs on from the round before (0, 10, 20), so the
    // limit has to count changes and not compare with a fixed value.
    test::FakeClock().idleWaits = 0;
    EXPECT_EQ(AsciiReceive(term_, *port_, (dir_ / "cap.bin").string(), 1, 10), SWCTIMEDOUT);
    EXPECT_EQ(ReadFile(dir_ / "cap.bin"), bytes);
    EXPECT_EQ(test::FakeClock().idleWaits, 10);
  }
}

TEST_F(Ascii, AltXEndsACaptureKeepingWhatCame) {
  RemoteSends("kept\r\n");
  InjectKey(kKeyAltX);
  EXPECT_EQ(AsciiReceive(term_, *port_, (dir_ / "cap.bin").string(), 1, 10), SWCLOCALABORT);
  EXPECT_EQ(ReadFile(dir_ / "cap.bin"), "k") << "the key test follows the first byte";
  EXPECT_EQ(AsciiReceive(term_, *port_, (dir_ / "dir-that-is-not" / "x").string(), 1, 10), SWCUNABLETOOPENFILE);
}

}  // namespace
}  // namespace corvane
