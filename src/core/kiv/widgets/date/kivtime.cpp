// Time field, its drop-down bar and the spin field.
#include "kivtime.h"

#include <cstdio>

#include "kivbutton.h"
#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "zantime.h"

namespace {

constexpr unsigned KIVTIME_ALIGN_CENTRE = KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER;

// With lo <= hi, Clamp(25, 0, 23) gives 23 and Clamp(-1, 0, 59) gives 0.
int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// One field of 1 or 2 digits at p, within 0..max; p moves past it.
bool ReadField(const char*& p, int max, int& out) {
    // Reads digits up to the first non-digit, and a third digit fails at once. "7" and "07" both
    // give 7. An empty field, or a value above max such as "60" with max 59, fails and leaves out
    // unchanged.
    int v = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 2) return false;
        v = v * 10 + (*p++ - '0');
    }
    if (digits == 0 || v > max) return false;
    out = v;
    return true;
}

// Deletes a part only once: a null or already closed part is skipped.
void DeletePart(IKivItem* pPart) {
    if (pPart && !pPart->IsClosed()) pPart->Delete();
}

}  // namespace

// ---- IKivTimeItem -------------------------------------------------------------

IKivTimeItem::IKivTimeItem(const char* pName)
    : IKivControl(pName, 0),
      m_pBtnDown(new IKivButton(nullptr, -1)),
      m_pBtnUp(new IKivButton(nullptr, -1)),
      m_pLabel(new IKivStatic(nullptr)) {}

IKivTimeItem::~IKivTimeItem() {
    delete m_pRepeat;
    for (IKivControl* part :
         {static_cast<IKivControl*>(m_pBtnDown), static_cast<IKivControl*>(m_pBtnUp),
          static_cast<IKivControl*>(m_pLabel)})
        if (part) part->Release();
}

// The parts need the field's rect, so without pRect the base result is returned with no parts
// created. The parts start at zero size on the field's origin, and Layout then gives them their
// real rects.
int IKivTimeItem::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    const int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    if (!pRect) return r;
    // The parts live beside the field, so the parent's hit test finds them.
    tag_KivRect none{pRect->x, pRect->y, 0, 0};
    m_pBtnDown->SetOwner(this);
    m_pBtnUp->SetOwner(this);
    // A click steps once and starts the repeat, and the button-up handler stops it.
    m_pBtnDown->SetButtonClicked(static_cast<KivEventHandler>(&IKivTimeItem::OnEventDownClicked));
    m_pBtnUp->SetButtonClicked(static_cast<KivEventHandler>(&IKivTimeItem::OnEventUpClicked));
    m_pBtnDown->SetButtonUp(static_cast<KivEventHandler>(&IKivTimeItem::OnEventButtonUp));
    m_pBtnUp->SetButtonUp(static_cast<KivEventHandler>(&IKivTimeItem::OnEventButtonUp));
    m_pBtnDown->Create(pParent, nStyle | KIVSTYLE_CHILD, KIVBUTTON_FLAG_CLICKONDOWN, &none);
    m_pBtnUp->Create(pParent, nStyle | KIVSTYLE_CHILD, KIVBUTTON_FLAG_CLICKONDOWN, &none);
    m_pLabel->Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags | 0x17, &none);
    m_pLabel->SetAlignText(KIVTIME_ALIGN_CENTRE, true);
    // Icons for three states per button are set only when GetImage returns an image set.
    if (IKivImage* images = GetImage())
        for (unsigned char s = 0; s < 3; ++s) {
            m_pBtnDown->SetImageIcon(images->GetImageSystem(2, 2, s), s, false);
            m_pBtnUp->SetImageIcon(images->GetImageSystem(2, 3, s), s, false);
        }
    SetValue(m_nValue);
    Layout(false);
    return r;
}

int IKivTimeItem::Delete() {
    StopRepeat();
    DeletePart(m_pBtnDown);
    DeletePart(m_pBtnUp);
    DeletePart(m_pLabel);
    return IKivControl::Delete();
}

// The down button sits on the left and the up button on the right, each m_nBtnWidth wide and full
// height, and the label fills the gap. With x 0, w 100 and width 30, the label starts at 30 with
// width 40 and the up button starts at 70.
void IKivTimeItem::Layout(bool bRedraw) {
    const tag_KivRect r = m_rect;
    const int c = m_nBtnWidth;
    m_pBtnDown->MoveWindow(r.x, r.y, c, r.h, bRedraw);
    m_pLabel->MoveWindow(r.x + c, r.y, r.w - 2 * c, r.h, bRedraw);
    m_pBtnUp->MoveWindow(r.x + r.w - c, r.y, c, r.h, bRedraw);
}

// The argument is ignored and all three parts are shown. The down button becomes the screen's
// active item unless the field is the screen. Fails only when a part is missing.
bool IKivTimeItem::ShowWindow(bool) {
    if (!m_pBtnDown || !m_pBtnUp || !m_pLabel) return false;
    m_pBtnDown->ShowWindow(true);
    m_pBtnUp->ShowWindow(true);
    m_pLabel->ShowWindow(true);
    if (IKivItem* screen = GetScreen(); screen && screen != this)
        screen->ActiveItem(m_pBtnDown, nullptr);
    return true;
}

bool IKivTimeItem::HideWindow() {
    if (!m_pBtnDown || !m_pBtnUp || !m_pLabel) return false;
    StopRepeat();
    m_pBtnDown->HideWindow();
    m_pBtnUp->HideWindow();
    m_pLabel->HideWindow();
    return true;
}

// Both overloads move the base and then recompute the parts' rects from the new m_rect.
bool IKivTimeItem::MoveWindow(int x, int y, bool bRedraw) {
    IKivControl::MoveWindow(x, y, bRedraw);
    Layout(bRedraw);
    return true;
}

bool IKivTimeItem::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    Layout(bRedraw);
    return true;
}

// There is no range check here; ValueUp, ValueDown and the bar's SetTime keep the value in range.
// Zero is shown as m_nZeroShownAs, so a setting of 12 shows 0 as "12" and a setting of 0 shows it
// as "00".
void IKivTimeItem::SetValue(int nValue) {
    {
        // The time field reads the value as it draws.
        CKivRenderGuard guard(this);
        m_nValue = nValue;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d", nValue == 0 ? m_nZeroShownAs : nValue);
    m_pLabel->SetText(text, true);
}

void IKivTimeItem::SetZeroShownAs(int nShown) {
    m_nZeroShownAs = nShown;
    SetValue(m_nValue);
}

// Wraps past the maximum, so with max 59 the value 59 becomes 0. The value-changed handler gets a
// pointer to m_nValue.
void IKivTimeItem::ValueUp() {
    SetValue(m_nValue + 1 > m_nMaxValue ? 0 : m_nValue + 1);
    OnEventEx(m_pfnValueChanged, &m_nValue);
}

// Wraps below zero, so 0 becomes m_nMaxValue, for example 23 for hours.
void IKivTimeItem::ValueDown() {
    SetValue(m_nValue - 1 < 0 ? m_nMaxValue : m_nValue - 1);
    OnEventEx(m_pfnValueChanged, &m_nValue);
}

// Any direction that is not positive steps down. The owning time field is told after every step,
// so it redraws and raises its adjust event.
void IKivTimeItem::Step(int nDirection) {
    if (nDirection > 0)
        ValueUp();
    else
        ValueDown();
    if (m_pTimeOwner) m_pTimeOwner->OnAdjustTime();
}

// The ticker is made once and reused. Each tick adds REPEAT_PERIOD_MS, and steps begin on the
// first tick where the total reaches REPEAT_DELAY_MS, then repeat on every tick. A held button
// therefore steps once from the click and, after the delay, once per period.
void IKivTimeItem::StartRepeat(int nDirection) {
    if (!m_pRepeat) m_pRepeat = new CKivTick();
    m_nRepeatDirection = nDirection;
    m_nRepeatElapsed = 0;
    m_pRepeat->Start(this, REPEAT_PERIOD_MS, [this] {
        m_nRepeatElapsed += REPEAT_PERIOD_MS;
        if (m_nRepeatElapsed >= REPEAT_DELAY_MS) Step(m_nRepeatDirection);
    });
}

void IKivTimeItem::StopRepeat() {
    if (m_pRepeat) m_pRepeat->Stop();
    m_nRepeatDirection = 0;
}

bool IKivTimeItem::IsRepeating() const {
    return m_pRepeat && m_pRepeat->IsStarted();
}

// The press steps at once, and holding continues through StartRepeat until OnEventButtonUp or a
// button-up on the bar stops it.
int IKivTimeItem::OnEventDownClicked(IKivControl*, void*) {
    Step(-1);
    StartRepeat(-1);
    return 0;
}

int IKivTimeItem::OnEventUpClicked(IKivControl*, void*) {
    Step(1);
    StartRepeat(1);
    return 0;
}

int IKivTimeItem::OnEventButtonUp(IKivControl*, void*) {
    StopRepeat();
    return 0;
}

// ---- IKivTimeBar --------------------------------------------------------------

IKivTimeBar::IKivTimeBar(const char* pName) : IKivControl(pName, 0) {
    // Items 0, 1 and 2 hold hour, minute and second, with maxima 23, 59 and 59. Both delimiters
    // are labels built from the name ":".
    for (IKivTimeItem*& item : m_pItems) item = new IKivTimeItem(nullptr);
    for (IKivStatic*& d : m_pDelimiters) d = new IKivStatic(":");
    m_pItems[0]->SetMaxValue(23);
    m_pItems[1]->SetMaxValue(59);
    m_pItems[2]->SetMaxValue(59);
}

IKivTimeBar::~IKivTimeBar() {
    for (IKivTimeItem* item : m_pItems) item->Release();
    for (IKivStatic* d : m_pDelimiters) d->Release();
}

// The bar always has a border and is created hidden; IKivTime::ShowTimeBar shows it. Layout with
// bCreate set creates the children inside the bar, and the delimiters get centred alignment only
// after they exist.
int IKivTimeBar::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) m_nWidthBorder = p->GetWidthBorder();
    const int r = IKivControl::Create(
        pParent, (nStyle | KIVSTYLE_BORDER | KIVSTYLE_CHILD) & ~KIVSTYLE_VISIBLE,
        nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    if (r != ZAN_OK) return r;
    Layout(false, true);
    for (IKivStatic* d : m_pDelimiters) d->SetAlignText(KIVTIME_ALIGN_CENTRE, true);
    return r;
}

int IKivTimeBar::Delete() {
    for (IKivTimeItem* item : m_pItems) DeletePart(item);
    for (IKivStatic* d : m_pDelimiters) DeletePart(d);
    return IKivControl::Delete();
}

// The three items get equal widths from what the two delimiters leave, and the last item also
// takes the division remainder. With client w 100 and delimiter 10, iw is 26, the items start at
// 0, 36 and 72, the last is 28 wide, and the delimiters sit at 26 and 62.
void IKivTimeBar::Layout(bool bRedraw, bool bCreate) {
    tag_KivRect c;
    GetClientRect(c);
    const int d = m_nDelimiterWidth;
    const int iw = (c.w - 2 * d) / 3;
    const int x2 = c.x + 2 * iw + 2 * d;
    tag_KivRect items[3] = {
        {c.x, c.y, iw, c.h}, {c.x + iw + d, c.y, iw, c.h}, {x2, c.y, c.x + c.w - x2, c.h}};
    tag_KivRect delims[2] = {{c.x + iw, c.y, d, c.h}, {c.x + 2 * iw + d, c.y, d, c.h}};
    for (unsigned i = 0; i < 3; ++i) {
        if (bCreate)
            m_pItems[i]->Create(this, 0, 0, &items[i]);
        else
            m_pItems[i]->MoveWindow(items[i].x, items[i].y, items[i].w, items[i].h, bRedraw);
    }
    for (unsigned i = 0; i < 2; ++i) {
        if (bCreate)
            m_pDelimiters[i]->Create(this, 0, 0, &delims[i]);
        else
            m_pDelimiters[i]->MoveWindow(delims[i].x, delims[i].y, delims[i].w, delims[i].h,
                                         bRedraw);
    }
}

bool IKivTimeBar::ShowWindow(bool bRedraw) {
    IKivControl::ShowWindow(bRedraw);
    for (IKivTimeItem* item : m_pItems) item->ShowWindow(true);
    for (IKivStatic* d : m_pDelimiters) d->ShowWindow(true);
    return true;
}

bool IKivTimeBar::HideWindow() {
    IKivControl::HideWindow();
    for (IKivTimeItem* item : m_pItems) item->HideWindow();
    for (IKivStatic* d : m_pDelimiters) d->HideWindow();
    return true;
}

bool IKivTimeBar::MoveWindow(int x, int y, bool bRedraw) {
    IKivControl::MoveWindow(x, y, bRedraw);
    Layout(bRedraw, false);
    return true;
}

bool IKivTimeBar::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    Layout(bRedraw, false);
    return true;
}

// Nothing is drawn without an owner. Otherwise the whole bar is filled with the owner's selected
// border colour.
void IKivTimeBar::OnDraw(IKivDC* pDC) {
    if (!pDC || !m_pTimeOwner) return;
    tag_KivRect r{0, 0, m_rect.w, m_rect.h};
    pDC->SetDrawColor(m_pTimeOwner->GetColorBorder(ZANCONTROL_STATE_SELECTED));
    pDC->FillRects(&r, 1);
}

// A press inside focuses the bar. A press outside closes it through the owner, which may raise the
// owner's change event, and drops screen focus.
bool IKivTimeBar::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivControl::OnLButtonDown(nButtons, nClicks, point);
    if (PointInWindow(point.x, point.y)) {
        SetFocus(true);
    } else {
        if (m_pTimeOwner) m_pTimeOwner->ShowTimeBar(false);
        if (IKivItem* screen = GetScreen(); screen && screen != this)
            screen->SetFocus(static_cast<IKivItem*>(nullptr));
    }
    return true;
}

// Stops the repeat in every item, whichever button was pressed.
bool IKivTimeBar::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    for (IKivTimeItem* item : m_pItems) item->StopRepeat();
    IKivControl::OnLButtonUp(nButtons, nClicks, point);
    return true;
}

// Clamps to 24-hour ranges. In 12-hour mode ApplyTime24 has already reduced the hour modulo 12.
void IKivTimeBar::SetTime(int nHour, int nMinute, int nSecond) {
    m_pItems[0]->SetValue(Clamp(nHour, 0, 23));
    m_pItems[1]->SetValue(Clamp(nMinute, 0, 59));
    m_pItems[2]->SetValue(Clamp(nSecond, 0, 59));
}

void IKivTimeBar::GetTime(int& nHour, int& nMinute, int& nSecond) const {
    nHour = m_pItems[0]->GetValue();
    nMinute = m_pItems[1]->GetValue();
    nSecond = m_pItems[2]->GetValue();
}

// Only a maximum of exactly 11 turns on the "12" display; any other maximum shows 0 as "00".
void IKivTimeBar::SetMaxHour(int nMax) {
    m_pItems[0]->SetMaxValue(nMax);
    // A 12-hour clock holds its first hour as 0 and shows it as 12.
    m_pItems[0]->SetZeroShownAs(nMax == 11 ? 12 : 0);
}

void IKivTimeBar::SetBtnWidth(int nWidth) {
    for (IKivTimeItem* item : m_pItems) item->SetBtnWidth(nWidth);
}

void IKivTimeBar::SetItemOwner(IKivTime* pOwner) {
    for (IKivTimeItem* item : m_pItems) item->SetTimeOwner(pOwner);
}

// ---- IKivTime -----------------------------------------------------------------

tag_KivCONTROL_DEFAULTS IKivTime::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF422929, 0xFF005298, 0xFF63424A, 0xFF005298},
    // Alpha 0 in the normal, hover and focused states: the text renderer
    // draws glyphs opaque whatever the alpha.
    {0x00FFFFFF, 0x00FFFFFF, 0xFFCCCCCC, 0x00FFFFFF},
};
// These defaults apply to every field. The delimiter and hour-type widths are copied when a field
// is constructed and the button width when it is created, so SetDefault calls affect only later
// fields.
int IKivTime::s_nDelimiterWidth = 10;
int IKivTime::s_nHourTypeWidth = 30;
int IKivTime::s_nTimeBarBtnWidth = 30;

IKivTime::IKivTime(const char* pName)
    : IKivControl(pName, 7),
      m_nDelimiterWidth(s_nDelimiterWidth),
      m_pTimeBar(new IKivTimeBar(nullptr)),
      m_nHourTypeWidth(s_nHourTypeWidth) {
    ApplyDefaults(s_defaults);
}

// Owners in the bar and its items are cleared before Release, so none keeps pointing at this
// field.
IKivTime::~IKivTime() {
    if (m_pTimeBar) {
        m_pTimeBar->SetTimeOwner(nullptr);
        m_pTimeBar->SetItemOwner(nullptr);
        m_pTimeBar->Release();
    }
}

KIV_DEFAULT_COLOR_SETTERS(IKivTime, s_defaults)

void IKivTime::SetDefaultDelimiterWidth(int nWidth) {
    s_nDelimiterWidth = nWidth;
}
void IKivTime::SetDefaultHourTypeWidth(int nWidth) {
    s_nHourTypeWidth = nWidth;
}
void IKivTime::SetDefaultTimeBarBtnWidth(int nWidth) {
    s_nTimeBarBtnWidth = nWidth;
}

// The time bar is created only when the base succeeds. The field then starts at the current clock
// time.
int IKivTime::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nFontSize = p->GetFontSize();
        m_nWidthBorder = p->GetWidthBorder();
    }
    const int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    if (r == ZAN_OK) CreateTimeBar();
    CZanTime now;
    now.FillCurrentTime(false);
    SetTime(now.GetHour(), now.GetMinute(), now.GetSecond(), true);
    return r;
}

// The bar is three field widths plus two delimiters wide and as tall as the field. By default it
// sits just below the field in its parent's coordinates.
tag_KivRect IKivTime::BarRect(int x, int y, int w, int h) {
    tag_KivRect bar{x, y + h, 3 * w + 2 * m_nDelimiterWidth, h};
    // Near the page's bottom the bar opens above the field.
    if (IKivItem* page = GetItemPage()) {
        tag_KivRect pv, fv;
        page->GetViewRect(pv);
        GetViewRect(fv);
        // The test uses view rects. With page view y 0, h 480 and field view y 450, h 30, the bar
        // below would end at 510, past 480, while above it would start at 420, inside the page, so
        // it moves to y - h. If neither side fits it stays below.
        if (fv.y + fv.h + h > pv.y + pv.h && fv.y - h >= pv.y) bar.y = y - h;
        page->Release();
    }
    return bar;
}

// Widths are set before Create because the bar runs Layout during Create. The bar is a sibling in
// the field's parent, and the maximum hour and owners are set after it exists.
void IKivTime::CreateTimeBar() {
    tag_KivRect r = BarRect(m_rect.x, m_rect.y, m_rect.w, m_rect.h);
    m_pTimeBar->SetDelimiterWidth(m_nDelimiterWidth);
    SetTimeBarBtnWidth(s_nTimeBarBtnWidth);
    m_pTimeBar->Create(m_pParent, 0, 0, &r);
    m_pTimeBar->SetMaxHour(GetMaxHour());
    m_pTimeBar->SetTimeOwner(this);
    m_pTimeBar->SetItemOwner(this);
}

// Closes the bar without a change event, detaches the owners and deletes the bar; the destructor
// releases it later.
int IKivTime::Delete() {
    CloseTimeBarQuietly();
    if (m_pTimeBar) {
        m_pTimeBar->SetTimeOwner(nullptr);
        m_pTimeBar->SetItemOwner(nullptr);
        DeletePart(m_pTimeBar);
    }
    return IKivControl::Delete();
}

// Unlike ShowTimeBar(false), it raises no event, does not write values back or clear selection,
// and does not redraw. Screen focus is dropped only when the bar holds it.
void IKivTime::CloseTimeBarQuietly() {
    if (!m_bTimeBarShown) return;
    {
        CKivRenderGuard guard(this);
        m_bTimeBarShown = false;
    }
    m_pTimeBar->HideWindow();
    if (IKivItem* screen = GetScreen(); screen && screen != this) {
        if (screen->GetFocus() == m_pTimeBar) screen->SetFocus(static_cast<IKivItem*>(nullptr));
        screen->ActiveItem(nullptr, nullptr);
    }
}

bool IKivTime::ShowWindow(bool bRedraw) {
    IKivControl::ShowWindow(bRedraw);
    return true;
}

bool IKivTime::HideWindow() {
    IKivControl::HideWindow();
    return true;
}

// The field itself always redraws, and bRedraw governs only the bar, which moves to the rect
// BarRect gives for the new position.
bool IKivTime::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, true);
    const tag_KivRect r = BarRect(x, y, w, h);
    m_pTimeBar->MoveWindow(r.x, r.y, r.w, r.h, bRedraw);
    return true;
}

bool IKivTime::MoveWindow(int x, int y, bool bRedraw) {
    return MoveWindow(x, y, m_rect.w, m_rect.h, bRedraw);
}

// Only the hour is clamped here; the bar clamps minutes and seconds. PM is taken from the 24-hour
// hour, then 12-hour mode stores the hour modulo 12, so 15 becomes 3 PM and 0 becomes 0 AM, shown
// as 12. The values read back become the reference for change detection in ShowTimeBar(false).
void IKivTime::ApplyTime24(int nHour, int nMinute, int nSecond) {
    // One lock for all values, so that no frame shows half a new time.
    CKivRenderGuard guard(this);
    nHour = Clamp(nHour, 0, 23);
    m_nPM = nHour >= 12 ? 1 : 0;
    if (m_nHourMode == KIVTIME_HOUR_12) nHour %= 12;
    m_pTimeBar->SetTime(nHour, nMinute, nSecond);
    m_pTimeBar->GetTime(m_nRefHour, m_nRefMinute, m_nRefSecond);
}

void IKivTime::SetTime(int nHour, int nMinute, int nSecond, bool bRedraw) {
    ApplyTime24(nHour, nMinute, nSecond);
    if (bRedraw) KivDraw();
}

void IKivTime::SetTime(const CZanTime* pTime) {
    if (pTime) SetTime(pTime->GetHour(), pTime->GetMinute(), pTime->GetSecond(), true);
}

// Accepts H:M or H:M:S with fields of one or two digits and nothing after them. "9:05" gives 9, 5,
// 0, while "9:05:" fails at the empty field and "09:05x" fails at the trailing text. Nothing
// changes on failure.
bool IKivTime::SetTime(const char* pText, bool bRedraw) {
    if (!pText) return false;
    int h = 0, m = 0, s = 0;
    const char* p = pText;
    if (!ReadField(p, 23, h) || *p++ != ':' || !ReadField(p, 59, m)) return false;
    if (*p == ':') {
        ++p;
        if (!ReadField(p, 59, s)) return false;
    }
    if (*p) return false;
    SetTime(h, m, s, bRedraw);
    return true;
}

// Converts back to 24 hours: in 12-hour mode with PM set, a stored 0 gives 12 and 3 gives 15.
void IKivTime::GetTime24Hour(int& nHour, int& nMinute, int& nSecond) {
    m_pTimeBar->GetTime(nHour, nMinute, nSecond);
    if (m_nHourMode == KIVTIME_HOUR_12 && m_nPM) nHour += 12;
}

void IKivTime::GetTime(int& nHour, int& nMinute, int& nSecond) {
    nHour = nMinute = nSecond = 0;
    GetTime24Hour(nHour, nMinute, nSecond);
}

// Formats into m_szTime, so the next call overwrites the returned text.
const char* IKivTime::GetTime() {
    int h, m, s;
    GetTime(h, m, s);
    std::snprintf(m_szTime, sizeof m_szTime, "%02d:%02d:%02d", h, m, s);
    return m_szTime;
}

void IKivTime::GetTime(CZanTime* pTime) {
    if (!pTime) return;
    int h, m, s;
    GetTime(h, m, s);
    pTime->SetHour(h);
    pTime->SetMinute(m);
    pTime->SetSecond(s);
}

// The time is read under the old mode before the switch and then reapplied, so the clock time is
// kept: 15:00 in 24-hour mode becomes 3 PM. Any mode other than KIVTIME_HOUR_12 becomes
// KIVTIME_HOUR_24.
void IKivTime::SetHourType(unsigned nMode) {
    int h, m, s;
    {
        CKivRenderGuard guard(this);
        GetTime24Hour(h, m, s);
        m_nHourMode = nMode == KIVTIME_HOUR_12 ? KIVTIME_HOUR_12 : KIVTIME_HOUR_24;
        m_pTimeBar->SetMaxHour(GetMaxHour());
        ApplyTime24(h, m, s);
    }
    KivDraw();
}

void IKivTime::SetHourTypeWidth(int nWidth) {
    {
        CKivRenderGuard guard(this);
        m_nHourTypeWidth = nWidth;
    }
    KivDraw();
}

void IKivTime::SetDelimiterWidth(int nWidth) {
    m_nDelimiterWidth = nWidth;
    m_pTimeBar->SetDelimiterWidth(nWidth);
}

void IKivTime::SetTimeBarBtnWidth(int nWidth) {
    m_nTimeBarBtnWidth = nWidth;
    m_pTimeBar->SetBtnWidth(nWidth);
}

// Writes the bar's values without updating the reference time. In 24-hour mode PM follows the
// hour; in 12-hour mode it is kept.
void IKivTime::SetTimeBar(int nHour, int nMinute, int nSecond) {
    CKivRenderGuard guard(this);
    m_pTimeBar->SetTime(nHour, nMinute, nSecond);
    if (m_nHourMode != KIVTIME_HOUR_12) m_nPM = nHour > 11 ? 1 : 0;
}

void IKivTime::OnAdjustTime() {
    KivDraw();  // the field shows the bar's values as they step
    OnEventEx(m_pfnTimeAdjust, nullptr);
}

// Opening needs a page and a bar that is not closed; the page reference is only checked and then
// released. The bar is repositioned each time it opens.
void IKivTime::ShowTimeBar(bool bShow) {
    if (bShow) {
        IKivItem* page = GetItemPage();
        if (!page || m_pTimeBar->IsClosed()) {
            // Nowhere to open the bar.
            ZanPrintf(ZAN_TRACE_FORMAT, "page", "IKivTime::ShowTimeBar", __LINE__);
            if (page) page->Release();
            return;
        }
        page->Release();
        const tag_KivRect r = BarRect(m_rect.x, m_rect.y, m_rect.w, m_rect.h);
        m_pTimeBar->MoveWindow(r.x, r.y, r.w, r.h, false);
        m_pTimeBar->ShowWindow(true);
        {
            CKivRenderGuard guard(this);
            m_bTimeBarShown = true;
        }
        m_pTimeBar->SetFocus(true);
        GetScreen()->ActiveItem(m_pTimeBar, nullptr);
    } else {
        m_pTimeBar->HideWindow();
        {
            CKivRenderGuard guard(this);
            m_bTimeBarShown = false;
        }
        // Closing compares the bar with the reference time from the last ApplyTime24 and sends
        // bits for the parts that changed. If only the minutes differ the event gets
        // KIVTIME_CHANGED_MINUTE, and with no change no event is raised.
        ClearState(KIVITEM_STATE_SELECTED);
        int h, m, s;
        m_pTimeBar->GetTime(h, m, s);
        unsigned char changed = 0;
        if (h != m_nRefHour) changed |= KIVTIME_CHANGED_HOUR;
        if (m != m_nRefMinute) changed |= KIVTIME_CHANGED_MINUTE;
        if (s != m_nRefSecond) changed |= KIVTIME_CHANGED_SECOND;
        if (changed) OnEventEx(m_pfnTimeChanged, &changed);
        SetTimeBar(h, m, s);
    }
    KivDraw();
}

// Expects client coordinates. The strip is m_nHourTypeWidth wide at the client's right edge and
// exists only in 12-hour mode.
bool IKivTime::PtInHourTypeRect(const tag_KivPoint& point) {
    if (m_nHourMode != KIVTIME_HOUR_12) return false;
    tag_KivRect c;
    GetClientRect(c);
    return point.x >= c.x + c.w - m_nHourTypeWidth && point.x < c.x + c.w && point.y >= c.y &&
           point.y < c.y + c.h;
}

// A press on the AM/PM strip first closes the bar, which may raise the change event, and then
// flips AM and PM. Any other press opens the bar.
bool IKivTime::OnLButtonDown(unsigned, unsigned, tag_KivPoint& point) {
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    if (PtInHourTypeRect(p)) {
        ShowTimeBar(false);
        CKivRenderGuard guard(this);
        m_nPM = m_nPM ? 0 : 1;
    } else {
        ShowTimeBar(true);
    }
    KivDraw();
    return true;
}

// Unless disabled, the border colour is index 1 while selected or while the bar is open. With the
// border style, an area of the client size grown by twice the border width is filled with it, then
// the client is filled with the background.
void IKivTime::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    tag_KivRect c;
    GetClientRect(c);
    unsigned back, border, text;
    if (CheckState(KIVITEM_STATE_DISABLED)) {
        back = m_clrBackground[2];
        border = m_clrBorder[2];
        text = m_clrText[2];
    } else {
        back = m_clrBackground[0];
        border = m_clrBorder[0];
        text = m_clrText[0];
        if (CheckState(KIVITEM_STATE_SELECTED) || m_bTimeBarShown) border = m_clrBorder[1];
    }
    if (CheckStyle(KIVSTYLE_BORDER)) {
        const int b = static_cast<int>(m_nWidthBorder);
        tag_KivRect all{0, 0, c.w + 2 * b, c.h + 2 * b};
        pDC->SetDrawColor(border);
        pDC->FillRects(&all, 1);
    }
    pDC->SetDrawColor(back);
    pDC->FillRects(&c, 1);
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(text);
    // In 12-hour mode AM or PM goes in the right strip, and the time text gets the rest.
    if (m_nHourMode == KIVTIME_HOUR_12) {
        tag_KivRect label{c.x + c.w - m_nHourTypeWidth, c.y, m_nHourTypeWidth, c.h};
        pDC->DrawTextFit(m_nPM ? "PM" : "AM", &label, KIVTIME_ALIGN_CENTRE);
        c.w -= m_nHourTypeWidth;
    }
    char buf[40];
    FormatShownTime(buf, sizeof buf);
    pDC->DrawTextFit(buf, &c, KIVTIME_ALIGN_CENTRE);
}

// Hour 0 in 12-hour mode shows as 12, so bar values 0, 5, 9 give "12:05:09".
void IKivTime::FormatShownTime(char* pText, size_t nSize) const {
    int h, m, s;
    m_pTimeBar->GetTime(h, m, s);
    if (m_nHourMode == KIVTIME_HOUR_12 && h == 0) h = 12;
    std::snprintf(pText, nSize, "%02d:%02d:%02d", h, m, s);
}
