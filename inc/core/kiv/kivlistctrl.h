// List control.
#pragma once

#include "kivdef.h"

class KIV_EXPORT IKivListCtrl {
public:
    // Frees the class-wide text; harmless when none is set. Called once by the
    // last KivInvalidate.
    static int KivListCtrlInvalidate();

protected:
    // UTF-16, allocated with malloc.
    static char16_t* s_szCheckedUnicode;
};
