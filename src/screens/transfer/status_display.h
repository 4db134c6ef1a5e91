#pragma once
// What the two transfer contexts both carry for their status display, seen through one
// record: where it stands, its attributes, the save area, the cursor it found and how long
// its outcome is held. The displays open, hold and close through it, whichever context they
// were given.

#include <any>
#include <cstdint>

#include "protocols/transfer_context.h"
#include "protocols/zmodem_context.h"
#include "screens/ui/menu.h"

namespace corvane {

struct StatusDisplayFields {
  uint16_t& row;
  uint16_t& column;
  uint16_t& frameAttr;
  uint16_t& textAttr;
  uint16_t& barAttr;
  std::any& screenSave;  // a std::shared_ptr<Popup> while the display is open
  uint16_t& savedCursorRow;
  uint16_t& savedCursorColumn;
  uint16_t& holdSeconds;
};

StatusDisplayFields DisplayFieldsOf(TransferContext& context);
StatusDisplayFields DisplayFieldsOf(ZmodemContext& context);

// True while the display holds the screen under it.
bool DisplayIsOpen(const StatusDisplayFields& display);

// Keeps the cursor and saves the screen under `rect`. When memory runs short nothing is
// saved: the display is drawn anyway, shows no outcome, does not hold and stays on screen.
void OpenDisplay(const StatusDisplayFields& display, BoxRect rect);

// The common closing step: the outcome stands until `holdSeconds` changes of the clock's
// second have been seen or a key (read and discarded) ends it; then the screen under the
// display and the cursor are put back and the save area released. Does nothing when the
// display is not open.
void HoldAndClose(const StatusDisplayFields& display);

}  // namespace corvane
