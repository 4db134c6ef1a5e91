// The scrollback saved to a file: the text form (CP437 to UTF-8, blanks at line ends and
// blank rows at the end dropped), the ANSI form shown again through the ANSI emulation
// drawing the same cells, the choice by the name's ending, and the file written whole or
// not at all.

#include "scrollback/scrollback_save.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/video/video.h"
#include "terminal/ansi_terminal.h"
#include "terminal/terminal_context.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

ScrollbackRow RowOf(std::string_view text, uint8_t attr = 0x0F) {
  ScrollbackRow row{};
  for (size_t c = 0; c < 80; ++c) {
    row[2 * c] = c < text.size() ? static_cast<uint8_t>(text[c]) : ' ';
    row[2 * c + 1] = attr;
  }
  return row;
}

TEST(ScrollbackSave, AnsiByTheNamesEndingInAnyCase) {
  const std::pair<std::string_view, bool> names[] = {{"art.ans", true},   {"ART.ANS", true},  {"x/y.AnS", true},
                                                     {"art.ansi", false}, {"art.txt", false}, {"ans", false},
                                                     {"", false},         {"art-ans", false}};
  for (const auto& [name, ansi] : names) EXPECT_EQ(IsAnsiFileName(name), ansi) << name;
}

TEST(ScrollbackSave, TextIsUtf8OneLineARowWithoutTrailingBlanks) {
  ScrollbackRow art = RowOf("\xC9\xCD\xBB caf\x82 \x01");
  art[2 * 40] = 0;  // a never-written cell inside the line: a blank
  art[2 * 41] = 'x';
  const std::vector<ScrollbackRow> rows = {RowOf("first line   "), art,       ScrollbackRow{},
                                           RowOf("last"),          RowOf(""), ScrollbackRow{}};
  const std::span<const ScrollbackRow> kept = WithoutTrailingBlankRows(rows);
  EXPECT_EQ(kept.size(), 4u) << "the blank rows at the end are dropped, the one inside kept";
  EXPECT_EQ(ScrollbackText(kept),
            "first line\n"
            "\u2554\u2550\u2557 caf\u00e9 \u263a" +
                std::string(30, ' ') +
                " x\n"
                "\n"
                "last\n");
}

TEST(ScrollbackSave, ABlankRowOnAColouredBackgroundIsKept) {
  const std::vector<ScrollbackRow> rows = {RowOf("a"), RowOf("", 0x1F)};
  EXPECT_EQ(WithoutTrailingBlankRows(rows).size(), 2u);
}

// Rows of every kind of cell: random characters and attributes (blink and bright included),
// full rows whose last cell is not blank, coloured blanks at a row's end, control-range
// characters, a never-written row.
std::vector<ScrollbackRow> ArtRows(size_t count) {
  std::mt19937 random(1234);
  std::vector<ScrollbackRow> rows;
  for (size_t r = 0; r < count; ++r) {
    ScrollbackRow row{};
    const int kind = static_cast<int>(r % 4);
    const int filled = kind == 0 ? 80 : static_cast<int>(random() % 80);
    const uint8_t tail = static_cast<uint8_t>(random());
    for (int c = 0; c < 80; ++c) {
      const bool art = c < filled;
      row[2 * static_cast<size_t>(c)] = art ? static_cast<uint8_t>(random() % 256) : ' ';
      row[2 * static_cast<size_t>(c) + 1] = art ? static_cast<uint8_t>(random() % 256) : tail;
    }
    if (kind == 0) row[2 * 79] = 0xDB;  // a full row
    if (r == 5) row = ScrollbackRow{};
    rows.push_back(row);
  }
  return rows;
}

// The cell as the ANSI form can draw it: controls and character 0 as blanks.
Cell Drawable(const ScrollbackRow& row, int c) {
  const uint8_t ch = row[2 * static_cast<size_t>(c)];
  return Cell{ch < 0x20 ? uint8_t{' '} : ch, row[2 * static_cast<size_t>(c) + 1]};
}

// The ANSI form fed to the emulation on the program's 25-row screen (window rows 0 to 23).
void Show(const std::string& ansi, bool bbsProfile) {
  ResetHeadlessVideo(25);
  TerminalContext term;
  term.baseAttr = 0x0F;
  term.curAttr = 0x0F;
  SetTerminalWindow(term, 0, 0, 23, 79);
  SetCursor(0, 0);
  AnsiParser parser;
  parser.SetBbsProfile(bbsProfile);
  for (const char ch : ansi) parser.Feed(term, static_cast<uint8_t>(ch));
}

TEST(ScrollbackSave, AnsiShownAgainDrawsTheSameCells) {
  for (const bool bbs : {false, true}) {
    // Rows that fit above the cursor's row at the end, and more than the window holds, so
    // that it scrolls: the last rows stand on the screen then, the cursor on the row below.
    for (const size_t count : {size_t{23}, size_t{61}}) {
      std::vector<ScrollbackRow> rows = ArtRows(count);
      rows.back() = RowOf("the end", 0x1E);
      const std::string ansi = ScrollbackAnsi(rows);
      Show(ansi, bbs);
      const size_t onScreen = std::min<size_t>(count, 23);
      for (size_t r = 0; r < onScreen; ++r) {
        const ScrollbackRow& row = rows[count - onScreen + r];
        for (int c = 0; c < 80; ++c) {
          const Cell shown = CellRef(static_cast<int>(r), c);
          const Cell want = Drawable(row, c);
          ASSERT_TRUE(shown == want) << "bbs " << bbs << " rows " << count << " row " << r << " column " << c
                                     << ": shown " << int(shown.ch) << "/" << int(shown.attr) << ", saved "
                                     << int(want.ch) << "/" << int(want.attr);
        }
      }
      EXPECT_EQ(ansi.substr(ansi.size() - 4), "\x1b[0m") << "the file leaves the colours reset";
    }
  }
}

TEST(ScrollbackSave, WritesTheFileWholeAndSaysWhyNot) {
  const fs::path dir = fs::path(testing::TempDir()) / ("corvane-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<ScrollbackRow> rows = {RowOf("one"), RowOf("two"), RowOf("")};
  const std::string text = (dir / "out.txt").string();
  {
    std::ofstream old(text);
    old << "an old file, longer than what replaces it\n";
  }
  const ScrollbackSaveResult saved = SaveScrollback(text, rows);
  EXPECT_TRUE(saved.saved);
  EXPECT_EQ(saved.lines, 2u);
  std::ifstream in(text, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");

  const ScrollbackSaveResult ans = SaveScrollback((dir / "OUT.ANS").string(), rows);
  EXPECT_TRUE(ans.saved);
  EXPECT_EQ(fs::file_size(dir / "OUT.ANS"), ScrollbackAnsi(WithoutTrailingBlankRows(rows)).size());

  const ScrollbackSaveResult missing = SaveScrollback((dir / "no-such-dir" / "x.txt").string(), rows);
  EXPECT_FALSE(missing.saved);
  EXPECT_EQ(missing.error, "No such file or directory");
  fs::create_directory(dir / "a-directory");
  const ScrollbackSaveResult onDirectory = SaveScrollback((dir / "a-directory").string(), rows);
  EXPECT_FALSE(onDirectory.saved);
  EXPECT_FALSE(onDirectory.error.empty());
  EXPECT_TRUE(fs::is_directory(dir / "a-directory"));
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    left += entry.path().filename().string().find(".new-") != std::string::npos;
  EXPECT_EQ(left, 0u) << "no temporary file stays behind";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane
