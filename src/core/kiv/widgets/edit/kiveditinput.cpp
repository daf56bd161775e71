// Edit field: Create with its inner buttons, keys, text input, the mouse,
// the on-screen keyboard and the Copy/Paste pop-up.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivbutton.h"
#include "kivedit.h"
#include "kiveditlayout.h"
#include "kiveditwidths.h"
#include "kivimage.h"
#include "kivkeyboard.h"
#include "kivkit.h"
#include "kivplace.h"
#include "sdlscreen.h"

namespace {

// Half-period of the caret blink: ShowKeyboard starts a tick that calls ToggleCaret at this
// interval, so the bar shows for 500 ms and hides for 500 ms.
constexpr unsigned CARET_PERIOD_MS = 500;
// Bits of m_nModifierKeys. OnKeyDown sets them and OnKeyUp clears them. Ctrl shortcuts test for
// exactly MOD_CTRL, so Ctrl+Shift+C does nothing.
constexpr unsigned MOD_SHIFT = 0x1, MOD_CTRL = 0x2;

// The inner buttons' icons (second system group): clear, revealed, hidden.
constexpr unsigned char ICON_GROUP = KIV_IMAGE_GROUP_BASE2;
constexpr unsigned char ICON_CLEAR = 7, ICON_REVEALED = 8, ICON_HIDDEN = 9;

// The lit (blue) picture in the enabled states: the plain one is dark grey,
// drawn for light backgrounds, and vanishes on the field's dark default.
void SetIcons(IKivButton* pButton, unsigned char nImage) {
    // A button without an image store keeps whatever icons it had. Otherwise the disabled state
    // gets the plain picture and every other state the lit one.
    IKivImage* images = pButton->GetImage();
    if (!images) return;
    tag_Kiv_IMAGE* plain = images->GetImageSystem(ICON_GROUP, nImage, 0);
    tag_Kiv_IMAGE* lit = images->GetImageSystem(ICON_GROUP, nImage, 1);
    pButton->SetImageIcon(lit, ZANCONTROL_STATE_NORMAL, false);
    pButton->SetImageIcon(plain, ZANCONTROL_STATE_DISABLED, true);
    pButton->SetImageIcon(lit, ZANCONTROL_STATE_SELECTED, false);
    pButton->SetImageIcon(lit, ZANCONTROL_STATE_FOCUSED, true);
}

}  // namespace

// The tick is stopped before it is deleted, since its callback captures this field and calls
// ToggleCaret.
IKivEdit::~IKivEdit() {
    m_pTick->Stop();
    delete m_pTick;
    if (m_pKeyPressed) m_pKeyPressed->Release();
    // The pop-ups and inner buttons are reference counted, so each non-null one is released rather
    // than deleted.
    for (IKivControl* c :
         {static_cast<IKivControl*>(m_pClipboard), static_cast<IKivControl*>(m_pButtonClear),
          static_cast<IKivControl*>(m_pButtonLook), static_cast<IKivControl*>(m_pKeyboard)})
        if (c) c->Release();
    // Both text buffers are handed to FreeText with their byte sizes: strlen for the narrow copy,
    // and length times two bytes for the UTF-16 one.
    FreeText(m_szText, m_szText ? std::strlen(m_szText) : 0);
    FreeText(m_szTextW, m_nLength * sizeof(char16_t));
    delete m_pWidths;
    delete m_pLayout;
}

// The parent's parameters, when present, replace the field's margins, border width and font size
// before anything is measured.
int IKivEdit::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nMarginLeft = p->GetMarginLeft();
        m_nMarginRight = p->GetMarginRight();
        m_nMarginTop = p->GetMarginTop();
        m_nMarginBottom = p->GetMarginBottom();
        m_nWidthBorder = p->GetWidthBorder();
        m_nFontSize = p->GetFontSize();
    }
    // The style decides the rectangles and the star width before the render
    // thread may paint the field.
    m_nStyle = nStyle | KIVSTYLE_CHILD;
    // If the current text cannot be measured, it is dropped and the field starts empty rather than
    // with widths that do not match its text.
    if (!MeasureText()) SwapTexts(nullptr, 0);
    Reset();
    // The base Create gives the field its rectangle. Only after that can a right-aligned start
    // position be fitted.
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags | 0x17, pRect);
    if (r != ZAN_OK) return r;
    // The start position and caret are refitted under the render guard, so the render thread never
    // draws with half-updated offsets.
    if (AlignsRight()) {
        // Placed against the right edge the field now has.
        CKivRenderGuard guard(this);
        FitStartPosition();
        CalcCaret();
    }
    // Builds one inner button. It returns nullptr when creation fails, and MoveWindow, OnClear and
    // OnEventLookClicked all test the member for null.
    auto makeButton = [this](KivEventHandler handler, unsigned char icon, bool look) {
        auto* b = new IKivButton(nullptr, -1);
        b->SetButtonClicked(handler);
        b->SetOwner(this);
        // States 0, 1 and 3 take the field's normal background and state 2 the disabled one. These
        // are the same indexes OnDraw uses for the field itself.
        for (unsigned st : {0u, 1u, 3u}) b->SetColorBackground(st, m_clrBackground[0], true);
        b->SetColorBackground(2, m_clrBackground[2], true);
        tag_KivRect br;
        if (look)
            GetLookRect(br);
        else
            GetClearRect(br);
        // A button that failed to create is released here, so nothing leaks and the member stays
        // null.
        if (b->Create(this, 0, KIVBUTTON_FLAG_CLICKONDOWN, &br) != ZAN_OK) {
            b->Release();
            return static_cast<IKivButton*>(nullptr);
        }
        // The pictures come from the screen's image store, which the button
        // reaches only once created.
        SetIcons(b, icon);
        b->SetMargin(0, 0, 0, 0);
        // Inner buttons start hidden. Select shows them through ShowButtonInner only while the
        // field is selected and holds text.
        b->HideWindow();
        return b;
    };
    // The clear button exists unless KIVEDIT_STYLE_NOCLEAR is set. The look button exists only for
    // password fields, starting with the hidden-text icon.
    if (!CheckStyle(KIVEDIT_STYLE_NOCLEAR))
        m_pButtonClear = makeButton(static_cast<KivEventHandler>(&IKivEdit::OnEventClearClicked),
                                    ICON_CLEAR, false);
    if (CheckStyle(KIVEDIT_STYLE_PASSWORD))
        m_pButtonLook = makeButton(static_cast<KivEventHandler>(&IKivEdit::OnEventLookClicked),
                                   ICON_HIDDEN, true);
    return ZAN_OK;
}

// The keyboard and the pop-up are created on the page, not as children of the field. They must be
// deleted and released here before the base Delete runs.
int IKivEdit::Delete() {
    m_pTick->Stop();
    if (m_pKeyboard) {
        m_pKeyboard->Delete();
        m_pKeyboard->Release();
        m_pKeyboard = nullptr;
    }
    if (m_pClipboard) {
        m_pClipboard->Delete();
        m_pClipboard->Release();
        m_pClipboard = nullptr;
    }
    return IKivControl::Delete();
}

bool IKivEdit::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    // An unchanged rectangle returns early and skips both the refit and the redraw.
    if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
    CKivRenderGuard guard(this);
    // The base move does not redraw. The field redraws once at the end, after the start position,
    // caret and inner buttons have followed the new size.
    IKivControl::MoveWindow(x, y, w, h, false);
    // A right-aligned text follows the field's right edge.
    if (AlignsRight()) {
        FitStartPosition();
        CalcCaret();
    }
    tag_KivRect r;
    if (m_pButtonClear) {
        GetClearRect(r);
        m_pButtonClear->MoveWindow(r.x, r.y, r.w, r.h, true);
    }
    if (m_pButtonLook) {
        GetLookRect(r);
        m_pButtonLook->MoveWindow(r.x, r.y, r.w, r.h, true);
    }
    if (bRedraw) KivDraw();
    return true;
}

bool IKivEdit::Select(bool bSelect) {
    // The inner buttons show only when the field is being selected and its text is not empty.
    // Deselecting also clears any hovered inner button.
    ShowButtonInner(bSelect && m_nLength > 0);
    if (!bSelect) SetSelectedItem(nullptr);
    return IKivControl::Select(bSelect);
}

void IKivEdit::OnClear() {
    // Without a clear button, the event can only come from an unexpected caller, so it is traced
    // and ignored.
    if (!m_pButtonClear) {
        ZanPrintf(ZAN_TRACE_FORMAT, "src/core/kiv/kivedit", "IKivEdit::OnClear", __LINE__);
        return;
    }
    CKivRenderGuard guard(this);
    ShowButtonInner(false);
    // The text is emptied, the cached widths cleared, and caret, selection and scroll reset, all
    // under one guard so the render thread sees one consistent state.
    SwapTexts(nullptr, 0);
    m_pWidths->Clear();
    Reset();
    KivDraw();
}

void IKivEdit::SetLookIcons() {
    if (m_pButtonLook) SetIcons(m_pButtonLook, m_bRevealed ? ICON_REVEALED : ICON_HIDDEN);
}

int IKivEdit::OnEventClearClicked(IKivControl*, void*) {
    OnClear();
    return 0;
}

int IKivEdit::OnEventLookClicked(IKivControl*, void*) {
    if (!m_pButtonLook) {
        ZanPrintf(ZAN_TRACE_FORMAT, "src/core/kiv/kivedit", "IKivEdit::OnEventLookClicked",
                  __LINE__);
        return 0;
    }
    CKivRenderGuard guard(this);
    // Toggling changes the shown characters between the text and stars, so the old offsets no
    // longer match. The caret is moved to the end and the scroll refitted.
    m_bRevealed = !m_bRevealed;
    SetLookIcons();
    m_nAnchor = m_nCaret = m_nLength;
    FitStartPosition();
    CalcCaret();
    KivDraw();
    return 0;
}

int IKivEdit::OnEventCopyClicked(IKivControl*, void*) {
    KivEditInvalidate();
    // An empty selection copies nothing and leaves the shared clipboard as it was.
    unsigned lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    if (lo == hi) return 0;
    // A password field hands out stars only, revealed or not.
    bool reveal = m_bRevealed;
    if (CheckStyle(KIVEDIT_STYLE_PASSWORD)) m_bRevealed = false;
    s_szTextClipboardUnicode = GetTextSelected(m_szTextW, m_nLength, lo, hi);
    m_bRevealed = reveal;
    // The length is counted up to the UTF-16 terminator of the copied text, or is zero when
    // nothing was returned.
    s_nLengthTextClipboard =
        s_szTextClipboardUnicode
            ? static_cast<unsigned>(std::char_traits<char16_t>::length(s_szTextClipboardUnicode))
            : 0;
    return 0;
}

int IKivEdit::OnEventCutClicked(IKivControl* pControl, void* pUserData) {
    // Cut copies first and then replaces the selection with nothing.
    OnEventCopyClicked(pControl, pUserData);
    InsertTextUnicode(nullptr, 0);
    return 0;
}

int IKivEdit::OnEventPasteClicked(IKivControl*, void*) {
    // The clipboard is a static pair shared by every edit field, so text copied in one field
    // pastes into any other.
    InsertTextUnicode(s_szTextClipboardUnicode, s_nLengthTextClipboard);
    return 0;
}

int IKivEdit::OnEventTextClicked(IKivControl*, void* pUserData) {
    // The keyboard hands its typed text as a tag_KivKEYBOARD_TEXT. A null pointer inserts nothing.
    if (auto* t = static_cast<tag_KivKEYBOARD_TEXT*>(pUserData))
        InsertTextUnicode(t->pTextW, t->nLength);
    return 0;
}

int IKivEdit::OnEventFuncClicked(IKivControl*, void* pUserData) {
    // The keyboard passes its function code as the integer value of the user-data pointer, not as
    // a pointer to data.
    switch (reinterpret_cast<uintptr_t>(pUserData)) {
        case KIVKEYBOARD_FUNC_BACKSPACE:
            RemoveText();
            break;
        case KIVKEYBOARD_FUNC_LEFT:
            MoveCaret(false, false);
            break;
        case KIVKEYBOARD_FUNC_RIGHT:
            MoveCaret(true, false);
            break;
        case KIVKEYBOARD_FUNC_CLOSE:
            // Closing is posted rather than done here, so the keyboard is not deleted inside its
            // own key handler. OnMessage does the closing later.
            KivPostMessage(KIVEDIT_MSG_CLOSE, nullptr, nullptr);
            break;
        default:
            break;
    }
    return 0;
}

void IKivEdit::OnMessage(unsigned nMsg, void*, void*) {
    // Only the close message is handled. It tears down the keyboard and then the Copy/Paste
    // pop-up.
    if (nMsg != KIVEDIT_MSG_CLOSE) return;
    ShowKeyboard(false);
    ShowClipboard(false);
}

void IKivEdit::OnKeyDown(unsigned nScancode) {
    bool shift = (m_nModifierKeys & MOD_SHIFT) != 0;
    bool onlyCtrl = m_nModifierKeys == MOD_CTRL;
    switch (nScancode) {
        case SDL_SCANCODE_A:
            // Ctrl+A anchors at 0 and puts the caret after the last character. For a 5-character
            // text the selection becomes 0..5.
            if (onlyCtrl) {
                CKivRenderGuard guard(this);
                m_nAnchor = 0;
                m_nCaret = m_nLength;
                CalcStartPosition();
                CalcCaret();
                KivDraw();
            }
            break;
        case SDL_SCANCODE_C:
            if (onlyCtrl) OnEventCopyClicked(this, nullptr);
            break;
        case SDL_SCANCODE_V:
            if (onlyCtrl) OnEventPasteClicked(this, nullptr);
            break;
        case SDL_SCANCODE_X:
            if (onlyCtrl) OnEventCutClicked(this, nullptr);
            break;
        case SDL_SCANCODE_RETURN:
            KivPostMessage(KIVEDIT_MSG_CLOSE, nullptr, nullptr);
            break;
        case SDL_SCANCODE_BACKSPACE:
            RemoveText();
            break;
        case SDL_SCANCODE_HOME:
            // With Shift held, Home, End, Left and Right extend the selection from the anchor.
            // Without it they move the caret alone.
            shift ? SelectText(false, true) : KeyMoveCaret(false, true);
            break;
        case SDL_SCANCODE_DELETE:
            DeleteText();
            break;
        case SDL_SCANCODE_END:
            shift ? SelectText(true, true) : KeyMoveCaret(true, true);
            break;
        case SDL_SCANCODE_RIGHT:
            shift ? SelectText(true, false) : KeyMoveCaret(true, false);
            break;
        case SDL_SCANCODE_LEFT:
            shift ? SelectText(false, false) : KeyMoveCaret(false, false);
            break;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            // Modifier presses only update the bit set, so a later letter key can see which
            // modifiers are down.
            m_nModifierKeys |= MOD_CTRL;
            break;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            m_nModifierKeys |= MOD_SHIFT;
            break;
        default:
            break;
    }
}

void IKivEdit::OnKeyUp(unsigned nScancode) {
    switch (nScancode) {
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            m_nModifierKeys &= ~MOD_CTRL;
            break;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
            m_nModifierKeys &= ~MOD_SHIFT;
            break;
        default:
            break;
    }
}

void IKivEdit::OnTextInput(const char* pText) {
    InsertText(pText);
}

// The pop-up lies over the keyboard where a field near the page's edge
// leaves it no other room: there, what is seen takes the press.
IKivControl* IKivEdit::PopupAt(int x, int y) const {
    // The pop-up is tested before the keyboard because it may overlap it, and the one on top must
    // take the press.
    if (m_pClipboard && m_pClipboard->PointInWindow(x, y)) return m_pClipboard;
    if (m_pKeyboard && m_pKeyboard->PointInWindow(x, y)) return m_pKeyboard;
    return nullptr;
}

bool IKivEdit::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    // The base class gets the press first, so inner buttons such as clear and look can claim it.
    bool handled = IKivControl::OnLButtonDown(nButtons, nClicks, point);
    if (CheckState(KIVITEM_STATE_FOCUSED)) {
        if (handled) return true;
        // While editing, a press outside the field goes to a pop-up under it if there is one.
        // Anywhere else, the press ends editing.
        if (!PointInWindow(point.x, point.y)) {
            if (IKivControl* popup = PopupAt(point.x, point.y)) {
                popup->OnLButtonDown(nButtons, nClicks, point);
                // The pop-up's press may have moved screen focus to one of its keys. The field
                // takes focus back and keeps that key for the release.
                TakeFocusBack(KivScreenOf(GetScreen()));
            } else
                KivPostMessage(KIVEDIT_MSG_CLOSE, nullptr, nullptr);
            return true;
        }
    } else {
        // The first press on an unfocused field opens the keyboard and the pop-up, then goes on to
        // place the caret unless a child claimed it.
        ShowKeyboard(true);
        ShowClipboard(true);
        if (handled) return true;
    }
    CKivRenderGuard guard(this);
    unsigned idx = GetCharIndex(point.x, point.y);
    // A press starts a mouse selection. The anchor and caret both land on the pressed character
    // until OnMouseMove moves the caret.
    m_bMouseSelecting = true;
    m_nAnchor = m_nCaret = idx;
    CalcCaret();
    KivDraw();
    return true;
}

bool IKivEdit::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    // A release that follows a lent key goes to that key and nowhere else.
    if (m_pKeyPressed) {
        ReleaseToLentKey(nButtons, nClicks, point);
        return true;
    }
    bool handled = IKivControl::OnLButtonUp(nButtons, nClicks, point);
    bool dragged = m_bMouseSelecting;
    m_bMouseSelecting = false;
    // Releases inside the field, at the end of a drag, claimed by a child, or while not editing
    // stop here. Only an outside release reaches a pop-up.
    if (handled || PointInWindow(point.x, point.y) || dragged || !CheckState(KIVITEM_STATE_FOCUSED))
        return true;
    if (IKivControl* popup = PopupAt(point.x, point.y))
        popup->OnLButtonUp(nButtons, nClicks, point);
    return true;
}

void IKivEdit::TakeFocusBack(ISDLScreen* pScreen) {
    if (!pScreen) return;
    IKivItem* taken = pScreen->GetFocus();
    // Focus is taken back only if another control holds it and the keyboard is open.
    if (!taken || taken == this || !m_pKeyboard) return;
    auto* key = dynamic_cast<IKivControl*>(taken);
    if (!key) return;
    // The key is kept alive with its own reference until ReleaseToLentKey or the keyboard's
    // closing drops it. Any key held before is released first.
    key->AddRef();
    if (m_pKeyPressed) m_pKeyPressed->Release();
    m_pKeyPressed = key;
    // m_bLendingFocus is true only for the length of the SetFocus call.
    m_bLendingFocus = true;
    IKivControl::SetFocus(true);
    m_bLendingFocus = false;
}

void IKivEdit::ReleaseToLentKey(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivControl* key = m_pKeyPressed;
    // The member is cleared before the key is used, so the key's handler cannot reach the same key
    // through it again.
    m_pKeyPressed = nullptr;
    m_bLendingFocus = true;
    // The key gets focus back, so its release acts as a normal click.
    key->SetFocus(true);
    key->OnLButtonUp(nButtons, nClicks, point);
    // The key's handler may have ended editing (its close key posts the
    // message, handled later): the field is still editing when its
    // keyboard is there.
    if (m_pKeyboard && !CheckState(KIVITEM_STATE_FOCUSED)) IKivControl::SetFocus(true);
    m_bLendingFocus = false;
    // The reference taken in TakeFocusBack is dropped only after the key's last use.
    key->Release();
}

bool IKivEdit::OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) {
    // While dragging, only the caret follows the pointer and the anchor stays put. Moves within
    // the same character neither scroll nor redraw.
    if (m_bMouseSelecting) {
        CKivRenderGuard guard(this);
        unsigned idx = GetCharIndex(point.x, point.y);
        if (idx == m_nCaret) return true;
        m_nCaret = idx;
        CalcStartPosition();
        CalcCaret();
        KivDraw();
        return true;
    }
    bool handled = IKivControl::OnMouseMove(nState, point, relative);
    if (handled) {
        // When a child takes the hover, any highlight left in the keyboard or pop-up is cleared.
        if (m_pKeyboard) m_pKeyboard->SetSelectedItem(nullptr);
        if (m_pClipboard) m_pClipboard->SetSelectedItem(nullptr);
        return true;
    }
    SetSelectedItem(nullptr);
    // Otherwise the pop-up under the pointer, tested first, gets the move. Each one passed over
    // loses its highlighted item.
    for (IKivControl* popup :
         {static_cast<IKivControl*>(m_pClipboard), static_cast<IKivControl*>(m_pKeyboard)}) {
        if (!popup) continue;
        if (popup->PointInWindow(point.x, point.y)) {
            popup->OnMouseMove(nState, point, relative);
            return true;
        }
        popup->SetSelectedItem(nullptr);
    }
    return true;
}

bool IKivEdit::OnRButtonDown(unsigned, unsigned, tag_KivPoint&) {
    // A right press anywhere ends editing through the same posted close message as Return.
    KivPostMessage(KIVEDIT_MSG_CLOSE, nullptr, nullptr);
    return true;
}

void IKivEdit::CreateKeyboard() {
    // A password field always gets the Latin keyboard type.
    m_pKeyboard = new IKivKeyboard(
        CheckStyle(KIVEDIT_STYLE_PASSWORD) ? unsigned{KIVKEYBOARD_TYPE_LATIN} : 5u);
}

// The field's (or with KIVEDIT_STYLE_KEYBOARD_PARENT its parent's) rectangle
// in the page's coordinates.
static void AnchorRect(IKivEdit* pEdit, IKivItem* pPage, tag_KivRect& r) {
    IKivItem* of = pEdit;
    // Only a field that has a parent can anchor to it. Otherwise it falls back to its own
    // rectangle.
    if (pEdit->CheckStyle(KIVEDIT_STYLE_KEYBOARD_PARENT) && pEdit->GetParent())
        of = pEdit->GetParent();
    r = KivRectIn(of, pPage);
}

void IKivEdit::ShowKeyboard(bool bShow) {
    ISDLScreen* screen = KivScreenOf(GetScreen());
    if (bShow) {
        // A second show while the keyboard is open does nothing.
        if (m_pKeyboard) return;
        // A field off any page has nowhere to put a keyboard.
        IKivItem* page = GetItemPage();
        if (!page || !screen) {
            // GetItemPage returns a referenced page, so every path that leaves here releases it.
            if (page) page->Release();
            return;
        }
        int kw = 0, kh = 0;
        if (IKivParam* p = GetParam()) p->GetKeyboardSize(kw, kh);
        tag_KivRect r, pc;
        AnchorRect(this, page, r);
        page->GetClientRect(pc);
        // The keyboard goes under the anchor first. Example: anchor y=300, h=40, kh=200, page
        // bottom 480: 340+200 overflows, so it moves to y=100 above the field.
        tag_KivRect k{r.x, r.y + r.h, kw, kh};
        m_bKeyboardBelow = true;
        if (k.y + kh > pc.y + pc.h) {
            k.y = r.y - kh;
            m_bKeyboardBelow = false;
        }
        // A keyboard running past the page's right edge is aligned to the anchor's right edge
        // instead.
        if (k.x + kw > pc.x + pc.w) k.x = r.x + r.w - kw;
        // Editing starts with no key held: a Shift released elsewhere
        // never sticks.
        m_nModifierKeys = 0;
        // Focus and text input are set up before the keyboard exists, so the keyboard's Create and
        // the screen's activation happen with the field already editing.
        SetFocus(true);
        screen->SetTextInputItem(this, true);
        CreateKeyboard();
        m_pKeyboard->SetOwner(this);
        m_pKeyboard->SetTextClicked(static_cast<KivEventHandler>(&IKivEdit::OnEventTextClicked));
        m_pKeyboard->SetFuncClicked(static_cast<KivEventHandler>(&IKivEdit::OnEventFuncClicked));
        m_pKeyboard->Create(page, KIVSTYLE_BORDER, 0, &k);
        screen->ActiveItem(m_pKeyboard, nullptr);
        m_pKeyboard->ShowWindow(true);
        page->Release();
        // The caret starts visible and the tick flips it every period until the keyboard closes.
        SetState(KIVEDIT_STATE_CARET);
        m_pTick->Start(this, CARET_PERIOD_MS, [this] { ToggleCaret(); });
        return;
    }
    if (!m_pKeyboard) return;
    // Closing stops the blink first, so ToggleCaret cannot run on a half-closed field. Then it
    // drops any lent key and hides the caret.
    m_pTick->Stop();
    if (m_pKeyPressed) {
        m_pKeyPressed->Release();
        m_pKeyPressed = nullptr;
    }
    ClearState(KIVEDIT_STATE_CARET);
    m_pKeyboard->Delete();
    m_pKeyboard->Release();
    m_pKeyboard = nullptr;
    // The screen's focus, text input and active item are cleared only if the field still has a
    // screen.
    if (screen) {
        screen->SetFocus(static_cast<IKivItem*>(nullptr));
        screen->SetTextInputItem(this, false);
        screen->ActiveItem(nullptr, nullptr);
    }
    // Select(false) hides the inner buttons. Caret, selection and scroll are then reset and
    // redrawn under the render guard.
    Select(false);
    m_nModifierKeys = 0;
    CKivRenderGuard guard(this);
    Reset();
    KivDraw();
}

void IKivEdit::ShowClipboard(bool bShow) {
    ISDLScreen* screen = KivScreenOf(GetScreen());
    if (bShow) {
        // Password fields, and fields styled KIVEDIT_STYLE_NOCLIPBOARD, never get the pop-up. A
        // second show with one already open does nothing.
        if (CheckStyle(KIVEDIT_STYLE_PASSWORD | KIVEDIT_STYLE_NOCLIPBOARD) || m_pClipboard) return;
        IKivItem* page = GetItemPage();
        if (!page || !screen) {
            if (page) page->Release();
            return;
        }
        tag_KivRect r;
        AnchorRect(this, page, r);
        m_pClipboard = new IKivClipboard();
        // The pop-up goes on the side of the field away from the keyboard. ShowKeyboard must
        // therefore run first to set m_bKeyboardBelow.
        m_pClipboard->m_bBelow = !m_bKeyboardBelow;
        m_pClipboard->SetOwner(this);
        m_pClipboard->SetCopyClicked(static_cast<KivEventHandler>(&IKivEdit::OnEventCopyClicked));
        m_pClipboard->SetPasteClicked(static_cast<KivEventHandler>(&IKivEdit::OnEventPasteClicked));
        m_pClipboard->SetCutClicked(static_cast<KivEventHandler>(&IKivEdit::OnEventCutClicked));
        // With the password bit passed in, IKivClipboard::Create leaves out the Cut button, so
        // this pop-up holds only Copy and Paste.
        m_pClipboard->Create(page, unsigned{KIVSTYLE_BORDER} | KIVEDIT_STYLE_PASSWORD, 0, &r);
        screen->ActiveItem(m_pClipboard, nullptr);
        m_pClipboard->ShowWindow(true);
        page->Release();
        return;
    }
    if (!m_pClipboard) return;
    m_pClipboard->Delete();
    m_pClipboard->Release();
    m_pClipboard = nullptr;
    // Closing the pop-up clears the screen's active item even when the keyboard is still open.
    if (screen) screen->ActiveItem(nullptr, nullptr);
}

// ---- The Copy/Paste pop-up -------------------------------------------------

unsigned IKivClipboard::s_clrBackground = 0xFF422929;
unsigned IKivClipboard::s_clrBorder = 0xFF005298;
// Each state's button colours are indexed by control state, with ZANCONTROL_STATE_ALL entries.
unsigned IKivClipboard::s_clrBackgroundBtn[ZANCONTROL_STATE_ALL] = {0xFFCEC6C6, 0xFFFF8418,
                                                                    0xFFCEC6C6, 0xFFFF8418};
unsigned IKivClipboard::s_clrTextBtn[ZANCONTROL_STATE_ALL] = {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C,
                                                              0xFF1E1E1E};

// The static defaults are copied at construction. Later changes to them affect only pop-ups
// created afterwards.
IKivClipboard::IKivClipboard() : IKivView("clipboard") {
    m_clrBackground[0] = s_clrBackground;
    m_clrBorder[0] = s_clrBorder;
    std::memcpy(m_clrBackgroundBtn, s_clrBackgroundBtn, sizeof m_clrBackgroundBtn);
    std::memcpy(m_clrTextBtn, s_clrTextBtn, sizeof m_clrTextBtn);
}

IKivClipboard::~IKivClipboard() {
    // Each of the three buttons is released if it was made. Cut is null when the pop-up was
    // created without it.
    for (IKivButton* b : {m_pButtonCopy, m_pButtonPaste, m_pButtonCut})
        if (b) b->Release();
}

int IKivClipboard::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // The pop-up needs the field's rectangle to place itself beside, so a null one is an argument
    // error.
    if (!pRect) return ZAN_ERR_ARG;
    int h = 0, gap = 0;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nFontSize = p->GetFontSize();
        m_nWidthBorder = p->GetWidthBorder();
        m_nMarginLeft = p->GetMarginLeft();
        m_nMarginRight = p->GetMarginRight();
        m_nMarginTop = p->GetMarginTop();
        m_nMarginBottom = p->GetMarginBottom();
        h = static_cast<int>(p->GetHeightCtrl());
        gap = static_cast<int>(p->GetIntervalKeyboard());
    }
    bool cut = !(nStyle & KIVEDIT_STYLE_PASSWORD);
    const int fs = static_cast<int>(m_nFontSize);
    static constexpr const char* COPY = "&S0020_Copy";
    static constexpr const char* CUT = "&S0022_Cut";
    static constexpr const char* PASTE = "&S0021_Paste";
    // The buttons are as wide as the widest caption they draw, in the
    // language shown, with half a control height either side of it.
    int bw = 0;
    // A missing Cut caption is skipped, so its width never counts toward bw.
    for (const char* key : {COPY, PASTE, cut ? CUT : nullptr})
        if (key) bw = std::max(bw, GetTextWidth(fs, IKivLanguage::KivGetParseString(key)) + h);
    const int count = cut ? 3 : 2;
    const int b = static_cast<int>(m_nWidthBorder);
    // frame is the width besides the buttons: margin and border on both sides plus a gap between
    // each pair. Example: margin 4, border 1, gap 6 and two buttons give 2*(4+1)+6 = 16.
    const int frame = 2 * (m_nMarginLeft + b) + (count - 1) * gap;
    // Where the parent cannot hold that, the buttons share its width and
    // their captions are shortened by the drawing context.
    tag_KivRect room{0, 0, 0, 0};
    pParent->GetClientRect(room);
    // Example: captions 40 and 50 with h=30 give bw=80 and a width of 176. In a parent 150 wide,
    // bw shrinks to (150-16)/2 = 67. A parent with no width is not shrunk to.
    if (room.w > 0 && bw * count + frame > room.w) bw = std::max(0, (room.w - frame) / count);
    // The height is one control height plus border and vertical margins. KivPlaceBeside then sets
    // its place from the field's rectangle, the room and m_bBelow.
    tag_KivRect r{pRect->x, 0, bw * count + frame, h + 2 * b + m_nMarginTop + m_nMarginBottom};
    KivPlaceBeside(r, *pRect, room, m_bBelow, 0);
    int res = IKivView::Create(pParent, nStyle, nFlags | 0x6, &r);
    if (res != ZAN_OK) return res;
    // Buttons start inside the margin and border and are laid left to right, each bw wide and gap
    // apart.
    int x = m_nMarginLeft + b, y = m_nMarginTop + b;
    auto make = [&](const char* caption, KivEventHandler handler) {
        auto* btn = new IKivButton(caption, -1);
        btn->SetButtonClicked(handler);
        btn->SetOwner(this);
        for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st) {
            btn->SetColorBackground(st, m_clrBackgroundBtn[st], false);
            btn->SetColorText(st, m_clrTextBtn[st], false);
        }
        tag_KivRect br{x, y, bw, h};
        btn->Create(this, 0, 0, &br);
        // A caption shortened for a narrow page keeps clear of its edges.
        const auto pad = static_cast<unsigned char>(std::min(h / 4, 255));
        btn->SetMargin(pad, pad, 0, 0);
        btn->ShowWindow(true);
        x += bw + gap;
        return btn;
    };
    m_pButtonCopy = make(COPY, static_cast<KivEventHandler>(&IKivClipboard::OnEventCopyClicked));
    // The order left to right is Copy, then Cut when present, then Paste.
    if (cut)
        m_pButtonCut = make(CUT, static_cast<KivEventHandler>(&IKivClipboard::OnEventCutClicked));
    m_pButtonPaste = make(PASTE, static_cast<KivEventHandler>(&IKivClipboard::OnEventPasteClicked));
    return res;
}

int IKivClipboard::OnEventCopyClicked(IKivControl*, void* pUserData) {
    // Each click is handed to the handler stored for that caption, together with the button's user
    // data.
    return OnEvent(m_pfnCopy, pUserData);
}
int IKivClipboard::OnEventPasteClicked(IKivControl*, void* pUserData) {
    return OnEvent(m_pfnPaste, pUserData);
}
int IKivClipboard::OnEventCutClicked(IKivControl*, void* pUserData) {
    return OnEvent(m_pfnCut, pUserData);
}

unsigned IKivClipboard::SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    // A state outside the table, or a colour already set, returns at once without touching the
    // buttons.
    if (!KivCheckState(nState, "IKivClipboard::SetColorBackgroundBtn", __LINE__) ||
        m_clrBackgroundBtn[nState] == nColor)
        return nColor;
    m_clrBackgroundBtn[nState] = nColor;
    // Every existing button gets the new colour, so the pop-up stays uniform.
    for (IKivButton* b : {m_pButtonCopy, m_pButtonPaste, m_pButtonCut})
        if (b) b->SetColorBackground(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivClipboard::SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!KivCheckState(nState, "IKivClipboard::SetColorTextBtn", __LINE__) ||
        m_clrTextBtn[nState] == nColor)
        return nColor;
    m_clrTextBtn[nState] = nColor;
    for (IKivButton* b : {m_pButtonCopy, m_pButtonPaste, m_pButtonCut})
        if (b) b->SetColorText(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivClipboard::GetColorBackgroundBtn(unsigned nState) const {
    // An invalid state reads as colour 0 rather than indexing past the table.
    return KivCheckState(nState, "IKivClipboard::GetColorBackgroundBtn", __LINE__)
               ? m_clrBackgroundBtn[nState]
               : 0;
}

unsigned IKivClipboard::GetColorTextBtn(unsigned nState) const {
    return KivCheckState(nState, "IKivClipboard::GetColorTextBtn", __LINE__) ? m_clrTextBtn[nState]
                                                                             : 0;
}

void IKivClipboard::SetDefaultColorBackground(unsigned nColor) {
    // The defaults are read only by the constructor, so a pop-up already open keeps its colours.
    s_clrBackground = nColor;
}
void IKivClipboard::SetDefaultColorBorder(unsigned nColor) {
    s_clrBorder = nColor;
}
void IKivClipboard::SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor) {
    // An invalid state leaves the defaults unchanged.
    if (KivCheckState(nState, "IKivClipboard::SetDefaultColorBackgroundBtn", __LINE__))
        s_clrBackgroundBtn[nState] = nColor;
}
void IKivClipboard::SetDefaultColorTextBtn(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivClipboard::SetDefaultColorTextBtn", __LINE__))
        s_clrTextBtn[nState] = nColor;
}
