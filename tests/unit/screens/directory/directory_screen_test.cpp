/*
 * Drives the dialing directory screen with scripted keys on a headless display, then checks the
 * entries, the port settings and the screen text. The fixture hands the screen pointers into a
 * Harness, so edits and dialing change the test's own data, and callbacks count what the screen
 * asks of the rest of the program. A script has to end with a key that leaves the screen: a digit,
 * X, or the Enter of a manual number. The last test calls the conversion from entry texts to line
 * settings directly.
 */
#include "screens/directory/directory_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "screens/config/setup_menus.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CharKey;
using test::CharKeys;
using test::KeyScript;
using test::ScreenText;

struct Harness {
  Settings settings;
  ScreenLayout layout;
  DialDirectory directory = BuiltInDirectory();
  int clockRestarts = 0;
  int statusDraws = 0;
  std::vector<std::pair<int, int>> terminalCursor;
};
// The callbacks capture nothing, so they reach the running test's Harness through this pointer.
Harness* g_harness = nullptr;

// No port: the screen's own work (settings, texts, entries) without a line to dial on.
class DirectoryScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    test::FillPattern();
    // Set before the context is handed over, because the callbacks dereference it without a check.
    g_harness = &h_;
    DirectoryContext c;
    c.settings = &h_.settings;
    c.layout = &h_.layout;
    c.directory = &h_.directory;
    c.restartClock = [] { ++g_harness->clockRestarts; };
    c.drawStatusLine = [] { ++g_harness->statusDraws; };
    c.setTerminalCursor = [](int row, int col) { g_harness->terminalCursor.emplace_back(row, col); };
    SetDirectoryContext(c);
    BuildSetupMenus();
  }
  void TearDown() override {
    // The context points into h_, which dies with the fixture, so it is cleared before the next
    // test.
    SetDirectoryContext({});
    g_harness = nullptr;
  }
  // Returns when the screen is left. The keys are queued beforehand, and the script keeps the
  // screen as it stood at each key read.
  void Run(const std::vector<KeyCode>& keys) {
    script_.Type(keys);
    DirectoryScreen();
  }
  Harness h_;
  KeyScript script_;
};

// The entry is given a speed, parity and word length of its own, so the settings checked below
// show that they came from entry 3. The stop bit is the built-in one.
TEST_F(DirectoryScreenTest, DigitDialsThatEntryAtOnce) {
  SetField(h_.directory[2].speedText, "9600  ");
  SetField(h_.directory[2].parityText, "EVEN ");
  h_.directory[2].parityCode = 0x18;
  SetField(h_.directory[2].dataText, "7");
  Run({CharKey('3')});
  EXPECT_EQ(script_.Reads().screens.size(), 1u);  // no Enter needed
  EXPECT_EQ(h_.settings.baudRate, 9600u);
  EXPECT_EQ(h_.settings.parity, 0x18);
  EXPECT_EQ(h_.settings.dataBits, 7);
  EXPECT_EQ(h_.settings.stopBits, 1);
  EXPECT_EQ(h_.clockRestarts, 1);
  EXPECT_EQ(h_.statusDraws, 1);
  // Nine columns of "Dialing  " and the 24 of the padded name. Row 1 is blanked, and the terminal
  // goes on at row 2.
  EXPECT_EQ(ScreenText(0, 0, 9 + 24), "Dialing  The Particles! BBS      ");
  EXPECT_EQ(ScreenText(1, 0, 80), std::string(80, ' '));
  EXPECT_EQ(h_.terminalCursor, (std::vector<std::pair<int, int>>{{2, 0}}));
}

TEST_F(DirectoryScreenTest, ScreenShowsEveryEntryAndOtherAnswersAskAgain) {
  const std::vector<Cell> before = test::Snapshot();
  // Five keys give five screens, so 0, q, Enter and Esc each led to another read; shown[4] is the
  // screen X was typed at.
  Run({CharKey('0'), CharKey('q'), kKeyEnter, kKeyEsc, CharKey('x')});
  const auto& shown = script_.Reads().screens;
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(test::TextIn(shown[4], 2, 22, 34), "D I A L I N G    D I R E C T O R Y");
  EXPECT_EQ(test::TextIn(shown[4], 6, 6, 70), "1 - Vertrauen                (714)555-0101   14400    NONE   1    8   ");
  // Entry n stands in row 5 + n, so the ninth is in row 14.
  EXPECT_EQ(test::TextIn(shown[4], 14, 6, 67), "9 - ........................ ..............  2400     NONE   1    8");
  EXPECT_EQ(test::TextIn(shown[4], 20, 10, 32), "Enter Choice or Number to Dial=>");
  // X leaves with the screen as it was, nothing dialed.
  const std::vector<Cell> after = test::Snapshot();
  // Compares the top 24 rows; the 25th is left out.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 24 * 80, after.begin()));
  EXPECT_EQ(h_.clockRestarts, 0);
  EXPECT_TRUE(h_.terminalCursor.empty());
}

TEST_F(DirectoryScreenTest, ReviseTakesTheTextsAndTheFourMenusNotThePort) {
  const Settings before = h_.settings;
  std::vector<KeyCode> keys = {CharKey('r'), CharKey('2')};
  for (KeyCode k : CharKeys("My Board")) keys.push_back(k);
  keys.push_back(kKeyEnter);
  for (KeyCode k : CharKeys("555-1234")) keys.push_back(k);
  keys.push_back(kKeyEnter);
  // One Up reaches the last speed because the highlight wraps round from the top.
  keys.insert(keys.end(), {kKeyUp, kKeyEnter});                        // Baud: 115200, the last
  keys.insert(keys.end(), {kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Parity: SPACE
  keys.insert(keys.end(), {kKeyEsc});                                  // Stopbit: unchanged
  keys.insert(keys.end(), {kKeyDown, kKeyEnter});                      // Word Length: 7
  keys.push_back(CharKey('X'));
  Run(keys);
  const DialEntry& e = h_.directory[1];
  EXPECT_EQ(FieldText(e.name), "My Board");
  EXPECT_EQ(FieldText(e.number), "555-1234");
  EXPECT_EQ(FieldText(e.speedText), "115200");
  EXPECT_EQ(FieldText(e.parityText), "SPACE");
  // The menu sets the text and the code together. Dialing takes the parity from the code, so the
  // two must agree.
  EXPECT_EQ(e.parityCode, 0x38);
  EXPECT_EQ(FieldText(e.stopText), "1");
  EXPECT_EQ(FieldText(e.dataText), "7");
  // The menus changed the entry alone; the port settings follow when an entry is dialed.
  EXPECT_EQ(h_.settings.baudRate, before.baudRate);
  EXPECT_EQ(h_.settings.parity, before.parity);
  EXPECT_EQ(h_.settings.dataBits, before.dataBits);
}

TEST_F(DirectoryScreenTest, ReviseWithEmptyNameKeepsTheLineInPlace) {
  // Enter at once stores an empty text; it does not bring back the old name. Esc then leaves the
  // four menus as they were.
  Run({CharKey('R'), CharKey('2'), kKeyEnter, kKeyEnter, kKeyEsc, kKeyEsc, kKeyEsc, kKeyEsc, CharKey('x')});
  EXPECT_EQ(FieldText(h_.directory[1].name), "");
  EXPECT_EQ(FieldText(h_.directory[1].number), "");
  const auto& last = script_.Reads().screens.back();
  // The number and dash take 3 columns and the blanks 42, from column 6 up to 50, so the speed
  // still starts at 51.
  EXPECT_EQ(test::TextIn(last, 7, 6, 45), "2 -" + std::string(42, ' '));
  EXPECT_EQ(test::TextIn(last, 7, 51, 6), "2400  ");
}

TEST_F(DirectoryScreenTest, BlankResetsTheEntryAndZeroOrEscChangesNothing) {
  // D and 1 blank the first entry. D and 0, then R and Esc, back out without touching one.
  Run({CharKey('d'), CharKey('1'), CharKey('D'), CharKey('0'), CharKey('r'), kKeyEsc, CharKey('x')});
  EXPECT_EQ(h_.directory[0], BlankDialEntry());
  const DialDirectory builtIn = BuiltInDirectory();
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(h_.directory[i], builtIn[i]);
}

// A typed number has no entry behind it, so there are no line settings to apply: the clock is not
// restarted and the terminal cursor stays where it was.
TEST_F(DirectoryScreenTest, ManualDialLeavesWithoutClearingTheWindow) {
  const std::vector<Cell> before = test::Snapshot();
  std::vector<KeyCode> keys = {CharKey('m')};
  for (KeyCode k : CharKeys("5551234")) keys.push_back(k);
  keys.push_back(kKeyEnter);
  Run(keys);
  const std::vector<Cell> after = test::Snapshot();
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 24 * 80, after.begin()));
  EXPECT_EQ(h_.clockRestarts, 0);
  EXPECT_TRUE(h_.terminalCursor.empty());
}

TEST(EntryLineSettings, TakesWhatTheTextsGiveAndKeepsWhatTheyCannot) {
  struct Case {
    const char* speed;
    uint16_t code;
    const char* data;
    const char* stop;
    uint32_t wantSpeed;
    uint16_t wantParity, wantData, wantStop;
  };
  Settings current;
  current.baudRate = 2400;
  // Trailing spaces are ignored, so "9600  " is 9600. Dots are no number, and "0" is one but no
  // speed, so both keep the 2400 of `current`. An unknown code 0x99 comes out as parity 0x00, a
  // word length of "." or "9" as 8, and a stop text of "." or "3" as 1.
  for (const Case& c : std::initializer_list<Case>{{"9600  ", 0x18, "7", "1", 9600, 0x18, 7, 1},
                                                   {"115200", 0x38, "5", "2", 115200, 0x38, 5, 2},
                                                   {"14400 ", 0x28, "8", "1", 14400, 0x28, 8, 1},
                                                   {"......", 0x99, ".", ".", 2400, 0x00, 8, 1},
                                                   {"0", 0, "9", "3", 2400, 0x00, 8, 1}}) {
    SCOPED_TRACE(c.speed);
    DialEntry e = BlankDialEntry();
    SetField(e.speedText, c.speed);
    e.parityCode = c.code;
    SetField(e.dataText, c.data);
    SetField(e.stopText, c.stop);
    const Settings s = EntryLineSettings(e, current);
    EXPECT_EQ(s.baudRate, c.wantSpeed);
    EXPECT_EQ(s.parity, c.wantParity);
    EXPECT_EQ(s.dataBits, c.wantData);
    EXPECT_EQ(s.stopBits, c.wantStop);
  }
}

}  // namespace
}  // namespace corvane
