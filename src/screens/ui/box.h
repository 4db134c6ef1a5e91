#pragma once
// The framed box every pop-up screen of the program is drawn in.

#include <cstdint>
#include "screens/ui/attributes.h"

namespace corvane {

// Corners and side edges are full blocks, the top edge upper half blocks, the bottom edge
// lower half blocks, all in `frameAttr`; the interior is blanked in `fillAttr`. A non-zero
// `divider` puts a horizontal line on row top + divider. Saves nothing: a caller that must
// put the screen back saves the rectangle first.
void DrawBox(int top, int left, int bottom, int right, uint8_t frameAttr, uint8_t fillAttr, int divider);

}  // namespace corvane
