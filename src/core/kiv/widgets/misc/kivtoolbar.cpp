// Toolbar.
#include "kivtoolbar.h"

#include <cstdint>
#include <cstdlib>

#include "kivbuttonex.h"
#include "kivkit.h"
#include "kivparam.h"
#include "kivstatic.h"

// Class-wide fill colour that the constructor copies into each new bar's normal-state background,
// so changing it later affects only bars built afterwards.
unsigned IKivToolbar::s_clrBackground = 0xFF422929;
unsigned IKivToolbar::s_clrBorder = 0xFF8C8C8C;

namespace {

// Control types of the hosted controls the bar knows.
constexpr unsigned TYPE_STATIC = 4, TYPE_BUTTON = 5, TYPE_BUTTONEX = 17;

// Writes a trace record with this file, the function name and the line given; the callers use it
// when they reject a null argument.
void Trace(const char* pFunc, int nLine) {
    ZanPrintf(ZAN_TRACE_FORMAT, __FILE__, pFunc, nLine);
}

// A button's or label's text in rText; false for a control the bar cannot
// measure.
bool ItemText(IKivControl* pControl, const char16_t*& rText) {
    // The type code and the cast must both agree, so a control whose type says button but is not
    // an IKivButton is refused like any other unmeasurable control.
    const unsigned type = pControl->GetType();
    if (type == TYPE_BUTTON || type == TYPE_BUTTONEX)
        if (auto* button = dynamic_cast<IKivButton*>(pControl)) {
            rText = button->GetTextUnicode();
            return true;
        }
    if (type == TYPE_STATIC)
        if (auto* label = dynamic_cast<IKivStatic*>(pControl)) {
            rText = label->GetTextUnicode();
            return true;
        }
    return false;
}

// A sub-entry draws at nine tenths of the bar's size.
unsigned SubSize(unsigned nBarSize) {
    // Integer arithmetic truncates: a bar size of 20 gives 18, and 15 gives 13.
    return nBarSize * 9 / 10;
}

}  // namespace

// The entry list is created once here and deleted in the destructor, and only the normal-state
// colours come from the class defaults.
IKivToolbar::IKivToolbar() : IKivControl(nullptr, 18), m_pListItem(new ITEMLIST(10)) {
    m_clrBackground[ZANCONTROL_STATE_NORMAL] = s_clrBackground;
    m_clrBorder[ZANCONTROL_STATE_NORMAL] = s_clrBorder;
}

IKivToolbar::~IKivToolbar() {
    // Every entry and sub-entry holds a reference on its control, which is released here; the
    // records came from calloc, so they go back through free, and each sub-list is deleted only
    // after its entries.
    for (auto pos = m_pListItem->GetHead(); pos; pos = m_pListItem->GetNext(pos)) {
        tag_KivTOOLBAR_ITEM* item = nullptr;
        m_pListItem->GetAt(pos, item);
        if (item->subItems) {
            for (auto sub = item->subItems->GetHead(); sub; sub = item->subItems->GetNext(sub)) {
                tag_KivTOOLBAR_ITEM* s = nullptr;
                item->subItems->GetAt(sub, s);
                s->control->Release();
                free(s);
            }
            delete item->subItems;
        }
        item->control->Release();
        free(item);
    }
    delete m_pListItem;
}

int IKivToolbar::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    // The bar must not be open yet; the font size comes from the parent's parameters when there
    // are any, and m_nItemsFontSize starts equal to it so the first FollowFontSize finds nothing
    // to change.
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (!IsClosed()) return ZAN_ERR_STATE;
    if (IKivParam* param = KivParentParam(pParent)) m_nFontSize = param->GetFontSize();
    m_nItemsFontSize = m_nFontSize;
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               (nFlags & ~KIVFLAG_FOCUS) | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2,
                               pRect);
}

tag_KivTOOLBAR_ITEM* IKivToolbar::InsertItem(ITEMLIST* pList, IKivControl* pControl,
                                             unsigned nWidth, unsigned nGap, unsigned nStyle,
                                             unsigned nFlags, bool bShow) {
    // h is the control height from the bar's parameters, added to a measured text width as
    // padding; with no parameters it is 0.
    IKivParam* param = GetParam();
    const int h = param ? static_cast<int>(param->GetHeightCtrl()) : 0;
    const unsigned type = pControl->GetType();
    auto* button = type == TYPE_BUTTON || type == TYPE_BUTTONEX
                       ? dynamic_cast<IKivButton*>(pControl)
                       : nullptr;
    // A width of 0 asks for measuring at the bar's font size: text 40 wide with h 24 gives 64. A
    // control other than a button or label then returns null before anything is hooked or
    // allocated.
    const bool measured = nWidth == 0;
    if (measured) {
        const char16_t* text = nullptr;
        if (!ItemText(pControl, text)) return nullptr;
        int tw = 0, th = 0;
        GetTextSize(static_cast<int>(m_nFontSize), text, tw, th);
        nWidth = static_cast<unsigned>(tw + h);
    }
    // The bar's handlers are its own members: they are called on the bar,
    // whatever owner the host gave the button.
    if (auto* toggle = type == TYPE_BUTTONEX ? dynamic_cast<IKivButtonEx*>(pControl) : nullptr) {
        // Toggle buttons get the four activation handlers, while plain buttons get only the click
        // handler.
        toggle->SetOwner(this);
        toggle->SetButtonToActivate(
            static_cast<KivEventHandler>(&IKivToolbar::OnEventButtonToActivate));
        toggle->SetButtonActivated(
            static_cast<KivEventHandler>(&IKivToolbar::OnEventButtonActivated));
        toggle->SetButtonToInactivate(
            static_cast<KivEventHandler>(&IKivToolbar::OnEventButtonToInactivate));
        toggle->SetButtonInactivated(
            static_cast<KivEventHandler>(&IKivToolbar::OnEventButtonInactivated));
    } else if (button) {
        button->SetOwner(this);
        button->SetButtonClicked(static_cast<KivEventHandler>(&IKivToolbar::OnEventButtonClicked));
    }
    // calloc zeroes the record, so subItems, parent, activeSub and expanded start empty; width and
    // gap are kept as 16-bit values.
    auto* item = static_cast<tag_KivTOOLBAR_ITEM*>(calloc(1, sizeof(tag_KivTOOLBAR_ITEM)));
    if (!item) return nullptr;
    // The list position returned by AddTail is the handle the public insert calls give back and
    // FindTopItem matches.
    item->position = pList->AddTail(item);
    item->control = pControl;
    item->width = static_cast<uint16_t>(nWidth);
    item->gap = static_cast<uint16_t>(nGap);
    item->shown = bShow ? 1 : 0;
    tag_KivRect none{0, 0, 0, 0};
    // The control is created with an empty rectangle, and Refresh later gives it its real place.
    pControl->Create(this, nStyle, nFlags, &none);
    // Top entries and sub-entries share this map, so FindItem resolves either kind from its
    // control.
    m_mapItem[pControl] = item;
    // Measured at the bar's size, which the callers give the control next.
    if (measured) m_mapMeasured[pControl] = m_nFontSize;
    return item;
}

void* IKivToolbar::InsertItem(IKivControl* pControl, unsigned nWidth, unsigned nGap,
                              unsigned nStyle, unsigned nFlags, bool bShow) {
    // Both the bar must be open and the control not yet created; FollowFontSize runs first so
    // existing entries are at the current size before the new one is measured.
    if (!pControl) {
        Trace("IKivToolbar::InsertItem", __LINE__);
        return nullptr;
    }
    if (IsClosed() || !pControl->IsClosed()) return nullptr;
    FollowFontSize();
    tag_KivTOOLBAR_ITEM* item =
        InsertItem(m_pListItem, pControl, nWidth, nGap, nStyle, nFlags, bShow);
    if (!item) return nullptr;
    pControl->SetFontSize(m_nFontSize, true);
    pControl->ShowWindow(true);
    return item->position;
}

// Linear search over top-level entries only, so a sub-entry's handle never matches.
tag_KivTOOLBAR_ITEM* IKivToolbar::FindTopItem(void* pPosition) {
    for (auto pos = m_pListItem->GetHead(); pos; pos = m_pListItem->GetNext(pos)) {
        tag_KivTOOLBAR_ITEM* item = nullptr;
        m_pListItem->GetAt(pos, item);
        if (item->position == pPosition) return item;
    }
    return nullptr;
}

void* IKivToolbar::InsertSubItem(void* pParent, IKivControl* pControl, unsigned nWidth,
                                 unsigned nGap, unsigned nStyle, unsigned nFlags, bool bShow) {
    if (!pParent || !pControl) {
        Trace("IKivToolbar::InsertSubItem", __LINE__);
        return nullptr;
    }
    if (IsClosed() || !pControl->IsClosed()) return nullptr;
    // The handle is looked up among the bar's own entries, never followed.
    tag_KivTOOLBAR_ITEM* parent = FindTopItem(pParent);
    // Only a toggle button may own sub-entries, and its sub-list is created on its first
    // sub-entry.
    if (!parent || parent->control->GetType() != TYPE_BUTTONEX) return nullptr;
    FollowFontSize();
    if (!parent->subItems) parent->subItems = new ITEMLIST(10);
    tag_KivTOOLBAR_ITEM* item =
        InsertItem(parent->subItems, pControl, nWidth, nGap, nStyle, nFlags, bShow);
    if (!item) return nullptr;
    // With the active flag set, the first toggle sub-entry becomes the parent's remembered
    // selection, which SetActiveButton re-activates.
    if (CheckFlags(KIVTOOLBAR_FLAG_ACTIVE) && !parent->activeSub &&
        pControl->GetType() == TYPE_BUTTONEX)
        parent->activeSub = item;
    // The parent is stored as its handle, not as a record pointer, and SetActiveButton resolves it
    // again through FindTopItem.
    item->parent = pParent;
    pControl->SetFontSize(SubSize(m_nFontSize), true);
    pControl->ShowWindow(true);
    return item->position;
}

tag_KivTOOLBAR_ITEM* IKivToolbar::FindItem(IKivControl* pControl) {
    auto it = m_mapItem.find(pControl);
    return it == m_mapItem.end() ? nullptr : it->second;
}

// Only the flag changes; nothing moves until the next Refresh, and an unknown control is ignored.
void IKivToolbar::ShowItem(IKivControl* pControl, bool bShow) {
    if (tag_KivTOOLBAR_ITEM* item = FindItem(pControl)) item->shown = bShow ? 1 : 0;
}

unsigned IKivToolbar::SetAlignItem(unsigned nAlign) {
    m_nAlignItem = nAlign;
    return nAlign;
}

void IKivToolbar::Active() {
    if (IsClosed()) return;
    GetScreen()->ActiveItem(this, nullptr);
}

// Shown entries add width plus gap, and an expanded entry's sub-entries count even when the entry
// itself is hidden: entries 60 and 40 wide, each with gap 4, give 108.
unsigned IKivToolbar::GetListLength(ITEMLIST* pList) {
    unsigned length = 0;
    for (auto pos = pList->GetHead(); pos; pos = pList->GetNext(pos)) {
        tag_KivTOOLBAR_ITEM* item = nullptr;
        pList->GetAt(pos, item);
        if (item->shown) length += item->width + item->gap;
        if (item->expanded && item->subItems) length += GetListLength(item->subItems);
    }
    return length;
}

// Entries still at the size the bar last gave them (nOld) follow to nNew, and sub-lists compare at
// nine tenths: going from 20 to 30 moves top entries at 20 to 30 and sub-entries at 18 to 27.
void IKivToolbar::FollowFontSize(ITEMLIST* pList, unsigned nOld, unsigned nNew) {
    const int h = GetParam() ? static_cast<int>(GetParam()->GetHeightCtrl()) : 0;
    for (auto pos = pList->GetHead(); pos; pos = pList->GetNext(pos)) {
        tag_KivTOOLBAR_ITEM* item = nullptr;
        pList->GetAt(pos, item);
        IKivControl* c = item->control;
        // A size the application gave the entry itself stays.
        if (nOld != nNew && c->GetFontSize() == nOld) c->SetFontSize(nNew, true);
        if (item->subItems) FollowFontSize(item->subItems, SubSize(nOld), SubSize(nNew));
        // Only entries inserted with width 0 have their width measured again.
        auto measured = m_mapMeasured.find(c);
        if (measured == m_mapMeasured.end()) continue;
        // An entry at the size the bar gave it is as wide as one inserted
        // after the bar had its size (a sub-entry's text is measured at the
        // bar's size); one sized on its own is measured at its own size.
        const unsigned size = c->GetFontSize();
        // With the bar at 30, a sub-entry at 27 is measured at 30, while one the application set
        // to 16 is measured at 16.
        const unsigned at = item->parent && size == SubSize(m_nFontSize) ? m_nFontSize : size;
        // An entry already measured at that size keeps its width.
        if (measured->second == at) continue;
        const char16_t* text = nullptr;
        ItemText(c, text);
        int tw = 0, th = 0;
        GetTextSize(static_cast<int>(at), text, tw, th);
        item->width = static_cast<uint16_t>(tw + h);
        measured->second = at;
    }
}

// Recording the size afterwards lets the next pass know which entries still carry the bar's size.
void IKivToolbar::FollowFontSize() {
    FollowFontSize(m_pListItem, m_nItemsFontSize, m_nFontSize);
    m_nItemsFontSize = m_nFontSize;
}

void IKivToolbar::Refresh() {
    if (IsClosed()) return;
    FollowFontSize();
    tag_KivRect c;
    GetClientRect(c);
    const bool vertical = CheckStyle(KIVTOOLBAR_STYLE_VERTICAL);
    const int origin = vertical ? c.y : c.x, extent = vertical ? c.h : c.w;
    const int length = static_cast<int>(GetListLength(m_pListItem));
    int start = origin;
    // With an extent of 300 and a length of 108, centring starts 96 past the origin and end
    // alignment 192 past it; a length beyond the extent gives a start before the origin.
    if (m_nAlignItem == KIVTOOLBAR_ALIGN_CENTRE)
        start = origin + (extent - length) / 2;
    else if (m_nAlignItem == KIVTOOLBAR_ALIGN_END)
        start = origin + extent - length;
    Refresh(m_pListItem, start, 1);
}

// Returns the space the list took; nShow 0 hides every entry of the list, and hidden entries take
// no space.
int IKivToolbar::Refresh(ITEMLIST* pList, int nPosition, unsigned char nShow) {
    tag_KivRect c;
    GetClientRect(c);
    const bool vertical = CheckStyle(KIVTOOLBAR_STYLE_VERTICAL);
    // Each entry goes after everything laid out before it, sub-entries of an
    // expanded neighbour included, whether or not that neighbour is shown.
    int total = 0;
    for (auto pos = pList->GetHead(); pos; pos = pList->GetNext(pos)) {
        tag_KivTOOLBAR_ITEM* item = nullptr;
        pList->GetAt(pos, item);
        if (item->shown && nShow) {
            // The gap comes before the entry it belongs to.
            const int at = nPosition + total + item->gap;
            if (vertical)
                item->control->MoveWindow(c.x, at, c.w, item->width, true);
            else
                item->control->MoveWindow(at, c.y, item->width, c.h, true);
            item->control->ShowWindow(true);
            total += item->width + item->gap;
        } else {
            item->control->HideWindow();
        }
        // A sub-list is laid out right after its parent's slot and is shown only while the parent
        // is expanded.
        if (item->subItems) total += Refresh(item->subItems, nPosition + total, item->expanded);
    }
    return total;
}

// The layout is redone only when there are sub-entries whose visibility changed.
void IKivToolbar::Expand(tag_KivTOOLBAR_ITEM* pItem, bool bExpand) {
    pItem->expanded = bExpand ? 1 : 0;
    if (pItem->subItems) Refresh();
}

// Each forwarder passes the user data to the callback the application stored for that event.
int IKivToolbar::OnEventButtonClicked(IKivControl*, void* pUserData) {
    return OnEvent(m_fnButtonClicked, pUserData);
}

int IKivToolbar::OnEventButtonToActivate(IKivControl*, void* pUserData) {
    return OnEvent(m_fnButtonToActivate, pUserData);
}

int IKivToolbar::OnEventButtonToInactivate(IKivControl*, void* pUserData) {
    return OnEvent(m_fnButtonToInactivate, pUserData);
}

// With the active flag set, activation selects the button, like a radio group; otherwise it
// expands the entry's sub-entries.
int IKivToolbar::OnEventButtonActivated(IKivControl* pControl, void* pUserData) {
    if (CheckFlags(KIVTOOLBAR_FLAG_ACTIVE))
        SetActiveButton(dynamic_cast<IKivButtonEx*>(pControl));
    else if (tag_KivTOOLBAR_ITEM* item = FindItem(pControl))
        Expand(item, true);
    return OnEvent(m_fnButtonActivated, pUserData);
}

int IKivToolbar::OnEventButtonInactivated(IKivControl* pControl, void* pUserData) {
    // Deactivation collapses the entry whether or not the active flag is set.
    if (tag_KivTOOLBAR_ITEM* item = FindItem(pControl)) Expand(item, false);
    return OnEvent(m_fnButtonInactivated, pUserData);
}

// Takes a top entry or a sub-entry: a sub-entry becomes s, and e becomes its parent.
void IKivToolbar::SetActiveButton(IKivButtonEx* pButton) {
    if (!pButton) {
        Trace("IKivToolbar::SetActiveButton", __LINE__);
        return;
    }
    if (!CheckFlags(KIVTOOLBAR_FLAG_ACTIVE) || pButton->GetType() != TYPE_BUTTONEX) return;
    tag_KivTOOLBAR_ITEM* e = FindItem(pButton);
    if (!e) return;
    tag_KivTOOLBAR_ITEM* s = nullptr;
    if (e->parent) {
        s = e;
        e = FindTopItem(e->parent);
        if (!e) return;
    }
    auto toggle = [](tag_KivTOOLBAR_ITEM* item) {
        return dynamic_cast<IKivButtonEx*>(item->control);
    };
    bool relayout = false;
    // Switching to another top entry deactivates and collapses the previous one, then activates
    // and expands the new one.
    if (e != m_pActiveItem) {
        if (m_pActiveItem) {
            if (IKivButtonEx* old = toggle(m_pActiveItem)) old->ActivateButton(false, true);
            m_pActiveItem->expanded = 0;
            relayout = m_pActiveItem->subItems != nullptr;
        }
        m_pActiveItem = e;
        if (IKivButtonEx* now = toggle(e)) now->ActivateButton(true, true);
        e->expanded = 1;
        relayout = relayout || e->subItems != nullptr;
    }
    // Choosing a top entry re-activates its remembered sub-entry, while choosing another sub-entry
    // deactivates the old one and remembers the new one.
    if (!s) {
        if (e->activeSub)
            if (IKivButtonEx* sub = toggle(e->activeSub)) sub->ActivateButton(true, true);
    } else if (s != e->activeSub) {
        if (e->activeSub)
            if (IKivButtonEx* old = toggle(e->activeSub)) old->ActivateButton(false, true);
        e->activeSub = s;
        if (IKivButtonEx* sub = toggle(s)) sub->ActivateButton(true, true);
    }
    // The layout is redone only if an entry with sub-entries was expanded or collapsed.
    if (relayout) Refresh();
}

int IKivToolbar::GetActiveButtonID() {
    // Returns -1 when the active flag is off, when no entry is active, or when the active control
    // is not a button.
    if (!CheckFlags(KIVTOOLBAR_FLAG_ACTIVE) || !m_pActiveItem) return -1;
    auto* button = dynamic_cast<IKivButton*>(m_pActiveItem->control);
    return button ? button->GetButtonID() : -1;
}

int IKivToolbar::GetSubActiveButtonID(IKivButtonEx* pButton) {
    // pButton must be a known entry with a remembered sub-entry; otherwise the result is -1.
    if (!CheckFlags(KIVTOOLBAR_FLAG_ACTIVE) || !pButton) return -1;
    tag_KivTOOLBAR_ITEM* item = FindItem(pButton);
    if (!item || !item->activeSub) return -1;
    auto* button = dynamic_cast<IKivButton*>(item->activeSub->control);
    return button ? button->GetButtonID() : -1;
}

// Only bars constructed after this call pick up the new colour.
void IKivToolbar::SetDefaultColorBackground(unsigned nColor) {
    s_clrBackground = nColor;
}

void IKivToolbar::SetDefaultColorBorder(unsigned nColor) {
    s_clrBorder = nColor;
}
