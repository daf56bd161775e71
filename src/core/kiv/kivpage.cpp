// Page: caption band, title, the screen's page list and closing.
#include "kivpage.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "kivdc.h"
#include "kivlanguage.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "sdlscreen.h"
#include "zanstring.h"

// Class-wide defaults that each new page copies in its constructor; changing them later affects
// only pages constructed afterwards, not ones that already exist.
IKivPage::tag_KivPAGE_DEFAULTS IKivPage::s_defaults = {
    {
        {0xFF633942, 0xFF633942, 0xFF633942, 0xFF633942},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    },
    0xFF1E1E1E,
    0xFFC6BDBD,
};

IKivPage::IKivPage(const char* pName)
    : IKivControl(pName, 1), m_clrTitle(s_defaults.clrTitle), m_clrCaption(s_defaults.clrCaption) {
    // The title goes through KivGetParseString, so a name such as "&Key" shows the table's text
    // for "Key", while other names show as written; a null name becomes an empty title.
    ApplyDefaults(s_defaults.control);
    const char* title = IKivLanguage::KivGetParseString(pName ? pName : "");
    m_szTitle = CZanString::Clone(title ? title : "");
    // A UTF-16 copy of the title is kept beside the byte string because caption drawing uses the
    // wide text.
    TextM2W(m_szTitle, m_szTitleW, m_nTitleLength);
}

IKivPage::~IKivPage() {
    std::free(m_szTitle);
    std::free(m_szTitleW);
}

// The same colour goes into all four state entries, so every state of later pages gets it.
void IKivPage::SetDefaultColorBackground(unsigned c) {
    for (unsigned& x : s_defaults.control.clrBackground) x = c;
}
void IKivPage::SetDefaultColorBorder(unsigned c) {
    for (unsigned& x : s_defaults.control.clrBorder) x = c;
}
void IKivPage::SetDefaultColorTitle(unsigned c) {
    s_defaults.clrTitle = c;
}
void IKivPage::SetDefaultColorCaption(unsigned c) {
    s_defaults.clrCaption = c;
}

int IKivPage::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    // The metrics are set before the control is published: from then on
    // the render thread may paint it, and a caption width set afterwards
    // would not show until something else repainted the page. A screen
    // without layout metrics keeps the control defaults.
    if (!IsClosed()) return IKivControl::Create(pParent, nStyle, nFlags, pRect);
    IKivParam* p = nullptr;
    ISDLScreen* screen = nullptr;
    // A parent value below 32 is taken as a screen index, not an item pointer; the page then reads
    // its metrics from that screen's parameter set.
    if (reinterpret_cast<uintptr_t>(pParent) < 32)
        screen = SDLGetScreen(static_cast<int>(reinterpret_cast<uintptr_t>(pParent)));
    else if (pParent)
        p = pParent->GetParam();
    // Any screen that is found supplies the parameter set here.
    if (screen) p = screen->GetParamSet();
    if (p) {
        m_nMarginLeft = p->GetPageMarginLeft();
        m_nMarginRight = p->GetPageMarginRight();
        m_nMarginTop = p->GetPageMarginTop();
        m_nMarginBottom = p->GetPageMarginBottom();
        m_nFontSize = p->GetFontSize();
        m_nFontSizeTitle = p->GetFontSizeTitle();
        // The border width is stored doubled: a parameter value of 3 gives a 6-pixel border.
        m_nWidthBorder = 2 * p->GetWidthBorder();
        m_nWidthCaption = p->GetWidthCaption();
    }
    // The screen found above is released once its metrics have been read.
    if (screen) screen->Release();
    int ret = IKivControl::Create(pParent, nStyle, nFlags, pRect);
    if (ret != ZAN_OK) return ret;
    // A page joins the screen's page list only if it is already shown and has KIVSTYLE_PAGE; a
    // hidden page joins later, through ShowWindow.
    if (CheckState(KIVITEM_STATE_SHOWN) && CheckStyle(KIVSTYLE_PAGE))
        if (ISDLScreen* s = KivScreenOf(GetScreen())) s->AddPage(this);
    return ZAN_OK;
}

bool IKivPage::ShowWindow(bool bRedraw) {
    // If the base call fails, the page list is left unchanged, so it stays in step with
    // visibility.
    if (!IKivControl::ShowWindow(bRedraw)) return false;
    if (CheckStyle(KIVSTYLE_PAGE))
        if (ISDLScreen* s = KivScreenOf(GetScreen())) s->AddPage(this);
    return true;
}

bool IKivPage::HideWindow() {
    if (!IKivControl::HideWindow()) return false;
    if (CheckStyle(KIVSTYLE_PAGE))
        if (ISDLScreen* s = KivScreenOf(GetScreen())) s->RemovePage(this);
    return true;
}

// Example: a 200x100 page with border 4 and caption 20 gets {4,4,192,20} at the top and
// {4,76,192,20} at the bottom; any other alignment leaves an empty rectangle.
void IKivPage::GetCaptionRect(tag_KivRect& r) {
    r = {0, 0, 0, 0};
    if (!CheckStyle(KIVSTYLE_CAPTION) || m_nWidthCaption == 0) return;
    int b = CheckStyle(KIVSTYLE_BORDER) ? static_cast<int>(m_nWidthBorder) : 0;
    int cw = static_cast<int>(m_nWidthCaption);
    if (m_nAlignCaption == CAPTION_TOP)
        r = {b, b, m_rect.w - 2 * b, cw};
    else if (m_nAlignCaption == CAPTION_BOTTOM)
        r = {b, m_rect.h - cw - b, m_rect.w - 2 * b, cw};
    if (r.x < 0) r.x = 0;
    if (r.y < 0) r.y = 0;
    if (r.w < 0) r.w = 0;
    if (r.h < 0) r.h = 0;
}

// Example: 200x100, border 4, top caption 20, all margins 5: the border step gives {4,4,192,92},
// the caption step {4,24,192,72}, and the margins {9,29,182,62}. A bottom caption only shortens
// the height. Negative results are clamped to 0.
void IKivPage::GetClientRect(tag_KivRect& r) {
    r = {0, 0, m_rect.w, m_rect.h};
    if (CheckStyle(KIVSTYLE_BORDER)) {
        int b = static_cast<int>(m_nWidthBorder);
        r = {b, b, r.w - 2 * b, r.h - 2 * b};
    }
    if (CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) {
        int cw = static_cast<int>(m_nWidthCaption);
        if (m_nAlignCaption == CAPTION_TOP) {
            r.y += cw;
            r.h -= cw;
        } else if (m_nAlignCaption == CAPTION_BOTTOM) {
            r.h -= cw;
        }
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

bool IKivPage::PointInCaption(int x, int y) {
    tag_KivRect c;
    GetCaptionRect(c);
    if (c.w <= 0 || c.h <= 0) return false;
    // The point is turned into page coordinates first, and both edges count as inside.
    ScreenToClient(x, y);
    return x >= c.x && x <= c.x + c.w && y >= c.y && y <= c.y + c.h;
}

bool IKivPage::OnKivDraw() {
    bool result;
    // When there is nothing to paint, BeginRepaint's own result is returned unchanged.
    IKivDC* dc = BeginRepaint(result);
    if (!dc) return result;
    // The layers are drawn in order from back to front, so a subclass's OnDraw paints over the
    // caption.
    OnDrawBackGround(dc);
    OnDrawBorder(dc);
    OnDrawCaption(dc);
    OnDraw(dc);
    EndRepaint(dc);
    return true;
}

void IKivPage::OnDrawBackGround(IKivDC* pDC) {
    tag_KivRect r;
    GetClientRect(r);
    // The margins are added back, so the fill covers everything inside the border and caption.
    r.x -= m_nMarginLeft;
    r.y -= m_nMarginTop;
    r.w += m_nMarginLeft + m_nMarginRight;
    r.h += m_nMarginTop + m_nMarginBottom;
    pDC->SetDrawColor(m_clrBackground[0]);
    pDC->FillRects(&r, 1);
}

void IKivPage::OnDrawBorder(IKivDC* pDC) {
    if (!CheckStyle(KIVSTYLE_BORDER) || m_nWidthBorder == 0) return;
    pDC->SetDrawColor(m_clrBorder[0]);
    pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
}

void IKivPage::OnDrawCaption(IKivDC* pDC) {
    if (!CheckStyle(KIVSTYLE_CAPTION) || m_nWidthBorder == 0 || !pDC) return;
    tag_KivRect r;
    GetCaptionRect(r);
    if (r.w <= 0 || r.h <= 0) return;
    pDC->SetDrawColor(m_clrCaption);
    pDC->FillRect(r.x, r.y, r.w, r.h);
    // The title is inset by the horizontal margins; a title font size of 0 falls back to the body
    // font size.
    r.x += m_nMarginLeft;
    r.w -= m_nMarginLeft + m_nMarginRight;
    pDC->SetTextColor(m_clrTitle);
    pDC->SetFontSize(static_cast<int>(m_nFontSizeTitle ? m_nFontSizeTitle : m_nFontSize));
    if (m_szTitleW) pDC->DrawTextFitW(m_szTitleW, &r, m_nAlignTitle);
}

// Empty hook that subclasses override to draw page content.
void IKivPage::OnDraw(IKivDC*) {}

void IKivPage::OnMessage(unsigned nMsg, void*, void*) {
    if (nMsg != KIVMSG_CLOSE) return;
    // Hiding the page first takes it off the screen's page list before it is deleted.
    HideWindow();
    Delete();
}

bool IKivPage::OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    if (IKivControl::OnRButtonDown(nButtons, nClicks, point)) return true;
    // The owner must agree (reason 1) before closing; the close is posted, and the hide and delete
    // happen later in OnMessage. The click counts as handled either way.
    if (m_pOwner && m_pOwner->OnPageClosing(this, 1))
        KivPostMessage(KIVMSG_CLOSE, nullptr, nullptr);
    return true;
}

bool IKivPage::ClosePage(unsigned nReason) {
    // A page without an owner, or whose owner refuses, stays open; otherwise the result says
    // whether the message was posted.
    if (!m_pOwner || !m_pOwner->OnPageClosing(this, nReason)) return false;
    return KivPostMessage(KIVMSG_CLOSE, nullptr, nullptr);
}

void IKivPage::SetTitle(const char* pText, bool bRedraw) {
    const char* t = IKivLanguage::KivGetParseString(pText ? pText : "");
    if (!t) t = "";
    // The new title is copied before the old one is freed: t may point
    // into the current title.
    char* title = nullptr;
    char16_t* titleW = nullptr;
    unsigned length = 0;
    {
        // The guard keeps the render thread out while the title pointers are swapped; the old
        // buffers are freed only after it is released.
        CKivRenderGuard guard(this);
        // An unchanged title returns here, with no copy and no redraw.
        if (m_szTitle && CZanString::IsEqual(m_szTitle, t)) return;
        title = CZanString::Clone(t);
        TextM2W(title, titleW, length);
        std::swap(m_szTitle, title);
        std::swap(m_szTitleW, titleW);
        std::swap(m_nTitleLength, length);
    }
    std::free(title);
    std::free(titleW);
    if (bRedraw && CheckStyle(KIVSTYLE_CAPTION)) KivDraw();
}

const char* IKivPage::GetTitle() {
    return m_szTitle ? m_szTitle : "";
}

void IKivPage::RedrawCaption(bool bRedraw) {
    if (bRedraw && CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) KivDraw();
}

// Each setter returns the resulting value and redraws only on a real change, and only when the
// caption style is set and its width is above 0.
#define KIV_PAGE_SETTER(Name, field)                    \
    unsigned IKivPage::Name(unsigned v, bool bRedraw) { \
        CKivRenderGuard guard(this);                    \
        if (field != v) {                               \
            field = v;                                  \
            RedrawCaption(bRedraw);                     \
        }                                               \
        return field;                                   \
    }
KIV_PAGE_SETTER(SetFontSizeTitle, m_nFontSizeTitle)
KIV_PAGE_SETTER(SetColorTitle, m_clrTitle)
KIV_PAGE_SETTER(SetAlignTitle, m_nAlignTitle)
KIV_PAGE_SETTER(SetWidthCaption, m_nWidthCaption)
KIV_PAGE_SETTER(SetColorCaption, m_clrCaption)
KIV_PAGE_SETTER(SetAlignCaption, m_nAlignCaption)
#undef KIV_PAGE_SETTER
