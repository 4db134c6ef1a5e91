#pragma once
// The record of one transfer's status display, owned by the transfer screens for the length
// of the transfer: where it stands, its attributes, how long its outcome is held, and while
// it is open the screen under it with the cursor it found. The displays open, hold and close
// through it, whichever engine they serve; the engines' contexts know nothing of it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "screens/ui/attributes.h"
#include "screens/ui/menu.h"
#include "screens/ui/popup.h"

namespace corvane {

struct TransferDisplay {
  int row = 8;  // the boxes stand in the right half of the screen from row 8
  int column = 39;
  uint8_t frameAttr = kBoxAttr;
  uint8_t textAttr = kBoxAttr;
  uint8_t barAttr = kHighlightAttr;  // the empty bar cells
  int holdSeconds = 4;
  // The screen under the display and the cursor found, while it is open; put back when the
  // record goes, too (a transfer left by an exception).
  std::unique_ptr<Popup> saved;
  // ZMODEM progress is drawn at the screen's pace: when it last was, and whether progress
  // came since that is not drawn yet.
  std::optional<std::chrono::steady_clock::time_point> progressDrawnAt;
  bool progressPending = false;
};

// True while the display holds the screen under it.
bool DisplayIsOpen(const TransferDisplay& display);

// Keeps the cursor and saves the screen under `rect`. When memory runs short nothing is
// saved: the display is drawn anyway, shows no outcome, does not hold and stays on screen.
void OpenDisplay(TransferDisplay& display, BoxRect rect);

// The common closing step: the outcome stands until `holdSeconds` changes of the clock's
// second have been seen or a key (read and discarded) ends it; then the screen under the
// display and the cursor are put back and the save area released. Does nothing when the
// display is not open.
void HoldAndClose(TransferDisplay& display);

}  // namespace corvane
