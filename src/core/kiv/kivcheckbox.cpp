/*
 * Keeps the checkbox class's shared buffer and frees it at teardown.
 */
#include "kivcheckbox.h"

#include <cstdlib>

char16_t* IKivCheckBox::s_szCheckedUnicode = nullptr;

int IKivCheckBox::KivCheckBoxInvalidate() {
    std::free(s_szCheckedUnicode);
    s_szCheckedUnicode = nullptr;
    return ZAN_OK;
}
