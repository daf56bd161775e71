// The program's built-in images, addressed by their resource numbers: the
// title-band and pop-up buttons, the text buttons and the warning image.
// They are drawn once on first use and kept.
#pragma once

#include <wx/bitmap.h>

// An invalid bitmap for a number that has no image.
wxBitmap LoadSkinBitmap(int id);

// Image set of the text buttons and of the warning sign.
constexpr int SKIN_WARNING = 132;
