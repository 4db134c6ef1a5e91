#pragma once
// ASCII letters without regard to case, as dial strings, targets, settings and the locale's
// name are compared: only A-Z are folded, whatever the locale.

#include <cstddef>
#include <string_view>

namespace corvane {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` starts with `lowerPrefix` (written in lower case), whatever the case of `text`.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (AsciiLower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// Whether `text` is `lowerWord` (written in lower case), whatever the case of `text`.
constexpr bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
  return text.size() == lowerWord.size() && StartsWithNoCase(text, lowerWord);
}

}  // namespace corvane
