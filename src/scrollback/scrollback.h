#pragma once
// The scrollback ring: screen rows handed over by the emulations, 160 bytes a row (the 80
// cells as character and attribute bytes), in slots 1 to 4999 of the scrollback file at
// offset slot x 160. The file is created zero-filled at every start and kept open, mapped
// shared into memory: a captured row is in the file, for any reader, as soon as it is stored.

#include <cstdint>
#include <string>

namespace corvane {

inline constexpr uint32_t kScrollbackSlots = 4999;
inline constexpr uint32_t kScrollbackRowBytes = 160;
inline constexpr uint32_t kScrollbackFileBytes = (kScrollbackSlots + 1) * kScrollbackRowBytes;

// Wraps a slot number into 1..4999.
uint32_t WrapSlot(int64_t slot);

// The slot of the window's bottom row.
uint32_t ScrollbackLine();
void SetScrollbackLine(uint32_t slot);

// Creates (truncating) the file and fills it with 800000 zero bytes; false when it cannot.
bool CreateScrollbackFile(const std::string& path);
void CloseScrollbackFile();

// Stores screen row `row` in slot scrollbackLine - (bottom - row); a capture of the bottom
// row then advances scrollbackLine by one. `bottom` is the window's bottom row.
void CaptureLine(int row, int bottom);
// Advances scrollbackLine by `bottom`, so the next screenful gets fresh slots.
void SkipPage(int bottom);

// Reads one slot (160 bytes) into `row`; false, with `row` unchanged, when it cannot be read.
bool ReadScrollbackSlot(uint32_t slot, uint8_t (&row)[kScrollbackRowBytes]);

}  // namespace corvane
