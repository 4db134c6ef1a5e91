#pragma once
// The lines the scrollback ring holds, in the order they scrolled past: a run of slots from
// the oldest written one to the slot of the window's bottom row, in ring order across the
// wrap from 4999 to 1; and the search for a text among them, newest to oldest.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "scrollback/scrollback.h"

namespace corvane {

using ScrollbackRow = std::array<uint8_t, kScrollbackRowBytes>;

// Reads one slot's row; false when it cannot be read (the row then counts as never written).
using SlotRowReader = std::function<bool(uint32_t slot, ScrollbackRow& row)>;

// The ring's own rows (ReadScrollbackSlot).
SlotRowReader RingRowReader();

// Slots `oldest` to `newest` in ring order; there is always at least one.
struct ScrollbackSpan {
  uint32_t oldest = 1;
  uint32_t newest = 1;

  uint32_t Count() const { return WrapSlot(static_cast<int64_t>(newest) - oldest + 1 + kScrollbackSlots); }
  // The line `index` lines after the oldest (0: the oldest).
  uint32_t SlotAt(uint32_t index) const { return WrapSlot(static_cast<int64_t>(oldest) + index); }
  // How many lines after the oldest `slot` is, when the span holds it.
  std::optional<uint32_t> IndexOf(uint32_t slot) const;
};

// The lines written so far, ending at `newest` (the slot of the window's bottom row) and
// reaching back at least to the window's top row (`bottom` rows above it): the oldest is the
// farthest slot behind `newest` that holds anything but zeros (a slot never written reads as
// zeros), so that the ring full of an earlier lap reaches all the way round.
ScrollbackSpan WrittenSpan(uint32_t newest, int bottom, const SlotRowReader& read);

struct ScrollbackMatch {
  uint32_t slot = 0;
  int column = 0;
  bool wrapped = false;  // found only after passing the oldest line and going on at the newest
};

// The next occurrence of `text`, going backwards: first in the line at `slot` starting left
// of column `before` (80: anywhere in it), then in each older line (the rightmost match of a
// line first), then on from the newest line down to `slot` again. Letters match in either
// case (A-Z and a-z; CP437's accented letters only as they are); a match lies within one
// line, and a cell of character 0 (never written) matches a blank. A `slot` outside the span
// starts at the newest line. None for an empty text, one longer than a line, or no match.
std::optional<ScrollbackMatch> FindBackward(std::string_view text, const ScrollbackSpan& span, uint32_t slot,
                                            int before, const SlotRowReader& read);

}  // namespace corvane
