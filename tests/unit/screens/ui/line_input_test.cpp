/*
 * Drives the line editor and its prompts with scripted keys and checks the returned text, the
 * caller's buffer, the screen cells and the cursor. The fixture fills the screen with a pattern
 * and keeps a copy, so a cell drawn outside the field shows up as a difference. KeyScript records
 * the screen before handing over each key, which lets a test look at the field while it is being
 * typed in. A script has to end the edit itself, by Enter, by Esc or by filling the field.
 */
#include "screens/ui/line_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "unit/screens/ui/ui_test_support.h"

namespace corvane {
namespace {

using test::CellIn;
using test::CharKey;
using test::CharKeys;
using test::FillPattern;
using test::KeyScript;
using test::Snapshot;
using test::TextIn;

// The low byte is the character, here 1, below the printable range.
constexpr KeyCode kCtrlA = 0x1E01;
constexpr KeyCode kDel = 0x537F;       // a key whose character is 127
constexpr KeyCode kHighByte = 0x00E1;  // a character above 127
constexpr int kRow = 6;
constexpr int kCol = 20;

// Works on its own copy of the first list, so a case can add its closing key to the result of
// CharKeys.
std::vector<KeyCode> Join(std::vector<KeyCode> a, std::initializer_list<KeyCode> b) {
  a.insert(a.end(), b);
  return a;
}

class LineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadlessVideo(25);
    FillPattern();
    pattern_ = Snapshot();
  }
  // Built with the fixture, so the scripted key reader is in place before SetUp runs and is
  // removed when the test ends.
  KeyScript keys_;
  std::vector<Cell> pattern_;
};

// One edit: length is the most characters the field takes, and text is what must be left when the
// keys have been read.
struct EditCase {
  const char* name;
  bool printable;
  int length;
  std::vector<KeyCode> keys;
  std::string text;
};
// GoogleTest finds this by its name and prints the case's name in a failure instead of its raw
// bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditLineCases : public LineInput, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineCases, KeepsTheAcceptedCharacters) {
  const EditCase& tc = GetParam();
  std::array<char, 81> buffer;
  // With no zero byte in the buffer beforehand, the string comparison below holds only if EditLine
  // writes the terminator right after the text.
  buffer.fill('#');
  keys_.Type(tc.keys);
  EXPECT_EQ(EditLine(kRow, kCol, buffer, tc.length, tc.printable), tc.text);
  EXPECT_STREQ(buffer.data(), tc.text.c_str());
  EXPECT_EQ(KeyReady(), 0) << "every key of the script was read";
  // The field in fieldAttr: the text, then blanks to its end; the cursor just after the text.
  const std::vector<Cell> shown = Snapshot();
  for (int i = 0; i < tc.length; ++i) {
    const char expected = i < static_cast<int>(tc.text.size()) ? tc.text[static_cast<size_t>(i)] : ' ';
    EXPECT_EQ(CellIn(shown, kRow, kCol + i), (Cell{static_cast<uint8_t>(expected), kBoxAttr})) << "cell " << i;
  }
  // The cell just past the field must still hold the pattern, so an edit that draws one blank too
  // many fails here.
  EXPECT_EQ(CellIn(shown, kRow, kCol + tc.length), CellIn(pattern_, kRow, kCol + tc.length));
  EXPECT_EQ(CursorRow(), kRow);
  // For a full field of 4 this is column 24, one past the last field cell.
  EXPECT_EQ(CursorCol(), kCol + static_cast<int>(tc.text.size()));
}

// The digit case includes '/' and ':', the characters just below '0' and just above '9', to pin
// both ends of the accepted range. The cases that fill their field have no Enter: one more read
// would run past the script and fail the test.
INSTANTIATE_TEST_SUITE_P(
    Fields, EditLineCases,
    ::testing::Values(
        EditCase{"DigitFieldIgnoresLettersAndPunctuation", false, 10, Join(CharKeys("a1b2;3/:"), {kKeyEnter}), "123"},
        EditCase{"PrintableFieldIgnoresControlDelAndHighBytes",
                 true,
                 10,
                 {CharKey('H'), kCtrlA, kKeyTab, kDel, kHighByte, CharKey(' '), CharKey('~'), kKeyEnter},
                 "H ~"},
        EditCase{"CursorFunctionAndAltKeysAreIgnored",
                 true,
                 10,
                 {kKeyUp, kKeyF1, kKeyAltX, kKeyPgDn, CharKey('q'), kKeyEnter},
                 "q"},
        EditCase{"EnterOnAnEmptyField", true, 10, {kKeyEnter}, ""},
        EditCase{"EscAfterTypingLeavesNothing", true, 10, Join(CharKeys("abc"), {kKeyEsc}), ""},
        EditCase{"BackspaceTakesBackTheLastCharacter", true, 10, Join(CharKeys("abc"), {kKeyBackspace, kKeyEnter}),
                 "ab"},
        EditCase{"BackspaceOnAnEmptyFieldDoesNothing",
                 true,
                 10,
                 {kKeyBackspace, kKeyBackspace, CharKey('x'), kKeyBackspace, kKeyBackspace, CharKey('y'), kKeyEnter},
                 "y"},
        EditCase{"TheLengthThCharacterAcceptsAtOnce", true, 4, CharKeys("abcd"), "abcd"},
        EditCase{"ALengthOneFieldEndsOnOnePrintableKey", true, 1, {kKeyDown, kKeyAltT, CharKey('n')}, "n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineInput, AFullFieldLeavesTheNextKeyForWhoeverReadsNext) {
  // Three digits and the terminator, the least that a field of length 3 needs.
  char buffer[4];
  keys_.Type(CharKeys("12345"));
  EXPECT_EQ(EditLine(kRow, kCol, buffer, 3, false), "123");
  EXPECT_EQ(buffer[3], '\0');
  // Of the five keys typed, 1 to 3 went into the field, so 4 is next in the keyboard buffer and 5
  // is behind it.
  EXPECT_EQ(KeyChar(KeyReady()), '4');
  FlushKeys();
}

TEST_F(LineInput, TypingShowsInEditAttrOverAFieldThatStartsEmpty) {
  char buffer[9] = "OLDTEXT";
  keys_.Type(Join(CharKeys("abc"), {kKeyBackspace, kKeyEnter}));
  EditLine(kRow, kCol, buffer, 8, true);
  const auto& screens = keys_.Reads().screens;
  // Five keys give five reads, and screen i shows the field after i keys. The effect of the final
  // Enter is therefore in none of them. The check is fatal because the lines below index the list.
  ASSERT_EQ(screens.size(), 5u);
  // At the first read: eight blanks in editAttr, the old contents not shown.
  EXPECT_EQ(TextIn(screens[0], kRow, kCol, 8), std::string(8, ' '));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CellIn(screens[0], kRow, kCol + i).attr, kHighlightAttr);
  // After "abc": echoed in editAttr.
  EXPECT_EQ(TextIn(screens[3], kRow, kCol, 8), "abc     ");
  EXPECT_EQ(CellIn(screens[3], kRow, kCol + 2).attr, kHighlightAttr);
  // After Backspace: the c is gone from the screen too.
  EXPECT_EQ(TextIn(screens[4], kRow, kCol, 8), "ab      ");
  EXPECT_EQ(CellIn(screens[4], kRow, kCol + 2), (Cell{' ', kHighlightAttr}));
  EXPECT_STREQ(buffer, "ab");
}

struct PromptCase {
  const char* name;
  std::vector<KeyCode> keys;
  std::string text;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptLineCases : public LineInput, public ::testing::WithParamInterface<PromptCase> {};

// With the label at column 20, its five letters take columns 20 to 24, the gap 25 and 26, and the
// field 27 to 34. Column 35 is the first that must stay untouched.
TEST_P(PromptLineCases, LeavesItsRowBlankInFieldAttr) {
  const PromptCase& tc = GetParam();
  char buffer[9];
  keys_.Type(tc.keys);
  const std::string_view label = "Name:";
  EXPECT_EQ(PromptLine(kRow, kCol, label, buffer, 8, true), tc.text);
  // While typing: the label in promptAttr, the field two columns after it.
  const std::vector<Cell>& typing = keys_.Reads().screens.at(0);
  EXPECT_EQ(TextIn(typing, kRow, kCol, 5), "Name:");
  EXPECT_EQ(CellIn(typing, kRow, kCol).attr, kBoxAttr);
  EXPECT_EQ(CellIn(typing, kRow, kCol + 7).attr, kHighlightAttr);
  // The gap keeps the pattern during typing but is blanked with the rest afterwards, so the two
  // checks of these columns differ on purpose.
  EXPECT_EQ(CellIn(typing, kRow, kCol + 6), CellIn(pattern_, kRow, kCol + 6)) << "the gap is not drawn";
  // Afterwards: label, gap and field are blanks in fieldAttr; nothing beyond is touched.
  const std::vector<Cell> shown = Snapshot();
  for (int c = kCol; c < kCol + 5 + 2 + 8; ++c) EXPECT_EQ(CellIn(shown, kRow, c), (Cell{' ', kBoxAttr})) << "col " << c;
  EXPECT_EQ(CellIn(shown, kRow, kCol - 1), CellIn(pattern_, kRow, kCol - 1));
  EXPECT_EQ(CellIn(shown, kRow, kCol + 15), CellIn(pattern_, kRow, kCol + 15));
}

INSTANTIATE_TEST_SUITE_P(Answers, PromptLineCases,
                         ::testing::Values(PromptCase{"Typed", Join(CharKeys("Bob"), {kKeyEnter}), "Bob"},
                                           PromptCase{"Escaped", Join(CharKeys("Bob"), {kKeyEsc}), ""},
                                           PromptCase{"FullField", CharKeys("12345678"), "12345678"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter on an empty field gives an empty string, while Esc gives no value at all, even after a
// character was typed.
TEST_F(LineInput, PromptLineOrEscTellsEscFromAnEmptyEnter) {
  char buffer[10];
  const std::pair<std::vector<KeyCode>, std::optional<std::string>> cases[] = {{{kKeyEnter}, ""},
                                                                               {{CharKey('a'), kKeyEsc}, std::nullopt},
                                                                               {{kKeyEsc}, std::nullopt},
                                                                               {{CharKey('b'), kKeyEnter}, "b"}};
  for (const auto& [keys, text] : cases) {
    keys_.Type(keys);
    const std::optional<std::string_view> typed = PromptLineOrEsc(kRow, kCol, "Find:", buffer, 5, true);
    EXPECT_EQ(typed.has_value(), text.has_value());
    // Reads the values only when both exist; a mismatch has already been reported by the line
    // above.
    if (typed && text) {
      EXPECT_EQ(*typed, *text);
    }
  }
}

// The 81 bytes are room for 80 characters and the terminator, which is why the edit below may ask
// for a length of 80.
TEST_F(LineInput, TheAnswerBufferHolds81BytesUntilFreed) {
  AllocateAnswerBuffer();
  std::span<char, kAnswerBufferSize> answer = AnswerBuffer();
  EXPECT_EQ(answer.size(), 81u);
  keys_.Type(Join(CharKeys(std::string(60, 'z')), {kKeyEnter}));
  // Compared before the buffer is freed, while the text may still be looked at.
  EXPECT_EQ(EditLine(0, 0, answer, 80, true), std::string(60, 'z'));
  FreeAnswerBuffer();
}

}  // namespace
}  // namespace corvane
