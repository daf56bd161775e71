// The exported C entry points.
#include "kiv.h"

#include "kivparam.h"
#include "sdlfont.h"
#include "sdlthread.h"

int KivInitialize(int nReserved, tag_KivIMAGE_INITPARAM* /*pImage*/,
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

    return SDLThreadInitialize(nReserved);
}

int KivInvalidate() {
    int ret = SDLThreadRelease();
    if (ret > 0) return ret;

    IKivParam::KivParamInvalidate();
    IKivLanguage::KivLanguageInvalidate();
    return ZAN_OK;
}

int KivRun(IKivItem* pRoot) {
    return SDLThreadRun(pRoot);
}

int KivSetFont(const char* pFontFile) {
    return SDLFontSetDefault(pFontFile);
}
