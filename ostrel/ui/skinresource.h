// The program's built-in skin images, addressed by their resource numbers
// (the table in skinlook.h says what each one shows): drawn in code, in the
// program's dark theme, once on first use and kept. User-interface thread.
#pragma once

#include <wx/bitmap.h>

#include "skinlook.h"

// An invalid bitmap for a number that has no image.
wxBitmap LoadSkinBitmap(int id);
