// The toolbar: child controls, mostly buttons, lined up in a row or a
// column, each with its own width and a gap before it, aligned to the
// start, the centre or the end of the bar. A toggle button's entry may
// carry sub-entries, shown right after it while it is expanded; in active
// mode the bar keeps exactly one toggle button active.
#pragma once

#include <cstdint>
#include <map>

#include "kivcontrol.h"
#include "zanlistt.h"

class IKivButtonEx;

// Style bit of the bar (third argument of Create): one column, not a row.
constexpr unsigned KIVTOOLBAR_STYLE_VERTICAL = 0x20000000;
// Flag bit of the bar (fourth argument of Create): active mode.
constexpr unsigned KIVTOOLBAR_FLAG_ACTIVE = 0x40000000;

// Where the entries go along the bar.
enum : unsigned {
    KIVTOOLBAR_ALIGN_START = 0,
    KIVTOOLBAR_ALIGN_CENTRE = 1,
    KIVTOOLBAR_ALIGN_END = 2,
};

// One entry of the bar.
struct tag_KivTOOLBAR_ITEM {
    void* parent;          // a sub-entry's parent entry handle; null at the top level
    void* position;        // the entry's handle, as the insert operations return it
    IKivControl* control;  // the hosted control; the bar owns one reference
    uint16_t width;        // extent along the bar
    uint16_t gap;          // space before the entry
    uint8_t shown;         // takes part in the layout
    uint8_t expanded;      // its sub-entries are laid out
    CZanListT<tag_KivTOOLBAR_ITEM*>* subItems;  // made on the first sub-entry
    tag_KivTOOLBAR_ITEM* activeSub;             // in active mode, the active sub-entry
};

// Threads: everything runs on the event-loop thread; the render thread
// draws the bar's background only and reads no entry.
class KIV_EXPORT IKivToolbar : public IKivControl {
public:
    IKivToolbar();
    IKivToolbar(const IKivToolbar&) = delete;
    IKivToolbar& operator=(const IKivToolbar&) = delete;
    // Releases every hosted control.
    ~IKivToolbar() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. The bar never takes the focus.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;

    // Adds a control not yet created to a created bar and creates it as the
    // bar's child; the bar then owns the caller's reference. Width 0 is a
    // button's or label's text width plus the tier's control height. The
    // entry's handle, or null when refused (the control stays the caller's).
    void* InsertItem(IKivControl* pControl, unsigned nWidth, unsigned nGap, unsigned nStyle,
                     unsigned nFlags, bool bShow);
    // The same under a top-level toggle button's entry, named by its handle.
    void* InsertSubItem(void* pParent, IKivControl* pControl, unsigned nWidth, unsigned nGap,
                        unsigned nStyle, unsigned nFlags, bool bShow);
    // Takes effect at the next Refresh.
    void ShowItem(IKivControl* pControl, bool bShow);
    // Lays every entry out again. Entries that kept the size the bar gave
    // them take the bar's size first (a sub-entry nine tenths of it), and an
    // entry inserted with width 0 is measured again whenever its own size
    // changed since it was measured.
    void Refresh();
    unsigned SetAlignItem(unsigned nAlign);
    unsigned GetAlignItem() const { return m_nAlignItem; }
    // Makes the bar its screen's active item.
    void Active();
    // Active mode: makes the button's entry (or, for a sub-entry, its
    // parent's and the sub-entry) the active one.
    virtual void SetActiveButton(IKivButtonEx* pButton);
    // The active entry's button id; -1 outside active mode or without one.
    virtual int GetActiveButtonID();
    // The button id of the active sub-entry of the button's entry, or -1.
    virtual int GetSubActiveButtonID(IKivButtonEx* pButton);

    // The bar's handlers, fired with the bar as the control and what the
    // hosted button passed as the user data.
    void SetButtonClicked(KivEventHandler pHandler) { m_fnButtonClicked = pHandler; }
    void SetButtonToActivate(KivEventHandler pHandler) { m_fnButtonToActivate = pHandler; }
    void SetButtonActivated(KivEventHandler pHandler) { m_fnButtonActivated = pHandler; }
    void SetButtonToInactivate(KivEventHandler pHandler) { m_fnButtonToInactivate = pHandler; }
    void SetButtonInactivated(KivEventHandler pHandler) { m_fnButtonInactivated = pHandler; }

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);

protected:
    using ITEMLIST = CZanListT<tag_KivTOOLBAR_ITEM*>;

    tag_KivTOOLBAR_ITEM* InsertItem(ITEMLIST* pList, IKivControl* pControl, unsigned nWidth,
                                    unsigned nGap, unsigned nStyle, unsigned nFlags, bool bShow);
    tag_KivTOOLBAR_ITEM* FindItem(IKivControl* pControl);
    // The top-level entry of that handle, or null.
    tag_KivTOOLBAR_ITEM* FindTopItem(void* pPosition);
    unsigned GetListLength(ITEMLIST* pList);
    int Refresh(ITEMLIST* pList, int nPosition, unsigned char nShow);
    int OnEventButtonClicked(IKivControl* pControl, void* pUserData);
    int OnEventButtonToActivate(IKivControl* pControl, void* pUserData);
    int OnEventButtonActivated(IKivControl* pControl, void* pUserData);
    int OnEventButtonToInactivate(IKivControl* pControl, void* pUserData);
    int OnEventButtonInactivated(IKivControl* pControl, void* pUserData);
    // Lays out again after an entry expanded or collapsed.
    void Expand(tag_KivTOOLBAR_ITEM* pItem, bool bExpand);
    // Gives the bar's size to the entries that kept the one it gave them,
    // and measures the entries of width 0 again at their sizes.
    void FollowFontSize();
    void FollowFontSize(ITEMLIST* pList, unsigned nOld, unsigned nNew);

    static unsigned s_clrBackground;
    static unsigned s_clrBorder;

    unsigned m_nAlignItem = KIVTOOLBAR_ALIGN_START;
    ITEMLIST* m_pListItem;
    std::map<IKivControl*, tag_KivTOOLBAR_ITEM*> m_mapItem;
    tag_KivTOOLBAR_ITEM* m_pActiveItem = nullptr;
    // The size last given to the entries, and for each entry inserted with
    // width 0 the size of its control when its width was measured.
    unsigned m_nItemsFontSize = 0;
    std::map<IKivControl*, unsigned> m_mapMeasured;
    KivEventHandler m_fnButtonClicked = nullptr;
    KivEventHandler m_fnButtonToActivate = nullptr;
    KivEventHandler m_fnButtonActivated = nullptr;
    KivEventHandler m_fnButtonToInactivate = nullptr;
    KivEventHandler m_fnButtonInactivated = nullptr;
};
