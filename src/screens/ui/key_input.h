#pragma once
// Where the menus and the line editor take their keys from: the keyboard service, or a
// script of keys in tests. Ctrl-Break read here runs the program's break handler (its abort
// confirmation): a menu or a prompt holds nothing half done.

#include <functional>

#include "platform/keyboard/key_codes.h"

namespace corvane {

// Waits for the next key and returns its code. Ctrl-Break runs the break handler and the
// wait goes on for the next key; without a handler it is returned as key code 0.
KeyCode NextKey();

// The handler Ctrl-Break runs in NextKey (none: the key is returned). It may end the program
// by throwing.
void SetBreakHandler(void (*handler)());

// While one exists (the abort confirmation asking), NextKey drops Ctrl-Break.
class BreaksIgnored {
 public:
  BreaksIgnored();
  ~BreaksIgnored();
  BreaksIgnored(const BreaksIgnored&) = delete;
  BreaksIgnored& operator=(const BreaksIgnored&) = delete;
  // True when another one was already there: the question is being asked already.
  bool Nested() const { return nested_; }

 private:
  bool nested_;
};

// Tests: every key comes from `reader` (called once per key); an empty function goes back
// to the keyboard.
void SetKeyReaderForTest(std::function<KeyCode()> reader);

}  // namespace corvane
