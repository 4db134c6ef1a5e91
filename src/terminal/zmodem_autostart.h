#pragma once
// Recognises the start of a ZMODEM session in the received stream: ZPAD ZPAD ZDLE 'B' "00"
// (a hex ZRQINIT: the remote ran a sender such as sz) or "01" (a hex ZRINIT: the remote ran
// a receiver such as rz). A pure byte filter: fed the received bytes, it hands on those to
// show, holding back a possible start of a header until it is decided, so that no byte of a
// recognised header reaches the screen, while a '*' that turns out to start none is shown
// as usual, in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

enum class ZmodemHeader : uint8_t {
  kNone,
  kSenderStarting,  // ZRQINIT: start a download
  kReceiverReady,   // ZRINIT: offer an upload
};

class ZmodemAutostart {
 public:
  static constexpr size_t kHeaderLength = 6;  // "**", ZDLE, 'B', the type's two hex digits

  struct Step {
    size_t consumed = 0;  // input bytes taken, up to and including a recognised header
    ZmodemHeader header = ZmodemHeader::kNone;
  };

  // Feeds `in` in order, calling `show(byte)` for each byte to show, and stops after the
  // first recognised header (whose bytes are dropped); the bytes after it are not consumed.
  template <class Show>
  Step Feed(std::span<const uint8_t> in, Show&& show) {
    Step step;
    while (step.consumed < in.size()) {
      const uint8_t byte = in[step.consumed++];
      held_[heldCount_++] = byte;
      // Drop the oldest held byte to the screen until what is held could still start a header.
      while (heldCount_ > 0 && !HeldIsPrefix()) {
        show(held_[0]);
        for (size_t i = 1; i < heldCount_; ++i) held_[i - 1] = held_[i];
        --heldCount_;
      }
      step.header = HeldHeader();
      if (step.header != ZmodemHeader::kNone) {
        heldCount_ = 0;
        return step;
      }
    }
    return step;
  }

  // True while bytes are held back as a possible start of a header.
  bool Holding() const { return heldCount_ > 0; }

  // Gives the held bytes to `show` and forgets them (the line went quiet in the middle).
  template <class Show>
  void Release(Show&& show) {
    for (size_t i = 0; i < heldCount_; ++i) show(held_[i]);
    heldCount_ = 0;
  }

 private:
  bool HeldIsPrefix() const;
  ZmodemHeader HeldHeader() const;

  std::array<uint8_t, kHeaderLength> held_{};
  size_t heldCount_ = 0;
};

}  // namespace corvane
