#include "terminal/ansi_bbs_profile.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/serial/port.h"
#include "platform/video/host_colours.h"
#include "terminal/window_edit.h"

namespace corvane {
namespace {

static_assert(AnsiToPcColour(1) == 4 && AnsiToPcColour(3) == 6 && AnsiToPcColour(4) == 1 && AnsiToPcColour(9) == 12);

// The levels of the xterm colour cube's six steps.
constexpr std::array<uint32_t, 6> kCubeLevels = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

uint32_t Channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// Reads one more sub-parameter into `value`; false when the sequence ended before it.
bool TakeValue(std::string_view& params, int& value) {
  if (params.empty()) return false;
  params = NextParam(params, value);
  return true;
}

bool IsByte(int value) { return value >= 0 && value <= 255; }

}  // namespace

bool AnsiBbsProfileApplies(const Port* port) {
  if (const char* value = std::getenv(kAnsiBbsVariable)) {
    if (std::strcmp(value, "1") == 0) return true;
    if (std::strcmp(value, "0") == 0) return false;
  }
  return port != nullptr && IsNetworkLine(*port);
}

uint8_t NearestPcColour(uint32_t rgb, int colours) {
  uint8_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (int pc = 0; pc < colours; ++pc) {
    const uint32_t vga = VgaRgb(pc);
    uint32_t distance = 0;
    for (const int shift : {16, 8, 0}) {
      const int delta = static_cast<int>(Channel(rgb, shift)) - static_cast<int>(Channel(vga, shift));
      distance += static_cast<uint32_t>(delta * delta);
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint8_t>(pc);
    }
  }
  return best;
}

uint32_t Xterm256Rgb(int index) {
  if (index < 16) return VgaRgb(AnsiToPcColour(index));
  if (index >= 232) {
    const auto grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int cube = index - 16;
  return kCubeLevels[cube / 36] << 16 | kCubeLevels[cube / 6 % 6] << 8 | kCubeLevels[cube % 6];
}

std::optional<uint8_t> TakeExtendedColour(std::string_view& params, int colours) {
  if (params.empty()) return std::nullopt;
  int selector = 0;
  const std::string_view afterSelector = NextParam(params, selector);
  if (selector == 5) {
    params = afterSelector;
    int index = -1;
    if (!TakeValue(params, index) || !IsByte(index)) return std::nullopt;
    if (index < 16) return AnsiToPcColour(colours == 16 ? index : index & 7);
    return NearestPcColour(Xterm256Rgb(index), colours);
  }
  if (selector == 2) {
    params = afterSelector;
    uint32_t rgb = 0;
    bool complete = true;
    for (int channel = 0; channel < 3; ++channel) {
      int value = -1;
      complete = TakeValue(params, value) && IsByte(value) && complete;
      rgb = rgb << 8 | static_cast<uint32_t>(IsByte(value) ? value : 0);
    }
    if (!complete) return std::nullopt;
    return NearestPcColour(rgb, colours);
  }
  return std::nullopt;
}

}  // namespace corvane
