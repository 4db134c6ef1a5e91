// Ctrl-Break in the middle of a download from lrzsz over a real pseudo-terminal: the line asks
// the break question at the engine's key look, with the port leased and open. "Y" ends the
// engine with its local-abort result and gives the line back (a new lease can be taken, the
// port closes); "N" lets the transfer go on, and the file arrives byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/result_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/system/events.h"
#include "protocols/port_transfer_line.h"
#include "protocols/transfer_context.h"
#include "protocols/xymodem.h"
#include "protocols/zmodem_context.h"
#include "zmodem_test_support.h"

namespace corvane {
namespace {

using testing::OpenLinePort;
using testing::RandomBytes;
using testing::ReadFile;
using testing::Relay;
using testing::ScratchDir;
using testing::WriteFile;

constexpr size_t kFileSize = 1 << 21;
constexpr uint32_t kBreakAfter = 128 * 1024;  // bytes received when Ctrl-Break is pressed

struct BreakState {
  bool answer = false;
  int asked = 0;
  bool portLeasedWhenAsked = false;
  bool breakPressed = false;
  Port* port = nullptr;
};
BreakState g_break;

// The question as the program asks it; it also looks at the port, which must still be open
// and held by the transfer (a second lease is refused).
bool AnswerBreak() {
  ++g_break.asked;
  const PortLease probe(*g_break.port);
  g_break.portLeasedWhenAsked = !probe.Held();
  return g_break.answer;
}

void PressBreakOnce(uint32_t bytesDone) {
  if (g_break.breakPressed || bytesDone < kBreakAfter) return;
  g_break.breakPressed = true;
  InjectKey(kKeyCtrlBreak);
}

int16_t ZmodemProgress(ZmodemContext& context, uint16_t) {
  PressBreakOnce(static_cast<uint32_t>(context.bytesDone));
  return 1;
}

int16_t BlockProgress(TransferContext& context) {
  PressBreakOnce(context.bytesDone);
  return 1;
}

struct BreakCase {
  const char* name;
  bool zmodem;  // else YMODEM batch
  bool answer;
};

class TransferBreak : public ::testing::TestWithParam<BreakCase> {
 protected:
  void SetUp() override {
    if (!testing::HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    ResetKeyboardForTest();
    ResetEventsForTest();
    g_break = {};
    SetTransferBreakQuestion(AnswerBreak);
  }
  void TearDown() override {
    SetTransferBreakQuestion(nullptr);
    ResetKeyboardForTest();
  }
};

TEST_P(TransferBreak, YesEndsTheEngineAndGivesTheLineBackNoGoesOnIntact) {
  const BreakCase& row = GetParam();
  ScratchDir scratch("zbrk");
  const std::string from = scratch / "from";
  const std::string into = scratch / "into";
  ::mkdir(from.c_str(), 0755);
  ::mkdir(into.c_str(), 0755);
  const std::vector<uint8_t> content = RandomBytes(kFileSize, 7);
  WriteFile(from + "/big.bin", content);
  g_break.answer = row.answer;

  const std::string link = scratch / "line";
  Relay relay(link, from, {}, {row.zmodem ? "sz" : "sb", "-q", "big.bin"});
  PortHandle port = OpenLinePort(link);
  ASSERT_TRUE(port);
  g_break.port = port.get();
  int16_t code = 0;
  if (row.zmodem) {
    int16_t rc = 0;
    ZmodemHandle context = ZmodemCreate(*port, 0, 0, rc, into);
    ASSERT_TRUE(context);
    context->statusFn = ZmodemProgress;
    code = ZmodemReceive(*context);
    ZmodemDestroy(std::move(context));
  } else {
    int16_t rc = 0;
    TransferHandle context = TransferCreate(*port, 2, 0, 0, rc, into);
    ASSERT_TRUE(context);
    context->statusFn = BlockProgress;
    code = YmodemBatchReceive(*context);
    TransferDestroy(std::move(context));
  }

  EXPECT_TRUE(g_break.breakPressed);
  EXPECT_EQ(g_break.asked, 1);
  EXPECT_TRUE(g_break.portLeasedWhenAsked) << "asked while the transfer holds the line";
  if (row.answer) {
    EXPECT_TRUE(code == SWCLOCALABORT || code == SWCABORT) << code;
    const PortLease again(*port);
    EXPECT_TRUE(again.Held()) << "the engine gave the line back";
  } else {
    EXPECT_EQ(code, SWCSUCCESSFUL);
    EXPECT_EQ(ReadFile(into + "/big.bin"), content);
  }
  CommClose(std::move(port), 0);
  // A cancelled sender may sit blocked writing to the line: the relay's end takes it along.
  if (!row.answer) {
    EXPECT_EQ(relay.Wait(), 0);
  }
}

const BreakCase kBreakCases[] = {
    {"ZmodemYes", true, true},
    {"ZmodemNo", true, false},
    {"YmodemBatchYes", false, true},
    {"YmodemBatchNo", false, false},
};
INSTANTIATE_TEST_SUITE_P(Answers, TransferBreak, ::testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
