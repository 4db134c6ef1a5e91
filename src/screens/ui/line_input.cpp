/*
 * Edits one line of text on the screen, and builds the prompts and the shared answer buffer around
 * that editor. A prompt writes its label, places the field from the cursor the label leaves, and
 * after the edit uses the cursor again to know how much to blank. The returned views point into
 * the caller's buffer, so they last only as long as it does and change with the next edit.
 */
#include "screens/ui/line_input.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "platform/keyboard/key_codes.h"
#include "platform/video/video.h"
#include "screens/ui/fatal_error.h"
#include "screens/ui/key_input.h"

namespace corvane {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;

std::unique_ptr<std::array<char, kAnswerBufferSize>>& AnswerStorage() {
  static std::unique_ptr<std::array<char, kAnswerBufferSize>> storage;
  return storage;
}

// Printable fields take 32 to 126, digit fields 48 to 57, so control codes fall through to the
// editing keys.
bool Accepted(uint8_t ch, bool printable) { return printable ? (ch > 31 && ch < 127) : (ch > 47 && ch < 58); }

void WriteBlanks(int row, int col, int count, uint8_t attr) {
  if (count > 0) PutText(row, col, std::string(static_cast<size_t>(count), ' '), attr);
}

// The editor; `escaped` tells whether Esc ended it.
std::string_view Edit(int row, int col, std::span<char> buffer, int length, bool printable, bool& escaped) {
  escaped = false;
  if (buffer.empty()) return {};
  // One byte is kept for the terminator: a length of 100 with an 81-byte buffer becomes 80, and a
  // negative length becomes 0, which accepts an empty text without reading a key.
  length = std::clamp(length, 0, static_cast<int>(buffer.size()) - 1);

  SetCursor(row, col);
  WriteBlanks(row, col, length, kHighlightAttr);
  SetCursor(row, col);

  int count = 0;  // the echo column is always col + count
  while (count < length) {
    const uint8_t ch = KeyChar(NextKey());
    if (Accepted(ch, printable)) {
      buffer[static_cast<size_t>(count)] = static_cast<char>(ch);
      PutChar(row, col + count, ch, kHighlightAttr);
      ++count;
    } else if (ch == kBackspace && count > 0) {
      // The count drops first, so the blank lands on the last character typed: with three typed,
      // on col + 2.
      --count;
      PutChar(row, col + count, ' ', kHighlightAttr);
      SetCursor(row, col + count);
    } else if (ch == kEnter) {
      break;
    } else if (ch == kEsc) {
      // Dropping the count discards what was typed, so the terminator below goes to the first
      // byte.
      count = 0;
      escaped = true;
      break;
    }
  }
  // `count` is at most `length`, which the clamp holds below the buffer's size, so this index is
  // in range.
  buffer[static_cast<size_t>(count)] = '\0';
  const std::string_view text(buffer.data(), static_cast<size_t>(count));

  SetCursor(row, col);
  // The whole field loses its highlight, including cells that were never typed in.
  WriteBlanks(row, col, length, kBoxAttr);
  PutText(row, col, text, kBoxAttr);  // the cursor ends just after the text
  return text;
}

std::string_view Prompt(int row, int col, std::string_view label, std::span<char> buffer, int length, bool printable,
                        bool& escaped) {
  PutText(row, col, label, kBoxAttr);
  const std::string_view text = Edit(row, CursorCol() + 2, buffer, length, printable, escaped);
  // Up to the cursor, which the editor left just after the accepted text.
  const int end = CursorRow() * TextScreen::kColumns + CursorCol();
  // Linear cell positions give the count. A five-letter label at column 5 puts the field at column
  // 12; after "abc" the cursor is at 15, so ten cells from column 5 are blanked.
  WriteBlanks(row, col, end - (row * TextScreen::kColumns + col), kBoxAttr);
  return text;
}

}  // namespace

std::string_view EditLine(int row, int col, std::span<char> buffer, int length, bool printable) {
  bool escaped = false;
  return Edit(row, col, buffer, length, printable, escaped);
}

std::string_view PromptLine(int row, int col, std::string_view label, std::span<char> buffer, int length,
                            bool printable) {
  bool escaped = false;
  return Prompt(row, col, label, buffer, length, printable, escaped);
}

std::optional<std::string_view> PromptLineOrEsc(int row, int col, std::string_view label, std::span<char> buffer,
                                                int length, bool printable) {
  bool escaped = false;
  const std::string_view text = Prompt(row, col, label, buffer, length, printable, escaped);
  // The text is empty after Esc and after Enter on an empty field alike; only the flag tells them
  // apart.
  if (escaped) return std::nullopt;
  return text;
}

void AllocateAnswerBuffer() {
  auto& storage = AnswerStorage();
  if (storage) return;
  storage = AllocateOrDie([] { return std::make_unique<std::array<char, kAnswerBufferSize>>(); });
}

std::span<char, kAnswerBufferSize> AnswerBuffer() {
  AllocateAnswerBuffer();
  return *AnswerStorage();
}

void FreeAnswerBuffer() { AnswerStorage().reset(); }

}  // namespace corvane
