/*
 * Frees the class-wide UTF-16 buffer and nulls it, so repeated calls free nothing twice.
 */
#include "kivlistctrl.h"

#include <cstdlib>

char16_t* IKivListCtrl::s_szCheckedUnicode = nullptr;

int IKivListCtrl::KivListCtrlInvalidate() {
    std::free(s_szCheckedUnicode);
    s_szCheckedUnicode = nullptr;
    return ZAN_OK;
}
