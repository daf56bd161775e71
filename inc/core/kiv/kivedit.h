// Edit field; its clipboard text is shared by every edit of the process.
#pragma once

#include "kivdef.h"

class KIV_EXPORT IKivEdit {
public:
    // Frees the class-wide text; harmless when none is set. Called once by the
    // last KivInvalidate.
    static int KivEditInvalidate();

protected:
    // UTF-16, allocated with malloc.
    static char16_t* s_szTextClipboardUnicode;
};
