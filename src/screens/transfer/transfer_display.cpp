/*
 * Opens a display by saving the screen under it and closes it after a hold, with a non-null
 * `saved` marking it open.
 */
#include "screens/transfer/transfer_display.h"

#include <new>

#include "platform/keyboard/keyboard.h"
#include "screens/transfer/transfer_clock.h"

namespace corvane {

bool DisplayIsOpen(const TransferDisplay& display) { return display.saved && display.saved->Saved(); }

void OpenDisplay(TransferDisplay& display, BoxRect rect) {
  try {
    display.saved = std::make_unique<Popup>(rect);
  } catch (const std::bad_alloc&) {
    display.saved.reset();
  }
  // A popup that saved nothing is dropped, so later calls see a closed display.
  if (display.saved && !display.saved->Saved()) display.saved.reset();
}

void HoldAndClose(TransferDisplay& display) {
  if (!DisplayIsOpen(display)) return;
  // With `holdSeconds` at 0 the display closes at once.
  CountSecondChanges(display.holdSeconds, -1, [] {
    if (KeyReady() == 0) return false;
    ReadKey();  // the key only ends the hold
    return true;
  });
  display.saved.reset();  // the screen and the cursor back
}

}  // namespace corvane
