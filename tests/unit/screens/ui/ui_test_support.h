#pragma once
// Helpers for tests of screens that read keys: a headless screen filled with a pattern (so
// that any cell a screen touches, and any it fails to put back, shows), and key scripts typed
// through the keyboard buffer with a record of the screen at every key read.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "screens/ui/key_input.h"

namespace corvane::test {

inline std::vector<Cell> Snapshot() {
  const std::span<const Cell> cells = Screen().Cells();
  return {cells.begin(), cells.end()};
}

inline const Cell& CellIn(const std::vector<Cell>& cells, int row, int col) {
  return cells[static_cast<size_t>(row) * TextScreen::kColumns + static_cast<size_t>(col)];
}

inline std::string TextIn(const std::vector<Cell>& cells, int row, int col, int length) {
  std::string text;
  for (int c = col; c < col + length; ++c) text += static_cast<char>(CellIn(cells, row, c).ch);
  return text;
}

inline std::string ScreenText(int row, int col, int length) { return TextIn(Snapshot(), row, col, length); }

// Every cell a different character and attribute from its neighbours.
inline void FillPattern() {
  for (int r = 0; r < Screen().Rows(); ++r) {
    for (int c = 0; c < TextScreen::kColumns; ++c) {
      CellRef(r, c) = Cell{static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(0x01 + (r + c) % 0x7E)};
    }
  }
}

// The screen as it was at each key read, and its change count then.
struct KeyReads {
  std::vector<std::vector<Cell>> screens;
  std::vector<uint64_t> generations;
  std::vector<bool> cursorVisible;
};

// Keys come from the keyboard buffer (InjectKey); every read is recorded first. Nothing is
// read from a host terminal, so a screen that reads more keys than a script holds would
// wait forever: each script ends with the key that closes its screen.
class KeyScript {
 public:
  KeyScript() {
    ResetKeyboardForTest();
    SetKeyReaderForTest([this] {
      reads_.screens.push_back(Snapshot());
      reads_.generations.push_back(Screen().Generation());
      reads_.cursorVisible.push_back(Screen().CursorVisible());
      if (KeyReady() == 0) {
        ADD_FAILURE() << "a key was read beyond the end of the script";
        return kKeyEsc;
      }
      return ReadKey();
    });
  }
  ~KeyScript() {
    SetKeyReaderForTest({});
    ResetKeyboardForTest();
  }
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  void Type(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys) InjectKey(key);
  }
  void Type(const std::vector<KeyCode>& keys) {
    for (KeyCode key : keys) InjectKey(key);
  }
  const KeyReads& Reads() const { return reads_; }
  void Clear() { reads_ = {}; }

 private:
  KeyReads reads_;
};

// The key codes a plain character gives (scan codes do not matter to the screens).
inline KeyCode CharKey(char c) { return static_cast<KeyCode>(static_cast<uint8_t>(c)); }
inline std::vector<KeyCode> CharKeys(std::string_view text) {
  std::vector<KeyCode> keys;
  for (char c : text) keys.push_back(CharKey(c));
  return keys;
}

}  // namespace corvane::test
