// What items need to know of their root screen.
#include "kivscreenlink.h"

#include "kivcontrol.h"
#include "kivdc.h"
#include "sdlscreen.h"

// A dynamic_cast, so this gives null for a null item and for any item that is not a screen.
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

// Locks the render mutex of the screen at pItem's root. A null item, or a root that is not a
// screen, locks nothing, and the destructor then does nothing.
CKivRenderGuard::CKivRenderGuard(IKivItem* pItem) {
    m_pScreen = pItem ? KivScreenOf(pItem->GetScreen()) : nullptr;
    if (m_pScreen) m_pScreen->GetRenderMutex().Enter();
}

CKivRenderGuard::~CKivRenderGuard() {
    if (m_pScreen) m_pScreen->LeaveRender();
}

// The slot is read and filled inside the guard, so two threads never both create a context. The
// reference added here belongs to the caller, who must release it.
IKivDC* KivOwnDC(IKivItem* pItem, IKivDC*& pSlot, bool bOwn, unsigned nKind) {
    CKivRenderGuard guard(pItem);
    if (!pSlot && bOwn) pSlot = pItem->KivCreateDC(nKind);
    if (pSlot) pSlot->AddRef();
    return pSlot;
}
