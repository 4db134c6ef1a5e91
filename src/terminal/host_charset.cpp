#include "terminal/host_charset.h"

#include <cstdlib>

#include "common/ascii_case.h"
#include "platform/video/cp437.h"

namespace corvane {

HostCharset HostCharsetFromEnvironment() {
  const char* value = std::getenv(kHostCharsetVariable);
  if (value != nullptr && (EqualsNoCase(value, "utf-8") || EqualsNoCase(value, "utf8"))) return HostCharset::kUtf8;
  return HostCharset::kCp437;
}

uint8_t GlyphOfCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
  if (const auto glyph = UnicodeToCp437(codePoint)) return *glyph;
  return kHostStandInGlyph;
}

// A byte outside a character: ASCII passes, a lead byte starts one (with the range its first
// continuation byte must lie in, which keeps out overlong forms, surrogates and code points
// beyond U+10FFFF), anything else is a stand-in.
void Utf8Decoder::Start(uint8_t byte, Step& step) {
  low_ = 0x80;
  high_ = 0xBF;
  if (byte < 0x80) {
    step.passThrough = true;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    codePoint_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    codePoint_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    codePoint_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  } else {
    step.glyphs[step.count++] = kHostStandInGlyph;
  }
}

Utf8Decoder::Step Utf8Decoder::Feed(uint8_t byte) {
  Step step;
  if (needed_ == 0) {
    Start(byte, step);
    return step;
  }
  if (byte < low_ || byte > high_) {
    // The character is cut short: one stand-in for it, and the byte taken afresh.
    needed_ = 0;
    step.glyphs[step.count++] = kHostStandInGlyph;
    Start(byte, step);
    return step;
  }
  codePoint_ = codePoint_ << 6 | (byte & 0x3F);
  low_ = 0x80;
  high_ = 0xBF;
  if (--needed_ == 0) step.glyphs[step.count++] = GlyphOfCodePoint(codePoint_);
  return step;
}

std::string_view EncodeTypedCharacter(uint8_t ch, std::array<char, 4>& out) {
  if (ch < 0x80) {
    out[0] = static_cast<char>(ch);
    return {out.data(), 1};
  }
  return {out.data(), EncodeUtf8(Cp437ToUnicode(ch), out)};
}

void Utf8HostSender::PutByte(uint8_t byte) {
  if (byte < 0x80) {
    next_.PutByte(byte);
    return;
  }
  std::array<char, 4> bytes{};
  for (const char c : EncodeTypedCharacter(byte, bytes)) next_.PutByte(static_cast<uint8_t>(c));
}

}  // namespace corvane
