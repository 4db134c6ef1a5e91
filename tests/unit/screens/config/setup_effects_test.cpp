/*
 * Drives the setup choices and checks what they change: the settings in memory, the open port, the
 * screen layout and the saved file. The fixture opens a port on a pseudo-terminal and registers a
 * SetupContext whose callbacks count calls or record port indexes in a Harness, which makes
 * redraws and port switches visible. Most tests call a choice function directly with a menu value,
 * where -1 stands for Esc. The last group types keys into RunPortParameters and reads back the
 * file it writes.
 */
#include "screens/config/setup_effects.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "screens/config/setup_menus.h"
#include "ports/port_table.h"
#include "platform/serial/port.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::FillPattern;
using test::KeyScript;
using test::Snapshot;

// What the choices act on: these settings and layout, a port on a pseudo-terminal, and
// counters for the program's own operations.
struct Harness {
  Settings settings;
  ScreenLayout layout;
  PortHandle port;
  std::vector<int> opened;
  int statusDraws = 0;
  int windowChanges = 0;
};
// The callbacks capture nothing, so they reach the running test's Harness through this pointer. It
// is valid only from SetUp to TearDown.
Harness* g_harness = nullptr;

class SetupEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Names the pseudo-terminal's slave side as the device for COM1; this has to be in place
    // before CommOpen is asked for port index 0.
    setenv("CORVANE_COM1", ttyname(slave_), 1);
    int16_t reason = 0;
    h_.port = CommOpen(0, 12000, 4000, 0, reason);
    ASSERT_TRUE(h_.port);
    char dir[] = "/tmp/corvane-setup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    g_harness = &h_;
    SetupContext context;
    context.settings = &h_.settings;
    context.layout = &h_.layout;
    context.currentPort = [] { return g_harness->port.get(); };
    // Records the index asked for and hands back the port already open, so choosing COM2 needs no
    // second device.
    context.openPort = [](int index) {
      g_harness->opened.push_back(index);
      return g_harness->port.get();
    };
    context.drawStatusLine = [] { ++g_harness->statusDraws; };
    context.windowChanged = [] { ++g_harness->windowChanges; };
    context.settingsPath = SettingsPath();
    SetSetupContext(std::move(context));
    BuildSetupMenus();
  }
  void TearDown() override {
    // The context is emptied before g_harness is cleared, so no registered callback is left to
    // follow a null pointer. The port is closed while its pseudo-terminal still exists, and the
    // descriptors after it.
    SetSetupContext({});
    g_harness = nullptr;
    CommClose(std::move(h_.port), 0);
    close(master_);
    close(slave_);
    unsetenv("CORVANE_COM1");
    std::filesystem::remove_all(dir_);
  }

  std::string SettingsPath() const { return (dir_ / "corvane.def").string(); }
  std::vector<uint8_t> SavedFile() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  Harness h_;
  KeyScript keys_;
  std::filesystem::path dir_;
  int master_ = -1;
  int slave_ = -1;
};

struct LineCase {
  const char* name;
  void (*choose)(int16_t);
  int16_t value;
  LineSettings expected;  // in Settings and on the port
  bool redrawn;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineChoices : public SetupEffects, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineChoices, SetTheSettingAndThePortAndRedrawTheStatusLine) {
  const LineCase& tc = GetParam();
  tc.choose(tc.value);
  const Settings& s = h_.settings;
  EXPECT_EQ((LineSettings{s.baudRate, s.parity, s.dataBits, s.stopBits}), tc.expected);
  if (tc.redrawn) {
    EXPECT_EQ(GetLineSettings(*h_.port), tc.expected);
  }
  EXPECT_EQ(h_.statusDraws, tc.redrawn ? 1 : 0);
}

constexpr LineSettings kDefaults{2400, 0x00, 8, 1};

// The values are menu results, not settings. Baud values index a table of 17 speeds, so 16 gives
// 115200 and 17 is ignored just as -1 is. Word length 0 means 5 data bits and 2 means 7; stop bits
// 1 means two.
INSTANTIATE_TEST_SUITE_P(Menus, LineChoices,
                         ::testing::Values(LineCase{"Baud115200", ChooseBaudRate, 16, {115200, 0x00, 8, 1}, true},
                                           LineCase{"Baud50", ChooseBaudRate, 0, {50, 0x00, 8, 1}, true},
                                           LineCase{"BaudEscaped", ChooseBaudRate, -1, kDefaults, false},
                                           LineCase{"BaudPastTheTable", ChooseBaudRate, 17, kDefaults, false},
                                           LineCase{"ParityEven", ChooseParity, 2, {2400, 0x18, 8, 1}, true},
                                           LineCase{"ParitySpace", ChooseParity, 3, {2400, 0x38, 8, 1}, true},
                                           LineCase{"ParityMark", ChooseParity, 4, {2400, 0x28, 8, 1}, true},
                                           LineCase{"ParityEscaped", ChooseParity, -1, kDefaults, false},
                                           LineCase{"TwoStopBits", ChooseStopBits, 1, {2400, 0x00, 8, 2}, true},
                                           LineCase{"FiveDataBits", ChooseWordLength, 0, {2400, 0x00, 5, 1}, true},
                                           LineCase{"SevenDataBits", ChooseWordLength, 2, {2400, 0x00, 7, 1}, true},
                                           LineCase{"WordLengthEscaped", ChooseWordLength, -1, kDefaults, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupEffects, FlowControlIsSetOnThePortOnly) {
  ChooseXonXoff(1);
  ChooseDcdFlow(1);
  EXPECT_TRUE(XonXoffEnabled(*h_.port));
  EXPECT_TRUE(DcdFlowEnabled(*h_.port));
  ChooseXonXoff(-1);
  EXPECT_TRUE(XonXoffEnabled(*h_.port)) << "Esc changes nothing";
  ChooseXonXoff(0);
  ChooseDcdFlow(0);
  ChooseRtsCts(1);
  ChooseRtsCts(0);
  EXPECT_FALSE(XonXoffEnabled(*h_.port));
  EXPECT_FALSE(DcdFlowEnabled(*h_.port));
  EXPECT_EQ(h_.statusDraws, 0);
}

TEST_F(SetupEffects, TerminalExitAndTransferDisplayChoices) {
  // The result tells whether a value was taken. Esc gives false and draws nothing, as the single
  // draw counted below shows.
  EXPECT_FALSE(ChooseEmulation(-1));
  EXPECT_EQ(h_.settings.emulation, kEmulationAnsi);
  EXPECT_TRUE(ChooseEmulation(kEmulationVt100));
  EXPECT_EQ(h_.settings.emulation, kEmulationVt100);
  EXPECT_EQ(h_.statusDraws, 1);

  // Both No and Esc keep the emulation. Yes replaces it with kEmulationLeave, so the emulation
  // field doubles as the request to leave.
  ChooseExitToDos(0);
  ChooseExitToDos(-1);
  EXPECT_EQ(h_.settings.emulation, kEmulationVt100);
  ChooseExitToDos(1);
  EXPECT_EQ(h_.settings.emulation, kEmulationLeave);

  ChooseTransferDisplay(2);
  EXPECT_EQ(h_.settings.transferDisplay, 2);
  ChooseTransferDisplay(-1);
  EXPECT_EQ(h_.settings.transferDisplay, 2);
}

struct LinesCase {
  const char* name;
  int hostRows;
  uint16_t tallBefore;
  int16_t value;
  uint16_t tallAfter;
  // Counted from 0, so 50 rows give status row 49 and a layout bottom of 48.
  int statusRow;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class ScreenLines : public SetupEffects, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ScreenLines, SetTheFontAndRecomputeTheLayout) {
  const LinesCase& tc = GetParam();
  // Replaces the 25-row screen from SetUp with one whose host offers this case's rows, before the
  // choice looks at it.
  ResetHeadlessVideo(25, tc.hostRows);
  h_.settings.tallScreen = tc.tallBefore;
  ChooseScreenLines(tc.value);
  EXPECT_EQ(h_.settings.tallScreen, tc.tallAfter);
  EXPECT_EQ(Screen().Rows(), tc.statusRow + 1);
  EXPECT_EQ(h_.layout.statusRow, tc.statusRow);
  EXPECT_EQ(h_.layout.bottom, tc.statusRow - 1);
  EXPECT_EQ(h_.statusDraws, 1);
  EXPECT_EQ(h_.windowChanges, 1);
}

// With 25 host rows, enabling falls back to tallScreen 0 and status row 24. Esc is not neutral
// here: -1 acts like Disable and turns 1 into 0. Even these cases redraw the status line and
// report a window change once.
INSTANTIATE_TEST_SUITE_P(Adapters, ScreenLines,
                         ::testing::Values(LinesCase{"EnableOnVga", 50, 0, 1, 1, 49},
                                           LinesCase{"EnableOnEga", 43, 0, 1, 1, 42},
                                           LinesCase{"EnableWithoutEgaOrVga", 25, 0, 1, 0, 24},
                                           LinesCase{"DisableOnVga", 50, 1, 0, 0, 24},
                                           LinesCase{"EscOnVga", 50, 1, -1, 0, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PortParametersCase {
  const char* name;
  std::vector<KeyCode> keys;
  uint16_t parity;
  uint16_t dataBits;
  std::vector<int> opened;
};
void PrintTo(const PortParametersCase& c, std::ostream* os) { *os << c.name; }

class PortParameters : public SetupEffects, public ::testing::WithParamInterface<PortParametersCase> {};

// Whatever happens in the two menus, both windows are gone, the status line is redrawn and
// the settings in memory are written.
TEST_P(PortParameters, AlwaysClosesRedrawsAndSaves) {
  const PortParametersCase& tc = GetParam();
  // Neither value is the default, so finding them in the file shows that the settings in memory
  // were saved.
  h_.settings.dataBits = 7;  // as a dial of a directory entry leaves them
  h_.settings.parity = 0x18;
  FillPattern();
  const std::vector<Cell> before = Snapshot();
  keys_.Type(tc.keys);
  RunPortParameters();
  EXPECT_EQ(KeyReady(), 0) << "keys left unread";
  EXPECT_TRUE(Menus().stack.windows.empty());
  // The drawStatusLine callback only counts and paints nothing, so the screen must match cell for
  // cell once both windows are closed.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_GE(h_.statusDraws, 1);
  EXPECT_EQ(h_.opened, tc.opened);
  const std::vector<uint8_t> file = SavedFile();
  // The default setup string has 40 characters, and 17 + 40 = 57. Offsets 4 and 8 hold the low
  // bytes of parity and data bits.
  ASSERT_EQ(file.size(), 57u);
  EXPECT_EQ(file[4], tc.parity);
  EXPECT_EQ(file[8], tc.dataBits);
}

// Each menu starts on its first item, whatever the current setting is: three downs reach SPACE
// although parity is even. Four ups wrap round from the top to Set Word Length, the fifth of eight
// items, and its first entry is eight bits. One Esc or one choice in the second menu ends the
// whole run, so no further key is needed to leave the first.
INSTANTIATE_TEST_SUITE_P(
    Keys, PortParameters,
    ::testing::Values(PortParametersCase{"Esc", {kKeyEsc}, 0x18, 7, {}},
                      PortParametersCase{"SetParityThenEsc", {kKeyDown, kKeyDown, kKeyEnter, kKeyEsc}, 0x18, 7, {}},
                      PortParametersCase{"Space",
                                         {kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyEnter},
                                         0x38,
                                         7,
                                         {}},
                      PortParametersCase{"Mark", {kKeyDown, kKeyDown, kKeyEnter, kKeyEnd, kKeyEnter}, 0x28, 7, {}},
                      PortParametersCase{"EightDataBitsIsTheFirstWordLength",
                                         {kKeyUp, kKeyUp, kKeyUp, kKeyUp, kKeyEnter, kKeyEnter},
                                         0x18,
                                         8,
                                         {}},
                      PortParametersCase{"EnterTwiceOpensComOne", {kKeyEnter, kKeyEnter}, 0x18, 7, {0}},
                      PortParametersCase{"ComTwo", {kKeyEnter, kKeyDown, kKeyEnter}, 0x18, 7, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
