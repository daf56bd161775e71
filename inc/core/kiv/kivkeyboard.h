// The on-screen keyboard: number, symbol and letter pages, one shown at a
// time. It switches pages and Shift itself and hands every other key to its
// owner: typed text through the text handler, editing keys through the
// function handler.
#pragma once

#include <array>

#include "kivview.h"

class IKivKeyboardBase;
class IKivKeyboardNumber;
class IKivKeyboardSymbol;
class IKivKeyboardLetter;
struct tag_KivKEYBOARD_DEFAULTS;

// Function keys (the function handler's user data is the id).
enum : unsigned {
    KIVKEYBOARD_FUNC_BACKSPACE = 0,
    KIVKEYBOARD_FUNC_SHIFT = 1,
    KIVKEYBOARD_FUNC_LEFT = 2,
    KIVKEYBOARD_FUNC_RIGHT = 3,
    KIVKEYBOARD_FUNC_NUMBER = 4,   // to the number page
    KIVKEYBOARD_FUNC_SYMBOL = 5,   // to the symbol page
    KIVKEYBOARD_FUNC_LETTER = 6,   // to the first letter page
    KIVKEYBOARD_FUNC_LETTER2 = 7,  // to the second letter page
    KIVKEYBOARD_FUNC_CLOSE = 8,
    KIVKEYBOARD_FUNC_ALL = 9,
};

// Key id of the space key; letter keys send -1.
constexpr int KIVKEYBOARD_KEY_SPACE = 36;
constexpr int KIVKEYBOARD_KEY_LETTER = -1;

// Keyboard types: which pages exist. Any larger type is taken as LATIN.
enum : unsigned {
    KIVKEYBOARD_TYPE_NUMBER = 0,          // number page
    KIVKEYBOARD_TYPE_NUMBER_SYMBOL = 1,   // number and symbol pages
    KIVKEYBOARD_TYPE_LATIN = 2,           // + Latin letters with a digit row
    KIVKEYBOARD_TYPE_LATIN_LATIN = 3,     // + a second Latin page without digits
    KIVKEYBOARD_TYPE_LATIN_CYRILLIC = 4,  // + a Cyrillic page
};

// The text handler's user data, valid for the one call: the key id, its
// caption as UTF-8 and as UTF-16 (length in UTF-16 units).
struct tag_KivKEYBOARD_TEXT {
    int nKeyID;
    const char* pText;
    const char16_t* pTextW;
    unsigned nLength;
};

// Text size: the tier's alone. Create gives every key the screen's font
// (the longer symbol keys three quarters of it) and lays the keys out for
// the tier; SetFontSize changes nothing that is drawn.
// Threads: event-loop thread only (the pages draw on the render thread
// through their keys).
class KIV_EXPORT IKivKeyboard : public IKivView {
public:
    explicit IKivKeyboard(unsigned nType);
    // The keyboard holds its pages: copies would release them twice.
    IKivKeyboard(const IKivKeyboard&) = delete;
    IKivKeyboard& operator=(const IKivKeyboard&) = delete;
    ~IKivKeyboard() override;

    // The pages fill the client rectangle; the first one is shown.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Null makes every page drop its hovered key; anything else is ignored.
    bool SetSelectedItem(IKivItem* pItem) override;

    // Handlers on the owner: text keys get a tag_KivKEYBOARD_TEXT pointer,
    // Backspace, the caret keys and close their function id.
    void SetTextClicked(KivEventHandler pHandler) { m_fnTextClicked = pHandler; }
    void SetFuncClicked(KivEventHandler pHandler) { m_fnFuncClicked = pHandler; }

    unsigned GetKeyboardType() const { return m_nKeyboardType; }
    // The page now shown: a KIVKEYBOARD_FUNC_NUMBER .. _LETTER2 id, or -1.
    int GetShownPage() const;

    // Key colours of every page, per state.
    unsigned SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundBtn(unsigned nState) const;
    unsigned GetColorTextBtn(unsigned nState) const;

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);
    static void SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextBtn(unsigned nState, unsigned nColor);
    // Chooses the symbol page's domain-suffix key only: 2 ".net", 3 ".cn",
    // 4 ".ru"; anything else is taken as 2.
    static void SetDefaultKeyboardType(unsigned nType);
    static unsigned GetDefaultKeyboardType();

protected:
    // Number, symbol, first and second letter page; null where the type
    // has none.
    std::array<IKivKeyboardBase*, 4> Pages() const;
    int OnEventTextClicked(IKivControl* pPage, void* pText);
    int OnEventFuncClicked(IKivControl* pPage, void* pID);

    static tag_KivKEYBOARD_DEFAULTS s_defaults;

    unsigned m_nKeyboardType;
    IKivKeyboardNumber* m_pPageNumber = nullptr;
    IKivKeyboardSymbol* m_pPageSymbol = nullptr;
    IKivKeyboardLetter* m_pPageLetter = nullptr;
    IKivKeyboardLetter* m_pPageLetter2 = nullptr;
    KivEventHandler m_fnTextClicked = nullptr;
    KivEventHandler m_fnFuncClicked = nullptr;
    unsigned m_clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    unsigned m_clrTextBtn[ZANCONTROL_STATE_ALL];
};
