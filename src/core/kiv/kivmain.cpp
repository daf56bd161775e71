// The exported C entry points.
#include "kiv.h"

#include "kivimage.h"
#include "kivparam.h"
#include "kivteardown.h"
#include "sdlfont.h"
#include "sdlthread.h"

namespace {

// Class-wide resources released by the last KivInvalidate, in this order.
// The widget families' slots are weak: a family defines its slot function
// (kivteardown.h) in the file that holds its class-wide data, and until
// then the slot is empty and skipped.
struct tag_KivTEARDOWN {
    const char* pName;
    int (*pRelease)();
};

const tag_KivTEARDOWN s_teardown[] = {
    {"KivListCtrlInvalidate", &KivTeardownListCtrl},
    {"KivCheckBoxInvalidate", &KivTeardownCheckBox},
    {"KivEditInvalidate", &KivTeardownEdit},
    {"KivImageInvalidate", &IKivImage::KivImageInvalidate},
    {"KivParamInvalidate", &IKivParam::KivParamInvalidate},
    {"KivLanguageInvalidate", &IKivLanguage::KivLanguageInvalidate},
    {"KivPeriodInvalidate", &KivTeardownPeriod},
};

void (*s_pfnSeen)(const char*, bool) = nullptr;

}  // namespace

void KivTeardownObserve(void (*pfnSeen)(const char* pName, bool bFilled)) {
    s_pfnSeen = pfnSeen;
}

int KivInitialize(int nReserved, tag_KivIMAGE_INITPARAM* pImage,
                  tag_KivLANGUAGE_INITPARAM* pLanguage) {
    // A second start-up finds the table loaded; the parameter step below
    // reports that state.
    IKivLanguage::KivLanguageInitialize(pLanguage);

    int ret = IKivParam::KivParamInitialize();
    if (ret != ZAN_OK) {
        ZanPrintf("KivParamInitialize Failed.\n");
        return ret;
    }
    ZanPrintf("KivParamInitialize OK\n");

    ret = IKivImage::KivImageInitialize(pImage);
    if (ret != ZAN_OK) {
        ZanPrintf("KivImageInitialize Failed.\n");
        // Undone so that a corrected start-up can follow.
        IKivParam::KivParamInvalidate();
        return ret;
    }
    ZanPrintf("KivImageInitialize OK\n");

    return SDLThreadInitialize(nReserved);
}

int KivInvalidate() {
    int ret = SDLThreadRelease();
    if (ret > 0) return ret;
    for (const tag_KivTEARDOWN& t : s_teardown) {
        if (s_pfnSeen) s_pfnSeen(t.pName, t.pRelease != nullptr);
        if (t.pRelease) t.pRelease();
    }
    return ZAN_OK;
}

int KivRun(IKivItem* pRoot) {
    return SDLThreadRun(pRoot);
}

int KivSetFont(const char* pFontFile) {
    return SDLFontSetDefault(pFontFile);
}
