// The transfer's file-name box, typed through a key script in a scratch directory: the
// existence checks by direction with their one-key questions, a batch upload's pattern taken
// untested, Esc, and the screen put back.

#include "screens/transfer/file_name_prompt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CharKeys;
using test::KeyScript;
using test::Snapshot;
using test::TextIn;

// Each test joins key lists with Keys, and Ask types them into PromptTransferFileName and checks
// what must hold after any prompt: screen and cursor as before, and the returned name equal to the
// text in the caller's buffer. The script also records the screen at each key read, and At looks
// those up, so a question that is gone by the end can still be examined. Relative names resolve in
// a scratch directory that is current for the length of a test and holds have.txt.
std::vector<KeyCode> Keys(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}
const std::vector<KeyCode> kEnter = {kKeyEnter};
const std::vector<KeyCode> kEsc = {kKeyEsc};

class NamePrompt : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane-prompt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The old directory is saved before the change, and have.txt is written after it, because its
    // relative name must land in the scratch directory.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::ofstream("have.txt") << "here";
    ResetHeadlessVideo(25);
    test::FillPattern();
    SetCursor(3, 9);
    // Taken last: the pattern must be on the screen already, so that a box not removed, or removed
    // with blanks, differs from it.
    before_ = Snapshot();
  }
  void TearDown() override {
    // Leave the scratch directory before deleting it, so the process is not left with a current
    // directory that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string Ask(const std::vector<KeyCode>& keys, uint16_t direction, uint16_t mustExist,
                  std::string_view downloads = {}) {
    keys_.Type(keys);
    std::array<char, 80> name{};
    // With no zero bytes in the buffer beforehand, the comparison with name.data() below holds
    // only if the prompt writes the terminator itself, right after the name.
    name.fill('x');
    const std::string got(PromptTransferFileName(name, direction, mustExist, downloads));
    EXPECT_EQ(Snapshot(), before_) << "the box was not removed";
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(CursorCol(), 9);
    EXPECT_EQ(got, std::string(name.data()));
    return got;
  }
  // The screen at the n-th key read.
  const std::vector<Cell>& At(size_t read) const { return keys_.Reads().screens.at(read); }

  KeyScript keys_;
  std::filesystem::path dir_, old_;
  std::vector<Cell> before_;
};

TEST_F(NamePrompt, BoxAndLabel) {
  EXPECT_EQ(Ask(Keys({CharKeys("new.bin"), kEnter}), 0, 1), "new.bin");
  const std::vector<Cell>& first = At(0);
  EXPECT_EQ(TextIn(first, 11, 4, 23), "Enter Path and Filename");
  EXPECT_EQ(TextIn(first, 13, 5, 11), "File Name=>");
  EXPECT_EQ(test::CellIn(first, 10, 2).ch, 0xDB);
  EXPECT_EQ(test::CellIn(first, 16, 76).ch, 0xDB);
  EXPECT_EQ(test::CellIn(first, 12, 4).ch, 0xC4) << "the divider on row 12";
}

TEST_F(NamePrompt, UploadOfAMissingFileAsksAgain) {
  // Reads 0 to 7 are the letters of gone.txt, 8 is Enter, 9 is the q that answers the question,
  // and 10 is the first letter of have.txt.
  const auto keys = Keys({CharKeys("gone.txt"), kEnter, CharKeys("q"), CharKeys("have.txt"), kEnter});
  EXPECT_EQ(Ask(keys, 1, 1), "have.txt");
  const std::vector<Cell>& question = At(9);  // the key read after Enter on "gone.txt"
  EXPECT_EQ(TextIn(question, 15, 20, 40), "(File Does Not Exists, Press Any Key...)");
  EXPECT_EQ(TextIn(At(10), 15, 20, 40), std::string(40, ' ')) << "the question is gone before the name is asked again";
}

TEST_F(NamePrompt, BatchUploadTakesAPatternUntested) {
  // Not even the directory dl exists here, and the script holds no key for a question, so the name
  // must be accepted on Enter.
  EXPECT_EQ(Ask(Keys({CharKeys("dl/*.zip"), kEnter}), 1, 0), "dl/*.zip");
}

TEST_F(NamePrompt, DownloadOverAnExistingFileNeedsY) {
  const auto keys = Keys({CharKeys("have.txt"), kEnter, CharKeys("n"), CharKeys("have.txt"), kEnter, CharKeys("y")});
  EXPECT_EQ(Ask(keys, 0, 1), "have.txt");
  // Read 9 is the n, after eight letters and Enter. It sends the prompt back to the name, and the
  // same name is then accepted with y.
  EXPECT_EQ(TextIn(At(9), 15, 25, 30), "(File Exists, Overwrite (Y/N))");
}

TEST_F(NamePrompt, AnyAnswerButYAsksAgain) {
  for (const auto& answer : {CharKeys("N"), kEnter, kEsc, CharKeys("z")}) {
    // The last Esc leaves the name prompt that came back, giving an empty name; an answer taken as
    // yes would have returned have.txt.
    EXPECT_EQ(Ask(Keys({CharKeys("have.txt"), kEnter, answer, kEsc}), 0, 1), "") << answer[0];
  }
}

// With a download directory, a download's name is looked for there, and an upload's where
// it was typed.
TEST_F(NamePrompt, ADownloadNameIsLookedForInTheDownloadDirectory) {
  std::filesystem::create_directory("dl");
  std::ofstream("dl/there.bin") << "x";
  const auto keys = Keys({CharKeys("there.bin"), kEnter, CharKeys("y")});
  EXPECT_EQ(Ask(keys, 0, 1, "dl"), "there.bin");
  // there.bin has nine letters, so Enter is read 9 and the question's key is read 10.
  EXPECT_EQ(TextIn(At(10), 15, 25, 30), "(File Exists, Overwrite (Y/N))");
  EXPECT_EQ(Ask(Keys({CharKeys("have.txt"), kEnter}), 0, 1, "dl"), "have.txt") << "no question: dl has none";
  // have.txt lies outside dl, so looking for the upload in dl would have brought up the
  // missing-file question.
  EXPECT_EQ(Ask(Keys({CharKeys("have.txt"), kEnter}), 1, 1, "dl"), "have.txt");
}

TEST(DownloadPathTest, ARelativeNameGoesIntoTheDirectory) {
  struct Case {
    std::string_view directory, typed, path;
  };
  // A separator is added only where the directory lacks one, an absolute name ignores the
  // directory, and an empty name stays empty, so a cancelled prompt does not turn into the
  // directory's own path.
  for (const Case& c : {Case{"", "x.bin", "x.bin"}, Case{"dl", "x.bin", "dl/x.bin"}, Case{"dl/", "x.bin", "dl/x.bin"},
                        Case{"/srv/dl", "sub/x.bin", "/srv/dl/sub/x.bin"}, Case{"dl", "/tmp/x.bin", "/tmp/x.bin"},
                        Case{"dl", "", ""}}) {
    EXPECT_EQ(DownloadPath(c.directory, c.typed), c.path) << c.directory << " " << c.typed;
  }
}

TEST_F(NamePrompt, EscOrAnEmptyLineGivesNoName) {
  EXPECT_EQ(Ask(Keys({CharKeys("abc"), kEsc}), 1, 1), "");
  // Enter on an empty line counts as no name, even for a download, and no existence question is
  // asked.
  EXPECT_EQ(Ask(kEnter, 0, 1), "");
}

}  // namespace
}  // namespace corvane
