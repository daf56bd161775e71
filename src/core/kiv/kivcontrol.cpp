// Control base: creation, geometry, colours, drawing and mouse routing.
#include "kivcontrol.h"

#include <cstdint>

#include "kivdc.h"
#include "kivscreenlink.h"
#include "sdlfont.h"
#include "sdlscreen.h"

// The type is kept for Select, where types 1 and 2 are not redrawn when their selection changes.
IKivControl::IKivControl(const char* pName, unsigned nType) : IKivItem(pName) {
    m_nType = nType;
}

// Delete normally releases both references and nulls them first, so these releases cover only a
// control destroyed without being deleted.
IKivControl::~IKivControl() {
    if (m_pDC) m_pDC->Release();
    if (m_pParent) m_pParent->Release();
}

// The colour arrays hold ZANCONTROL_STATE_ALL entries; an index outside them is logged with the
// caller's name and line, the getters then return 0, and the setters return 0 and change nothing.
bool IKivControl::CheckStateIndex(unsigned nState, const char* pFunc, int nLine) {
    if (nState < ZANCONTROL_STATE_ALL) return true;
    ZanPrintf(ZAN_TRACE_FORMAT, "nState < ZANCONTROL_STATE_ALL", pFunc, nLine);
    return false;
}

void IKivControl::ApplyDefaults(const tag_KivCONTROL_DEFAULTS& d) {
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) {
        m_clrBackground[i] = d.clrBackground[i];
        m_clrBorder[i] = d.clrBorder[i];
        m_clrText[i] = d.clrText[i];
    }
}

// Allowed only on a closed control, otherwise ZAN_ERR_STATE; a failure from ResolveParent or
// LinkToParent returns that call's code. The render guard on the resolved parent keeps the render
// pass out while the child list is built and the control is linked in, and a control created shown
// is marked dirty so the next pass draws it.
int IKivControl::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (!IsClosed()) return ZAN_ERR_STATE;
    IKivItem* parent;
    if (int r = ResolveParent(pParent, nStyle, parent); r != ZAN_OK) return r;
    CKivRenderGuard guard(parent);
    CreateChildList();
    m_nStyle = nStyle;
    m_nFlags = nFlags;
    if (int r = LinkToParent(parent, nStyle, pRect); r != ZAN_OK) return r;
    if (CheckState(KIVITEM_STATE_SHOWN)) SetDirty(true);
    return ZAN_OK;
}

int IKivControl::Delete() {
    CKivRenderGuard guard(this);
    IKivItem* parent = m_pParent;
    IKivItem* root = GetScreen();
    ISDLScreen* screen = KivScreenOf(root);
    // Out of the tree first, so the render pass no longer reaches it.
    if (parent) parent->RemoveChild(this);
    // The parent holds a reference to its selected item; clearing that selection releases it, but
    // the screen root is skipped.
    if (parent && parent != root) {
        auto* p = dynamic_cast<IKivControl*>(parent);
        if (p && p->m_pSelectedItem == this) p->SetSelectedItem(nullptr);
    }
    // The screen is told before the control closes and loses its children.
    if (screen) screen->OnClosed(this);
    SetSelectedItem(nullptr);
    ResetState(1u << KIVITEM_STATE_CLOSED);
    DeleteChilds();
    DestroyChildList();
    // The root is never removed from its own registry.
    if (root != this) root->KivItemRemove(this);
    // Without a screen the context is released here at once.
    if (m_pDC) {
        if (screen)
            screen->DisposeDC(m_pDC);  // textures die on the render thread
        else
            m_pDC->Release();
        m_pDC = nullptr;
    }
    // The parent is marked dirty to repaint the area this control covered, and its reference is
    // dropped only afterwards.
    m_pParent = nullptr;
    if (parent) {
        parent->MarkDirtyUp();
        parent->Release();
    }
    return ZAN_OK;
}

bool IKivControl::Enable(bool bEnable, bool bRedraw) {
    // Returns true only when the enabled state actually changed; a closed control always gives
    // false.
    if (IsClosed() || bEnable == IsEnabled()) return false;
    if (bEnable)
        ClearState(KIVITEM_STATE_DISABLED);
    else
        SetState(KIVITEM_STATE_DISABLED);
    if (bRedraw) KivDraw();
    return true;
}

bool IKivControl::OnPageClosing(IKivPage*, unsigned) {
    return true;
}

bool IKivControl::ShowWindow(bool bRedraw) {
    if (IsClosed() || CheckState(KIVITEM_STATE_SHOWN)) return false;
    SetState(KIVITEM_STATE_SHOWN);
    if (bRedraw) KivDraw();
    return true;
}

bool IKivControl::HideWindow() {
    if (IsClosed() || !CheckState(KIVITEM_STATE_SHOWN)) return false;
    ClearState(KIVITEM_STATE_SHOWN);
    // Hiding always marks the control dirty, so the area it uncovers is repainted without a
    // bRedraw choice.
    SetDirty(true);
    return true;
}

bool IKivControl::MoveWindow(int x, int y, bool bRedraw) {
    CKivRenderGuard guard(this);
    // An unchanged position returns true without marking anything; a real move dirties the parent,
    // which must repaint the old area.
    if (x == m_rect.x && y == m_rect.y) return true;
    m_rect.x = x;
    m_rect.y = y;
    if (bRedraw) KivDraw();
    if (m_pParent) m_pParent->MarkDirtyUp();
    return true;
}

bool IKivControl::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
    m_rect = {x, y, w, h};
    if (bRedraw) KivDraw();
    if (m_pParent) m_pParent->MarkDirtyUp();
    return true;
}

bool IKivControl::IsVisible() {
    // A control with no width or no height counts as hidden, even when it is shown.
    return !IsClosed() && CheckState(KIVITEM_STATE_SHOWN) && m_rect.w >= 1 && m_rect.h >= 1;
}
bool IKivControl::IsTopmost() {
    return CheckStyle(KIVSTYLE_TOPMOST);
}
bool IKivControl::CanFocus() {
    return !IsClosed() && IsEnabled() && CheckFlags(KIVFLAG_FOCUS);
}
bool IKivControl::CanMove() {
    return !IsClosed() && IsEnabled() && !CheckFlags(KIVFLAG_NOMOVE);
}
bool IKivControl::CanDragClient() {
    return CanMove() && CheckFlags(KIVFLAG_DRAGCLIENT);
}

void IKivControl::GetClientRect(tag_KivRect& r) {
    // Client area in the control's own coordinates: the border is taken off all four sides, then
    // the margins, and each value is clamped at 0. For 100x40 with border 2 and left and right
    // margins of 5, the result is x 7, y 2, w 86, h 36.
    r = {0, 0, m_rect.w, m_rect.h};
    if (CheckStyle(KIVSTYLE_BORDER)) {
        int b = static_cast<int>(m_nWidthBorder);
        r.x += b;
        r.y += b;
        r.w -= 2 * b;
        r.h -= 2 * b;
    }
    r.x += m_nMarginLeft;
    r.y += m_nMarginTop;
    r.w -= m_nMarginLeft + m_nMarginRight;
    r.h -= m_nMarginTop + m_nMarginBottom;
    if (r.x < 0) r.x = 0;
    if (r.y < 0) r.y = 0;
    if (r.w < 0) r.w = 0;
    if (r.h < 0) r.h = 0;
}

int IKivControl::KivDraw() {
    // Only marks the control dirty; the drawing itself happens later in OnKivDraw on the render
    // pass.
    SetDirty(true);
    // A control without a context of its own draws into its parent's.
    if (CheckStyle(KIVSTYLE_NODC) && m_pParent) m_pParent->SetDirty(true);
    return ZAN_OK;
}

IKivDC* IKivControl::KivGetDC() {
    // With NODC, KivOwnDC is told not to use a context of its own, and VIDEODC passes 1; when it
    // yields none, the nearest ancestor's context is used, or null.
    if (IKivDC* dc =
            KivOwnDC(this, m_pDC, !CheckStyle(KIVSTYLE_NODC), CheckStyle(KIVSTYLE_VIDEODC) ? 1 : 0))
        return dc;
    return m_pParent ? m_pParent->KivGetDC() : nullptr;
}

bool IKivControl::OnKivDraw() {
    bool result;
    // BeginRepaint decides whether drawing is needed; when it returns no context, its result is
    // returned unchanged.
    IKivDC* dc = BeginRepaint(result);
    if (!dc) return result;
    // The font size is set before OnDraw, so subclasses draw text at the control's size.
    dc->SetFontSize(static_cast<int>(m_nFontSize));
    OnDraw(dc);
    EndRepaint(dc);
    return true;
}

void IKivControl::OnPresent() {
    // A hidden, zero-size or parentless control presents nothing, its children included.
    if (!IsVisible() || !m_pParent) return;
    OnKivDraw();
    if (m_pDC) {
        tag_KivRect view, clip;
        GetViewRect(view);
        m_pParent->GetClipRect(clip);
        // The own context is presented clipped to the parent's clip rect, and the children are
        // presented after it, on top.
        m_pDC->Present(&view, &clip);
    }
    PresentChilds();
}

// The base look uses only the state-0 colours: a filled rect and a border drawn inside the bounds.
void IKivControl::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    pDC->SetDrawColor(m_clrBackground[0]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(m_clrBorder[0]);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
}

bool IKivControl::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    // Presses, releases and wheel turns go to the child under the point, with the point unchanged;
    // the reference from GetChild is released after the call, and a disabled child or an empty
    // spot gives false.
    IKivItem* c = GetChild(point.x, point.y);
    if (!c) return false;
    bool r = c->IsEnabled() && c->OnLButtonDown(nButtons, nClicks, point);
    c->Release();
    return r;
}

bool IKivControl::OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivItem* c = GetChild(point.x, point.y);
    if (!c) return false;
    bool r = c->IsEnabled() && c->OnRButtonDown(nButtons, nClicks, point);
    c->Release();
    return r;
}

bool IKivControl::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivItem* c = GetChild(point.x, point.y);
    if (!c) return false;
    bool r = c->IsEnabled() && c->OnLButtonUp(nButtons, nClicks, point);
    c->Release();
    return r;
}

bool IKivControl::OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) {
    IKivItem* c = GetChild(point.x, point.y);
    if (!c) return false;
    bool r = c->IsEnabled() && c->OnMouseWheel(nButtons, point, y);
    c->Release();
    return r;
}

// A move also tracks hover: the child under the point becomes the selected item, while none or a
// disabled one clears it; a disabled child is not called, and the move still counts as handled.
bool IKivControl::OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) {
    IKivItem* c = GetChild(point.x, point.y);
    if (!c) {
        SetSelectedItem(nullptr);
        return false;
    }
    bool r = true;
    if (c->IsEnabled()) {
        SetSelectedItem(c);
        r = c->OnMouseMove(nState, point, relative);
    } else {
        SetSelectedItem(nullptr);
    }
    c->Release();
    return r;
}

bool IKivControl::SetSelectedItem(IKivItem* pItem) {
    // At most one item is selected, and it holds one reference. The old item's pointer is nulled
    // before it is called, so a re-entrant clear finds nothing; it loses its own selection, is
    // deselected and released. A new item is kept only if Select(true) accepts it, otherwise false
    // is returned with nothing selected.
    if (pItem == m_pSelectedItem) return true;
    if (IKivItem* old = m_pSelectedItem) {
        m_pSelectedItem = nullptr;
        old->SetSelectedItem(nullptr);
        old->Select(false);
        old->Release();
    }
    if (!pItem) return true;
    if (!pItem->Select(true)) return false;
    pItem->AddRef();
    m_pSelectedItem = pItem;
    return true;
}

bool IKivControl::Select(bool bSelect) {
    // Only controls with KIVFLAG_SELECT take part; asking for the current state returns true at
    // once, selecting a closed or disabled control fails, and deselecting calls OnMouseLeave.
    if (!CheckFlags(KIVFLAG_SELECT)) return false;
    if (CheckState(KIVITEM_STATE_SELECTED) == bSelect) return true;
    if (bSelect) {
        if (IsClosed() || !IsEnabled()) return false;
        SetState(KIVITEM_STATE_SELECTED);
    } else {
        ClearState(KIVITEM_STATE_SELECTED);
        OnMouseLeave();
    }
    if (m_nType != 1 && m_nType != 2) KivDraw();
    return true;
}

bool IKivControl::SetFocus(bool bFocus) {
    // A control that cannot take focus cannot clear it here either; only gaining focus tells the
    // screen.
    if (!CanFocus()) return false;
    if (CheckState(KIVITEM_STATE_FOCUSED)) {
        if (!bFocus) ClearState(KIVITEM_STATE_FOCUSED);
        return true;
    }
    if (!bFocus) return true;
    SetState(KIVITEM_STATE_FOCUSED);
    GetScreen()->SetFocus(static_cast<IKivItem*>(this));
    return true;
}

bool IKivControl::KivPostMessage(unsigned nMsg, void* p1, void* p2) {
    IKivItem* root = GetScreen();
    // Fails for the root itself or when no screen is attached; otherwise the message is queued
    // through the root with this control as its target.
    if (root == this || !KivScreenOf(root)) return false;
    return root->KivPostMessage(this, nMsg, p1, p2);
}

unsigned IKivControl::SetFontSize(unsigned nSize, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nSize != m_nFontSize) {
        m_nFontSize = nSize;
        if (bRedraw) KivDraw();
    }
    return m_nFontSize;
}

unsigned IKivControl::SetWidthBorder(unsigned nWidth, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nWidth != m_nWidthBorder) {
        m_nWidthBorder = nWidth;
        // A border width change redraws only when the border style is on, since the border is not
        // drawn otherwise.
        if (bRedraw && CheckStyle(KIVSTYLE_BORDER)) KivDraw();
    }
    return m_nWidthBorder;
}

void IKivControl::GetMargin(unsigned char& l, unsigned char& r, unsigned char& t,
                            unsigned char& b) const {
    l = m_nMarginLeft;
    r = m_nMarginRight;
    t = m_nMarginTop;
    b = m_nMarginBottom;
}

// Margins change without a redraw; the new client area shows on the next draw.
void IKivControl::SetMargin(unsigned char l, unsigned char r, unsigned char t, unsigned char b) {
    CKivRenderGuard guard(this);
    m_nMarginLeft = l;
    m_nMarginRight = r;
    m_nMarginTop = t;
    m_nMarginBottom = b;
}

unsigned IKivControl::GetColorBackground(unsigned n) const {
    return CheckStateIndex(n, "IKivControl::GetColorBackground", __LINE__) ? m_clrBackground[n] : 0;
}
unsigned IKivControl::GetColorBorder(unsigned n) const {
    return CheckStateIndex(n, "IKivControl::GetColorBorder", __LINE__) ? m_clrBorder[n] : 0;
}
unsigned IKivControl::GetColorText(unsigned n) const {
    return CheckStateIndex(n, "IKivControl::GetColorText", __LINE__) ? m_clrText[n] : 0;
}

unsigned IKivControl::SetColorBackground(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivControl::SetColorBackground", __LINE__)) return 0;
    CKivRenderGuard guard(this);
    if (m_clrBackground[n] != c) {
        m_clrBackground[n] = c;
        if (bRedraw) KivDraw();
    }
    return c;
}

unsigned IKivControl::SetColorBorder(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivControl::SetColorBorder", __LINE__)) return 0;
    CKivRenderGuard guard(this);
    if (m_clrBorder[n] != c) {
        m_clrBorder[n] = c;
        if (bRedraw && CheckStyle(KIVSTYLE_BORDER)) KivDraw();
    }
    return c;
}

unsigned IKivControl::SetColorText(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivControl::SetColorText", __LINE__)) return 0;
    CKivRenderGuard guard(this);
    if (m_clrText[n] != c) {
        m_clrText[n] = c;
        if (bRedraw) KivDraw();
    }
    return c;
}

unsigned IKivControl::GetDrawState() {
    // The order of precedence is disabled, focused, selected, then normal; the result indexes the
    // colour arrays.
    if (!IsEnabled()) return ZANCONTROL_STATE_DISABLED;
    if (CheckState(KIVITEM_STATE_FOCUSED)) return ZANCONTROL_STATE_FOCUSED;
    if (CheckState(KIVITEM_STATE_SELECTED)) return ZANCONTROL_STATE_SELECTED;
    return ZANCONTROL_STATE_NORMAL;
}

// The handler is a member function pointer called on the owner when there is one, else on the
// parent; a null handler or no target gives 0.
int IKivControl::OnEventEx(KivEventHandler pHandler, void* pUserData) {
    if (!pHandler) return 0;
    CZanObject* target =
        m_pOwner ? static_cast<CZanObject*>(m_pOwner) : static_cast<CZanObject*>(m_pParent);
    if (!target) return 0;
    return (target->*pHandler)(this, pUserData);
}

int IKivControl::OnEvent(KivEventHandler pHandler, void* pUserData) {
    if (!pHandler) return 0;
    // The wait cursor is shown for the whole handler, and the arrow is set afterwards, whatever
    // cursor was there before.
    SDLCursorSet(SDL_SYSTEM_CURSOR_WAIT);
    int r = OnEventEx(pHandler, pUserData);
    SDLCursorSet(SDL_SYSTEM_CURSOR_ARROW);
    return r;
}
