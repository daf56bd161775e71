// On-screen keyboard: its pages, page switching and Shift.
#include "kivkeyboard.h"

#include <array>
#include <cstdint>

#include "kivkeyboardpage.h"
#include "kivkit.h"

// The constructor copies the colours, so changing them affects only keyboards made afterwards; the
// type is read by the symbol page when its keys are built.
struct tag_KivKEYBOARD_DEFAULTS {
    unsigned clrBackground;
    unsigned clrBorder;
    unsigned clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    unsigned clrTextBtn[ZANCONTROL_STATE_ALL];
    unsigned nKeyboardType;  // chooses the symbol page's suffix key only
};

tag_KivKEYBOARD_DEFAULTS IKivKeyboard::s_defaults = {
    0xFF422929,
    0xFF005298,
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C, 0xFF1E1E1E},
    KIVKEYBOARD_TYPE_LATIN,
};

// A type above KIVKEYBOARD_TYPE_LATIN_CYRILLIC falls back to KIVKEYBOARD_TYPE_LATIN. The default
// type in s_defaults is not consulted here.
IKivKeyboard::IKivKeyboard(unsigned nType)
    : IKivView(nullptr),
      m_nKeyboardType(nType > KIVKEYBOARD_TYPE_LATIN_CYRILLIC ? KIVKEYBOARD_TYPE_LATIN : nType) {
    // Of the background and border, only the normal state takes defaults.
    m_clrBackground[ZANCONTROL_STATE_NORMAL] = s_defaults.clrBackground;
    m_clrBorder[ZANCONTROL_STATE_NORMAL] = s_defaults.clrBorder;
    for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st) {
        m_clrBackgroundBtn[st] = s_defaults.clrBackgroundBtn[st];
        m_clrTextBtn[st] = s_defaults.clrTextBtn[st];
    }
}

// The order is fixed with the number page first. Pages that were not built are null, so every
// caller checks.
std::array<IKivKeyboardBase*, 4> IKivKeyboard::Pages() const {
    return {m_pPageNumber, m_pPageSymbol, m_pPageLetter, m_pPageLetter2};
}

IKivKeyboard::~IKivKeyboard() {
    for (IKivKeyboardBase* page : Pages())
        if (page) page->Release();
}

int IKivKeyboard::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        m_nWidthBorder = param->GetWidthBorder();
    }
    int r = IKivView::Create(pParent, nStyle, nFlags | KIVFLAG_NOMOVE | 0x2, pRect);
    if (r != ZAN_OK) return r;
    tag_KivRect c;
    GetClientRect(c);

    unsigned type = m_nKeyboardType;
    // The order of the types decides which pages exist. A number keyboard builds only the number
    // page, and each higher threshold passed adds the symbol page, then the first letter page,
    // then the second letter page.
    if (type >= KIVKEYBOARD_TYPE_NUMBER) m_pPageNumber = new IKivKeyboardNumber();
    if (type >= KIVKEYBOARD_TYPE_NUMBER_SYMBOL) m_pPageSymbol = new IKivKeyboardSymbol();
    if (type >= KIVKEYBOARD_TYPE_LATIN)
        m_pPageLetter = new IKivKeyboardLetter(KIVKEYBOARD_LAYOUT_LATIN);
    // The second letter page takes the keyboard type itself as its layout.
    if (type >= KIVKEYBOARD_TYPE_LATIN_LATIN) m_pPageLetter2 = new IKivKeyboardLetter(type);
    for (IKivKeyboardBase* page : Pages()) {
        if (!page) continue;
        // Colour and both click handlers are set on each page before its Create. The page's key
        // clicks then reach OnEventTextClicked and OnEventFuncClicked.
        page->SetColorBackground(ZANCONTROL_STATE_NORMAL, m_clrBackground[ZANCONTROL_STATE_NORMAL],
                                 false);
        page->SetTextClicked(static_cast<KivEventHandler>(&IKivKeyboard::OnEventTextClicked));
        page->SetFuncClicked(static_cast<KivEventHandler>(&IKivKeyboard::OnEventFuncClicked));
        // Hidden until switched to.
        r = page->Create(this, 0, 0, &c);
        // A failing page stops the build. Pages already made stay in their members and are
        // released by the destructor.
        if (r != ZAN_OK) return r;
    }
    // The first letter page is shown if it was built; otherwise the number page is shown.
    if (m_pPageLetter)
        m_pPageLetter->ShowWindow(true);
    else
        m_pPageNumber->ShowWindow(true);
    return ZAN_OK;
}

// Returns the function id of the first shown page, checking in the order number, symbol, letter,
// second letter. Returns -1 when no page is shown.
int IKivKeyboard::GetShownPage() const {
    const std::pair<IKivKeyboardBase*, int> pages[] = {
        {m_pPageNumber, KIVKEYBOARD_FUNC_NUMBER},
        {m_pPageSymbol, KIVKEYBOARD_FUNC_SYMBOL},
        {m_pPageLetter, KIVKEYBOARD_FUNC_LETTER},
        {m_pPageLetter2, KIVKEYBOARD_FUNC_LETTER2},
    };
    for (const auto& [page, id] : pages)
        if (page && page->CheckState(KIVITEM_STATE_SHOWN)) return id;
    return -1;
}

// Only a null item is acted on: it clears the hovered key on every page. Any other item is
// accepted and ignored.
bool IKivKeyboard::SetSelectedItem(IKivItem* pItem) {
    if (pItem) return true;
    for (IKivKeyboardBase* page : Pages())
        if (page) page->SetSelectedItem(nullptr);
    return true;
}

// Passes the page's text record unchanged to the keyboard's own text handler.
int IKivKeyboard::OnEventTextClicked(IKivControl*, void* pText) {
    return OnEvent(m_fnTextClicked, pText);
}

int IKivKeyboard::OnEventFuncClicked(IKivControl* pPage, void* pID) {
    // The function id travels as the pointer's integer value.
    auto id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pID));
    IKivKeyboardBase* target = nullptr;
    switch (id) {
        case KIVKEYBOARD_FUNC_SHIFT:
            // Both letter pages keep one Shift state.
            if (m_pPageLetter) m_pPageLetter->Shift();
            if (m_pPageLetter2) m_pPageLetter2->Shift();
            return 0;
        case KIVKEYBOARD_FUNC_NUMBER:
            target = m_pPageNumber;
            break;
        case KIVKEYBOARD_FUNC_SYMBOL:
            target = m_pPageSymbol;
            break;
        case KIVKEYBOARD_FUNC_LETTER:
            target = m_pPageLetter;
            break;
        case KIVKEYBOARD_FUNC_LETTER2:
            target = m_pPageLetter2;
            break;
        default:
            // Ids other than Shift and the page switches, such as Backspace, the caret keys and
            // close, go to the keyboard's function handler.
            return OnEvent(m_fnFuncClicked, pID);
    }
    // An id for a page this type did not build, or for the page already shown, changes nothing and
    // is not forwarded.
    if (target && target != pPage) {
        // The page that goes keeps no hovered key for its next showing.
        pPage->SetSelectedItem(nullptr);
        pPage->HideWindow();
        target->ShowWindow(true);
    }
    return 0;
}

// An invalid state returns 0. An unchanged colour returns at once without touching the pages.
// Otherwise the colour is stored and pushed to the keys of every built page.
unsigned IKivKeyboard::SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!KivCheckState(nState, "IKivKeyboard::SetColorBackgroundBtn", __LINE__)) return 0;
    if (m_clrBackgroundBtn[nState] == nColor) return nColor;
    m_clrBackgroundBtn[nState] = nColor;
    for (IKivKeyboardBase* page : Pages())
        if (page) page->SetColorBackgroundBtn(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivKeyboard::SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!KivCheckState(nState, "IKivKeyboard::SetColorTextBtn", __LINE__)) return 0;
    if (m_clrTextBtn[nState] == nColor) return nColor;
    m_clrTextBtn[nState] = nColor;
    for (IKivKeyboardBase* page : Pages())
        if (page) page->SetColorTextBtn(nState, nColor, bRedraw);
    return nColor;
}

// An invalid state reads as 0.
unsigned IKivKeyboard::GetColorBackgroundBtn(unsigned nState) const {
    return KivCheckState(nState, "IKivKeyboard::GetColorBackgroundBtn", __LINE__)
               ? m_clrBackgroundBtn[nState]
               : 0;
}

unsigned IKivKeyboard::GetColorTextBtn(unsigned nState) const {
    return KivCheckState(nState, "IKivKeyboard::GetColorTextBtn", __LINE__) ? m_clrTextBtn[nState]
                                                                            : 0;
}

// Takes effect for keyboards constructed after the call.
void IKivKeyboard::SetDefaultColorBackground(unsigned nColor) {
    s_defaults.clrBackground = nColor;
}

void IKivKeyboard::SetDefaultColorBorder(unsigned nColor) {
    s_defaults.clrBorder = nColor;
}

void IKivKeyboard::SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivKeyboard::SetDefaultColorBackgroundBtn", __LINE__))
        s_defaults.clrBackgroundBtn[nState] = nColor;
}

void IKivKeyboard::SetDefaultColorTextBtn(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivKeyboard::SetDefaultColorTextBtn", __LINE__))
        s_defaults.clrTextBtn[nState] = nColor;
}

// A type out of range becomes KIVKEYBOARD_TYPE_LATIN. The symbol page chooses its suffix key from
// this value.
void IKivKeyboard::SetDefaultKeyboardType(unsigned nType) {
    if (nType < KIVKEYBOARD_TYPE_LATIN || nType > KIVKEYBOARD_TYPE_LATIN_CYRILLIC)
        nType = KIVKEYBOARD_TYPE_LATIN;
    s_defaults.nKeyboardType = nType;
}

unsigned IKivKeyboard::GetDefaultKeyboardType() {
    return s_defaults.nKeyboardType;
}
