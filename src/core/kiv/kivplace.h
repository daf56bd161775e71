// Where a pop-up opens beside what it serves (library-internal): the one
// rule for an item's tip and the edit field's Copy/Paste pop-up, and where
// an item lies seen from the item that places something beside it.
#pragma once

#include <algorithm>

#include "kivdef.h"
#include "kivitem.h"

// pItem's window rectangle in pFrame's client coordinates, at any depth
// below it (a button in a toolbar, a view or a tab of a page, seen from the
// page): an item's own rectangle is in its parent's coordinates only.
inline tag_KivRect KivRectIn(IKivItem* pItem, IKivItem* pFrame) {
    tag_KivRect r;
    pItem->GetViewRect(r);
    pFrame->ScreenToClient(r.x, r.y);
    return r;
}

// Puts r (its size set, its x where it would start) above or below a,
// nGap pixels off, inside room: on the preferred side where it fits, else
// on the other side where that fits, else as near the preferred side as
// the room allows (over a only when neither side has room); its x moved in
// to stay inside. A room without area keeps nothing inside.
inline void KivPlaceBeside(tag_KivRect& r, const tag_KivRect& a, const tag_KivRect& room,
                           bool bBelow, int nGap) {
    const int above = a.y - nGap - r.h, below = a.y + a.h + nGap;
    const bool fitsAbove = room.h <= 0 || above >= room.y;
    const bool fitsBelow = room.h <= 0 || below + r.h <= room.y + room.h;
    if (bBelow)
        r.y = fitsBelow || !fitsAbove ? below : above;
    else
        r.y = fitsAbove || !fitsBelow ? above : below;
    if (room.h > 0) r.y = std::max(room.y, std::min(r.y, room.y + room.h - r.h));
    if (room.w > 0) r.x = std::max(room.x, std::min(r.x, room.x + room.w - r.w));
}
