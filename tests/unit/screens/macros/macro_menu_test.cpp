/*
 * Runs the macro menu with scripted keys on a headless display and checks the shared table, the
 * current file name, the files in a temporary home directory and the screen. Run puts in a key
 * reader that records the screen before handing out each key, so an index into reads_ is the
 * number of keys taken before that screen. A digit key opens a macro and Alt-X ends the edit; S
 * saves, F loads another file, and X leaves the menu. The table and the name outlive a test, so
 * SetUp resets both.
 */
#include "screens/macros/macro_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screens/macros/macro_table.h"
#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::CharKeys;

constexpr KeyCode kKey1 = 0x0231;
// Has the same low byte as kKey1, 0x31, and differs in the high one.
constexpr KeyCode kKeypad1 = 0x4F31;
constexpr KeyCode kKeyS = 0x1F53;
constexpr KeyCode kKeyF = 0x2146;
constexpr KeyCode kKeyX = 0x2D58;

// MacroBytes stops at the first zero, so an empty slot gives "".
std::string Slot(int slot) {
  const auto bytes = MacroBytes(slot);
  return std::string(bytes.begin(), bytes.end());
}

class MacroMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    test::FillPattern();
    Macros().fill(0);
    CurrentMacroFileName() = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '.', 'M', 'A', 'C', ' ', ' ', '\0'};
    char dir[] = "/tmp/corvane-macmenu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    Macros().fill(0);
    fs::remove_all(dir_);
  }
  // The keys one at a time, as typed: a script longer than the keyboard buffer holds.
  void Run(const std::vector<KeyCode>& keys) {
    size_t next = 0;
    SetKeyReaderForTest([&] {
      reads_.push_back(test::Snapshot());
      // Alt-X ends an edit and also leaves the menu, so a script that is too short fails the test
      // but does not loop.
      if (next == keys.size()) {
        ADD_FAILURE() << "a key was read beyond the end of the script";
        return kKeyAltX;
      }
      return keys[next++];
    });
    MacroMenu(23, dir_.string());
    // The reader holds references to `next` and `keys`, so it must be gone before this function
    // returns.
    SetKeyReaderForTest({});
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Puts special keys before and after typed text, as most edits here need them.
  static std::vector<KeyCode> Keys(std::initializer_list<KeyCode> head, std::string_view text,
                                   std::initializer_list<KeyCode> tail) {
    std::vector<KeyCode> keys(head);
    for (KeyCode k : CharKeys(text)) keys.push_back(k);
    keys.insert(keys.end(), tail);
    return keys;
  }
  fs::path dir_;
  std::vector<std::vector<Cell>> reads_;
};

TEST_F(MacroMenuTest, DialCommandWithEnterThenAltX) {
  // Enter is stored as a carriage return and does not end the edit; Alt-X does. The 11 characters
  // and the CR fill bytes 0 to 11, so byte 12 is the terminator.
  Run(Keys({kKey1}, "ATDT5551234", {kKeyEnter, kKeyAltX, kKeyX}));
  EXPECT_EQ(Slot(0), "ATDT5551234\r");
  EXPECT_EQ(Macros()[12], 0);
}

TEST_F(MacroMenuTest, ControlKeysAreStoredAsTheirBytes) {
  // Backspace is stored as 0x08 like the others; it does not erase the b.
  Run(Keys({kKey1}, "ab", {kKeyBackspace, kKeyEsc, kKeyTab, kKeyAltX, kKeyX}));
  EXPECT_EQ(Slot(0), "ab\x08\x1b\t");
}

TEST_F(MacroMenuTest, FiftyKeysGoOnToTheSecondLineAndAHundredEndTheMacro) {
  const std::string first(50, 'a');
  std::string second;
  for (int i = 0; i < 50; ++i) second += static_cast<char>('A' + i % 26);
  // There is no Alt-X: the hundredth key closes the macro by itself, so the X after it reaches the
  // menu. If the edit were still open, X would be taken as text and the script would run out.
  Run(Keys({kKey1}, first + second, {kKeyX}));
  EXPECT_EQ(Slot(0), first + second);
  EXPECT_EQ(Slot(1), "");
  // Both halves are shown in their rows.
  const auto& last = reads_.back();
  EXPECT_EQ(test::TextIn(last, 5, 10, 50), first);
  EXPECT_EQ(test::TextIn(last, 6, 10, 50), second);
}

TEST_F(MacroMenuTest, AltXAtOnceEmptiesTheMacro) {
  // A full slot, so that old bytes left behind would show.
  std::fill_n(Macros().begin(), 100, uint8_t{'q'});
  Run({kKey1, kKeyAltX, kKeyX});
  EXPECT_EQ(Slot(0), "");
}

TEST_F(MacroMenuTest, PageOneEditsF6AndPageKeysStopAtTheEnds) {
  // Page Up on the first page and a second Page Down on the last do nothing, so the 1 opens F6,
  // slot 5. The keypad 1 must be ignored: if it opened the macro, the X would be stored and the
  // script would run out.
  Run(Keys({kKeyPgUp, kKeyPgDn, kKeyPgDn, kKey1}, "six", {kKeyAltX, kKeyPgDn, kKeypad1, kKeyX}));
  EXPECT_EQ(Slot(5), "six");
  EXPECT_EQ(Slot(0), "");
  const auto& reads = reads_;
  EXPECT_EQ(test::TextIn(reads[0], 4, 10, 38), "** Macro Number 1 **   F1 Macro   **  ");
  EXPECT_EQ(test::TextIn(reads.back(), 4, 10, 36), "** Macro Number 1 **   F6 Macro   **");
  EXPECT_EQ(test::TextIn(reads.back(), 5, 10, 3), "six");
  EXPECT_EQ(test::TextIn(reads.back(), 2, 21, 37), "V A R I D A V    M A C R O    M E N U");
}

TEST_F(MacroMenuTest, LeavingPutsTheScreenBack) {
  const std::vector<Cell> before = test::Snapshot();
  Run({kKeyAltX});
  EXPECT_EQ(test::Snapshot(), before);
}

TEST_F(MacroMenuTest, SaveWritesTheFileStartUpReads) {
  { std::ofstream(dir_ / "corvane.mac") << "old"; }
  Run(Keys({kKey1}, "hi", {kKeyAltX, kKeyS, kKeyX}));
  const std::vector<uint8_t> saved = Read("corvane.mac");
  ASSERT_EQ(saved.size(), 1000u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 3), std::string("hi\0", 3));
  // One entry means the save found corvane.mac despite the upper-case current name and did not put
  // a second file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(MacroMenuTest, LoadReplacesTheTableAndSaveUsesTheNewName) {
  std::vector<uint8_t> other(1000, 0);
  other[0] = 'B';
  other[900] = 'T';
  { std::ofstream(dir_ / "bbs.mac", std::ios::binary).write(reinterpret_cast<const char*>(other.data()), 1000); }
  // Sits in slot 1, which is zero in the file, so it must be gone after the load.
  Macros()[100] = 'x';
  // The typed BBS gets .MAC added and finds bbs.mac whatever the case.
  Run(Keys({kKeyF}, "BBS", {kKeyEnter, kKeyS, kKeyX}));
  EXPECT_EQ(Slot(0), "B");
  EXPECT_EQ(Slot(1), "");
  EXPECT_EQ(Slot(9), "T");
  EXPECT_EQ(std::string(CurrentMacroFileName().data()), "BBS.MAC");
  EXPECT_EQ(Read("bbs.mac"), other);  // saved back under the name found
}

TEST_F(MacroMenuTest, EscAtTheNameClearsTheTableUnlessDotMacExists) {
  Macros()[0] = 'k';
  // Esc leaves an empty name, which becomes ".MAC". No such file is there, so the load clears the
  // table and still takes over the name.
  Run({kKeyF, kKeyEsc, kKeyX});
  EXPECT_EQ(Slot(0), "");
  EXPECT_EQ(std::string(CurrentMacroFileName().data()), ".MAC");
}

TEST_F(MacroMenuTest, NameWithAPathIsRefusedAndNothingChanges) {
  Macros()[0] = 'k';
  // The refused name leaves the current one in force, so S writes under that, with the padding
  // spaces dropped.
  Run(Keys({kKeyF}, "../evil", {kKeyEnter, kKeyS, kKeyX}));
  EXPECT_EQ(Slot(0), "k");
  EXPECT_EQ(std::string(CurrentMacroFileName().data()), "CORVANE.MAC  ");
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "evil.MAC"));
  EXPECT_TRUE(fs::exists(dir_ / "CORVANE.MAC"));  // the save went to the home directory
}

// A macro file that exists but could not be read (here a FIFO, which a read would wait on)
// is not written over by the save, whether the table came from it at start-up or by F: row 0
// says why, and the file stays what it was.
TEST_F(MacroMenuTest, AFileThatCouldNotBeReadIsNotSavedOver) {
  struct Row {
    const char* what;
    const char* file;
    bool loadedByF;
  };
  for (const Row& row : {Row{"at start-up", "corvane.mac", false}, Row{"by F", "bbs.mac", true}}) {
    SCOPED_TRACE(row.what);
    const fs::path path = dir_ / row.file;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // reads_ grows over several runs, and the index below counts from this one.
    reads_.clear();
    const std::string notice = std::string(row.file) + " could not be read (not a regular file); it is kept as it is";
    if (row.loadedByF) {
      Run(Keys({kKeyF}, "BBS", {kKeyEnter, kKey1, 'h', kKeyAltX, kKeyS, kKeyX}));
      // F, three letters and Enter are keys 0 to 4, so reads_[5] is the screen right after the
      // load.
      EXPECT_EQ(test::TextIn(reads_[5], 0, 0, static_cast<int>(notice.size())), notice) << "after F";
    } else {
      // Stands in for start-up; the refusal it leaves behind is what S in the menu runs into.
      EXPECT_EQ(LoadProgramMacros(MacroFilePath(dir_.string(), "CORVANE.MAC  ")).unreadable, "not a regular file");
      Run({kKey1, 'h', kKeyAltX, kKeyS, kKeyX});
    }
    // The last screen is the one X was typed at, right after S.
    EXPECT_EQ(test::TextIn(reads_.back(), 0, 0, static_cast<int>(notice.size())), notice) << "after S";
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "no file beside it";
    fs::remove(path);
    // F changed the name to BBS.MAC, and the save at the end needs the default again.
    CurrentMacroFileName() = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '.', 'M', 'A', 'C', ' ', ' ', '\0'};
  }
  // Once a load finds a file it can read (or none), saving is allowed again.
  EXPECT_TRUE(LoadProgramMacros(MacroFilePath(dir_.string(), "CORVANE.MAC  ")).unreadable.empty());
  Run({kKeyS, kKeyX});
  EXPECT_EQ(Read("CORVANE.MAC").size(), 1000u);
}

}  // namespace
}  // namespace corvane
