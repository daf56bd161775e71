// The single-line edit field: UTF-16 text measured once per character,
// sideways scrolling, a selection, password stars, a blinking caret painted
// onto the screen, inner clear and look buttons, the on-screen keyboard and
// a Copy/Paste pop-up sharing one process-wide clipboard.
#pragma once

#include "kivview.h"
#include "zanlistt.h"

class IKivButton;
class IKivKeyboard;
class IKivClipboard;
class CKivTick;
class ISDLScreen;
class CKivEditWidths;
class CKivEditLayout;

// Style bits of the edit beside the core's.
enum : unsigned {
    KIVEDIT_STYLE_KEYBOARD_PARENT = 0x4000,  // the keyboard goes against the parent
    KIVEDIT_STYLE_NOCLIPBOARD = 0x10000000,  // no Copy/Paste pop-up
    KIVEDIT_STYLE_NOCLEAR = 0x20000000,      // no clear button
    KIVEDIT_STYLE_PASSWORD = 0x40000000,     // stars, look button, no pop-up
};

// State bit of a focused field while its caret is shown.
constexpr unsigned KIVEDIT_STATE_CARET = KIVITEM_STATE_WIDGET;

// The message that ends editing (keyboard and pop-up closed).
constexpr unsigned KIVEDIT_MSG_CLOSE = KIVMSG_CLOSE;

// Threads: everything but OnDraw and OnPresent runs on the event-loop
// thread (or the host thread before the loop runs); the mutators hold the
// screen's render lock, so a frame never draws a freed text. Measures made
// again after a font size change are made under the same lock, by
// whichever thread reads them first (OnDraw included).
class KIV_EXPORT IKivEdit : public IKivControl {
public:
    // nMaxChar 0: no limit.
    IKivEdit(const char* pText, unsigned nMaxChar);
    // The field owns its texts and pop-ups: copies would free them twice.
    IKivEdit(const IKivEdit&) = delete;
    IKivEdit& operator=(const IKivEdit&) = delete;
    ~IKivEdit() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    using IKivControl::MoveWindow;
    // The window inside the border; margins are not applied.
    void GetClientRect(tag_KivRect& rect) override;
    void OnDraw(IKivDC* pDC) override;
    void OnPresent() override;
    void OnMessage(unsigned nMsg, void* p1, void* p2) override;
    void OnKeyDown(unsigned nScancode) override;
    void OnKeyUp(unsigned nScancode) override;
    void OnTextInput(const char* pText) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool Select(bool bSelect) override;

    virtual void SetText(const char* pText, bool bRedraw);
    // KIV_ALIGN_LEFT or KIV_ALIGN_RIGHT places a text shorter than the field
    // at that side; none (the default) places it at the right where the
    // language reads right to left, else at the left. A longer text scrolls
    // either way. Returns the new alignment.
    unsigned SetAlignText(unsigned nAlign, bool bRedraw);
    unsigned GetAlignText() const { return m_nAlignText; }
    // UTF-8; null after the text was emptied by editing or clearing, "" after
    // SetText("").
    virtual const char* GetText();
    virtual unsigned SetMaxChar(unsigned nCount, bool bRedraw);
    virtual void CreateKeyboard();
    // Replaces the selection by nCount UTF-16 units; false (nothing changed)
    // when the result would pass the maximum length, holds a NUL unit or
    // memory ran out.
    virtual bool InsertTextUnicode(const char16_t* pText, unsigned nCount);
    virtual void OnClear();

    void InsertText(const char* pText);
    void DeleteText();  // Delete key
    void RemoveText();  // Backspace key
    void MoveCaret(bool bForward, bool bToEnd);
    void KeyMoveCaret(bool bForward, bool bToEnd);
    void SelectText(bool bForward, bool bToEnd);
    unsigned GetWordIndex(unsigned nIndex, bool bForward) const;
    // Character stepping. Indexes, the caret and the lengths count UTF-16
    // units; a character is one unit or a surrogate pair. The maximum length
    // counts characters.
    unsigned GetNextCharIndex(unsigned nIndex) const;
    unsigned GetPrevCharIndex(unsigned nIndex) const;
    unsigned GetCharCount(unsigned nFrom, unsigned nTo) const;
    // The start of the character holding unit nIndex.
    unsigned GetCharStart(unsigned nIndex) const;
    // Cluster stepping: what a reader takes for one character (a letter
    // with its combining marks, an emoji sequence, a flag, a Hangul
    // syllable of jamo, CR LF). Every caret place the field sets is at a
    // cluster's edge: caret steps, selection steps, word jumps, clicks and
    // Delete take whole clusters; Backspace takes a cluster's last
    // combining mark alone, else the whole cluster.
    unsigned GetNextClusterIndex(unsigned nIndex) const;
    unsigned GetPrevClusterIndex(unsigned nIndex) const;
    // The start of the cluster holding unit nIndex.
    unsigned GetClusterStart(unsigned nIndex) const;
    // The caret place under a pixel offset from the start of the text: the
    // start of the cluster under it (for a shaped text the nearer edge of
    // the cluster).
    unsigned GetCharIndex(int x) const;
    // Index under a screen point.
    unsigned GetCharIndex(int x, int y);
    // Width of units from..to-1 as shown (whole characters; stars for a
    // hidden password).
    int GetTextWidth(unsigned nFrom, unsigned nTo) const;
    // Pixels from the text's left edge to where the caret before unit
    // nIndex is drawn: in right-to-left and mixed text not the width of the
    // units before it.
    int GetCaretOffset(unsigned nIndex) const;
    // A new zero-terminated copy of units from..to-1 as shown (a star a
    // character for a hidden password), to-from+1 units allocated, freed by
    // the caller; null when empty.
    char16_t* GetTextSelected(const char16_t* pText, unsigned nLength, unsigned nFrom,
                              unsigned nTo) const;
    void CalcCaret();
    void CalcStartPosition();
    // Places the text anew after its width or the field's changed: one
    // that fits sits at its side (see SetAlignText), a longer one leaves no
    // gap at either end.
    void FitStartPosition();
    // Whether a text that fits sits at the right.
    bool AlignsRight() const;
    void Reset();
    void GetTextRect(tag_KivRect& rect);
    void GetClearRect(tag_KivRect& rect);
    void GetLookRect(tag_KivRect& rect);
    void ShowButtonInner(bool bShow);
    void ShowKeyboard(bool bShow);
    void ShowClipboard(bool bShow);

    const char16_t* GetTextUnicode() const { return m_szTextW; }
    unsigned GetLength() const { return m_nLength; }
    unsigned GetMaxChar() const { return m_nMaxChar; }
    unsigned GetAnchor() const { return m_nAnchor; }
    unsigned GetCaret() const { return m_nCaret; }
    // Both at the font size the field now has (see FollowFontSize).
    int GetCaretX() const;
    int GetStartPosition() const;
    bool IsRevealed() const { return m_bRevealed; }
    bool IsKeyboardBelow() const { return m_bKeyboardBelow; }
    unsigned GetModifierKeys() const { return m_nModifierKeys; }
    IKivKeyboard* GetKeyboard() const { return m_pKeyboard; }
    IKivClipboard* GetClipboard() const { return m_pClipboard; }
    IKivButton* GetClearButton() const { return m_pButtonClear; }
    IKivButton* GetLookButton() const { return m_pButtonLook; }

    int OnEventClearClicked(IKivControl* pControl, void* pUserData);
    int OnEventLookClicked(IKivControl* pControl, void* pUserData);
    int OnEventCopyClicked(IKivControl* pControl, void* pUserData);
    int OnEventCutClicked(IKivControl* pControl, void* pUserData);
    int OnEventPasteClicked(IKivControl* pControl, void* pUserData);
    int OnEventTextClicked(IKivControl* pControl, void* pUserData);
    int OnEventFuncClicked(IKivControl* pControl, void* pUserData);

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    // The clipboard every field shares (UTF-16, null when empty).
    static const char16_t* GetClipboardText() { return s_szTextClipboardUnicode; }
    static unsigned GetClipboardLength() { return s_nLengthTextClipboard; }
    // Frees the shared clipboard (library shutdown).
    static int KivEditInvalidate();

protected:
    bool IsHiddenPassword() const;
    // The control's SetFontSize does not tell the field: whatever reads the
    // measures (widths, star, scroll and caret place) first measures the
    // text again when the font size is no longer the one they were made
    // at, and places it as SetText would at a caret of 0, else keeps the
    // caret in view. Takes the render lock.
    void FollowFontSize() const;
    // Measures the text, and the star of a password field, at the font
    // size; false (no widths, measured again at the next read) when memory
    // ran out.
    bool MeasureText() const;
    // The shaped line when the text needs shaping (never for a password,
    // whose text is not copied); null otherwise.
    CKivEditLayout* Shaped() const;
    // Units in the first nChars characters of a text.
    static unsigned UnitsOfChars(const char16_t* pText, unsigned nLength, unsigned nChars);
    // Frees a text, first zeroing it in a password field.
    void FreeText(void* pText, size_t nBytes) const;
    // Replaces both texts and the length under the render lock and frees
    // the old ones. The shaped line is cleared unless an edit has just
    // moved it onto the new text (bLayoutFollows): it is valid only through
    // the field's own edits, and the next text may get the old one's address.
    void SwapTexts(char16_t* pTextW, unsigned nLength, bool bLayoutFollows = false);
    void ToggleCaret();
    void SetLookIcons();
    // The point in a keyboard or pop-up, which then gets the event.
    IKivControl* PopupAt(int x, int y) const;
    // A key of the on-screen keyboard takes the screen's focus on a press
    // to see its release: the field takes the focus back at once and lends
    // it to the key again for the release only.
    void TakeFocusBack(ISDLScreen* pScreen);
    void ReleaseToLentKey(unsigned nButtons, unsigned nClicks, tag_KivPoint& point);

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static char16_t* s_szTextClipboardUnicode;
    static unsigned s_nLengthTextClipboard;

    char* m_szText = nullptr;
    bool m_bTextStale = false;  // m_szText is to be made from m_szTextW
    char16_t* m_szTextW = nullptr;
    unsigned m_nLength = 0;
    CKivEditWidths* m_pWidths;
    CKivEditLayout* m_pLayout;  // the shaped line, for texts that need shaping
    int m_nStartPosition = 0;   // text's left edge from the text rectangle's; > 0 right-aligned
    unsigned m_nAlignText = 0;
    unsigned m_nAnchor = 0;
    unsigned m_nCaret = 0;
    int m_nCaretX = 0;
    bool m_bMouseSelecting = false;
    IKivKeyboard* m_pKeyboard = nullptr;
    unsigned m_nMaxChar;
    IKivButton* m_pButtonClear = nullptr;
    IKivButton* m_pButtonLook = nullptr;
    bool m_bRevealed = false;
    int m_nStarWidth = 0;
    IKivClipboard* m_pClipboard = nullptr;
    unsigned m_nModifierKeys = 0;
    bool m_bKeyboardBelow = true;
    CKivTick* m_pTick;
    IKivControl* m_pKeyPressed = nullptr;  // with a reference
    bool m_bLendingFocus = false;          // the focus goes to a key and back
};

// The Copy/Paste (and Cut) pop-up of an edit field.
class KIV_EXPORT IKivClipboard : public IKivView {
    friend class IKivEdit;

public:
    IKivClipboard(const IKivClipboard&) = delete;
    IKivClipboard& operator=(const IKivClipboard&) = delete;
    ~IKivClipboard() override;

    // Style KIVEDIT_STYLE_PASSWORD here: no Cut button. pRect is the text
    // the pop-up serves, in the parent's coordinates: the pop-up sizes
    // itself to its buttons and opens above or below that text, inside
    // the parent.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;

    void SetCopyClicked(KivEventHandler pHandler) { m_pfnCopy = pHandler; }
    void SetPasteClicked(KivEventHandler pHandler) { m_pfnPaste = pHandler; }
    void SetCutClicked(KivEventHandler pHandler) { m_pfnCut = pHandler; }
    int OnEventCopyClicked(IKivControl* pControl, void* pUserData);
    int OnEventPasteClicked(IKivControl* pControl, void* pUserData);
    int OnEventCutClicked(IKivControl* pControl, void* pUserData);

    unsigned SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundBtn(unsigned nState) const;
    unsigned GetColorTextBtn(unsigned nState) const;
    IKivButton* GetCopyButton() const { return m_pButtonCopy; }
    IKivButton* GetPasteButton() const { return m_pButtonPaste; }
    IKivButton* GetCutButton() const { return m_pButtonCut; }

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);
    static void SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextBtn(unsigned nState, unsigned nColor);

private:
    IKivClipboard();

    static unsigned s_clrBackground;
    static unsigned s_clrBorder;
    static unsigned s_clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    static unsigned s_clrTextBtn[ZANCONTROL_STATE_ALL];

    IKivButton* m_pButtonCopy = nullptr;
    IKivButton* m_pButtonPaste = nullptr;
    IKivButton* m_pButtonCut = nullptr;
    KivEventHandler m_pfnCopy = nullptr;
    KivEventHandler m_pfnPaste = nullptr;
    KivEventHandler m_pfnCut = nullptr;
    // The side of its text the pop-up takes when both have room (the
    // side away from the field's keyboard).
    bool m_bBelow = false;
    unsigned m_clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    unsigned m_clrTextBtn[ZANCONTROL_STATE_ALL];
};
