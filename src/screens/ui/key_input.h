#pragma once
// Where the menus and the line editor take their keys from: the keyboard service, or a
// script of keys in tests.

#include <functional>

#include "platform/keyboard/key_codes.h"

namespace corvane {

// Waits for the next key and returns its code.
KeyCode NextKey();

// Tests: every key comes from `reader` (called once per key); an empty function goes back
// to the keyboard.
void SetKeyReaderForTest(std::function<KeyCode()> reader);

}  // namespace corvane
