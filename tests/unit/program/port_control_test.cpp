#include "program/port_control.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program/program.h"
#include "screens/config/setup_effects.h"
#include "platform/serial/port.h"
#include "platform/video/video.h"
#include "unit/platform/serial/dropped_call_device.h"

namespace corvane {
namespace {

// Records the screen's text each time the program is about to wait, so a notice that is
// shown only during a pause can be seen.
class RecordingDisplay final : public DisplayBackend {
 public:
  explicit RecordingDisplay(std::vector<std::string>& frames) : frames_(frames) {}
  void Present(const TextScreen& screen) override {
    std::string text;
    for (const Cell& cell : screen.Cells()) text += static_cast<char>(cell.ch);
    frames_.push_back(text);
  }
  int HostRows() const override { return 25; }
  void Beep() override {}
  void Resize() override {}
  void Suspend() override {}
  void Resume() override {}

 private:
  std::vector<std::string>& frames_;
};

std::string RowText(int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(CellRef(row, c).ch);
  return text;
}

// A line whose driver makes no speed above `fastest`, as a USB adapter's does.
class SpeedLimitedDevice final : public PortDevice {
 public:
  explicit SpeedLimitedDevice(uint32_t fastest) : fastest_(fastest) {}
  int AddPollFds(std::vector<pollfd>&, bool) override { return -1; }
  void AfterPoll(std::span<const pollfd>) override {}
  size_t Read(std::span<uint8_t>) override { return 0; }
  size_t Write(std::span<const uint8_t> from) override { return from.size(); }
  bool ApplyLine(const LineSettings& line) override { return line.speed <= fastest_; }
  void SetModemControl(bool, bool) override {}
  ModemStatus ReadModemStatus() override { return {}; }
  bool NeedsStatusPolling() const override { return false; }
  void Restore() override {}

 private:
  uint32_t fastest_;
};

// The byte `expected` arrives at `master` within 3 s.
void ExpectArrives(int master, char expected) {
  pollfd ready{master, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 3000), 1);
  char byte = 0;
  ASSERT_EQ(read(master, &byte, 1), 1);
  EXPECT_EQ(byte, expected);
}

// COM1 on one end of a pseudo-terminal pair; COM2 unassigned.
class PortControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    setenv("CORVANE_COM1", ttyname(slave_), 1);
    unsetenv("CORVANE_COM2");
    InstallDisplay(std::make_unique<RecordingDisplay>(frames_), 25);
    Program& p = Prog();
    p.settings = Settings{};
    p.layout = ScreenLayout{};
    SetTerminalWindow(p.terminal, 0, 0, 23, 79);
  }
  void TearDown() override {
    ClosePort();
    if (master_ >= 0) close(master_);
    close(slave_);
    unsetenv("CORVANE_COM1");
    ResetHeadlessVideo(25);
  }
  int master_ = -1;
  int slave_ = -1;
  std::vector<std::string> frames_;
};

TEST_F(PortControl, OpensAndConfiguresFromSettings) {
  Prog().settings.baudRate = 9600;
  Prog().settings.parity = 0x18;
  Prog().settings.dataBits = 7;
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(Prog().port.get(), port);
  EXPECT_EQ(CurrentPort(), port);
  const LineSettings line = GetLineSettings(*port);
  EXPECT_EQ(line.speed, 9600u);
  EXPECT_EQ(line.parity, 0x18);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(RxQueueSize(*port), 12000u);
  const FlowState flow = GetFlowState(*port);
  EXPECT_TRUE(flow.dtr);
  EXPECT_TRUE(flow.rts);
}

// A speed off the Baud menu's list (a USB adapter's, or a board console's) from the settings
// file: the pseudo-terminal takes it as it is.
TEST_F(PortControl, ASpeedAboveTheMenusListIsSetAsItIs) {
  Prog().settings.baudRate = 921600;
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GetLineSettings(*port).speed, 921600u);
  termios held{};
  ASSERT_EQ(tcgetattr(slave_, &held), 0);
  EXPECT_EQ(cfgetospeed(&held), speed_t(B921600));
  EXPECT_EQ(Prog().settings.baudRate, 921600u);
  EXPECT_NE(CellRef(0, 0).attr, 0x9F) << "no notice";
}

TEST_F(PortControl, ASpeedThePortRefusesKeepsTheOtherLineSettings) {
  Prog().settings.baudRate = 0xFFFFFFFF;  // no port takes it: from a damaged settings file
  Prog().settings.parity = 0x18;
  Prog().settings.dataBits = 7;
  Prog().settings.stopBits = 2;
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  const LineSettings line = GetLineSettings(*port);
  EXPECT_EQ(line.speed, 2400u);
  EXPECT_EQ(line.parity, 0x18);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(line.stopBits, 2);
  // Row 0 says so; the status line shows the speed in use.
  EXPECT_EQ(RowText(0, 0, 55), "COM1 refused 4294967295 E72; the line stays at 2400 E72");
  EXPECT_EQ(CellRef(0, 0).attr, 0x9F);
  EXPECT_EQ(Prog().settings.baudRate, 2400u);
  EXPECT_EQ(RowText(24, 28, 8), "2400    ");
}

TEST_F(PortControl, TheOpenIndexIsNeitherReopenedNorReconfigured) {
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  SetSpeed(*port, 300);
  EXPECT_EQ(OpenPort(0), port);
  EXPECT_EQ(GetLineSettings(*port).speed, 300u);
}

TEST_F(PortControl, AFailedOpenShowsTheNoticeAndKeepsTheOldPort) {
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  Prog().terminal.row = 7;
  Prog().terminal.col = 9;
  frames_.clear();

  EXPECT_EQ(OpenPort(1), port);
  EXPECT_EQ(Prog().settings.comPort, 0);

  bool noticeShown = false;
  for (const std::string& frame : frames_) {
    noticeShown |= frame.compare(2 * 80 + 2, 22, "Can't Open COM port...") == 0;
  }
  EXPECT_TRUE(noticeShown);
  // Afterwards: a cleared screen, the status line, the cursors at the window's top-left.
  EXPECT_EQ(CellRef(2, 2).ch, ' ');
  EXPECT_EQ(CellRef(2, 2).attr, 0x0F);
  EXPECT_EQ(CellRef(24, 1).ch, 'A');
  EXPECT_EQ(CellRef(24, 1).attr, 0x70);
  EXPECT_EQ(Prog().terminal.row, 0);
  EXPECT_EQ(Prog().terminal.col, 0);
  EXPECT_EQ(CursorRow(), 0);
  EXPECT_EQ(CursorCol(), 0);
  // The old port still works.
  EXPECT_EQ(PutByte(*port, 'x'), 0);
  char byte = 0;
  ASSERT_EQ(read(master_, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

TEST_F(PortControl, ChangingThePortOpensTheNewOneThenClosesTheOld) {
  int master2 = -1;
  int slave2 = -1;
  ASSERT_EQ(openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  setenv("CORVANE_COM2", ttyname(slave2), 1);
  termios found{};
  ASSERT_EQ(tcgetattr(slave_, &found), 0);
  Prog().settings.baudRate = 19200;

  Port* first = OpenPort(0);
  ASSERT_NE(first, nullptr);
  Port* second = OpenPort(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Prog().settings.comPort, 1);
  EXPECT_EQ(Prog().port.get(), second);
  EXPECT_EQ(CurrentPort(), second);
  EXPECT_EQ(GetLineSettings(*second).speed, 19200u);
  EXPECT_TRUE(GetFlowState(*second).dtr);
  // The old line is back as it was found, and free for others.
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
  // The new one carries bytes.
  EXPECT_EQ(PutByte(*second, 'y'), 0);
  ExpectArrives(master2, 'y');

  ClosePort();
  EXPECT_EQ(Prog().port, nullptr);
  EXPECT_EQ(CurrentPort(), nullptr);
  unsetenv("CORVANE_COM2");
  close(master2);
  close(slave2);
}

// The device behind COM1 vanishes (the pseudo-terminal's other side closes) and comes back at
// the same path (a link, as /dev/serial/by-id names are): the notice on row 0, choosing COM1
// while it is still gone, and choosing it once it is back.
TEST_F(PortControl, ALostLineIsNoticedAndChoosingItsPortAgainOpensItAnew) {
  char dir[] = "/tmp/corvane-lost.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyUSB0";
  ASSERT_EQ(symlink(ttyname(slave_), link.c_str()), 0);
  setenv("CORVANE_COM1", link.c_str(), 1);
  Port* port = OpenPort(0);
  ASSERT_NE(port, nullptr);
  PutText(0, 0, "remote text on row 0", 0x07);
  ShowLostLineNotice();
  EXPECT_EQ(CellRef(0, 0).ch, 'r') << "no notice while the line is there";

  close(master_);
  master_ = -1;
  for (int i = 0; i < 300 && !LineLost(*port); ++i) usleep(10'000);
  ASSERT_TRUE(LineLost(*port));
  EXPECT_FALSE(GetModemStatus(*port).dcd);
  ShowLostLineNotice();
  const std::string notice = "Line lost: " + link;
  for (size_t i = 0; i < notice.size(); ++i) {
    EXPECT_EQ(CellRef(0, static_cast<int>(i)).ch, static_cast<uint8_t>(notice[i])) << i;
    EXPECT_EQ(CellRef(0, static_cast<int>(i)).attr, 0x9F) << i;
  }

  // Still gone: the notice about the open, and a lost line in the port's place.
  ASSERT_EQ(unlink(link.c_str()), 0);
  Port* stillLost = OpenPort(0);
  ASSERT_NE(stillLost, nullptr);
  EXPECT_EQ(CurrentPort(), stillLost);
  EXPECT_TRUE(LineLost(*stillLost));
  EXPECT_FALSE(GetModemStatus(*stillLost).dcd);
  EXPECT_EQ(PutByte(*stillLost, 'x'), 0) << "output goes nowhere";
  ShowLostLineNotice();
  EXPECT_EQ(CellRef(0, 0).ch, 'L') << "the notice again, on the cleared screen";

  // Back: a new pseudo-terminal at the same path, opened anew; the notice gives row 0 back.
  int master2 = -1;
  int slave2 = -1;
  ASSERT_EQ(openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(symlink(ttyname(slave2), link.c_str()), 0);
  PutText(0, notice.size(), "!", 0x07);
  Port* back = OpenPort(0);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(LineLost(*back));
  EXPECT_EQ(CurrentPort(), back);
  EXPECT_EQ(CellRef(0, 0).ch, ' ');
  EXPECT_EQ(CellRef(0, 0).attr, 0x0F);
  EXPECT_EQ(PutByte(*back, 'y'), 0);
  ExpectArrives(master2, 'y');
  EXPECT_EQ(OpenPort(0), back) << "a working line is not opened again";

  ClosePort();
  close(master2);
  close(slave2);
  unlink(link.c_str());
  rmdir(dir);
}

std::string RowZero(size_t width) {
  std::string text;
  for (size_t i = 0; i < width; ++i) text += static_cast<char>(CellRef(0, static_cast<int>(i)).ch);
  return text;
}

// Why a dial failed: on row 0 in the notice attribute once the result code has been read,
// with the device's controls shown as '?'; the next key gives row 0 back as it was, unless
// something was drawn over the notice meanwhile.
TEST_F(PortControl, AFailedDialSaysWhyOnRowZeroUntilTheNextKey) {
  const std::string result = "\r\nNO CARRIER\r\n";
  Prog().port = CommOpenDevice(test::DroppedCallDevice::FailedDial(result, "bad\x1b[2J: no such host"), 1024, 1024);
  ASSERT_TRUE(Prog().port);
  Port& port = *Prog().port;
  PutText(0, 0, "remote text on row 0 and more", 0x07);
  for (int i = 0; i < 300 && RxQueueCount(port) < result.size(); ++i) usleep(10'000);
  ASSERT_EQ(RxQueueCount(port), result.size());
  ShowCallFailureNotice();
  EXPECT_EQ(RowZero(8), "remote t") << "not before the result code is read";

  uint8_t buffer[64];
  EXPECT_EQ(GetBytes(port, buffer), result.size());
  ShowCallFailureNotice();
  const std::string shown = "bad?[2J: no such host";
  EXPECT_EQ(RowZero(shown.size() + 4), shown + "and ") << "over the start of row 0 only";
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(CellRef(0, static_cast<int>(i)).attr, 0x9F) << i;
  ShowCallFailureNotice();  // told once: nothing changes
  TakeDownCallFailureNotice();
  EXPECT_EQ(RowZero(29), "remote text on row 0 and more");
  EXPECT_EQ(CellRef(0, 0).attr, 0x07);

  // Drawn over: the next key leaves what is there now.
  PutText(0, 0, std::string(18, 'x'), 0x07);
  Prog().callFailureNotice.Show(0, "connection refused", 0x9F);
  PutText(0, 0, "N", 0x07);
  TakeDownCallFailureNotice();
  EXPECT_EQ(RowZero(4), "Nonn");
  EXPECT_FALSE(Prog().callFailureNotice.Shown());
}

TEST(DataFilePath, HomeDirectoryTakenAsItStands) {
  struct Row {
    const char* home;
    const char* path;
  };
  const Row rows[] = {
      {".", "./corvane.def"},
      {"/srv/term", "/srv/term/corvane.def"},
      {"/srv/term/", "/srv/term//corvane.def"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.home);
    Prog().homeDirectory = row.home;
    EXPECT_EQ(DataFilePath("corvane.def"), row.path);
  }
  Prog().homeDirectory = ".";
}

TEST(DataFilePath, FindsAFileWhoseNameDiffersInCase) {
  char dir[] = "/tmp/corvane-home.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string upper = std::string(dir) + "/CORVANE.DEF";
  FILE* file = std::fopen(upper.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  Prog().homeDirectory = dir;
  EXPECT_EQ(DataFilePath("corvane.def"), upper);
  EXPECT_EQ(DataFilePath("dial.dat"), std::string(dir) + "/dial.dat") << "a missing file keeps its own name";
  Prog().homeDirectory = ".";
  std::remove(upper.c_str());
  rmdir(dir);
}

// The Baud menu's choice on a line that cannot make it: the line and the setting stay at the
// speed in use, row 0 says so, and the status line shows the speed in use.
TEST_F(PortControl, ABaudMenuChoiceTheDeviceRefusesLeavesTheSpeedInUse) {
  Program& p = Prog();
  p.settings.baudRate = 9600;
  p.port = CommOpenDevice(std::make_unique<SpeedLimitedDevice>(57600), 12000, 4000);
  ASSERT_TRUE(p.port);
  ASSERT_EQ(SetSpeed(*p.port, 9600), 0);
  ConnectSetupChoices();
  ChooseBaudRate(16);  // 115200
  EXPECT_EQ(GetLineSettings(*p.port).speed, 9600u);
  EXPECT_EQ(p.settings.baudRate, 9600u);
  EXPECT_EQ(RowText(0, 0, 51), "COM1 refused 115200 N81; the line stays at 9600 N81");
  EXPECT_EQ(RowText(24, 28, 8), "9600    ");
  ChooseBaudRate(15);  // 57600: taken
  EXPECT_EQ(GetLineSettings(*p.port).speed, 57600u);
  EXPECT_EQ(p.settings.baudRate, 57600u);
}

}  // namespace
}  // namespace corvane
