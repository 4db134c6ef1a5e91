/*
 * Opens, holds and closes a status display through a record of references, so that each change
 * lands in the context itself. The saved screen lives in the context's std::any, and its presence
 * there is what marks the display as open.
 */
#include "screens/transfer/status_display.h"

#include <memory>

#include "platform/keyboard/keyboard.h"
#include "platform/video/video.h"
#include "screens/transfer/transfer_clock.h"
#include "screens/ui/popup.h"

namespace corvane {
namespace {

using SaveArea = std::shared_ptr<Popup>;

template <class Context>
StatusDisplayFields FieldsOf(Context& c) {
  // The initialisers follow the field order of StatusDisplayFields; two uint16_t members swapped
  // would still compile.
  return {c.displayRow,  c.displayColumn, c.frameAttr,      c.textAttr,         c.barAttr,
          c.screenSave, c.savedCursorRow, c.savedCursorColumn, c.holdSeconds};
}

}  // namespace

StatusDisplayFields DisplayFieldsOf(TransferContext& context) { return FieldsOf(context); }
StatusDisplayFields DisplayFieldsOf(ZmodemContext& context) { return FieldsOf(context); }

bool DisplayIsOpen(const StatusDisplayFields& display) {
  // The pointer form of any_cast gives null for an empty std::any instead of throwing.
  const SaveArea* area = std::any_cast<SaveArea>(&display.screenSave);
  return area != nullptr && *area && (*area)->Saved();
}

void OpenDisplay(const StatusDisplayFields& display, BoxRect rect) {
  display.savedCursorRow = static_cast<uint16_t>(CursorRow());
  display.savedCursorColumn = static_cast<uint16_t>(CursorCol());
  SaveArea area;
  try {
    area = std::make_shared<Popup>(rect);
  } catch (const std::bad_alloc&) {
    area.reset();
  }
  if (area && area->Saved()) {
    display.screenSave = std::move(area);
  } else {
    display.screenSave.reset();
  }
}

void HoldAndClose(const StatusDisplayFields& display) {
  if (!DisplayIsOpen(display)) return;
  CountSecondChanges(display.holdSeconds, -1, [] {
    if (KeyReady() == 0) return false;
    ReadKey();  // the key only ends the hold
    return true;
  });
  // The reference form cannot throw here, since DisplayIsOpen has already found a SaveArea.
  std::any_cast<SaveArea&>(display.screenSave)->Close();
  display.screenSave.reset();
  SetCursor(display.savedCursorRow, display.savedCursorColumn);
}

}  // namespace corvane
