// The check box: a two-state cell that flips on every press and tells its
// owner. It shows a number, else a text, else (while checked) a check mark;
// checked and unchecked differ above all by their colour tables.
#pragma once

#include "kivcontrol.h"

// Style bit of the check box (third argument of Create): a plain coloured
// cell, background and border only.
constexpr unsigned KIVCHECKBOX_STYLE_PLAIN = 0x40000000;

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. SetText swaps the texts and SetChecked
// writes the mark under the screen's render lock. The class glyph is set and freed without a lock:
// set it before the first check box is shown, free it after the last one is gone (the library's
// shutdown does).
class KIV_EXPORT IKivCheckBox : public IKivControl {
public:
    // The name is the text ("&KEY" is a language key); null: no text.
    explicit IKivCheckBox(const char* pName);
    // The box owns its texts: copies would free them twice.
    IKivCheckBox(const IKivCheckBox&) = delete;
    IKivCheckBox& operator=(const IKivCheckBox&) = delete;
    ~IKivCheckBox() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;
    // Flips the checked flag and fires the handler with the number as user data.
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    void SetText(const char* pText, bool bRedraw);
    const char* GetText() const { return m_szText; }
    const char16_t* GetTextUnicode() const { return m_szTextW; }
    unsigned GetTextLength() const { return m_nTextLength; }
    // Shown as number + 1 when 0 or more (and then wins over the text).
    void SetNumber(int nNumber, bool bRedraw);
    int GetNumber() const { return m_nNumber; }
    // Silent: fires no event. Returns the value given.
    bool SetChecked(bool bChecked, bool bRedraw);
    bool IsChecked() const { return m_bChecked; }
    void SetCheckedChanged(KivEventHandler pHandler) { m_pfnCheckedChanged = pHandler; }

    // The colour tables used while checked; the inherited ones serve the
    // unchecked state.
    unsigned SetColorBackgroundChecked(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorBorderChecked(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorTextChecked(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundChecked(unsigned nState) const;
    unsigned GetColorBorderChecked(unsigned nState) const;
    unsigned GetColorTextChecked(unsigned nState) const;

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultColorBackgroundChecked(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorderChecked(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextChecked(unsigned nState, unsigned nColor);
    // The check-mark text drawn when the image store has no check-mark image
    // (taken as it stands, not looked up in the language table).
    static void SetDefaultChecked(const char* pGlyph);
    // The glyph, or null while none is set; other widgets draw the same mark.
    static const char16_t* GetDefaultChecked() { return s_szCheckedUnicode; }
    // Frees the glyph; the library's last KivInvalidate calls it.
    static void KivCheckBoxInvalidate();

protected:
    static tag_KivCONTROL_DEFAULTS s_defaults;
    static tag_KivCONTROL_DEFAULTS s_defaultsChecked;
    static char16_t* s_szCheckedUnicode;

    int m_nNumber = -1;
    char* m_szText = nullptr;
    char16_t* m_szTextW = nullptr;
    unsigned m_nTextLength = 0;
    bool m_bChecked = false;
    KivEventHandler m_pfnCheckedChanged = nullptr;
    unsigned m_clrBackgroundChecked[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrBorderChecked[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrTextChecked[ZANCONTROL_STATE_ALL] = {};
};
