// The three transfer status displays driven as the engines drive them, on the program's
// headless screen filled with a pattern: exact rows, columns, labels and values; the ending
// with its animation, blinking outcome and hold; the batch rule; the screen and the cursor
// put back afterwards.

#include "screens/transfer/status_displays.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "screens/transfer/transfer_display.h"
#include "unit/screens/transfer/fake_clock.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CellIn;
using test::ScreenText;
using test::Snapshot;

// The tests put a transfer context into one stage after another, hand it to a display function
// together with the record d_, and read the screen cells back. The starting stage, or the Zmodem
// start event, opens a display; later calls redraw its values; the finishing call or close event
// shows the outcome, holds it and restores what lay beneath. The fixture therefore saves a
// patterned screen and a cursor position first. Holds and animation run on a shared fake clock
// that counts them, and tests that must see the screen during a hold swap in a clock whose idle
// wait looks at it.
constexpr int R = 8;   // the boxes' default top row
constexpr int C = 39;  // and left column
// Labels start at C + 2 and take 20 columns with their colon and blank, so values start at column
// 61. A 38-column row is thus 20 of label and 18 of value, ending at column 78 beside the right
// edge at C + 40.
constexpr int V = C + 22;

class Displays : public testing::Test {
 protected:
  void SetUp() override { Start(25); }
  // Kept apart from SetUp so that a test can begin again in mid-run, with another height or a
  // clean screen; before_ is then taken anew, and ExpectRestored compares with the latest start.
  void Start(int rows) {
    ResetHeadlessVideo(rows);
    ResetKeyboardForTest();
    test::FillPattern();
    SetCursor(5, 7);
    before_ = Snapshot();
  }
  void TearDown() override { ResetKeyboardForTest(); }

  static void Init(TransferContext& c, uint16_t protocol, uint16_t direction, std::string name, uint32_t size) {
    c.protocol = protocol;
    c.direction = direction;
    c.fileName = std::move(name);
    c.fileSize = size;
    // Blocks of 128 bytes rounded up: 1000 bytes give 1127 / 128 = 8, and an empty file gives 0.
    c.blocksInFile = (size + 127) / 128;
  }
  // Plays the engine for one call. The code defaults to 0, so an error passed in one call does not
  // carry over into the next.
  void Call(TransferContext& c, int16_t (*display)(const TransferContext&, TransferDisplay&), uint16_t stage,
            uint32_t bytes = 0, int16_t code = 0) {
    c.stage = stage;
    c.blockNumber = 1;
    c.bytesDone = bytes;
    // Rounded down, so only full blocks count: 384 bytes are 3 blocks and 300 bytes are 2.
    c.blocksDone = bytes / 128;
    c.lastCode = code;
    display(c, d_);
  }
  // Ends the box display (the context at its end) and returns the screen as it stood during
  // the hold, before the box was removed.
  std::vector<Cell> ScreenDuringHold(const TransferContext& c) {
    // Static because the clock's functions are captureless lambdas, which can reach a static local
    // but not an ordinary one.
    static std::vector<Cell> seen;
    static constexpr TransferClock kPeek{[] { return test::FakeClock().second; }, [](uint32_t) {},
                                         [](int, int) {
                                           // The snapshot comes before the second moves, and later
                                           // waits overwrite it, so the screen of the last wait is
                                           // what remains.
                                           seen = Snapshot();
                                           // The hold counts changes of the second, so without
                                           // this step it would not run out.
                                           ++test::FakeClock().second;
                                         }};
    SetTransferClockForTest(&kPeek);
    // Called directly and not through Call, so stage and lastCode must already be set in the
    // context.
    BoxStatus(c, d_);
    // This takes the clock out without putting the fixture's back, so a later hold in the same
    // test needs a clock set again.
    SetTransferClockForTest(nullptr);
    return seen;
  }
  void ExpectRestored() const {
    EXPECT_EQ(Snapshot(), before_) << "the screen under the display was not put back";
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorCol(), 7);
  }

  // Its constructor zeroes the shared counts, so the tick and wait totals in a test start from 0.
  test::FakeTransferClock clock_;
  std::vector<Cell> before_;
  TransferDisplay d_;  // the record the transfer screens keep for a transfer
};

TEST_F(Displays, BoxOpensWithItsLabelsAndStartingValues) {
  TransferContext c;
  // The path is there to show that only its last part is displayed. The block check is not set,
  // and its field is expected blank.
  Init(c, kProtocolXmodem, 1, "C:\\DL\\FILE.ZIP", 1000);
  Call(c, BoxStatus, kStageStarting);
  EXPECT_EQ(CellIn(Snapshot(), R, C).ch, 0xDB);
  EXPECT_EQ(CellIn(Snapshot(), R, C + 1).ch, 0xDF);
  EXPECT_EQ(CellIn(Snapshot(), R + 14, C + 1).ch, 0xDC);
  EXPECT_EQ(CellIn(Snapshot(), R + 14, C + 40).ch, 0xDB);
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "          PROTOCOL: XMODEM            "},  {2, "         FILE NAME: FILE.ZIP          "},
      {3, "         FILE SIZE: 1000              "},  {4, "       BLOCK CHECK:                   "},
      {5, "TRANSFER DIRECTION: Sending           "},  {6, " BYTES TRANSFERRED: 0                 "},
      {7, "BLOCKS TRANSFERRED: 0                 "},  {8, "    BLOCKS IN FILE: 8                 "},
      {9, "      LAST MESSAGE: NONE              "},  {10, "        % COMPLETE: 0  %              "},
      {12, "                                      "}, {13, "   Press Ctrl-X to CANCEL Transfer    "},
  };
  for (const auto& [offset, text] : rows) EXPECT_EQ(ScreenText(R + offset, C + 2, 38), text) << "row R+" << offset;
  // The graph row is checked cell by cell because its attribute matters as well: ten light-shade
  // cells in the bar's colours, one for each 10 percent.
  for (int col = V; col < V + 10; ++col) EXPECT_EQ(CellIn(Snapshot(), R + 11, col), (Cell{0xB0, 0x70}));
  EXPECT_EQ(CellIn(Snapshot(), R + 1, V).attr, 0x1F);
}

TEST_F(Displays, BlockCheckTexts) {
  // The texts are padded to eight columns. The box stays open between rounds, so the blank of the
  // last round also has to wipe out CHECKSUM.
  const std::pair<uint16_t, std::string> checks[] = {{0, "CRC     "}, {1, "CHECKSUM"}, {2, "        "}};
  for (const auto& [check, text] : checks) {
    TransferContext c;
    Init(c, kProtocolXmodem, 0, "F", 0);
    c.blockCheck = check;
    Call(c, BoxStatus, kStageStarting);
    EXPECT_EQ(ScreenText(R + 4, V, 8), text);
  }
}

TEST_F(Displays, UploadShowsPercentAndGraphAsItGoes) {
  TransferContext c;
  Init(c, kProtocolXmodem, 1, "F", 1000);
  Call(c, BoxStatus, kStageStarting);
  // 384 of 1000 bytes is 38.4 percent, shown as 38, which fills three cells and leaves the fourth
  // shaded. Going by blocks, 3 of 8 would give 37.
  Call(c, BoxStatus, kStageRunning, 384);
  EXPECT_EQ(ScreenText(R + 6, V, 4), "384 ");
  EXPECT_EQ(ScreenText(R + 7, V, 2), "3 ");
  EXPECT_EQ(ScreenText(R + 10, V, 5), "38 % ");
  EXPECT_EQ(std::string(ScreenText(R + 11, V, 4)), "\xDB\xDB\xDB\xB0");
}

TEST_F(Displays, EmptyUploadIsCompleteFromTheFirstUpdate) {
  TransferContext c;
  Init(c, kProtocolXmodem, 1, "EMPTY", 0);
  Call(c, BoxStatus, kStageStarting);
  // With a size of 0 there is no ratio to take, so an upload counts as complete at once.
  Call(c, BoxStatus, kStageRunning, 0);
  EXPECT_EQ(ScreenText(R + 10, V, 5), "100 %");
  EXPECT_EQ(ScreenText(R + 11, V, 10), std::string(10, '\xDB'));
}

TEST_F(Displays, XmodemDownloadAnimatesBlinksHoldsAndRestores) {
  TransferContext c;
  Init(c, kProtocolXmodem, 0, "DOWN.TXT", 0);
  Call(c, BoxStatus, kStageStarting);
  Call(c, BoxStatus, kStageRunning, 256);
  EXPECT_EQ(ScreenText(R + 3, V, 2), "0 ");
  // Size 0 in a download leaves the percentage at 0 although 256 bytes came, where an upload of
  // size 0 shows 100.
  EXPECT_EQ(ScreenText(R + 10, V, 4), "0  %");
  EXPECT_EQ(ScreenText(R + 11, V, 10), std::string(10, '\xB0')) << "a download's graph stays empty";
  Call(c, BoxStatus, kStageFinished, 256);
  EXPECT_EQ(test::FakeClock().ticksWaited, 20u) << "ten animation steps of two ticks";
  // The default holdSeconds is 4, and the fake second moves once per idle wait.
  EXPECT_EQ(test::FakeClock().idleWaits, 4) << "a hold of four changes of the second";
  ExpectRestored();
  EXPECT_FALSE(DisplayIsOpen(d_));
}

// The box as it stands during the hold, seen from the clock's idle wait.
TEST_F(Displays, EndShowsCompleteOrErrorBlinkingInTheProtocolRow) {
  for (const int16_t code : {int16_t{0}, int16_t{SWCTIMEDOUT}}) {
    TransferContext c;
    Init(c, kProtocolXmodem1kAsYmodem, 0, "F", 0);
    Call(c, BoxStatus, kStageStarting);
    // Stage and code are set by hand, because Call would run the ending before the looking clock
    // is in place.
    c.stage = kStageFinished;
    c.lastCode = code;
    // One second means one idle wait, and so a single snapshot.
    d_.holdSeconds = 1;
    const std::vector<Cell> seen = ScreenDuringHold(c);
    const std::string outcome = code == 0 ? "Transfer Complete" : "Transfer Error";
    EXPECT_EQ(test::TextIn(seen, R + 1, V, static_cast<int>(outcome.size())), outcome);
    // 0x9F is the normal 0x1F with bit 0x80 added, the blink bit of a text attribute.
    EXPECT_EQ(CellIn(seen, R + 1, V).attr, 0x9F);
    if (code == 0) {
      // Nothing was sent as running in this download, so the full percentage and graph come from
      // the ending itself, and only when the code is 0.
      EXPECT_EQ(test::TextIn(seen, R + 10, V, 5), "100 %");
      EXPECT_EQ(test::TextIn(seen, R + 11, V, 10), std::string(10, '\xDB'));
      EXPECT_EQ(test::TextIn(seen, R + 9, V, 5), "NONE ");
    } else {
      EXPECT_EQ(test::TextIn(seen, R + 9, V, 9), "TIMEDOUT ");
      EXPECT_EQ(test::TextIn(seen, R + 10, V, 4), "0  %") << "the percentage stays where it was";
    }
    ExpectRestored();
  }
}

TEST_F(Displays, AKeyEndsTheHoldAtOnceAndIsSwallowed) {
  TransferContext c;
  Init(c, kProtocolXmodem, 1, "F", 10);
  Call(c, BoxStatus, kStageStarting);
  // The key is waiting before the finishing call, so the hold must test the keyboard before its
  // first idle wait.
  InjectKey(0x1E61);
  Call(c, BoxStatus, kStageFinished, 10);
  EXPECT_EQ(test::FakeClock().idleWaits, 0);
  EXPECT_EQ(KeyReady(), 0) << "the key that ended the hold is not left for the terminal";
  ExpectRestored();
}

TEST_F(Displays, BatchBoxStaysAcrossFilesAndClosesOnTheClosingCall) {
  TransferContext c;
  Init(c, kProtocolYmodemBatch, 0, "", 0);
  for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
    c.fileName = name;
    c.fileSize = 300;
    Call(c, BoxStatus, kStageStarting);
    // From the second file on, this row held the outcome of the file before, so the protocol name
    // has to be written back over all 18 columns.
    EXPECT_EQ(ScreenText(R + 1, V, 18), "YMODEM BATCH      ");
    EXPECT_EQ(ScreenText(R + 2, V, 8), std::string(name) + " ");
    EXPECT_EQ(ScreenText(R + 6, V, 2), "0 ") << "each file clears the values";
    Call(c, BoxStatus, kStageRunning, 150);
    EXPECT_EQ(ScreenText(R + 10, V, 5), "50 % ");
    Call(c, BoxStatus, kStageFinished, 300);
    EXPECT_TRUE(DisplayIsOpen(d_)) << "a file's end leaves the box up";
    EXPECT_EQ(ScreenText(R + 1, V, 17), "Transfer Complete");
    EXPECT_EQ(test::FakeClock().ticksWaited, 0u) << "a file of a batch does not animate";
  }
  // While the protocol is the batch one, a finished stage ends only a file; the different protocol
  // value is what makes the next finished stage close the box.
  c.protocol = kProtocolXmodem1kAsYmodem;  // the closing call of the batch
  Call(c, BoxStatus, kStageFinished, 300);
  c.protocol = kProtocolYmodemBatch;
  EXPECT_EQ(test::FakeClock().ticksWaited, 20u) << "a batch download animates at its end";
  ExpectRestored();
}

TEST_F(Displays, LineDisplayOnTheLastRowOf25And50RowScreens) {
  for (const int rows : {25, 50}) {
    Start(rows);
    const int row = rows - 1;
    TransferContext c;
    Init(c, kProtocolXmodem, 1, "DIR\\LONGNAME12.ZIP", 2000);
    // The row must be in the record before the starting call; the default of 8 belongs to the
    // boxes.
    d_.row = row;
    Call(c, LineStatus, kStageStarting);
    Call(c, LineStatus, kStageRunning, 1024);
    // The same byte count again, now with an error code: the message changes while the counts
    // stay.
    Call(c, LineStatus, kStageRunning, 1024, SWCBADBLOCKCHECK);
    const std::string line = ScreenText(row, 0, 80);
    // Columns 1 to 12 hold the name, so the 14 letters of LONGNAME12.ZIP lose the last two and
    // column 13 keeps its divider.
    EXPECT_EQ(line.substr(0, 13), " LONGNAME12.Z") << "the name stays in its twelve columns";
    for (const size_t col : {13u, 23u, 33u, 52u}) EXPECT_EQ(line[col], '\xB3') << col;
    EXPECT_EQ(line.substr(15, 5), "1024 ");
    EXPECT_EQ(line.substr(25, 2), "8 ");
    EXPECT_EQ(line.substr(35, 10), std::string(5, '\xDB') + std::string(5, '\xB0'));
    // The line display goes by blocks: 2000 bytes are 16 blocks, and 8 of 16 is 50 percent. By
    // bytes, 1024 of 2000 would show 51.
    EXPECT_EQ(line.substr(46, 5), "50 % ");
    EXPECT_EQ(line.substr(54, 14), "BADBLOCKCHECK ");
    // Only the last row may be touched while the display is up, so the rows above still carry the
    // pattern.
    for (int r = 0; r < row; ++r) EXPECT_EQ(ScreenText(r, 0, 80), test::TextIn(before_, r, 0, 80)) << "row " << r;
    Call(c, LineStatus, kStageFinished, 2000);
    ExpectRestored();
  }
}

TEST_F(Displays, ZmodemBoxLabelsValuesAndCrashRecovery) {
  ZmodemContext z;
  z.direction = 0;
  // The box opens before a name or size is known; these come with the new-file event.
  ZmodemBoxStatus(z, kZmodemEventStart, d_);
  z.fileName = "resumed.bin";
  z.fileSize = 2000;
  z.bytesDone = 1024;
  z.usingCrc32 = true;
  ZmodemBoxStatus(z, kZmodemEventNewFile, d_);
  ZmodemBoxStatus(z, kZmodemEventProgress, d_);
  z.message = "Crash Recovery";
  ZmodemBoxStatus(z, kZmodemEventMessage, d_);
  EXPECT_FALSE(z.message.has_value()) << "the display clears the message it showed";
  // This box has no rows for blocks, so the message, percentage and graph move up and the bottom
  // edge is at R + 12 instead of R + 14. Here 1024 of 2000 bytes is 51 percent.
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "          PROTOCOL: ZMODEM            "},  {2, "         FILE NAME: resumed.bin       "},
      {3, "         FILE SIZE: 2000              "},  {4, "       BLOCK CHECK: CRC-32            "},
      {5, "TRANSFER DIRECTION: Receiving         "},  {6, " BYTES TRANSFERRED: 1024              "},
      {7, "      LAST MESSAGE: Crash Recovery    "},  {8, "        % COMPLETE: 51%               "},
      {10, "                                      "}, {11, "   Press Ctrl-X to CANCEL Transfer    "},
  };
  for (const auto& [offset, text] : rows) EXPECT_EQ(ScreenText(R + offset, C + 2, 38), text) << "row R+" << offset;
  EXPECT_EQ(ScreenText(R + 9, V, 10), std::string(5, '\xDB') + std::string(5, '\xB0'));
  EXPECT_EQ(CellIn(Snapshot(), R + 12, C + 1).ch, 0xDC);
  ZmodemBoxStatus(z, kZmodemEventClose, d_);
  EXPECT_EQ(test::FakeClock().idleWaits, 4);
  ExpectRestored();
}

// Progress is drawn at the screen's pace, so a count that came meanwhile must still be on
// the screen by the next message, the file's last byte, the next file and the close's hold.
TEST_F(Displays, ZmodemProgressComingFastEndsOnTheScreen) {
  ZmodemContext z;
  ZmodemBoxStatus(z, kZmodemEventStart, d_);
  z.fileName = "a.bin";
  z.fileSize = 100000;
  ZmodemBoxStatus(z, kZmodemEventNewFile, d_);
  auto progress = [&](int32_t bytes) {
    z.bytesDone = bytes;
    ZmodemBoxStatus(z, kZmodemEventProgress, d_);
  };
  auto bytesShown = [] { return ScreenText(R + 6, V, 8); };
  // Forty-nine counts with no pause between them, the last being 49 * 1024 = 50176. Many may go
  // undrawn, and the message event must bring the newest one to the screen.
  for (int32_t bytes = 1024; bytes <= 50176; bytes += 1024) progress(bytes);
  z.message = "CRC Error";
  ZmodemBoxStatus(z, kZmodemEventMessage, d_);
  EXPECT_EQ(bytesShown(), "50176   ") << "before the message";
  EXPECT_EQ(ScreenText(R + 8, V, 4), "50% ");
  for (int32_t bytes = 51200; bytes < 100000; bytes += 1024) progress(bytes);
  // The loop stops at 99328, so this call is the first where the count equals the size, which is
  // how the last byte is known.
  progress(100000);
  EXPECT_EQ(bytesShown(), "100000  ") << "the file's last byte";
  EXPECT_EQ(ScreenText(R + 9, V, 10), std::string(10, '\xDB'));

  z.fileName = "b.bin";  // the next file, whose size is unknown: no last byte to go by
  z.fileSize = 0;
  z.bytesDone = 0;
  ZmodemBoxStatus(z, kZmodemEventNewFile, d_);
  for (int32_t bytes = 1024; bytes <= 8192; bytes += 1024) progress(bytes);
  // bytesDone is still 8192 here, so the blank field shows that a new file clears the values and
  // does not redraw the old count.
  ZmodemBoxStatus(z, kZmodemEventNewFile, d_);
  EXPECT_EQ(bytesShown(), "        ") << "a new file starts with its fields blank";
  ZmodemBoxStatus(z, kZmodemEventClose, d_);
  ExpectRestored();
}

TEST_F(Displays, ZmodemProgressShownBeforeTheHold) {
  ZmodemContext z;
  ZmodemBoxStatus(z, kZmodemEventStart, d_);
  z.fileName = "c.bin";
  ZmodemBoxStatus(z, kZmodemEventNewFile, d_);
  // No size, message or following file is given, so the close event is the only thing left that
  // can bring out the last count, 9216.
  for (int32_t bytes = 1024; bytes <= 9216; bytes += 1024) {
    z.bytesDone = bytes;
    ZmodemBoxStatus(z, kZmodemEventProgress, d_);
  }
  // What the hold shows is what the screen has when it starts: look at it from the clock.
  static std::string shownInHold;
  // As in ScreenDuringHold, the functions capture nothing and so share a static string.
  static constexpr TransferClock kLookingClock{[] { return test::FakeClock().second % 60; }, [](uint32_t) {},
                                               [](int, int) {
                                                 // Only the first wait is kept, so a count drawn
                                                 // later in the hold would not pass.
                                                 if (shownInHold.empty()) shownInHold = ScreenText(R + 6, V, 8);
                                                 ++test::FakeClock().second;
                                               }};
  // The static outlives the test, so a repeated run in one process would otherwise keep the old
  // text and not look again.
  shownInHold.clear();
  SetTransferClockForTest(&kLookingClock);
  ZmodemBoxStatus(z, kZmodemEventClose, d_);
  SetTransferClockForTest(nullptr);
  EXPECT_EQ(shownInHold, "9216    ");
  ExpectRestored();
}

// A transfer left by an exception takes its display record with it: the screen comes back.
TEST_F(Displays, ADisplayRecordGoneWhileOpenStillPutsTheScreenBack) {
  {
    ZmodemContext z;
    auto d = std::make_unique<TransferDisplay>();
    ZmodemBoxStatus(z, kZmodemEventStart, *d);
    // Proves the box was really drawn; otherwise an unchanged screen would pass the check after
    // the block without any restoring.
    EXPECT_NE(Snapshot(), before_);
  }
  ExpectRestored();
}

// Where a display stands and what it looks like are the record's, not the engines'.
TEST(TransferDisplayRecord, DefaultsAreTheProgramsBoxes) {
  const TransferDisplay d;
  EXPECT_EQ(d.row, 8);
  EXPECT_EQ(d.column, 39);
  EXPECT_EQ(d.holdSeconds, 4);
  EXPECT_EQ(d.frameAttr, 0x1F);
  EXPECT_EQ(d.textAttr, 0x1F);
  EXPECT_EQ(d.barAttr, 0x70);
  EXPECT_FALSE(DisplayIsOpen(d));
}

TEST(DisplayedFileName, LastComponent) {
  // Backslash, slash and drive colon all end the leading part, but a name whose only separator is
  // a backslash at its very start keeps it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"FILE.TXT", "FILE.TXT"},     {"C:\\DL\\FILE.TXT", "FILE.TXT"}, {"A:FILE.TXT", "FILE.TXT"},
      {"\\FILE.TXT", "\\FILE.TXT"}, {"dl/file.txt", "file.txt"},      {"", ""}};
  for (const auto& [name, shown] : cases) EXPECT_EQ(DisplayedFileName(name), shown) << name;
}

// A value shorter than the one before it in the same field blanks the rest of the field:
// after a batch's last file was "Transfer Complete", a failed closing call must not read
// "Transfer Errorete"; counts that start again lower must not keep the old digits.
TEST_F(Displays, AShortValueAfterALongOneLeavesNothingOfIt) {
  const int line = 24;
  struct Field {
    int row, col, width;
    std::string shown;
  };
  struct Case {
    const char* what;
    // Runs a case and returns the screen at the moment that matters, either after the last update
    // or during the hold.
    std::function<std::vector<Cell>(TransferContext&)> drive;  // the screen to look at
    std::vector<Field> fields;
  };
  // A count of over a million bytes, then one of 300 (two blocks).
  const auto counts = [this](int16_t (*display)(const TransferContext&, TransferDisplay&), int row) {
    // The display and row are captured by value, because this function is called after counts has
    // returned.
    return [this, display, row](TransferContext& c) {
      Init(c, kProtocolXmodem1kAsYmodem, 1, "F", 10000000);
      d_.row = row;
      Call(c, display, kStageStarting);
      // Seven digits and 9645 blocks, so the later 300 and 2 leave old digits standing unless the
      // field is padded.
      Call(c, display, kStageRunning, 1234567);
      Call(c, display, kStageRunning, 300);
      return Snapshot();
    };
  };
  const Case cases[] = {
      {"box outcome",
       [this](TransferContext& c) {
         Init(c, kProtocolYmodemBatch, 0, "ONE", 300);
         Call(c, BoxStatus, kStageStarting);
         Call(c, BoxStatus, kStageFinished, 300);  // the file's end: "Transfer Complete"
         // Transfer Error has 14 letters against the 17 of Transfer Complete, so without padding
         // the last three would remain.
         c.protocol = kProtocolXmodem1kAsYmodem;   // the closing call of the batch fails
         c.stage = kStageFinished;
         c.lastCode = SWCTIMEDOUT;
         return ScreenDuringHold(c);
       },
       {{R + 1, V, 18, "Transfer Error    "}}},
      {"box counts",
       counts(BoxStatus, R),
       {{R + 6, V, 18, "300               "}, {R + 7, V, 18, "2                 "}}},
      {"line counts", counts(LineStatus, line), {{line, 15, 8, "300     "}, {line, 25, 8, "2       "}}},
  };
  for (const Case& k : cases) {
    Start(25);
    // The count cases do not finish their transfer, so the record may still be open and has its
    // row changed; each case needs a fresh one.
    d_ = TransferDisplay{};
    TransferContext c;
    const std::vector<Cell> seen = k.drive(c);
    for (const Field& f : k.fields) {
      EXPECT_EQ(test::TextIn(seen, f.row, f.col, f.width), f.shown) << k.what;
      // The length without its padding: 3 for the field that begins with 300. A field of blanks
      // would give 0, as npos + 1 wraps round.
      const int used = static_cast<int>(f.shown.find_last_not_of(' ') + 1);
      for (int col = f.col + used; col < f.col + f.width; ++col) {
        // The padding must be in the frame's plain colours; for the outcome this means that the
        // blinking 0x9F ends with the text.
        EXPECT_EQ(CellIn(seen, f.row, col).attr, d_.frameAttr) << k.what << " column " << col;
      }
    }
  }
}

TEST_F(Displays, AnUnknownCodeShowsAsUndefinedError) {
  TransferContext c;
  Init(c, kProtocolXmodem, 1, "F", 10);
  Call(c, BoxStatus, kStageStarting);
  // A code outside the known results still needs a text, and the one blank compared after it shows
  // that the field is padded.
  Call(c, BoxStatus, kStageRunning, 0, -12345);
  EXPECT_EQ(ScreenText(R + 9, V, 15), "UNDEFINEDERROR ");
}

}  // namespace
}  // namespace corvane
