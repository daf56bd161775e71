// View: the plain container control.
#include "kivview.h"

#include <cstdint>

// Shared by every view: each constructor passes it to ApplyDefaults, and SetDefaultColorBackground
// and SetDefaultColorBorder overwrite its entries in place.
tag_KivCONTROL_DEFAULTS IKivView::s_defaults = {
    {0xFF633942, 0xFF633942, 0xFF633942, 0xFF633942},
    {0xFF005298, 0xFF005298, 0xFF005298, 0xFF005298},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};

IKivView::IKivView(const char* pName) : IKivControl(pName, 2) {
    ApplyDefaults(s_defaults);
}

IKivView::~IKivView() = default;

int IKivView::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    // A parent value of 32 or less, null included, is refused with ZAN_ERR_FAIL.
    if (reinterpret_cast<uintptr_t>(pParent) <= 32) return ZAN_ERR_FAIL;
    if (nStyle & KIVSTYLE_PAGE) return ZAN_ERR_RANGE;
    // The view is always created as a child, with the focus flag cleared and the select flag set,
    // whatever the caller passed.
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               (nFlags & ~KIVFLAG_FOCUS) | KIVFLAG_SELECT, pRect);
}

void IKivView::Active() {
    GetScreen()->ActiveItem(this, nullptr);
}

void IKivView::SetDefaultColorBackground(unsigned nColor) {
    // All four background entries get the same colour; views constructed after this call read it.
    for (unsigned& c : s_defaults.clrBackground) c = nColor;
}

void IKivView::SetDefaultColorBorder(unsigned nColor) {
    for (unsigned& c : s_defaults.clrBorder) c = nColor;
}
