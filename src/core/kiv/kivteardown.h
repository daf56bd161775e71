// Teardown slots of the widget families (library-internal). The last
// KivInvalidate releases, after the SDL layer: the list control's, the
// check box's and the edit's class-wide data, then the image store, the
// layout metrics and the language table, then the period's data. A family
// fills its slot by defining the function, in the source file that holds
// its class-wide data, as a call of its class's release:
//   int KivTeardownCheckBox() { return IKivCheckBox::KivCheckBoxInvalidate(); }
// An undefined slot stays null and is skipped.
#pragma once

#define KIV_TEARDOWN_SLOT __attribute__((weak, visibility("hidden")))

KIV_TEARDOWN_SLOT int KivTeardownListCtrl();
KIV_TEARDOWN_SLOT int KivTeardownCheckBox();
KIV_TEARDOWN_SLOT int KivTeardownEdit();
KIV_TEARDOWN_SLOT int KivTeardownPeriod();

// Tests: called with each slot's name, in order, as the last KivInvalidate
// reaches it (filled: the slot has a function). Null stops it.
void KivTeardownObserve(void (*pfnSeen)(const char* pName, bool bFilled));
