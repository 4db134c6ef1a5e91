/*
 * Turns the ring's slots into an ordered run of lines and searches that run backwards. WrittenSpan
 * reads slots to settle where the run begins, and IndexOf maps a slot to its place in it.
 * FindBackward then counts in those indexes and goes back to slots only to read rows. Rows come
 * through the reader passed in, and no state is kept between calls.
 */
#include "scrollback/scrollback_lines.h"

#include <algorithm>

namespace corvane {
namespace {

uint8_t Folded(uint8_t ch) {
  if (ch == 0) return ' ';
  return (ch >= 'A' && ch <= 'Z') ? static_cast<uint8_t>(ch - 'A' + 'a') : ch;
}

bool MatchesAt(const ScrollbackRow& row, std::string_view text, int col) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (Folded(row[2 * (static_cast<size_t>(col) + i)]) != Folded(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

// The rightmost column left of `before` where `text` starts in `row`, or -1.
int LastMatchBefore(const ScrollbackRow& row, std::string_view text, int before) {
  // A 5-character text can start at column 75 at the latest, which keeps MatchesAt inside the row.
  // With `before` 0 this is -1 and the loop does not run.
  const int last = std::min(before - 1, kScrollbackColumns - static_cast<int>(text.size()));
  for (int col = last; col >= 0; --col) {
    if (MatchesAt(row, text, col)) return col;
  }
  return -1;
}

// Attribute bytes count too, so a row of blanks in a non-zero colour is a written one.
bool IsWritten(const ScrollbackRow& row) {
  return std::any_of(row.begin(), row.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

SlotRowReader RingRowReader() {
  return [](uint32_t slot, ScrollbackRow& row) {
    uint8_t bytes[kScrollbackRowBytes];
    if (!ReadScrollbackSlot(slot, bytes)) return false;
    std::copy(std::begin(bytes), std::end(bytes), row.begin());
    return true;
  };
}

std::optional<uint32_t> ScrollbackSpan::IndexOf(uint32_t slot) const {
  // With oldest 4990 and newest 5 (15 lines), slot 2 gives 12 - 1 = 11; slot 4989 gives 4998, past
  // the count and so outside.
  const uint32_t index = WrapSlot(static_cast<int64_t>(slot) - oldest + 1 + kScrollbackSlots) - 1;
  if (index >= Count()) return std::nullopt;
  return index;
}

ScrollbackSpan WrittenSpan(uint32_t newest, int bottom, const SlotRowReader& read) {
  const int64_t windowLines = std::clamp<int64_t>(bottom + 1, 1, kScrollbackSlots);
  ScrollbackRow row{};
  // From the farthest slot behind the newest (the one after it in the ring) towards it.
  for (int64_t back = kScrollbackSlots - 1; back >= windowLines; --back) {
    const uint32_t slot = WrapSlot(static_cast<int64_t>(newest) - back);
    if (read(slot, row) && IsWritten(row)) return {slot, newest};
  }
  return {WrapSlot(static_cast<int64_t>(newest) - (windowLines - 1)), newest};
}

std::optional<ScrollbackMatch> FindBackward(std::string_view text, const ScrollbackSpan& span, uint32_t slot,
                                            int before, const SlotRowReader& read) {
  if (text.empty() || text.size() > static_cast<size_t>(kScrollbackColumns)) return std::nullopt;
  const uint32_t count = span.Count();
  const std::optional<uint32_t> from = span.IndexOf(slot);
  const uint32_t start = from.value_or(count - 1);
  if (!from) before = kScrollbackColumns;
  before = std::clamp(before, 0, kScrollbackColumns);
  ScrollbackRow row{};
  // `count` lines from the start line back round the ring, then the start line's own right part.
  for (uint32_t step = 0; step <= count; ++step) {
    const bool wrapped = step > start;
    // With 10 lines and start 3, steps 0 to 3 read indexes 3 to 0, steps 4 to 9 read 9 to 4, and
    // step 10 reads 3 again.
    const uint32_t index = wrapped ? start + count - step : start - step;
    const uint32_t at = span.SlotAt(index);
    if (!read(at, row)) continue;
    if (step == count) {
      const int col = LastMatchBefore(row, text, kScrollbackColumns);
      // A rightmost match left of `before` was already ruled out at step 0.
      if (col >= before) return ScrollbackMatch{at, col, true};
      break;
    }
    const int col = LastMatchBefore(row, text, step == 0 ? before : kScrollbackColumns);
    if (col >= 0) return ScrollbackMatch{at, col, wrapped};
  }
  return std::nullopt;
}

}  // namespace corvane
