#pragma once
// The ten function-key macros: one table of ten 100-byte slots, slot k for F(k + 1).

#include <array>
#include <cstdint>
#include <span>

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

}  // namespace corvane
