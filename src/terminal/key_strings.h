#pragma once
// The key strings of the escape-sequence emulations: each keeps a table of the keys with a
// string of their own, sorted by key code, and looks a key up in it the same way. The VT
// emulations also share the cursor keys' final characters, what any other key sends, and
// the order in which a key is looked at.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/keyboard/key_codes.h"
#include "terminal/emulation.h"
#include "terminal/terminal_context.h"

namespace corvane {

struct KeyString {
  uint16_t code;
  std::string_view sent;
};

// What FindKeyString needs of a table: sorted by code, no code twice (for static_assert).
constexpr bool IsKeyTable(std::span<const KeyString> table) {
  return std::ranges::is_sorted(table, {}, &KeyString::code) &&
         std::ranges::adjacent_find(table, {}, &KeyString::code) == table.end();
}

// The entry for `key` in a table sorted by code, or nullptr.
inline const KeyString* FindKeyString(std::span<const KeyString> table, uint16_t key) {
  const auto found = std::ranges::lower_bound(table, key, {}, &KeyString::code);
  return found != table.end() && found->code == key ? &*found : nullptr;
}

// The cursor keys and the final character of their strings (the rest of a string follows
// cursorKeyMode, differently in each emulation).
struct CursorKey {
  uint16_t code;
  char final;
};
inline constexpr std::array kCursorKeys = {CursorKey{kKeyUp, 'A'}, CursorKey{kKeyDown, 'B'}, CursorKey{kKeyRight, 'C'},
                                           CursorKey{kKeyLeft, 'D'}};

// A key with no string of its own in a VT emulation: its character byte goes to the host,
// also 0 (a key without a character sends a NUL), and is shown when localEcho is set.
inline void SendKeyCharacter(TerminalContext& term, uint16_t key, HostSender& host) {
  const uint8_t ch = KeyChar(key);
  host.PutByte(ch);
  if (term.localEcho) TerminalPutChar(term, ch);
}

// A VT emulation's typed key: Alt-E turns localEcho on or off; a cursor key sends what
// `sendCursor(term, final, host)` makes of its final character; a key in `table` sends its
// string; any other key its character.
template <class SendCursor>
void TranslateVtKey(TerminalContext& term, uint16_t key, HostSender& host, std::span<const KeyString> table,
                    SendCursor sendCursor) {
  if (key == kKeyAltE) {
    term.localEcho = term.localEcho ? 0 : 1;
    return;
  }
  for (const CursorKey& cursor : kCursorKeys) {
    if (cursor.code != key) continue;
    sendCursor(term, cursor.final, host);
    return;
  }
  if (const KeyString* found = FindKeyString(table, key)) {
    host.SendString(found->sent);
    return;
  }
  SendKeyCharacter(term, key, host);
}

}  // namespace corvane
