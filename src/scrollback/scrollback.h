#pragma once
// The scrollback ring: screen rows handed over by the emulations, 160 bytes a row (the 80
// cells as character and attribute bytes), in slots 1 to 4999 of the scrollback file at
// offset slot x 160. The file is created zero-filled at every start and kept open, locked and
// mapped shared into memory: a captured row is in the file, for any reader, as soon as it is
// stored. A file another program holds (a second Corvane with the same home), or one that
// cannot be made, is left alone and the ring is kept in memory instead.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr uint32_t kScrollbackSlots = 4999;
inline constexpr uint32_t kScrollbackRowBytes = 160;
// A row's cells: a character byte and an attribute byte each.
inline constexpr int kScrollbackColumns = static_cast<int>(kScrollbackRowBytes / 2);
inline constexpr uint32_t kScrollbackFileBytes = (kScrollbackSlots + 1) * kScrollbackRowBytes;

// Wraps a slot number into 1..4999.
uint32_t WrapSlot(int64_t slot);

// The slot of the window's bottom row.
uint32_t ScrollbackLine();
void SetScrollbackLine(uint32_t slot);

enum class ScrollbackPlace { kNone, kFile, kMemoryFileInUse, kMemoryNoFile };

// Locks the file, empties it and fills it with 800000 zero bytes. False when the ring could
// not be put there: the file is locked by another program (and left as it is) or cannot be
// created or written; the ring is then kept in memory.
bool CreateScrollbackFile(const std::string& path);
// Releases the ring and the file; captures go nowhere until the next create.
void CloseScrollbackFile();
ScrollbackPlace ScrollbackRingPlace();
// Why the ring is in memory, for the user; empty while it is in the file (or closed).
std::string_view ScrollbackNotice();

// Stores screen row `row` in slot scrollbackLine - (bottom - row); a capture of the bottom
// row then advances scrollbackLine by one. `bottom` is the window's bottom row.
void CaptureLine(int row, int bottom);
// Advances scrollbackLine by `bottom`, so the next screenful gets fresh slots.
void SkipPage(int bottom);

// Reads one slot (160 bytes) into `row`; false, with `row` unchanged, when it cannot be read.
bool ReadScrollbackSlot(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]);

}  // namespace corvane
