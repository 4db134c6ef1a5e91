#pragma once
// PC BIOS key codes: scan code in the high byte, character in the low byte (0 for function,
// cursor and Alt keys), US layout.

#include <cstdint>

namespace corvane {

using KeyCode = uint16_t;

inline constexpr KeyCode kKeyCtrlBreak = 0x0000;
inline constexpr KeyCode kKeyEsc = 0x011B;
inline constexpr KeyCode kKeyBackspace = 0x0E08;
inline constexpr KeyCode kKeyTab = 0x0F09;
inline constexpr KeyCode kKeyEnter = 0x1C0D;
inline constexpr KeyCode kKeyCtrlX = 0x2D18;

inline constexpr KeyCode kKeyAltE = 0x1200;
inline constexpr KeyCode kKeyAltR = 0x1300;
inline constexpr KeyCode kKeyAltT = 0x1400;
inline constexpr KeyCode kKeyAltY = 0x1500;
inline constexpr KeyCode kKeyAltI = 0x1700;
inline constexpr KeyCode kKeyAltO = 0x1800;
inline constexpr KeyCode kKeyAltP = 0x1900;
inline constexpr KeyCode kKeyAltS = 0x1F00;
inline constexpr KeyCode kKeyAltD = 0x2000;
inline constexpr KeyCode kKeyAltH = 0x2300;
inline constexpr KeyCode kKeyAltJ = 0x2400;
inline constexpr KeyCode kKeyAltL = 0x2600;
inline constexpr KeyCode kKeyAltX = 0x2D00;
inline constexpr KeyCode kKeyAltC = 0x2E00;
inline constexpr KeyCode kKeyAltM = 0x3200;

inline constexpr KeyCode kKeyF1 = 0x3B00;  // F1..F10: 0x3B00..0x4400
inline constexpr KeyCode kKeyF10 = 0x4400;
inline constexpr KeyCode kKeyAltF1 = 0x6800;  // Alt-F1..Alt-F10: 0x6800..0x7100
inline constexpr KeyCode kKeyAltF6 = 0x6D00;

inline constexpr KeyCode kKeyHome = 0x4700;
inline constexpr KeyCode kKeyUp = 0x4800;
inline constexpr KeyCode kKeyPgUp = 0x4900;
inline constexpr KeyCode kKeyLeft = 0x4B00;
inline constexpr KeyCode kKeyRight = 0x4D00;
inline constexpr KeyCode kKeyEnd = 0x4F00;
inline constexpr KeyCode kKeyDown = 0x5000;
inline constexpr KeyCode kKeyPgDn = 0x5100;
inline constexpr KeyCode kKeyIns = 0x5200;
inline constexpr KeyCode kKeyDel = 0x5300;
inline constexpr KeyCode kKeyCtrlPgDn = 0x7600;
inline constexpr KeyCode kKeyCtrlHome = 0x7700;
inline constexpr KeyCode kKeyCtrlPgUp = 0x8400;

constexpr uint8_t KeyChar(KeyCode key) { return static_cast<uint8_t>(key & 0xFF); }
constexpr uint8_t KeyScan(KeyCode key) { return static_cast<uint8_t>(key >> 8); }

}  // namespace corvane
