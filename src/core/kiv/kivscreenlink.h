// What items need to know of their root screen (library-internal).
#pragma once

class IKivDC;
class IKivItem;
class IKivParam;
class IKivImage;
class ISDLScreen;

// The item as a screen, or null when it is not one.
ISDLScreen* KivScreenOf(IKivItem* pItem);
int KivScreenDisplay(ISDLScreen* pScreen);
IKivParam* KivScreenParam(ISDLScreen* pScreen);
IKivImage* KivScreenImage(ISDLScreen* pScreen);
// Wakes the render thread of the item when it is a screen (after a change).
void KivScreenWake(IKivItem* pItem);
// Presents a child in the frame that the calling thread's screen is
// recording, noting where its draw operations go; false when no frame is
// being recorded on this thread (the caller presents the child itself).
bool KivPresentChild(IKivItem* pChild);
// Whether the item is a control with the page style.
bool KivIsPageStyle(IKivItem* pItem);

// Holds the render lock of the item's screen for a scope (nothing outside a
// screen); changes made meanwhile wake the render thread when the outermost
// guard ends.
class CKivRenderGuard {
public:
    explicit CKivRenderGuard(IKivItem* pItem);
    ~CKivRenderGuard();
    CKivRenderGuard(const CKivRenderGuard&) = delete;
    CKivRenderGuard& operator=(const CKivRenderGuard&) = delete;

private:
    ISDLScreen* m_pScreen;
};

// The item's own context with a reference (made in pSlot on first use when
// bOwn, of kind nKind), or null. Made under the render lock: a host's thread
// and the render thread asking at once share one.
IKivDC* KivOwnDC(IKivItem* pItem, IKivDC*& pSlot, bool bOwn, unsigned nKind);
