// What the misc widgets share inside the library: the first checks of
// Create and the hand-over of a replaced text to the render thread.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kivitem.h"
#include "kivscreenlink.h"

// A widget lives under an item: -1 for a display index or null, -10 for the
// page style; 0 when Create may go on.
inline int KivMiscCreateCheck(IKivItem* pParent, unsigned nStyle) {
    if (reinterpret_cast<uintptr_t>(pParent) <= 32) return ZAN_ERR_FAIL;
    if (nStyle & 0x8) return ZAN_ERR_RANGE;
    return ZAN_OK;
}

// Puts a new 8-bit text and its UTF-16 copy in place of the old ones under
// the item's render lock and frees the old ones after: the new ones are made
// by the caller before, so an argument that points into the old text is
// safe, and no frame draws a freed text.
inline void KivMiscSwapText(IKivItem* pItem, char*& pText, char16_t*& pTextW, unsigned& nLength,
                            char* pNewText, char16_t* pNewTextW, unsigned nNewLength) {
    char* oldText;
    char16_t* oldTextW;
    {
        CKivRenderGuard guard(pItem);
        oldText = pText;
        oldTextW = pTextW;
        pText = pNewText;
        pTextW = pNewTextW;
        nLength = nNewLength;
    }
    std::free(oldText);
    std::free(oldTextW);
}
