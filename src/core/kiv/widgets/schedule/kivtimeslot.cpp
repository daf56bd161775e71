// The time-slot field and its drop-down bar of four spin fields.
#include "kivtimeslot.h"

#include <cstdio>

#include "kivdc.h"
#include "kivkit.h"
#include "kivtimeitem.h"
#include "schedule/kivtimeslotbar.h"

// Three rows of four colours. The constructor applies them through ApplyDefaults, and the setter
// macro at the end of the file is given the same table.
tag_KivCONTROL_DEFAULTS IKivTimeSlot::s_defaults = {
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C, 0xFF1E1E1E},
};

namespace {

// Deletes a part only when it is present and not already closed.
void DeletePart(IKivItem* pPart) {
    if (pPart && !pPart->IsClosed()) pPart->Delete();
}

// Takes a long long so that an int, or a wider hour, compares without overflow: Clamp(-5, 0, 24)
// gives 0 and Clamp(99, 0, 24) gives 24.
int Clamp(long long v, int lo, int hi) {
    return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

// Packs the hour's low five bits from bit 12 and the minute's low six bits from bit 6, with the
// lower bits zero; 08:30 is (8<<12)|(30<<6).
_RVTIME HourMinute(int nHour, int nMinute) {
    _RVTIME t;
    t.SetValue(static_cast<uint32_t>(nHour & 0x1F) << 12 | static_cast<uint32_t>(nMinute & 0x3F)
                                                               << 6);
    return t;
}

// Returns the control height from the parameters, or 28 without them.
int HeightCtrl(IKivItem* pItem) {
    IKivParam* p = pItem->GetParam();
    return p ? static_cast<int>(p->GetHeightCtrl()) : 28;
}

}  // namespace

// ---- the bar ------------------------------------------------------------------

IKivTimeSlotBar::IKivTimeSlotBar(const char* pName) : IKivControl(pName, 0) {}

IKivTimeSlotBar::~IKivTimeSlotBar() {
    // Releases each spin field the bar still holds and clears its slot.
    for (IKivTimeItem*& item : m_pItem)
        if (item) {
            item->Release();
            item = nullptr;
        }
}

int IKivTimeSlotBar::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                            tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) m_nWidthBorder = p->GetWidthBorder();
    // When the bar has an owner, the rectangle comes from the owner's CalcTimeBarRect and the one
    // passed is overwritten. Without either, the bar starts zero-sized.
    tag_KivRect rect = pRect ? *pRect : tag_KivRect{0, 0, 0, 0};
    if (m_pTimeSlot) m_pTimeSlot->CalcTimeBarRect(rect);
    const int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_BORDER | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2 | KIVFLAG_FOCUS, &rect);
    if (r != ZAN_OK) return r;
    tag_KivRect c;
    GetClientRect(c);
    // Each field gets a quarter of the client width and the last takes the rest: 403 wide gives
    // 100, 100, 100, 103. The spin buttons are as wide as the control height.
    const int cell = c.w / ITEMS, h = HeightCtrl(this);
    for (int i = 0; i < ITEMS; ++i) {
        if (m_pItem[i]) continue;
        auto* item = new IKivTimeItem(nullptr);
        m_pItem[i] = item;
        item->SetBtnWidth(h);
        // Hour fields go up to 24, minute fields up to 59.
        item->SetMaxValue(i == START_HOUR || i == END_HOUR ? 24 : 59);
        const int x = c.x + i * cell;
        tag_KivRect ir{x, c.y, i == ITEMS - 1 ? c.x + c.w - x : cell, c.h};
        item->Create(this, 0, 0, &ir);
        item->ShowWindow(true);
        // Every change in any field comes back to OnEventValueChanged.
        item->SetValueChanged(static_cast<KivEventHandler>(&IKivTimeSlotBar::OnEventValueChanged));
    }
    // Every field is set to 0 once all four exist; the owner's Create then sets the real range
    // through SetTime.
    for (IKivTimeItem* item : m_pItem) item->SetValue(0);
    LayoutItems(true);
    return r;
}

int IKivTimeSlotBar::Delete() {
    // The fields are deleted before the bar itself.
    for (IKivTimeItem* item : m_pItem) DeletePart(item);
    return IKivControl::Delete();
}

// Repeats Create's split, so after a resize the last field still takes the remainder.
void IKivTimeSlotBar::LayoutItems(bool bRedraw) {
    tag_KivRect c;
    GetClientRect(c);
    const int cell = c.w / ITEMS;
    for (int i = 0; i < ITEMS; ++i) {
        if (!m_pItem[i]) continue;
        const int x = c.x + i * cell;
        m_pItem[i]->MoveWindow(x, c.y, i == ITEMS - 1 ? c.x + c.w - x : cell, c.h, bRedraw);
    }
}

bool IKivTimeSlotBar::ShowWindow(bool bRedraw) {
    IKivControl::ShowWindow(bRedraw);
    // The child fields are shown and hidden with the bar. Both calls always return true.
    for (IKivTimeItem* item : m_pItem)
        if (item) item->ShowWindow(true);
    return true;
}

bool IKivTimeSlotBar::HideWindow() {
    IKivControl::HideWindow();
    for (IKivTimeItem* item : m_pItem)
        if (item) item->HideWindow();
    return true;
}

bool IKivTimeSlotBar::MoveWindow(int x, int y, bool bRedraw) {
    IKivControl::MoveWindow(x, y, bRedraw);
    // Moves the bar and then splits the fields again at the new size.
    LayoutItems(bRedraw);
    return true;
}

bool IKivTimeSlotBar::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    LayoutItems(bRedraw);
    return true;
}

int IKivTimeSlotBar::GetValue(int nIndex) const {
    IKivTimeItem* item = GetItem(nIndex);
    // An out-of-range index or a missing field gives 0; SetValue ignores such an index.
    return item ? item->GetValue() : 0;
}

void IKivTimeSlotBar::SetValue(int nIndex, int nValue) {
    if (IKivTimeItem* item = GetItem(nIndex)) item->SetValue(nValue);
}

int IKivTimeSlotBar::OnEventValueChanged(IKivControl* pItem, void*) {
    // For each end whose hour or minute just changed, if the hour is 24, a non-zero minute is
    // reset; moving the end hour to 24 over 24:30 gives 24:00. The result is always 0.
    for (int hour : {START_HOUR, END_HOUR}) {
        IKivTimeItem* h = m_pItem[hour];
        IKivTimeItem* m = m_pItem[hour + 1];
        if (!h || !m) continue;
        if ((pItem == h || pItem == m) && h->GetValue() == 24 && m->GetValue() != 0) m->SetValue(0);
    }
    return 0;
}

void IKivTimeSlotBar::SetTimeSlot(IKivTimeSlot* pOwner) {
    CKivRenderGuard guard(this);
    m_pTimeSlot = pOwner;
}

void IKivTimeSlotBar::OnDraw(IKivDC* pDC) {
    // Fills the whole bar in the owner's selected border colour, and draws nothing once detached;
    // the fields paint over this fill.
    if (!pDC || !m_pTimeSlot) return;
    pDC->SetDrawColor(m_pTimeSlot->GetColorBorder(ZANCONTROL_STATE_SELECTED));
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
}

bool IKivTimeSlotBar::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivControl::OnLButtonDown(nButtons, nClicks, point);
    // A press inside the bar takes focus. A press outside closes it through the owner, which
    // commits its values, and drops the screen's focus.
    if (PointInWindow(point.x, point.y)) {
        SetFocus(true);
    } else {
        if (m_pTimeSlot) m_pTimeSlot->ShowTimeBar(false);
        if (IKivItem* screen = GetScreen(); screen && screen != this)
            screen->SetFocus(static_cast<IKivItem*>(nullptr));
    }
    return true;
}

bool IKivTimeSlotBar::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    // A held spin button repeats until its release, wherever that lands.
    for (IKivTimeItem* item : m_pItem)
        if (item) item->StopRepeat();
    return IKivControl::OnLButtonUp(nButtons, nClicks, point);
}

// ---- the field ----------------------------------------------------------------

IKivTimeSlot::IKivTimeSlot(const char* pName) : IKivControl(pName, 23) {
    // Colours come from the shared default table.
    ApplyDefaults(s_defaults);
}

IKivTimeSlot::~IKivTimeSlot() {
    if (m_pTimeBar) {
        // The bar's back pointer is cleared before the release, so the bar never draws with an
        // owner that is gone.
        m_pTimeBar->SetTimeSlot(nullptr);
        m_pTimeBar->Release();
        m_pTimeBar = nullptr;
    }
}

// Font and border come from the parent's parameters before creation. The bar is then made, and the
// range starts at 00:00-24:00.
int IKivTimeSlot::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nFontSize = p->GetFontSize();
        m_nWidthBorder = p->GetWidthBorder();
    }
    const int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_BORDER | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2 | KIVFLAG_FOCUS, pRect);
    if (r != ZAN_OK) return r;
    CreateTimeBar();
    SetTime(0, 0, 24, 0, true);
    return r;
}

void IKivTimeSlot::CreateTimeBar() {
    if (m_pTimeBar) return;
    m_pTimeBar = new IKivTimeSlotBar(nullptr);
    // The owner is set before Create so that the bar's Create takes its rectangle from
    // CalcTimeBarRect. The bar is a child of this field's parent, so it can lie outside the field.
    m_pTimeBar->SetTimeSlot(this);
    tag_KivRect r;
    CalcTimeBarRect(r);
    m_pTimeBar->Create(m_pParent, 0, 0, &r);
}

// Hides an open bar without reading its values back or redrawing, unlike ShowTimeBar(false). It
// drops focus only if the bar holds it, and clears the screen's active item.
void IKivTimeSlot::CloseTimeBarQuietly() {
    if (!m_bShowBar || !m_pTimeBar) return;
    m_bShowBar = false;
    m_pTimeBar->HideWindow();
    if (IKivItem* screen = GetScreen(); screen && screen != this) {
        if (screen->GetFocus() == m_pTimeBar) screen->SetFocus(static_cast<IKivItem*>(nullptr));
        screen->ActiveItem(nullptr, nullptr);
    }
}

int IKivTimeSlot::Delete() {
    // An open bar is the screen's active and focused item: let go of it
    // before it goes.
    CloseTimeBarQuietly();
    if (m_pTimeBar) {
        m_pTimeBar->SetTimeSlot(nullptr);
        DeletePart(m_pTimeBar);
    }
    return IKivControl::Delete();
}

void IKivTimeSlot::CalcTimeBarRect(tag_KivRect& rect) {
    tag_KivRect w = m_rect, p{0, 0, 0, 0};
    if (m_pParent) m_pParent->GetClientRect(p);
    const int h = HeightCtrl(this), bw = static_cast<int>(m_nWidthBorder);
    // The bar is 16 control heights wide (448 for height 28) and as tall as the field plus two
    // borders, placed under the field. It is right-aligned to the field if it would pass the
    // parent's right edge.
    rect = {w.x, w.y + w.h, 16 * h, w.h + 2 * bw};
    if (p.x + p.w < rect.x + rect.w) rect.x = w.x + w.w - rect.w;
    // Above means wholly above: the bar is taller than the field.
    if (p.y + p.h < rect.y + rect.h) rect.y = w.y - rect.h;
}

bool IKivTimeSlot::MoveWindow(int x, int y, bool bRedraw) {
    // The bar follows the field. Both forms always return true.
    IKivControl::MoveWindow(x, y, bRedraw);
    if (m_pTimeBar) {
        tag_KivRect r;
        CalcTimeBarRect(r);
        m_pTimeBar->MoveWindow(r.x, r.y, r.w, r.h, bRedraw);
    }
    return true;
}

bool IKivTimeSlot::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    if (m_pTimeBar) {
        tag_KivRect r;
        CalcTimeBarRect(r);
        m_pTimeBar->MoveWindow(r.x, r.y, r.w, r.h, bRedraw);
    }
    return true;
}

// Every form goes through the four-value one, so none can show 31:63.
void IKivTimeSlot::SetTime(const TIMESLICE& slice, bool bRedraw) {
    SetTime(static_cast<int>(slice.start.hour), static_cast<int>(slice.start.minute),
            static_cast<int>(slice.end.hour), static_cast<int>(slice.end.minute), bRedraw);
}

void IKivTimeSlot::SetTime(int nStartHour, int nStartMinute, int nEndHour, int nEndMinute,
                           bool bRedraw) {
    // Values the fields cannot show are brought into range, not wrapped; a
    // range ends at 24:00 at the latest, as the bar's own rule keeps it.
    nStartHour = Clamp(nStartHour, 0, 24);
    nEndHour = Clamp(nEndHour, 0, 24);
    nStartMinute = nStartHour == 24 ? 0 : Clamp(nStartMinute, 0, 59);
    nEndMinute = nEndHour == 24 ? 0 : Clamp(nEndMinute, 0, 59);
    // The bar shows the same values, and m_time, which drawing reads, is written under the guard.
    if (m_pTimeBar) {
        m_pTimeBar->SetValue(IKivTimeSlotBar::START_HOUR, nStartHour);
        m_pTimeBar->SetValue(IKivTimeSlotBar::START_MINUTE, nStartMinute);
        m_pTimeBar->SetValue(IKivTimeSlotBar::END_HOUR, nEndHour);
        m_pTimeBar->SetValue(IKivTimeSlotBar::END_MINUTE, nEndMinute);
    }
    {
        CKivRenderGuard guard(this);
        m_time = {HourMinute(nStartHour, nStartMinute), HourMinute(nEndHour, nEndMinute)};
    }
    if (bRedraw) KivDraw();
}

void IKivTimeSlot::SetTime(const tag_ZANTIME_HMS& start, const tag_ZANTIME_HMS& end, bool bRedraw) {
    // The hour is 32 bits wide: clamped before it could wrap or be masked.
    SetTime(Clamp(start.hour, 0, 24), start.minute, Clamp(end.hour, 0, 24), end.minute, bRedraw);
}

void IKivTimeSlot::GetTime(TIMESLICE& out) {
    // Without a bar, the stored range is returned. Otherwise the four fields are read, and a start
    // that is not before the end is swapped with it (18:00-08:00 gives 08:00-18:00). The result is
    // written back and redrawn, so the field and the bar agree.
    if (!m_pTimeBar) {
        out = m_time;
        return;
    }
    int sh = m_pTimeBar->GetValue(IKivTimeSlotBar::START_HOUR);
    int sm = m_pTimeBar->GetValue(IKivTimeSlotBar::START_MINUTE);
    int eh = m_pTimeBar->GetValue(IKivTimeSlotBar::END_HOUR);
    int em = m_pTimeBar->GetValue(IKivTimeSlotBar::END_MINUTE);
    if (sh * 60 + sm >= eh * 60 + em) {
        std::swap(sh, eh);
        std::swap(sm, em);
    }
    out = {HourMinute(sh, sm), HourMinute(eh, em)};
    SetTime(sh, sm, eh, em, true);
}

void IKivTimeSlot::GetTime(tag_ZANTIME_HMS& start, tag_ZANTIME_HMS& end) {
    // Both outputs are zeroed first, so any field other than hour and minute reads 0.
    start = {};
    end = {};
    TIMESLICE t;
    GetTime(t);
    start.hour = t.start.hour;
    start.minute = static_cast<uint8_t>(t.start.minute);
    end.hour = t.end.hour;
    end.minute = static_cast<uint8_t>(t.end.minute);
}

void IKivTimeSlot::GetTimeText(char* pText, size_t nSize) const {
    // Formats the stored range, not the bar's current values, as in "08:00 - 18:00"; snprintf cuts
    // it to nSize and keeps it terminated.
    if (!pText || nSize == 0) return;
    std::snprintf(pText, nSize, "%02u:%02u - %02u:%02u", static_cast<unsigned>(m_time.start.hour),
                  static_cast<unsigned>(m_time.start.minute),
                  static_cast<unsigned>(m_time.end.hour), static_cast<unsigned>(m_time.end.minute));
}

void IKivTimeSlot::ShowTimeBar(bool bShow) {
    if (!m_pTimeBar) return;
    // Opening shows the bar, gives it focus and makes it the screen's active item. Closing commits
    // the bar's values into m_time through GetTime, hides the bar and clears the selected state.
    // Both paths redraw.
    if (bShow) {
        m_bShowBar = true;
        m_pTimeBar->ShowWindow(true);
        m_pTimeBar->SetFocus(true);
        if (IKivItem* screen = GetScreen(); screen && screen != this)
            screen->ActiveItem(m_pTimeBar, nullptr);
    } else {
        m_bShowBar = false;
        GetTime(m_time);
        m_pTimeBar->HideWindow();
        ClearState(KIVITEM_STATE_SELECTED);
    }
    KivDraw();
}

bool IKivTimeSlot::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    // Each press toggles the bar open or closed.
    ShowTimeBar(!m_bShowBar);
    return true;
}

void IKivTimeSlot::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    const bool enabled = IsEnabled();
    const unsigned s = enabled ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    // When enabled and either selected or open, the field uses border colour 1; otherwise it uses
    // the state's own colour.
    const unsigned border = enabled && (CheckState(KIVITEM_STATE_SELECTED) || m_bShowBar)
                                ? m_clrBorder[1]
                                : m_clrBorder[s];
    tag_KivRect c;
    GetClientRect(c);
    const int bw = static_cast<int>(m_nWidthBorder);
    if (CheckStyle(KIVSTYLE_BORDER)) {
        pDC->SetDrawColor(border);
        // The border fill covers the client area plus a border on each side; the client background
        // painted over it leaves only the frame.
        pDC->FillRect(0, 0, c.w + 2 * bw, c.h + 2 * bw);
    }
    pDC->SetDrawColor(m_clrBackground[s]);
    pDC->FillRect(c.x, c.y, c.w, c.h);
    char text[32];
    GetTimeText(text, sizeof text);
    // The text is inset 5 pixels from the left and centred vertically.
    tag_KivRect t{c.x + 5, c.y, c.w - 5, c.h};
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(m_clrText[s]);
    pDC->DrawTextFit(text, &t, KIV_ALIGN_VCENTER);
}

KIV_DEFAULT_COLOR_SETTERS(IKivTimeSlot, s_defaults)
