// The keyboard's pages (library-internal): the key sets, their grid and the
// page classes that build them. Only IKivKeyboard makes pages.
#pragma once

#include <vector>

#include "kivbutton.h"
#include "kivkeyboard.h"

// What a key is; the slot's index says which one.
enum : unsigned char {
    KIVKEY_DIGIT = 0,     // index: the digit
    KIVKEY_LETTER = 1,    // index: position in the layout's label table
    KIVKEY_SYMBOL = 2,    // index: symbol id 0-35
    KIVKEY_FUNCTION = 3,  // index: function id
    KIVKEY_SPACE = 4,     // index: 36
};

// Page layouts: 0 number, 1 symbol, 2-4 letters (2 Latin with a digit row,
// 3 Latin without, 4 Cyrillic).
enum : unsigned {
    KIVKEYBOARD_LAYOUT_NUMBER = 0,
    KIVKEYBOARD_LAYOUT_SYMBOL = 1,
    KIVKEYBOARD_LAYOUT_LATIN = 2,
    KIVKEYBOARD_LAYOUT_LATIN_NODIGIT = 3,
    KIVKEYBOARD_LAYOUT_CYRILLIC = 4,
};

// Icon table rows beyond the function ids.
enum : unsigned {
    KIVKEYBOARD_ICON_SHIFTED = 9,
    KIVKEYBOARD_ICON_SPACE = 10,
    KIVKEYBOARD_ICON_ROWS = 11,
};

struct tag_KivKEYSLOT {
    unsigned char nKind;
    int nIndex;
    tag_KivRect rect;
};

// The keys of a page of cw x ch pixels with gaps gx and gy, in the order the
// page makes them. Empty for an unknown layout.
std::vector<tag_KivKEYSLOT> KivKeyboardLayout(unsigned nLayout, int cw, int ch, int gx, int gy);
// Labels of a letter layout (UTF-8), unshifted or shifted; null beyond the
// layout's letters or for a layout without letters.
const char* KivKeyboardLetter(unsigned nLayout, unsigned nIndex, bool bShifted);
// Caption of a symbol id on the symbol page (id 35 follows the default
// keyboard type); "" for the space key.
const char* KivKeyboardSymbol(int nID);

// A key: a push button whose caption is taken verbatim, so that "&" is a
// key like any other rather than a language key.
class CKivKeyboardKey : public IKivButton {
public:
    CKivKeyboardKey(const char* pLabel, int nID);
    void SetLabel(const char* pLabel, bool bRedraw);
};

class IKivKeyboardBase : public IKivView {
    friend class IKivKeyboard;

public:
    IKivKeyboardBase(const IKivKeyboardBase&) = delete;
    IKivKeyboardBase& operator=(const IKivKeyboardBase&) = delete;
    ~IKivKeyboardBase() override;

    // Under the keyboard only: the keys are made and laid out on the page's
    // client rectangle.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    virtual void Shift() {}
    virtual void SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw);
    virtual void SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw);

    void SetTextClicked(KivEventHandler pHandler) { m_fnTextClicked = pHandler; }
    void SetFuncClicked(KivEventHandler pHandler) { m_fnFuncClicked = pHandler; }
    // Keys already laid out do not move.
    unsigned GetIntervalX() const { return m_nIntervalX; }
    unsigned GetIntervalY() const { return m_nIntervalY; }
    void SetIntervalX(unsigned n) { m_nIntervalX = n; }
    void SetIntervalY(unsigned n) { m_nIntervalY = n; }
    // The icon table only; existing keys keep theirs (Shift takes its rows
    // anew on every toggle). A bad id or state stores nothing.
    void SetImageFunction(unsigned nFunction, unsigned nState, tag_Kiv_IMAGE* pImage);
    void SetImageSpace(unsigned nState, tag_Kiv_IMAGE* pImage);
    tag_Kiv_IMAGE* GetImageIcon(unsigned nRow, unsigned nState) const;

    unsigned GetLayout() const { return m_nLayout; }
    bool IsShifted() const { return m_bShifted; }
    // The keys in the order of the layout table.
    unsigned GetKeyCount() const { return static_cast<unsigned>(m_keys.size()); }
    CKivKeyboardKey* GetKey(unsigned nIndex) const;
    const tag_KivKEYSLOT& GetSlot(unsigned nIndex) const { return m_slots[nIndex]; }
    // The key of a kind and index, or null.
    CKivKeyboardKey* FindKey(unsigned char nKind, int nIndex) const;

protected:
    explicit IKivKeyboardBase(unsigned nLayout);
    int OnEventButtonFunctionClicked(IKivControl* pKey, void* pID);
    int OnEventButtonLetterClicked(IKivControl* pKey, void* pID);
    int OnEventButtonNumberClicked(IKivControl* pKey, void* pID);
    int OnEventButtonSymbolClicked(IKivControl* pKey, void* pID);
    int FireText(IKivControl* pKey, int nID);
    // The icons of a key from a row of the table; a key without a state-0
    // icon shows its fallback caption instead.
    void ApplyIcons(CKivKeyboardKey* pKey, unsigned nRow, const char* pFallback);
    void ReleaseKeys();

    unsigned m_nLayout;
    unsigned m_nIntervalX = 2;
    unsigned m_nIntervalY = 2;
    bool m_bShifted = false;
    KivEventHandler m_fnTextClicked = nullptr;
    KivEventHandler m_fnFuncClicked = nullptr;
    tag_Kiv_IMAGE* m_pImageIcon[KIVKEYBOARD_ICON_ROWS][ZANCONTROL_STATE_ALL] = {};
    std::vector<tag_KivKEYSLOT> m_slots;
    std::vector<CKivKeyboardKey*> m_keys;  // each held with a reference
};

class IKivKeyboardLetter : public IKivKeyboardBase {
    friend class IKivKeyboard;

public:
    void Shift() override;

private:
    explicit IKivKeyboardLetter(unsigned nLayout);
};

class IKivKeyboardNumber : public IKivKeyboardBase {
    friend class IKivKeyboard;

private:
    IKivKeyboardNumber();
};

class IKivKeyboardSymbol : public IKivKeyboardBase {
    friend class IKivKeyboard;

private:
    IKivKeyboardSymbol();
};
