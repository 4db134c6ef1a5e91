#pragma once
// The parameter text of an ESC [ sequence in progress, as the ANSI and VT-100 parsers collect
// it: kCapacity - 1 characters and room for the terminating zero. What a parser does when the
// text is full is its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane {

class SequenceParams {
 public:
  static constexpr std::size_t kCapacity = 50;

  void Clear() { length_ = 0; }
  // No room for one more character beside the terminating zero.
  bool Full() const { return length_ + 1 >= kCapacity; }
  // Any byte, control bytes and NUL included.
  void Append(uint8_t byte) { chars_[length_++] = static_cast<char>(byte); }
  // Ends the text with its zero, for the sequence's run.
  void Terminate() { chars_[length_] = '\0'; }
  // The text collected so far, up to its first NUL byte (as the C string it is).
  std::string_view Text() const { return {chars_.data(), ::strnlen(chars_.data(), length_)}; }

 private:
  std::array<char, kCapacity> chars_{};
  std::size_t length_ = 0;
};

}  // namespace corvane
