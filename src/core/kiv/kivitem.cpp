// Item tree: hit tests, child order, coordinates and the text helpers.
#include "kivitem.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivcontrol.h"
#include "kivdc.h"
#include "kivlanguage.h"
#include "kivplace.h"
#include "kivscreenlink.h"
#include "sdlfont.h"
#include "sdlscreen.h"
#include "zanstring.h"

namespace {

// Reads one UTF-8 sequence at p (n bytes left); U+FFFD and one byte for a
// malformed one.
char32_t DecodeUtf8(const unsigned char* p, size_t n, size_t& used) {
    // C2–DF starts two bytes, E0–EF three and F0–F4 four. A continuation byte, or C0 or C1 as a
    // lead byte, gets length 0 and is malformed.
    unsigned char c = p[0];
    used = 1;
    if (c < 0x80) return c;
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A truncated sequence yields U+FFFD with used left at 1, so the caller resumes at the next
    // byte.
    if (len == 0 || static_cast<size_t>(len) > n) return 0xFFFD;
    // The mask keeps the lead byte's payload bits. For example, C3 A9: C3 & 0x1F = 3, then 3 << 6
    // | 0x29 = 0xE9.
    char32_t cp = c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        // used is still 1 here, so the offending byte is read again as the start of the next
        // character.
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    used = static_cast<size_t>(len);
    return cp;
}

// p must not be null. Decoding stops at the first zero byte.
std::u16string Utf8To16(const char* p) {
    std::u16string out;
    size_t n = std::strlen(p);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n;) {
        size_t used;
        char32_t cp = DecodeUtf8(u + i, n - i, used);
        i += used;
        // A code point above the BMP becomes a surrogate pair. For U+1F600: 0xF600 >> 10 = 0x3D
        // gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Stops at the first zero unit or after n units.
std::string Utf16To8(const char16_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && p[i]; ++i) {
        char32_t cp = p[i];
        // A high surrogate joins only with a low one inside the n units. A high surrogate in the
        // last position is therefore a lone surrogate and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        // The code point is encoded by range. For example, U+20AC gives E2, then 0x80 | (0x82 &
        // 0x3F) = 82, then 0x80 | 0x2C = AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The default font at a size, or null; the caller releases it.
ISDLFont* AcquireDefaultFont(int nFontSize) {
    ISDLFont* font = nullptr;
    if (SDLFontAcquire(&font, nullptr, nFontSize) != ZAN_OK) return nullptr;
    return font;
}

// Text starting with '&' is a key resolved through the language table; other text, and null, pass
// through unchanged.
const char* Parse(const char* p) {
    return p && *p == '&' ? IKivLanguage::KivGetParseString(p) : p;
}

}  // namespace

// The item owns the cloned name and frees it in the destructor. A new item starts in the closed
// state.
IKivItem::IKivItem(const char* pName) : m_szName(pName ? CZanString::Clone(pName) : nullptr) {
    SetState(KIVITEM_STATE_CLOSED);
}

// Children are released before the selected item's reference is dropped.
IKivItem::~IKivItem() {
    DestroyChildList();
    if (m_pSelectedItem) m_pSelectedItem->Release();
    std::free(m_szName);
}

int IKivItem::Release() {
    int n = ReleaseRef();
    if (n <= 0) {
        delete this;
        return 0;
    }
    return n;
}

bool IKivItem::KivPostMessage(unsigned, void*, void*) {
    return false;
}
bool IKivItem::KivPostMessage(IKivItem*, unsigned, void*, void*) {
    return false;
}
int IKivItem::KivItemInsert(IKivItem*) {
    return ZAN_ERR_FAIL;
}
void IKivItem::KivItemRemove(IKivItem*) {}
bool IKivItem::CanFocus() {
    return false;
}
bool IKivItem::SetFocus(bool) {
    return false;
}
bool IKivItem::SetFocus(IKivItem*) {
    return false;
}
IKivItem* IKivItem::GetFocus() {
    return nullptr;
}
bool IKivItem::IsFocus() {
    // Both conditions must hold, and CanFocus is false in this base, so a base item is never
    // focused.
    return CanFocus() && CheckState(KIVITEM_STATE_FOCUSED);
}
void IKivItem::OnClosed(IKivItem*) {}
bool IKivItem::IsClosed() {
    return CheckState(KIVITEM_STATE_CLOSED);
}
bool IKivItem::IsEnabled() {
    return !CheckState(KIVITEM_STATE_DISABLED);
}
bool IKivItem::IsDirty() {
    return CheckState(KIVITEM_STATE_DIRTY);
}
// While this answers false, GetChild and GetItem return null for the item, and PaintChilds skips
// it.
bool IKivItem::IsVisible() {
    return false;
}
bool IKivItem::IsActive() {
    return CheckState(KIVITEM_STATE_ACTIVE);
}
bool IKivItem::IsDragable(int, int) {
    return false;
}
bool IKivItem::IsTopmost() {
    return false;
}
bool IKivItem::ShowWindow(bool) {
    return false;
}
bool IKivItem::HideWindow() {
    return false;
}
bool IKivItem::MoveWindow(int, int, bool) {
    return false;
}
bool IKivItem::MoveWindow(int, int, int, int, bool) {
    return false;
}
// m_rect is in the parent's client coordinates; PointInWindow converts it to screen coordinates
// through the parent.
void IKivItem::GetWindowRect(tag_KivRect& rect) {
    rect = m_rect;
}
void IKivItem::GetClientRect(tag_KivRect& rect) {
    rect = {0, 0, m_rect.w, m_rect.h};
}

// Each level adds its own offset on the way up. For example, client (3,4) in an item at (10,5),
// whose parent is at (100,50) under a root at (0,0), gives (113,59).
void IKivItem::ClientToScreen(int& x, int& y) {
    x += m_rect.x;
    y += m_rect.y;
    if (m_pParent) m_pParent->ClientToScreen(x, y);
}

// Ancestors are subtracted first, so this exactly reverses ClientToScreen.
void IKivItem::ScreenToClient(int& x, int& y) {
    if (m_pParent) m_pParent->ScreenToClient(x, y);
    x -= m_rect.x;
    y -= m_rect.y;
}

// This is the whole client area in screen coordinates, not cut by any ancestor; GetClipRect is the
// cut version.
void IKivItem::GetViewRect(tag_KivRect& rect) {
    rect = {0, 0, m_rect.w, m_rect.h};
    ClientToScreen(rect.x, rect.y);
}

void IKivItem::GetClipRect(tag_KivRect& rect) {
    GetClientRect(rect);
    ClientToScreen(rect.x, rect.y);
    if (!m_pParent) return;
    tag_KivRect parent;
    m_pParent->GetClipRect(parent);
    tag_KivRect out{0, 0, 0, 0};
    // An empty overlap keeps the item's position with a zero size, so children clip to nothing at
    // a defined origin.
    if (!KivIntersectRect(rect, parent, out)) out = {rect.x, rect.y, 0, 0};
    rect = out;
}

// Both edges count as inside. An item at x 0 with width 10 is hit for x 0 through 10.
bool IKivItem::PointInWindow(int x, int y) {
    tag_KivRect r;
    GetWindowRect(r);
    if (r.w <= 0 || r.h <= 0) return false;
    if (m_pParent) m_pParent->ClientToScreen(r.x, r.y);
    // Only the window position is converted; the width and height are used as given.
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

bool IKivItem::PointInClient(int x, int y) {
    tag_KivRect r;
    GetClientRect(r);
    if (r.w <= 0 || r.h <= 0) return false;
    // The point is converted into client coordinates and compared with (0,0,w,h).
    ScreenToClient(x, y);
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

bool IKivItem::PointInCaption(int, int) {
    return false;
}
bool IKivItem::CanMove() {
    return false;
}
bool IKivItem::CanDragClient() {
    return false;
}
int IKivItem::KivDraw() {
    return ZAN_ERR_RANGE;
}
int IKivItem::KivDraw(CZanFrame*) {
    return ZAN_ERR_RANGE;
}
IKivDC* IKivItem::KivGetDC() {
    return nullptr;
}
IKivDC* IKivItem::KivCreateDC(unsigned nKind) {
    return m_pParent ? m_pParent->KivCreateDC(nKind) : nullptr;
}
bool IKivItem::OnKivDraw() {
    return false;
}

// result stays true when no repaint of this item was due. It is false when one was due, and a null
// return then means drawing could not start. A non-null DC must be passed to EndRepaint.
IKivDC* IKivItem::BeginRepaint(bool& result) {
    result = true;
    if (!IsDirty()) return nullptr;
    // The dirty flag is cleared before drawing, so a SetDirty made during the paint marks the item
    // again.
    SetDirty(false);
    if (!TakeRepaint()) return nullptr;  // only a child changed
    m_bChanged = true;                   // a new picture, also when the repaint was pending
    result = false;
    IKivDC* dc = KivGetDC();
    if (!dc) return nullptr;
    if (!dc->BeginPaint(m_rect.w, m_rect.h)) {
        dc->Release();
        // A failed BeginPaint re-arms m_bRepaint, so TakeRepaint can ask for the picture again on
        // a later pass.
        m_bRepaint = true;
        return nullptr;
    }
    return dc;
}

// This pairs with a non-null BeginRepaint and drops the reference that KivGetDC returned.
void IKivItem::EndRepaint(IKivDC* pDC) {
    pDC->EndPaint();
    pDC->Release();
}
void IKivItem::OnDrawBackGround(IKivDC*) {}
void IKivItem::OnDrawBorder(IKivDC*) {}
void IKivItem::OnDrawCaption(IKivDC*) {}
void IKivItem::OnDraw(IKivDC*) {}
void IKivItem::OnPresent() {
    PresentChilds();
}
void IKivItem::OnCaret() {}

// Clearing touches only this item's flag, not its ancestors and not m_bRepaint. Setting asks for
// this item's own repaint and marks the chain above it.
bool IKivItem::SetDirty(bool bDirty) {
    if (!bDirty) {
        ClearState(KIVITEM_STATE_DIRTY);
        return false;
    }
    m_bRepaint = true;
    MarkDirtyUp();
    return true;
}

// Every ancestor up to the root is marked, because PaintChilds only descends into dirty children
// and would otherwise never reach this item.
void IKivItem::MarkDirtyUp() {
    m_bChanged = true;
    IKivItem* root = this;
    for (IKivItem* p = this; p; p = p->m_pParent) {
        p->SetState(KIVITEM_STATE_DIRTY);
        root = p;
    }
    KivScreenWake(root);  // the render thread need not wait for its tick
}

// The head of the child list is the front: hit tests search from the head, and PresentChilds
// presents it last. This moves pChild forward, then repeats one level up with this item as the
// child, so the whole chain comes forward.
void IKivItem::ActiveItem(IKivItem* pItem, IKivItem* pChild) {
    if (!pItem) return;
    if (pChild) {
        CZanGuard guard(m_mutexChild);
        if (m_pListChild) {
            auto pos = m_pListChild->Find(pChild);
            if (pos) {
                IKivItem* removed = nullptr;
                // The list's reference moves with the child; it is re-added without another
                // AddRef.
                m_pListChild->RemoveAt(pos, removed);
                m_bChanged = true;  // the order of the children changes
                // A topmost child goes before everything. Another child goes behind the last
                // topmost one: for example, [T1, A, B] with B activated becomes [T1, B, A].
                if (pChild->IsTopmost()) {
                    m_pListChild->AddHead(pChild);
                } else {
                    // Behind the last topmost child, or at the head.
                    auto p = m_pListChild->GetTail();
                    for (; p; p = m_pListChild->GetPrev(p)) {
                        IKivItem* c = nullptr;
                        m_pListChild->GetAt(p, c);
                        if (c && c->IsTopmost()) break;
                    }
                    if (p)
                        m_pListChild->InsertNext(p, pChild);
                    else
                        m_pListChild->AddHead(pChild);
                }
            }
        }
    }
    // This runs also when pChild was null or not found, so the ancestors still move forward.
    if (m_pParent) m_pParent->ActiveItem(pItem, this);
}

void IKivItem::OnActive(bool) {}
void IKivItem::OnMessage(unsigned, void*, void*) {}
void IKivItem::OnKeyDown(unsigned) {}
void IKivItem::OnKeyUp(unsigned) {}
void IKivItem::OnTextInput(const char*) {}
bool IKivItem::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnLButtonDbClick(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnMButtonDown(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnRButtonDown(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnLButtonUp(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnMButtonUp(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnRButtonUp(unsigned, unsigned, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnMouseMove(unsigned, tag_KivPoint&, tag_KivPoint&) {
    return false;
}
bool IKivItem::OnMouseWheel(unsigned, tag_KivPoint&, int) {
    return false;
}
void IKivItem::OnMouseLeave() {}
bool IKivItem::SetSelectedItem(IKivItem*) {
    return false;
}
bool IKivItem::Select(bool) {
    return false;
}
void IKivItem::OnShowTip(const char* pText, IKivItem* pItem) {
    // Up to the first ancestor that shows tips (an application's page).
    if (m_pParent) m_pParent->OnShowTip(pText, pItem);
}

void IKivItem::GetTipRect(tag_KivRect& out, IKivItem* pItem, int nTextWidth, int nTextHeight) {
    // Padding is 1.5 text heights. For text 100×16 the box is 124×24. Over an item at x 50 with
    // width 40, it starts at 50 + (40 − 124) / 2 = 8. Without an item, r is empty at the origin.
    int pad = nTextHeight * 3 / 2;
    tag_KivRect r{0, 0, 0, 0}, c;
    if (pItem) r = KivRectIn(pItem, this);
    GetClientRect(c);
    out.w = nTextWidth + pad;
    out.h = pad;
    out.x = r.x + (r.w - out.w) / 2;  // centred over the item
    KivPlaceBeside(out, r, c, false, 2);
}

// The root is the item that KivScreenOf maps to a screen.
IKivItem* IKivItem::GetScreen() {
    IKivItem* p = this;
    while (p->m_pParent) p = p->m_pParent;
    return p;
}

// The result is -1 when the root is not a screen.
int IKivItem::GetScreenID() {
    ISDLScreen* s = KivScreenOf(GetScreen());
    return s ? KivScreenDisplay(s) : -1;
}

// Passing the screen skips the walk to the root.
IKivParam* IKivItem::GetParam(ISDLScreen* pScreen) {
    if (!pScreen) pScreen = KivScreenOf(GetScreen());
    return pScreen ? KivScreenParam(pScreen) : nullptr;
}

IKivImage* IKivItem::GetImage(ISDLScreen* pScreen) {
    if (!pScreen) pScreen = KivScreenOf(GetScreen());
    return pScreen ? KivScreenImage(pScreen) : nullptr;
}

// The search starts at this item, and the root is never returned because the loop requires a
// parent. A found item carries a reference that the caller must release.
IKivItem* IKivItem::GetItemPage() {
    for (IKivItem* p = this; p && p->m_pParent; p = p->m_pParent)
        if (p->m_nType == 1 && KivIsPageStyle(p)) {
            p->AddRef();
            return p;
        }
    return nullptr;
}

// The same search as GetItemPage, accepting type 1 or 2 without the page-style test. The caller
// releases the result.
IKivItem* IKivItem::GetItemView() {
    for (IKivItem* p = this; p && p->m_pParent; p = p->m_pParent)
        if (p->m_nType == 1 || p->m_nType == 2) {
            p->AddRef();
            return p;
        }
    return nullptr;
}

// Only direct children are searched, and the point must be inside both this window and its client
// area. The first hit in list order is the frontmost; it is returned with a reference added.
IKivItem* IKivItem::GetChild(int x, int y) {
    CZanGuard guard(m_mutexChild);
    if (!IsVisible() || !PointInWindow(x, y) || !m_pListChild) return nullptr;
    if (!PointInClient(x, y)) return nullptr;
    for (auto pos = m_pListChild->GetHead(); pos; pos = m_pListChild->GetNext(pos)) {
        IKivItem* c = nullptr;
        m_pListChild->GetAt(pos, c);
        if (c && c->IsVisible() && c->PointInWindow(x, y)) {
            c->AddRef();
            return c;
        }
    }
    return nullptr;
}

// The search descends into the frontmost child under the point. If that child yields nothing, this
// item is the hit and the children behind it are not tried. The result always carries a new
// reference.
IKivItem* IKivItem::GetItem(int x, int y) {
    CZanGuard guard(m_mutexChild);
    if (!IsVisible() || !PointInWindow(x, y)) return nullptr;
    if (m_pListChild && PointInClient(x, y)) {
        for (auto pos = m_pListChild->GetHead(); pos; pos = m_pListChild->GetNext(pos)) {
            IKivItem* c = nullptr;
            m_pListChild->GetAt(pos, c);
            if (c && c->IsVisible() && c->PointInWindow(x, y)) {
                IKivItem* hit = c->GetItem(x, y);
                if (hit) return hit;
                break;
            }
        }
    }
    AddRef();
    return this;
}

// CreateChildList must have run first. A child already present is ignored and still gives ZAN_OK.
// The list takes one reference.
int IKivItem::InsertChild(IKivItem* pChild) {
    CZanGuard guard(m_mutexChild);
    if (!m_pListChild) return ZAN_ERR_STATE;
    if (!pChild) return ZAN_ERR_ARG;
    if (!m_pListChild->Find(pChild)) {
        pChild->AddRef();
        pChild->m_bChanged = true;
        // A topmost child goes to the front. Any other new child goes to the tail, behind its
        // siblings.
        if (pChild->IsTopmost())
            m_pListChild->AddHead(pChild);
        else
            m_pListChild->AddTail(pChild);
    }
    return ZAN_OK;
}

// The final Release can delete the child, so it runs after the child mutex has been released.
int IKivItem::RemoveChild(IKivItem* pChild) {
    IKivItem* removed = nullptr;
    {
        CZanGuard guard(m_mutexChild);
        if (!m_pListChild) return ZAN_ERR_STATE;
        if (!pChild) return ZAN_ERR_ARG;
        auto pos = m_pListChild->Find(pChild);
        if (pos) m_pListChild->RemoveAt(pos, removed);
    }
    if (removed) {
        m_bChanged = true;  // where the child was changes with the next frame
        removed->Release();
    }
    return ZAN_OK;
}

unsigned IKivItem::GetChildCount() {
    CZanGuard guard(m_mutexChild);
    return m_pListChild ? m_pListChild->GetCount() : 0;
}

// The returned child carries a reference that the caller must release.
IKivItem* IKivItem::GetChildAt(unsigned nIndex) {
    CZanGuard guard(m_mutexChild);
    if (!m_pListChild) return nullptr;
    IKivItem* c = nullptr;
    m_pListChild->GetAt(m_pListChild->FindIndex(static_cast<int>(nIndex)), c);
    if (c) c->AddRef();
    return c;
}

void IKivItem::ShowTip(const char* pText) {
    if (m_pParent) m_pParent->OnShowTip(pText, this);
}

// The list's reference passes to the caller without another AddRef.
IKivItem* IKivItem::RemoveFirstChild() {
    CZanGuard guard(m_mutexChild);
    IKivItem* c = nullptr;
    if (!m_pListChild || m_pListChild->RemoveHead(c) != ZAN_OK) return nullptr;
    return c;
}

// The lock is taken only for each removal, so Delete runs without this item's child mutex held.
void IKivItem::DeleteChilds() {
    while (IKivItem* c = RemoveFirstChild()) {
        c->Delete();
        c->Release();
    }
}

// Children are presented from tail to head, so the front child is presented last. A child that
// KivPresentChild does not handle presents itself through OnPresent.
void IKivItem::PresentChilds() {
    CZanGuard guard(m_mutexChild);
    if (!m_pListChild) return;
    for (auto pos = m_pListChild->GetTail(); pos; pos = m_pListChild->GetPrev(pos)) {
        IKivItem* c = nullptr;
        m_pListChild->GetAt(pos, c);
        if (c && !KivPresentChild(c)) c->OnPresent();
    }
}

// Only dirty, visible children are painted, and each child's own children are painted before the
// child itself.
void IKivItem::PaintChilds() {
    CZanGuard guard(m_mutexChild);
    if (!m_pListChild) return;
    for (auto pos = m_pListChild->GetHead(); pos; pos = m_pListChild->GetNext(pos)) {
        IKivItem* c = nullptr;
        m_pListChild->GetAt(pos, c);
        if (!c || !c->IsDirty() || !c->IsVisible()) continue;
        c->PaintChilds();
        c->OnKivDraw();
    }
}

// The list releases its children when it is destroyed. The call is harmless if a list already
// exists.
void IKivItem::CreateChildList() {
    CZanGuard guard(m_mutexChild);
    if (!m_pListChild) m_pListChild = new CZanListP<IKivItem>(ZAN_OWN_RELEASE, 16);
}

// The list is detached under the lock, and its children are released outside it.
void IKivItem::DestroyChildList() {
    CZanListP<IKivItem>* list;
    {
        CZanGuard guard(m_mutexChild);
        list = m_pListChild;
        m_pListChild = nullptr;
    }
    if (!list) return;
    IKivItem* c = nullptr;
    while (list->RemoveHead(c) == ZAN_OK)
        if (c) c->Release();
    delete list;
}

// Null or empty text gives null and 0. The result is std::malloc'ed, ends with a zero unit, and
// must be freed with std::free. nLength counts UTF-16 units, which can differ from the byte count.
void IKivItem::TextM2W(const char* pText, char16_t*& pOut, unsigned& nLength) {
    pOut = nullptr;
    nLength = 0;
    if (!pText || !*pText) return;
    std::u16string w = Utf8To16(pText);
    pOut = static_cast<char16_t*>(std::malloc((w.size() + 1) * sizeof(char16_t)));
    if (!pOut) return;
    std::memcpy(pOut, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    nLength = static_cast<unsigned>(w.size());
}

// The result comes from CZanString::Clone and is freed with std::free, as Shortened does.
// Conversion stops at a zero unit, so text beginning with one gives null.
void IKivItem::TextW2M(const char16_t* pText, unsigned nLength, char*& pOut) {
    pOut = nullptr;
    if (!pText || nLength == 0) return;
    std::string m = Utf16To8(pText, nLength);
    if (m.empty()) return;
    pOut = CZanString::Clone(m.c_str());
}

// Only plain digits are accepted. Empty input gives 0; a sign, another character or a value above
// INT_MAX gives -1. For example, "123" gives 123 and "2147483648" gives -1.
int IKivItem::Text2Value(const char16_t* pText, unsigned nCount) {
    if (nCount == 0) return 0;
    if (!pText) return -1;
    long long v = 0;
    for (unsigned i = 0; i < nCount; ++i) {
        if (pText[i] < u'0' || pText[i] > u'9') return -1;
        v = v * 10 + (pText[i] - u'0');
        if (v > INT_MAX) return -1;
    }
    return static_cast<int>(v);
}

// The text measured and converted is the one after Parse. pTextW can be set even when this returns
// false, so the caller must always free it, as GetTextWidth does.
bool IKivItem::GetTextSize(int nFontSize, const char* pText, int& w, int& h, char16_t*& pTextW,
                           unsigned& nLengthW) {
    w = h = 0;
    pTextW = nullptr;
    nLengthW = 0;
    if (!pText || !*pText) return false;
    pText = Parse(pText);
    ISDLFont* font = AcquireDefaultFont(nFontSize);
    if (!font) return false;
    TextM2W(pText, pTextW, nLengthW);
    // A failed conversion also counts as a failure, and the sizes are then reset to 0.
    bool ok = pTextW && font->SizeText(pText, &w, &h) == ZAN_OK;
    font->Release();
    if (!ok) w = h = 0;
    return ok;
}

// Unlike the UTF-8 overload, this does not resolve '&' keys.
bool IKivItem::GetTextSize(int nFontSize, const char16_t* pText, int& w, int& h) {
    w = h = 0;
    if (!pText || !*pText) return false;
    ISDLFont* font = AcquireDefaultFont(nFontSize);
    if (!font) return false;
    bool ok = font->SizeTextW(pText, &w, &h) == ZAN_OK;
    font->Release();
    if (!ok) w = h = 0;
    return ok;
}

// The result is 0 when measuring fails. Freeing a null wide copy is harmless.
int IKivItem::GetTextWidth(int nFontSize, const char* pText) {
    int w, h;
    char16_t* wide;
    unsigned n;
    GetTextSize(nFontSize, pText, w, h, wide, n);
    std::free(wide);
    return w;
}

// The result is the widest line after splitting at the breaks GetOutLines recognises. With no font
// or no text it is 0.
int IKivItem::GetTextWidthEx(int nFontSize, const char* pText) {
    if (!pText || !*pText) return 0;
    pText = Parse(pText);
    ISDLFont* font = AcquireDefaultFont(nFontSize);
    if (!font) return 0;
    char16_t* wide;
    unsigned n;
    TextM2W(pText, wide, n);
    int best = 0;
    if (wide) {
        char16_t *starts = nullptr, *ends = nullptr;
        unsigned char lines = 0;
        // starts and ends are null here, as GetOutLines requires.
        GetOutLines(wide, n, starts, ends, lines);
        for (unsigned i = 0; starts && i < lines; ++i) {
            // An empty line, between two adjacent breaks, is skipped.
            if (ends[i] <= starts[i]) continue;
            std::u16string line(wide + starts[i], wide + ends[i]);
            int w = 0, h = 0;
            if (font->SizeTextW(line.c_str(), &w, &h) == ZAN_OK && w > best) best = w;
        }
        std::free(starts);
        std::free(ends);
        std::free(wide);
    }
    font->Release();
    return best;
}

// The result starts at nInitial and grows to nExtra plus the widest text. For example, initial 50,
// extra 20 and widths 25 and 40 give 60. Without a font it is nInitial.
int IKivItem::GetMaxTextWidth(int nFontSize, int nInitial, int nExtra, const char** ppTexts,
                              int nCount) {
    int result = nInitial;
    ISDLFont* font = AcquireDefaultFont(nFontSize);
    if (!font) return result;
    for (int i = 0; ppTexts && i < nCount; ++i) {
        const char* t = Parse(ppTexts[i]);
        int w = 0, h = 0;
        if (t && *t && font->SizeText(t, &w, &h) == ZAN_OK && nExtra + w > result)
            result = nExtra + w;
    }
    font->Release();
    return result;
}

// Each UTF-16 unit is measured alone, so the halves of a surrogate pair are measured separately.
// Without a font every width is 0, so the list still gets nCount entries.
void IKivItem::GetCharSize(CZanListT<int>* pList, const char16_t* pChars, unsigned nCount,
                           int nFontSize) {
    if (!pList) {
        ZanPrintf(ZAN_TRACE_FORMAT, "pList != NULL", "IKivItem::GetCharSize", __LINE__);
        return;
    }
    pList->RemoveAll();
    if (!pChars || nCount == 0) return;
    ISDLFont* font = AcquireDefaultFont(nFontSize);
    for (unsigned i = 0; i < nCount; ++i) {
        // Each unit is wrapped in a two-unit string with a terminating zero, so the font measures
        // exactly one unit.
        char16_t one[2] = {pChars[i], 0};
        int w = 0, h = 0;
        if (font) font->SizeTextW(one, &w, &h);
        pList->AddTail(w);
    }
    if (font) font->Release();
}

// Offsets are stored in char16_t arrays of MAX_OUTLINES entries, which the caller frees with
// std::free. A line ends at a line feed or at a backslash followed by 'n'. For example, "ab", LF,
// "cd" gives ends[0]=2, starts[1]=3, ends[1]=5 and 2 lines.
void IKivItem::GetOutLines(const char16_t* pText, unsigned nCount, char16_t*& pStarts,
                           char16_t*& pEnds, unsigned char& nLines) {
    // Arrays that are already set are left untouched, and nLines is 0, so a caller's buffers are
    // never overwritten.
    if (pStarts || pEnds) {
        ZanPrintf(ZAN_TRACE_FORMAT, "IKivItem::GetOutLines", "IKivItem::GetOutLines", __LINE__);
        nLines = 0;
        return;
    }
    pStarts = static_cast<char16_t*>(std::calloc(MAX_OUTLINES, sizeof(char16_t)));
    pEnds = static_cast<char16_t*>(std::calloc(MAX_OUTLINES, sizeof(char16_t)));
    nLines = 1;
    if (!pStarts || !pEnds) {
        std::free(pStarts);
        std::free(pEnds);
        pStarts = pEnds = nullptr;
        nLines = 0;
        return;
    }
    // Once MAX_OUTLINES lines exist, any further breaks stay inside the last line, which runs to
    // the end of the text.
    for (unsigned i = 0; pText && i < nCount && nLines < MAX_OUTLINES; ++i) {
        unsigned skip = 0;
        if (pText[i] == 10)
            skip = 1;
        else if (pText[i] == 92 && i + 1 < nCount && pText[i + 1] == 110)
            skip = 2;
        if (!skip) continue;
        pEnds[nLines - 1] = static_cast<char16_t>(i);
        pStarts[nLines] = static_cast<char16_t>(i + skip);
        ++nLines;
        // The loop's increment completes the skip, stepping past both characters of the escape.
        i += skip - 1;
    }
    // The last line ends at nCount, so text without breaks gives one line covering all of it.
    pEnds[nLines - 1] = static_cast<char16_t>(nCount);
}

// A page cannot also be a child or have no DC. A parent value below 32 is a display number rather
// than an item, and a child style needs a real item.
int IKivItem::ResolveParent(IKivItem* pParent, unsigned nStyle, IKivItem*& out) {
    out = nullptr;
    if ((nStyle & KIVSTYLE_PAGE) && (nStyle & (KIVSTYLE_CHILD | KIVSTYLE_NODC)))
        return ZAN_ERR_RANGE;
    // A real parent is returned with a reference added.
    if (reinterpret_cast<uintptr_t>(pParent) >= 32) {
        out = pParent;
        out->AddRef();
        return ZAN_OK;
    }
    if (nStyle & KIVSTYLE_CHILD) return ZAN_ERR_RANGE;
    out = SDLGetScreen(static_cast<int>(reinterpret_cast<uintptr_t>(pParent)));
    return out ? ZAN_OK : ZAN_ERR_STATE;  // no screen on that display
}

// Without pRect the item covers the parent's size at the origin. It is registered with the screen
// for an ID, then inserted into the parent. If insertion fails, both steps are undone and the
// passed parent reference is dropped.
int IKivItem::LinkToParent(IKivItem* parent, unsigned nStyle, const tag_KivRect* pRect) {
    if (pRect) {
        m_rect = *pRect;
    } else {
        parent->GetWindowRect(m_rect);
        m_rect.x = m_rect.y = 0;
    }
    m_pParent = parent;
    // ResetState replaces every state bit, so the closed state set by the constructor is cleared
    // here.
    ResetState(1u << KIVITEM_STATE_CREATED);
    if (nStyle & KIVSTYLE_VISIBLE) SetState(KIVITEM_STATE_SHOWN);
    const int id = parent->GetScreen()->KivItemInsert(this);
    // A negative id leaves m_nID unchanged.
    if (id >= 0) m_nID = static_cast<unsigned>(id);
    // On success, m_pParent keeps the parent reference that the caller passed in.
    if (parent->InsertChild(this) != ZAN_OK) {
        if (id >= 0) parent->GetScreen()->KivItemRemove(this);
        ResetState(1u << KIVITEM_STATE_CLOSED);
        m_pParent = nullptr;
        DestroyChildList();
        parent->Release();
        return ZAN_ERR_FAIL;
    }
    return ZAN_OK;
}
