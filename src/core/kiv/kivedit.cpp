/*
 * Owns the edit fields' shared UTF-16 clipboard buffer and frees it when invalidated.
 */
#include "kivedit.h"

#include <cstdlib>

char16_t* IKivEdit::s_szTextClipboardUnicode = nullptr;

int IKivEdit::KivEditInvalidate() {
    std::free(s_szTextClipboardUnicode);
    s_szTextClipboardUnicode = nullptr;
    return ZAN_OK;
}
