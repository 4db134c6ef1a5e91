#pragma once
// The character set of the host's text: CP437 (what art boards send, the default), or UTF-8
// (today's Unix hosts) when CORVANE_HOST_CHARSET says "utf-8". A UTF-8 host's characters are
// shown as their CP437 glyphs where the PC has one and as a stand-in where not; the keys the
// user types go to it as UTF-8. Only the text the emulations show is decoded: a transfer
// reads the port's bytes as they came.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/emulation.h"

namespace corvane {

inline constexpr const char* kHostCharsetVariable = "CORVANE_HOST_CHARSET";

enum class HostCharset : uint8_t { kCp437, kUtf8 };

// CORVANE_HOST_CHARSET: "utf-8" or "utf8" (any letter case) is UTF-8; unset or anything else
// CP437.
HostCharset HostCharsetFromEnvironment();

// What a character the PC has no glyph for is shown as (and a malformed sequence).
inline constexpr uint8_t kHostStandInGlyph = 0xFE;

// UTF-8 received byte by byte into CP437 glyphs. A sequence split across reads is decoded
// whole; a malformed one (a stray continuation byte, a lead byte that cannot start a
// character, a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF) is shown
// as one stand-in and the byte that broke it is taken afresh, so the next character is never
// lost.
class Utf8Decoder {
 public:
  struct Step {
    std::array<uint8_t, 2> glyphs{};
    uint8_t count = 0;         // glyphs to show, in order
    bool passThrough = false;  // the byte itself (ASCII) goes on to the parser, after them
  };

  Step Feed(uint8_t byte);
  // Inside a character: the bytes that follow belong to the decoder.
  bool InSequence() const { return needed_ != 0; }
  // Forgets a character in progress (the carrier was lost in the middle of it).
  void Reset() { needed_ = 0; }

 private:
  void Start(uint8_t byte, Step& step);

  char32_t codePoint_ = 0;
  uint8_t needed_ = 0;  // continuation bytes still to come
  uint8_t low_ = 0x80;  // the range of the next continuation byte
  uint8_t high_ = 0xBF;
};

// The glyph of a code point: its CP437 byte, or the stand-in. Code points below 0x80 are
// their own bytes.
uint8_t GlyphOfCodePoint(char32_t codePoint);

// A typed character (a CP437 byte) as a UTF-8 host takes it: ASCII as it is, the PC's
// glyphs 0x80-0xFF as the UTF-8 of their code points. Returns the bytes in `out`.
std::string_view EncodeTypedCharacter(uint8_t ch, std::array<char, 4>& out);

// A sender that passes everything through to `next`, typed characters above ASCII as UTF-8.
class Utf8HostSender final : public HostSender {
 public:
  explicit Utf8HostSender(HostSender& next) : next_(next) {}
  void PutByte(uint8_t byte) override;
  void SendString(std::string_view text) override { next_.SendString(text); }

 private:
  HostSender& next_;
};

// Feeds one received byte to an emulation's parser through the host's character set: with
// UTF-8, a character the decoder completes is shown with `printGlyph`, bytes of the parser's
// own (ASCII, and everything inside an escape sequence) go to `feed`.
template <class Feed, class PrintGlyph>
void FeedHostByte(HostCharset charset, Utf8Decoder& decoder, bool parserIdle, uint8_t byte, Feed feed,
                  PrintGlyph printGlyph) {
  if (charset == HostCharset::kCp437 || (byte < 0x80 && !decoder.InSequence()) ||
      (!parserIdle && !decoder.InSequence())) {
    feed(byte);
    return;
  }
  const Utf8Decoder::Step step = decoder.Feed(byte);
  for (uint8_t i = 0; i < step.count; ++i) printGlyph(step.glyphs[i]);
  if (step.passThrough) feed(byte);
}

// An emulation's side of the host's character set, read from the environment once: where
// its typed keys go (through UTF-8 or straight to the port) and the decoder its received
// text goes through. Each emulation holds one beside its port sender.
class HostText {
 public:
  explicit HostText(HostSender& plain) : plain_(plain), utf8_(plain) {}
  HostText(const HostText&) = delete;
  HostText& operator=(const HostText&) = delete;

  HostCharset charset() const { return charset_; }
  HostSender& KeySender() { return charset_ == HostCharset::kUtf8 ? static_cast<HostSender&>(utf8_) : plain_; }
  template <class Feed, class PrintGlyph>
  void Take(uint8_t byte, bool parserIdle, Feed feed, PrintGlyph printGlyph) {
    FeedHostByte(charset_, decoder_, parserIdle, byte, feed, printGlyph);
  }
  // A sequence in progress is dropped (the run abandons the parser's too).
  void Reset() { decoder_.Reset(); }

 private:
  HostSender& plain_;
  Utf8HostSender utf8_;
  HostCharset charset_ = HostCharsetFromEnvironment();
  Utf8Decoder decoder_;
};

}  // namespace corvane
