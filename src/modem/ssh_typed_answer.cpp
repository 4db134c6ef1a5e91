/*
 * Collects one typed answer byte by byte, from Begin until Feed returns true; the text then stays
 * until Wipe.
 */
#include "modem/ssh_typed_answer.h"

#include <string.h>

namespace corvane {

bool TypedAnswer::Feed(uint8_t byte, std::string& shown) {
  if (done_) return true;
  switch (byte) {
    case '\r':
      done_ = true;
      shown += "\r\n";
      return true;
    case 0x08:
    case 0x7F:
      if (length_ > 0) {
        // Erased places are zeroed, so the buffer stays NUL-terminated for CString; the one extra
        // byte does this for a full 256.
        buffer_[--length_] = '\0';
        if (echo_) shown += "\b \b";
      }
      return false;
    case 0x15:  // Ctrl-U
      while (length_ > 0) {
        buffer_[--length_] = '\0';
        if (echo_) shown += "\b \b";
      }
      return false;
    default:
      break;
  }
  if (byte < 0x20) return false;
  if (length_ < kCapacity) {
    buffer_[length_++] = static_cast<char>(byte);
    if (echo_) shown += static_cast<char>(byte);
  }
  return false;
}

void TypedAnswer::Wipe() {
  ::explicit_bzero(buffer_.data(), buffer_.size());
  length_ = 0;
  done_ = false;
}

}  // namespace corvane
