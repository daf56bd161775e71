/*
 * Frees the period's class-wide texts and nulls their slots.
 */
#include "kivperiod.h"

#include <cstdlib>

char* IKivPeriod::s_szText[7] = {};

void IKivPeriod::KivPeriodInvalidate() {
    for (char*& text : s_szText) {
        std::free(text);
        text = nullptr;
    }
}
