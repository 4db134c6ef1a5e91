#pragma once
// The ten function-key macros: one table of ten 100-byte slots, slot k for F(k + 1).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/file_replace.h"

namespace corvane {

class Port;

inline constexpr int kMacroCount = 10;
inline constexpr int kMacroSize = 100;
using MacroTable = std::array<uint8_t, kMacroCount * kMacroSize>;

// The program's table; all zeros (ten empty macros) until a macro file is read.
MacroTable& Macros();

// The bytes of macro `slot` up to its first 0 byte, at most 100; empty for a slot outside 0-9.
std::span<const uint8_t> MacroBytes(int slot);

// Sends macro `slot` unchanged, waiting while the transmit queue is full.
void SendMacro(Port& port, int slot);

// The macro file: exactly the 1000 bytes of the table, slot 0 first.
inline constexpr size_t kMacroFileBytes = kMacroCount * kMacroSize;

// Clears `table`, then fills it from the file at `path` as far as the file goes (at most
// 1000 bytes). Returns whether a file was read, and why one that exists was not; a missing,
// unreadable or non-regular file leaves ten empty macros.
DataFileLoad LoadMacros(const std::string& path, MacroTable& table);
// The same into the program's table, remembering a file that exists but could not be read:
// MacroSaveRefusal then gives the reason not to write over it, until the next load.
DataFileLoad LoadProgramMacros(const std::string& path);
// Why the program's table must not be saved to `path` (the file there could not be read
// when the table was loaded from it); empty when it may.
std::string_view MacroSaveRefusal(const std::string& path);
// Writes the table through a temporary file renamed over the old one; false, with the old
// file intact, when it cannot.
bool SaveMacros(const std::string& path, const MacroTable& table);

// The name the macro menu's save and load commands use: 13 characters and a NUL. It starts
// as "CORVANE.MAC  ", the name start-up reads, since names match without regard to case
// and trailing spaces.
inline constexpr size_t kMacroFileNameSize = 14;
using MacroFileName = std::array<char, kMacroFileNameSize>;
MacroFileName& CurrentMacroFileName();

// A name typed for a macro file is a plain name in the home directory: false for one that
// holds a "/" (a path), or that is "." or "..".
bool IsPlainFileName(std::string_view name);

// The file `name` names in `homeDirectory`: trailing spaces dropped, and an existing file
// whose name differs only in letter case is the one meant.
std::string MacroFilePath(const std::string& homeDirectory, std::string_view name);

}  // namespace corvane
