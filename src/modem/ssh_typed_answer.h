#pragma once
// An answer the user types in the terminal window to an SSH login prompt (a password, a
// passphrase, a keyboard-interactive answer): collected from the typed bytes up to CR,
// shown only when the server asks for an echo, kept in a fixed buffer that is overwritten
// as soon as the answer has been used, never copied elsewhere by growing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class TypedAnswer {
 public:
  static constexpr size_t kCapacity = 256;

  TypedAnswer() = default;
  ~TypedAnswer() { Wipe(); }
  TypedAnswer(const TypedAnswer&) = delete;
  TypedAnswer& operator=(const TypedAnswer&) = delete;

  // One typed byte: BS or DEL takes back the last character, Ctrl-U the whole answer, CR
  // ends it (true from then on), LF and other control bytes are ignored; what would go past
  // the capacity is dropped. What the terminal shows for it is appended to `shown`.
  bool Feed(uint8_t byte, std::string& shown);
  bool Done() const { return done_; }
  std::string_view Text() const { return std::string_view(buffer_.data(), length_); }
  // The answer NUL-terminated, for the SSH library.
  const char* CString() const { return buffer_.data(); }
  // Overwrites the answer; the next one is shown as typed or not.
  void Begin(bool echo) {
    Wipe();
    echo_ = echo;
  }
  void Wipe();

 private:
  std::array<char, kCapacity + 1> buffer_{};
  size_t length_ = 0;
  bool echo_ = false;
  bool done_ = false;
};

}  // namespace corvane
