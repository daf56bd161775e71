// The keyboard's pages: keys made from the layout table, their clicks turned
// into text records or function ids for the keyboard.
#include "kivkeyboardpage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kivimage.h"
#include "kivkit.h"

namespace {

// Captions of function keys whose icon the image store does not have.
const char* const FALLBACK[KIVKEYBOARD_FUNC_ALL] = {"Del", "Shift", "<",    ">", "123",
                                                    "#+=", "abc",   "Lang", "OK"};
// Caption of the Shift key while shift is on and no icon is available.
constexpr const char* FALLBACK_SHIFTED = "SHIFT";

// Key and function ids are carried as integers in the event's pointer argument.
intptr_t IdOf(void* p) {
    return reinterpret_cast<intptr_t>(p);
}

}  // namespace

CKivKeyboardKey::CKivKeyboardKey(const char* pLabel, int nID) : IKivButton(nullptr, nID) {
    SetLabel(pLabel, false);
}

// An equal label returns early. The new caption and its wide copy are built first and swapped in
// under the render guard, so a draw never sees one without the other. The old buffers, now held in
// text and textW, are freed after the guard ends.
void CKivKeyboardKey::SetLabel(const char* pLabel, bool bRedraw) {
    if (CZanString::IsEqual(m_szText, pLabel)) return;
    char* text = CZanString::Clone(pLabel, 0);
    char16_t* textW = nullptr;
    unsigned length = 0;
    TextM2W(text, textW, length);
    {
        CKivRenderGuard guard(this);
        std::swap(m_szText, text);
        std::swap(m_szTextW, textW);
        std::swap(m_nTextLength, length);
    }
    free(text);
    free(textW);
    if (bRedraw) KivDraw();
}

IKivKeyboardBase::IKivKeyboardBase(unsigned nLayout) : IKivView(nullptr), m_nLayout(nLayout) {
    SetMargin(0, 0, 0, 0);
}

IKivKeyboardBase::~IKivKeyboardBase() {
    ReleaseKeys();
}

// Releases every key and empties the list; m_slots is left as it is.
void IKivKeyboardBase::ReleaseKeys() {
    for (CKivKeyboardKey* key : m_keys) key->Release();
    m_keys.clear();
}

int IKivKeyboardBase::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                             tag_KivRect* pRect) {
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        // One keyboard interval serves as both the horizontal and the vertical gap between keys.
        m_nIntervalX = m_nIntervalY = param->GetIntervalKeyboard();
    }
    int r = IKivView::Create(pParent, nStyle, nFlags | KIVFLAG_NOMOVE | 0x2, pRect);
    if (r != ZAN_OK) return r;
    // Images 0-8 are the function keys, 9 Shift while on, 10 space; each
    // has a plain and a highlighted picture.
    if (IKivImage* images = GetImage()) {
        // The selected and focused states take the highlighted picture; the other states take the
        // plain one.
        for (unsigned row = 0; row < KIVKEYBOARD_ICON_ROWS; ++row)
            for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st)
                m_pImageIcon[row][st] = images->GetImageSystem(
                    KIV_IMAGE_GROUP_BASE3, static_cast<unsigned char>(row),
                    st == ZANCONTROL_STATE_SELECTED || st == ZANCONTROL_STATE_FOCUSED ? 1 : 0);
    }

    // Null when the parent is not an IKivKeyboard; the keys then keep their own colours.
    auto* keyboard = dynamic_cast<IKivKeyboard*>(pParent);
    tag_KivRect c;
    GetClientRect(c);
    // Slots are laid out from 0,0 at the client size and offset by the client origin below.
    // m_keys[i] is made from m_slots[i], an order that FindKey and Shift rely on.
    m_slots = KivKeyboardLayout(m_nLayout, c.w, c.h, static_cast<int>(m_nIntervalX),
                                static_cast<int>(m_nIntervalY));
    for (const tag_KivKEYSLOT& slot : m_slots) {
        const char* label = nullptr;
        char digit[4];
        KivEventHandler handler = nullptr;
        // The key's id is the slot index, except for letters. Letters all share
        // KIVKEYBOARD_KEY_LETTER and are told apart by their caption.
        int id = slot.nIndex;
        switch (slot.nKind) {
            case KIVKEY_DIGIT:
                // Slot index 7 gives the caption "7".
                std::snprintf(digit, sizeof digit, "%d", slot.nIndex);
                label = digit;
                handler =
                    static_cast<KivEventHandler>(&IKivKeyboardBase::OnEventButtonNumberClicked);
                break;
            case KIVKEY_LETTER:
                label =
                    KivKeyboardLetter(m_nLayout, static_cast<unsigned>(slot.nIndex), m_bShifted);
                id = KIVKEYBOARD_KEY_LETTER;
                handler =
                    static_cast<KivEventHandler>(&IKivKeyboardBase::OnEventButtonLetterClicked);
                break;
            case KIVKEY_SYMBOL:
            case KIVKEY_SPACE:
                // A KIVKEY_SPACE slot gets no caption here; it takes the space icon below.
                label = slot.nKind == KIVKEY_SYMBOL ? KivKeyboardSymbol(slot.nIndex) : nullptr;
                handler =
                    static_cast<KivEventHandler>(&IKivKeyboardBase::OnEventButtonSymbolClicked);
                break;
            default:
                handler =
                    static_cast<KivEventHandler>(&IKivKeyboardBase::OnEventButtonFunctionClicked);
                break;
        }
        auto* key = new CKivKeyboardKey(label, id);
        if (keyboard)
            for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st) {
                key->SetColorBackground(st, keyboard->GetColorBackgroundBtn(st), false);
                key->SetColorText(st, keyboard->GetColorTextBtn(st), false);
            }
        key->SetButtonClicked(handler);
        if (slot.nKind == KIVKEY_FUNCTION) {
            unsigned fn = static_cast<unsigned>(slot.nIndex);
            // The number, symbol and letter page keys always show text. Other function keys take
            // their icon row, with FALLBACK[fn] as the caption where no normal-state icon exists.
            const char* caption = nullptr;
            if (fn == KIVKEYBOARD_FUNC_NUMBER) caption = "123";
            if (fn == KIVKEYBOARD_FUNC_SYMBOL) caption = "#+=";
            if (fn == KIVKEYBOARD_FUNC_LETTER) caption = "abc";
            if (caption)
                key->SetLabel(caption, false);
            else
                ApplyIcons(key, fn, FALLBACK[fn]);
        } else if (slot.nIndex == KIVKEYBOARD_KEY_SPACE) {
            ApplyIcons(key, KIVKEYBOARD_ICON_SPACE, nullptr);
        }
        key->SetMargin(0, 0, 0, 0);
        tag_KivRect kr = slot.rect;
        kr.x += c.x;
        kr.y += c.y;
        // Keys take the focus while pressed, so a click is the key both
        // pressed and released on.
        r = key->Create(this, 0, KIVFLAG_FOCUS, &kr);
        // The failed key is not yet in m_keys, so it is released here; keys already added go with
        // ReleaseKeys.
        if (r != ZAN_OK) {
            key->Release();
            return r;
        }
        m_keys.push_back(key);
        // "...", "www.", ".com" and the suffix are long: a smaller font (the
        // key takes the tier's size in Create, so this comes after).
        if (m_nLayout == KIVKEYBOARD_LAYOUT_SYMBOL && slot.nKind == KIVKEY_SYMBOL &&
            slot.nIndex >= 32 && slot.nIndex < KIVKEYBOARD_KEY_SPACE)
            key->SetFontSize(3 * m_nFontSize / 4, true);
        key->ShowWindow(true);
    }
    return ZAN_OK;
}

// Icons are set for every state. The fallback caption is used only when the normal state has no
// icon; otherwise the caption is cleared.
void IKivKeyboardBase::ApplyIcons(CKivKeyboardKey* pKey, unsigned nRow, const char* pFallback) {
    for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st)
        pKey->SetImageIcon(m_pImageIcon[nRow][st], st, false);
    pKey->SetLabel(m_pImageIcon[nRow][ZANCONTROL_STATE_NORMAL] ? nullptr : pFallback, false);
}

CKivKeyboardKey* IKivKeyboardBase::GetKey(unsigned nIndex) const {
    // An index out of range gives null.
    return nIndex < m_keys.size() ? m_keys[nIndex] : nullptr;
}

CKivKeyboardKey* IKivKeyboardBase::FindKey(unsigned char nKind, int nIndex) const {
    // Searches linearly and returns the first key whose slot matches both kind and index, or null
    // if none does.
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_slots[i].nKind == nKind && m_slots[i].nIndex == nIndex) return m_keys[i];
    return nullptr;
}

// Applies only to keys already built on this page.
void IKivKeyboardBase::SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    for (CKivKeyboardKey* key : m_keys) key->SetColorBackground(nState, nColor, bRedraw);
}

void IKivKeyboardBase::SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    for (CKivKeyboardKey* key : m_keys) key->SetColorText(nState, nColor, bRedraw);
}

// Only the icon table changes. Create refills it from the image store, when one exists, before
// building the keys, and Shift rereads it on each toggle. Keys already built otherwise keep their
// icons.
void IKivKeyboardBase::SetImageFunction(unsigned nFunction, unsigned nState,
                                        tag_Kiv_IMAGE* pImage) {
    // Checked in every build: the table has no room beyond these.
    if (nFunction >= KIVKEYBOARD_FUNC_ALL || nState >= ZANCONTROL_STATE_ALL) return;
    m_pImageIcon[nFunction][nState] = pImage;
}

void IKivKeyboardBase::SetImageSpace(unsigned nState, tag_Kiv_IMAGE* pImage) {
    if (nState >= ZANCONTROL_STATE_ALL) return;
    m_pImageIcon[KIVKEYBOARD_ICON_SPACE][nState] = pImage;
}

tag_Kiv_IMAGE* IKivKeyboardBase::GetImageIcon(unsigned nRow, unsigned nState) const {
    if (nRow >= KIVKEYBOARD_ICON_ROWS || nState >= ZANCONTROL_STATE_ALL) return nullptr;
    return m_pImageIcon[nRow][nState];
}

int IKivKeyboardBase::OnEventButtonFunctionClicked(IKivControl*, void* pID) {
    return OnEvent(m_fnFuncClicked, pID);
}

// The record is built on the stack from the key's current caption and passed by address, so it
// lasts only for the handler's call.
int IKivKeyboardBase::FireText(IKivControl* pKey, int nID) {
    auto* key = static_cast<IKivButton*>(pKey);
    tag_KivKEYBOARD_TEXT text{nID, key->GetText(), key->GetTextUnicode(), key->GetTextLength()};
    return OnEvent(m_fnTextClicked, &text);
}

int IKivKeyboardBase::OnEventButtonLetterClicked(IKivControl* pKey, void* pID) {
    return FireText(pKey, static_cast<int>(IdOf(pID)));
}

int IKivKeyboardBase::OnEventButtonNumberClicked(IKivControl* pKey, void* pID) {
    return FireText(pKey, static_cast<int>(IdOf(pID)));
}

int IKivKeyboardBase::OnEventButtonSymbolClicked(IKivControl* pKey, void* pID) {
    int id = static_cast<int>(IdOf(pID));
    // The space key's caption is not used. A fixed record of one blank, with length 1, is sent for
    // it on every page.
    if (id != KIVKEYBOARD_KEY_SPACE) return FireText(pKey, id);
    static const char16_t SPACE_W[] = u" ";
    tag_KivKEYBOARD_TEXT text{KIVKEYBOARD_KEY_SPACE, " ", SPACE_W, 1};
    return OnEvent(m_fnTextClicked, &text);
}

IKivKeyboardLetter::IKivKeyboardLetter(unsigned nLayout) : IKivKeyboardBase(nLayout) {}

// Toggles this page only; the keyboard calls it on both letter pages to keep them alike.
void IKivKeyboardLetter::Shift() {
    m_bShifted = !m_bShifted;
    if (CKivKeyboardKey* key = FindKey(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_SHIFT)) {
        // Shift's icon comes from its own row when shift is off and from the shifted row when it
        // is on. Without a normal-state icon, the caption becomes "SHIFT" or "Shift".
        unsigned row =
            m_bShifted ? unsigned{KIVKEYBOARD_ICON_SHIFTED} : unsigned{KIVKEYBOARD_FUNC_SHIFT};
        for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st)
            key->SetImageIcon(m_pImageIcon[row][st], st, false);
        key->SetLabel(m_pImageIcon[row][ZANCONTROL_STATE_NORMAL] ? nullptr
                      : m_bShifted                               ? FALLBACK_SHIFTED
                                                                 : FALLBACK[KIVKEYBOARD_FUNC_SHIFT],
                      false);
        // The label and icons above were set without a redraw, so the key is drawn once here.
        key->KivDraw();
    }
    // Every letter key is relabelled from the layout's table in the new case and redrawn.
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_slots[i].nKind == KIVKEY_LETTER)
            m_keys[i]->SetLabel(
                KivKeyboardLetter(m_nLayout, static_cast<unsigned>(m_slots[i].nIndex), m_bShifted),
                true);
}

IKivKeyboardNumber::IKivKeyboardNumber() : IKivKeyboardBase(KIVKEYBOARD_LAYOUT_NUMBER) {}

IKivKeyboardSymbol::IKivKeyboardSymbol() : IKivKeyboardBase(KIVKEYBOARD_LAYOUT_SYMBOL) {}
