// Weekly period editor.
#pragma once

#include "kivdef.h"

class KIV_EXPORT IKivPeriod {
public:
    // Frees the seven weekday texts; harmless when none is set. Called once
    // by the last KivInvalidate.
    static void KivPeriodInvalidate();

protected:
    // One text per weekday, allocated with malloc.
    static char* s_szText[7];
};
