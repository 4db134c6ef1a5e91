#include "screens/viewer/scrollback_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "screens/ui/key_input.h"
#include "scrollback/scrollback.h"
#include "scrollback/scrollback_lines.h"
#include "scrollback/scrollback_save.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The screen as the viewer showed it when it read each key.
struct Shown {
  std::vector<std::vector<Cell>> screens;
  std::vector<KeyCode> keys;
  size_t next = 0;
};
Shown g_shown;

KeyCode ScriptedKey() {
  const std::span<const Cell> cells = Screen().Cells();
  g_shown.screens.emplace_back(cells.begin(), cells.end());
  if (g_shown.next == g_shown.keys.size()) {
    ADD_FAILURE() << "a key was read beyond the end of the script";
    return kKeyEsc;
  }
  return g_shown.keys[g_shown.next++];
}

std::string RowText(const std::vector<Cell>& cells, int row, int col = 0, int length = 80) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(cells[static_cast<size_t>(row * 80 + c)].ch);
  return text;
}

std::string SlotLabel(uint32_t slot) {
  char label[16];
  std::snprintf(label, sizeof label, "slot %04u", slot);
  return label;
}

class ScrollbackViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) CellRef(r, c) = Cell{static_cast<uint8_t>('a' + (r + c) % 26), 0x0F};
    char dir[] = "/tmp/corvane-sb-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_TRUE(CreateScrollbackFile(Path()));
    SetScrollbackLine(24);
    g_shown = {};
    statusDraws_ = 0;
    SetKeyReaderForTest(ScriptedKey);  // the prompts' keys come from the same script
  }
  void TearDown() override {
    SetKeyReaderForTest({});
    CloseScrollbackFile();
    fs::remove_all(dir_);
  }
  std::string Path() const { return (dir_ / "corvane.sb").string(); }
  // Every labelled slot's row names its slot, so each screen row says where it came from.
  void LabelSlots(std::initializer_list<uint32_t> slots) const {
    std::fstream file(Path(), std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t slot : slots) {
      std::string row(160, '\0');
      const std::string label = SlotLabel(slot);
      for (size_t i = 0; i < 80; ++i) {
        row[2 * i] = i < label.size() ? label[i] : ' ';
        row[2 * i + 1] = 0x1E;
      }
      file.seekp(static_cast<std::streamoff>(slot) * 160);
      file.write(row.data(), 160);
    }
  }
  // Runs the viewer over `keys`; the last key should be the one that leaves.
  void View(std::vector<KeyCode> keys, std::string savePath = {}) {
    g_shown.keys = std::move(keys);
    ScrollbackView view;
    view.savePath = std::move(savePath);
    view.drawStatusLine = [] { ++statusDraws_; };
    view.readKey = ScriptedKey;
    ScrollbackViewer(view);
  }
  std::string Position(size_t read) const { return RowText(g_shown.screens[read], 24, 75, 4); }
  fs::path dir_;
  static inline int statusDraws_ = 0;
};

TEST_F(ScrollbackViewerTest, ThirtyLineFeedsOnAFreshStartShow0054InTheTitleBar) {
  for (int i = 0; i < 30; ++i) CaptureLine(23, 23);
  ASSERT_EQ(ScrollbackLine(), 54u);
  View({kKeyEsc});
  const std::vector<Cell>& s = g_shown.screens[0];
  const std::string status = RowText(s, 24);
  EXPECT_EQ(status.substr(0, 27), " Corvane ScrollBack Screen ");
  EXPECT_EQ(static_cast<uint8_t>(status[27]), 0xB3);
  EXPECT_EQ(status.substr(28, 11), " Us Arrows ");
  EXPECT_EQ(static_cast<uint8_t>(status[39]), 0xB3);
  EXPECT_EQ(status.substr(40, 16), " / Find  S Save ");
  EXPECT_EQ(static_cast<uint8_t>(status[56]), 0xB3);
  EXPECT_EQ(status.substr(57, 16), " EXIT Press ESC ");
  EXPECT_EQ(static_cast<uint8_t>(status[73]), 0xB3);
  EXPECT_EQ(status.substr(74, 6), " 0054 ");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(s[static_cast<size_t>(24 * 80 + c)].attr, 0x70) << c;
}

TEST(ScrollbackViewerMoves, WrapWithinTheRing) {
  struct Case {
    uint32_t from;
    KeyCode key;
    uint32_t to;
  };
  for (const Case& c : std::initializer_list<Case>{{24, kKeyUp, 23},
                                                   {1, kKeyUp, 4999},
                                                   {4999, kKeyDown, 1},
                                                   {10, kKeyPgUp, 4986},
                                                   {4990, kKeyPgDn, 14},
                                                   {24, kKeyPgUp, 1},
                                                   {23, kKeyPgUp, 4999},
                                                   {100, kKeyAltE, 100}}) {
    EXPECT_EQ(MovedPosition(c.from, c.key, 23), c.to) << c.from << " " << c.key;
  }
}

TEST_F(ScrollbackViewerTest, UpAtTheStartReadsSlot4999AndScrollsTheWindowDown) {
  LabelSlots({4999});
  const std::string firstRow = RowText(std::vector<Cell>(Screen().Cells().begin(), Screen().Cells().end()), 0);
  View({kKeyUp, kKeyEsc});
  const std::vector<Cell>& after = g_shown.screens[1];
  EXPECT_EQ(RowText(after, 0, 0, 9), "slot 4999");
  EXPECT_EQ(after[0].attr, 0x1E);
  EXPECT_EQ(RowText(after, 1), firstRow);  // the live screen moved down a row
  EXPECT_EQ(Position(0), "0024");
  EXPECT_EQ(Position(1), "0023");
}

TEST_F(ScrollbackViewerTest, PagesAndLinesWrapAroundAtBothEnds) {
  LabelSlots({4963, 4986, 4999, 1, 2, 10, 4987, 9});
  SetScrollbackLine(10);
  View({kKeyPgUp, kKeyPgDn, kKeyDown, kKeyPgUp, kKeyAltX});
  // PgUp from 10: slots 4963 to 4986 on rows 0 to 23.
  EXPECT_EQ(Position(1), "4986");
  EXPECT_EQ(RowText(g_shown.screens[1], 0, 0, 9), "slot 4963");
  EXPECT_EQ(RowText(g_shown.screens[1], 23, 0, 9), "slot 4986");
  // A slot never written: a black blank row.
  EXPECT_EQ(RowText(g_shown.screens[1], 13), std::string(80, '\0'));
  EXPECT_EQ(g_shown.screens[1][13 * 80].attr, 0);
  // PgDn back to 10: slots 4986 to 10, through the wrap at 4999.
  EXPECT_EQ(Position(2), "0010");
  EXPECT_EQ(RowText(g_shown.screens[2], 0, 0, 9), "slot 4986");
  EXPECT_EQ(RowText(g_shown.screens[2], 13, 0, 9), "slot 4999");
  EXPECT_EQ(RowText(g_shown.screens[2], 14, 0, 9), "slot 0001");
  EXPECT_EQ(RowText(g_shown.screens[2], 23, 0, 9), "slot 0010");
  // Down: slot 11 (blank) at the bottom, 4987 now on top.
  EXPECT_EQ(Position(3), "0011");
  EXPECT_EQ(RowText(g_shown.screens[3], 0, 0, 9), "slot 4987");
  EXPECT_EQ(RowText(g_shown.screens[3], 22, 0, 9), "slot 0010");
  EXPECT_EQ(Position(4), "4987");
}

TEST_F(ScrollbackViewerTest, EscAndAltXPutTheScreenAndCursorBack) {
  for (KeyCode leave : {kKeyEsc, kKeyAltX}) {
    SetCursor(7, 33);
    SetCursorVisible(0);
    const std::vector<Cell> before(Screen().Cells().begin(), Screen().Cells().end());
    g_shown = {};
    statusDraws_ = 0;
    View({kKeyPgUp, kKeyUp, kKeyAltE, leave});
    const std::vector<Cell> after(Screen().Cells().begin(), Screen().Cells().end());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 24 * 80, after.begin()));
    EXPECT_EQ(statusDraws_, 1);  // the status row is redrawn by its owner
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(CursorCol(), 33);
    EXPECT_TRUE(Screen().CursorVisible());
  }
}

TEST_F(ScrollbackViewerTest, UnreadableFileShowsTheLastRowBufferAndDoesNotCrash) {
  View({kKeyPgUp, kKeyEsc});
  ScrollbackView view;
  CloseScrollbackFile();  // nothing can be read from here on
  view.readKey = ScriptedKey;
  g_shown = {};
  g_shown.keys = {kKeyPgUp, kKeyDown, kKeyEsc};
  ScrollbackViewer(view);
  EXPECT_EQ(g_shown.screens.size(), 3u);
}

std::vector<KeyCode> Typed(std::string_view text) {
  std::vector<KeyCode> keys;
  for (const char c : text) keys.push_back(static_cast<KeyCode>(static_cast<uint8_t>(c)));
  keys.push_back(kKeyEnter);
  return keys;
}

std::vector<KeyCode> Joined(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

const std::vector<KeyCode> kFind = {static_cast<KeyCode>(0x352F)};
const std::vector<KeyCode> kSave = {static_cast<KeyCode>(0x1F53)};

// The terminal's way with numbered lines at the bottom row: each handed to the ring, then
// the window scrolled; the cursor's row stays blank.
class ScrolledLinesTest : public ScrollbackViewerTest {
 protected:
  void SetUp() override {
    ScrollbackViewerTest::SetUp();
    ScrollWindow(0, 0, 0, 24, 79, 0, 0x0F);
    for (int i = 1; i <= 100; ++i) {
      PutText(23, 0, "line " + std::to_string(i), 0x0F);
      CaptureLine(23, 23);
      ScrollWindow(0, 0, 0, 23, 79, 1, 0x0F);
    }
    live_.assign(Screen().Cells().begin(), Screen().Cells().begin() + 24 * 80);
  }
  // Line i went to slot 23 + i; the window shows lines 78 to 100 over the cursor's row.
  std::vector<Cell> live_;
};

TEST_F(ScrolledLinesTest, HomeShowsTheOldestLineOnTopAndEndTheLiveScreen) {
  ASSERT_EQ(ScrollbackLine(), 124u);
  View({kKeyHome, kKeyUp, kKeyEnd, kKeyEsc});
  EXPECT_EQ(Position(1), "0047");
  EXPECT_EQ(RowText(g_shown.screens[1], 0, 0, 8), "line 1  ");
  EXPECT_EQ(RowText(g_shown.screens[1], 23, 0, 8), "line 24 ");
  EXPECT_EQ(Position(3), "0124");
  EXPECT_TRUE(std::equal(live_.begin(), live_.end(), g_shown.screens[3].begin())) << "End: the live screen";
}

TEST_F(ScrolledLinesTest, FindHighlightsTheNextMatchBackwardsAndEnterRepeats) {
  View(Joined({kFind, Typed("LINE 7"), kFind, Typed(""), kFind, Typed(""), {kKeyDown, kKeyEsc}}));
  // "line 79" is on the screen already (row 1): highlighted where it is.
  const size_t first = 1 + 7;  // the key read after the first search
  const std::vector<Cell>& a = g_shown.screens[first];
  EXPECT_EQ(Position(first), "0124");
  EXPECT_EQ(RowText(a, 1, 0, 7), "line 79");
  for (int c = 0; c < 6; ++c) EXPECT_EQ(a[static_cast<size_t>(80 + c)].attr, 0x70) << c;
  EXPECT_EQ(a[80 + 6].attr, 0x0F);
  EXPECT_EQ(RowText(a, 24, 40, 16), " / Find  S Save ") << "the title bar is back after the prompt";
  // Again: "line 78" on row 0, the highlight on row 1 gone.
  const size_t second = first + 2;
  const std::vector<Cell>& b = g_shown.screens[second];
  EXPECT_EQ(b[0].attr, 0x70);
  EXPECT_EQ(b[80].attr, 0x0F);
  // Again: "line 77" is above the view, which moves to put it on the top row.
  const size_t third = second + 2;
  const std::vector<Cell>& c = g_shown.screens[third];
  EXPECT_EQ(Position(third), "0123");
  EXPECT_EQ(RowText(c, 0, 0, 8), "line 77 ");
  EXPECT_EQ(c[0].attr, 0x70);
  // Down moves the view: the highlight goes.
  for (int col = 0; col < 80; ++col) EXPECT_NE(g_shown.screens[third + 1][static_cast<size_t>(col)].attr, 0x70);
}

TEST_F(ScrolledLinesTest, NotFoundWrappedAndEscAreSaidOnTheStatusRow) {
  View(Joined({kFind,
               Typed("nothing like it"),
               {kKeyAltE},
               {kKeyHome},
               kFind,
               Typed("line 99"),
               kFind,
               {static_cast<KeyCode>('x'), kKeyEsc},
               {kKeyEsc}}));
  size_t at = 1 + 16;
  EXPECT_EQ(RowText(g_shown.screens[at], 24, 0, 10), "Not found ");
  EXPECT_EQ(Position(at), "0124");
  EXPECT_EQ(RowText(g_shown.screens[at + 1], 24, 0, 27), " Corvane ScrollBack Screen ") << "gone at the next key";
  at += 2 + 1 + 8;  // Home, then the search for line 99 from the oldest page wraps to the newest
  EXPECT_NE(RowText(g_shown.screens[at], 24, 0, 74).find("wrapped"), std::string::npos);
  EXPECT_EQ(Position(at), "0124");
  EXPECT_EQ(RowText(g_shown.screens[at], 21, 0, 7), "line 99");
  EXPECT_EQ(g_shown.screens[at][21 * 80].attr, 0x70);
  at += 3;  // Esc at the prompt: nothing searched, the bar back, the match still shown
  EXPECT_EQ(RowText(g_shown.screens[at], 24, 0, 27), " Corvane ScrollBack Screen ");
  EXPECT_EQ(g_shown.screens[at][21 * 80].attr, 0x70);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ScrolledLinesTest, SaveWritesEveryLineOldestFirstAndAsksBeforeReplacing) {
  std::string expected;
  for (int i = 1; i <= 100; ++i) expected += "line " + std::to_string(i) + "\n";
  const fs::path typed = dir_ / "typed.txt";
  const fs::path fallback = dir_ / "default.txt";
  // A field of one character takes its key at once, without Enter.
  View(Joined({kSave,
               Typed(typed.string()),
               kSave,
               Typed(""),
               kSave,
               Typed(""),
               {'n'},
               kSave,
               Typed(""),
               {'Y'},
               kSave,
               {kKeyEsc},
               {kKeyEsc}}),
       fallback.string());
  EXPECT_EQ(FileText(typed), expected);
  EXPECT_EQ(FileText(fallback), expected) << "Enter on an empty name: the default file";
  size_t at = 1 + typed.string().size() + 1;
  EXPECT_EQ(RowText(g_shown.screens[at], 24, 0, 74).rfind("Saved 100 lines to " + typed.string() + " ", 0), 0u);
  at += 2 + 3;  // the default saved; then asked to replace it, n
  EXPECT_EQ(RowText(g_shown.screens[at], 24, 0, 10), "Not saved ");
  at += 3;  // Y replaces it
  EXPECT_EQ(RowText(g_shown.screens[at], 24, 0, 15), "Saved 100 lines");
}

TEST_F(ScrolledLinesTest, SaveAsAnsiAndAFailedSaveSaysWhy) {
  const fs::path art = dir_ / "ART.ANS";
  const std::string bad = (dir_ / "missing" / "x.txt").string();
  View(Joined({kSave, Typed(art.string()), kSave, Typed(bad), {kKeyEsc}}));
  const std::string bytes = FileText(art);
  EXPECT_EQ(bytes.substr(0, 2), "\x1b[");
  EXPECT_NE(bytes.find("line 100\r\n"), std::string::npos);
  const size_t at = 1 + art.string().size() + 1 + 1 + bad.size() + 1;
  const std::string status = RowText(g_shown.screens[at], 24, 0, 74);
  // Too long for the row: the name loses its beginning.
  EXPECT_EQ(status, "Cannot save ..." + bad.substr(bad.size() - 32) + ": No such file or directory") << status;
}

}  // namespace
}  // namespace corvane
