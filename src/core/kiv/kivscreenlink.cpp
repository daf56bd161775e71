// What items need to know of their root screen.
#include "kivscreenlink.h"

#include "kivcontrol.h"
#include "sdlscreen.h"

ISDLScreen* KivScreenOf(IKivItem* pItem) {
    return dynamic_cast<ISDLScreen*>(pItem);
}
int KivScreenDisplay(ISDLScreen* pScreen) {
    return pScreen->GetDisplayIndex();
}
IKivParam* KivScreenParam(ISDLScreen* pScreen) {
    return pScreen->GetParamSet();
}
IKivImage* KivScreenImage(ISDLScreen* pScreen) {
    return pScreen->GetImageStore();
}

void KivScreenWake(IKivItem* pItem) {
    if (ISDLScreen* s = KivScreenOf(pItem)) s->Wake();
}

bool KivIsPageStyle(IKivItem* pItem) {
    auto* c = dynamic_cast<IKivControl*>(pItem);
    return c && c->CheckStyle(KIVSTYLE_PAGE);
}

CKivRenderGuard::CKivRenderGuard(IKivItem* pItem) {
    ISDLScreen* s = pItem ? KivScreenOf(pItem->GetScreen()) : nullptr;
    m_pMutex = s ? &s->GetRenderMutex() : nullptr;
    if (m_pMutex) m_pMutex->Enter();
}

CKivRenderGuard::~CKivRenderGuard() {
    if (m_pMutex) m_pMutex->Leave();
}
