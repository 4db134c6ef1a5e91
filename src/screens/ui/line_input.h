#pragma once
// The one line editor of the program, the prompt built on it, and the answer buffer that
// most prompts use for short answers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include "screens/ui/attributes.h"

namespace corvane {

inline constexpr size_t kAnswerBufferSize = 81;

// Edits a field of `length` cells at (row, col) into `buffer`, which always ends
// zero-terminated. The field starts empty. Printable fields take bytes 32 to 126, digit
// fields '0' to '9'; Backspace takes back the last character, Enter accepts, Esc leaves an
// empty text, and typing the length-th character accepts at once. A buffer shorter than
// length + 1 bytes shortens the field to fit. Returns the text left in `buffer`.
std::string_view EditLine(int row, int col, std::span<char> buffer, int length, bool printable);

// Writes `label` at (row, col), edits a field two columns after it, then blanks the label,
// the gap and the typed text in kBoxAttr. Returns the text left in `buffer`.
std::string_view PromptLine(int row, int col, std::string_view label, std::span<char> buffer, int length,
                            bool printable);
// PromptLine that tells Esc from Enter on an empty field: none after Esc.
std::optional<std::string_view> PromptLineOrEsc(int row, int col, std::string_view label, std::span<char> buffer,
                                                int length, bool printable);

// The answer buffer lives from start-up to shutdown; running out of memory for it ends the
// program through FatalMemoryError. AnswerBuffer allocates it if start-up has not.
void AllocateAnswerBuffer();
std::span<char, kAnswerBufferSize> AnswerBuffer();
void FreeAnswerBuffer();

}  // namespace corvane
