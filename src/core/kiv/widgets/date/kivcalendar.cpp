// Calendar and its three pages (days of a month, months of a year, years of
// a decade).
#include "kivcalendar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kivimage.h"
#include "kivkit.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "zanstring.h"
#include "zantime.h"

namespace {

// Localisation keys indexed by month minus one. They name the month page's buttons, are measured
// by FitFontSize, and are resolved by KivGetParseString for the mode button.
const char* const MONTH_KEYS[12] = {
    "&S0001_January",   "&S0002_February", "&S0003_March",    "&S0004_April",
    "&S0005_May",       "&S0006_June",     "&S0007_July",     "&S0008_August",
    "&S0009_September", "&S0010_October",  "&S0011_November", "&S0012_December",
};

// Indexed by the weekday number that KivGetWeekday returns. Entry i labels column i of the day
// page, which is where LayoutMonth puts days of that weekday.
const char* const WEEKDAY_KEYS[7] = {
    "&S0013_Sunday",   "&S0014_Monday", "&S0015_Tuesday",  "&S0016_Wednesday",
    "&S0017_Thursday", "&S0018_Friday", "&S0019_Saturday",
};

// Used when the full weekday names would need a font below LEGIBLE_FONT_SIZE.
const char* const WEEKDAY_SHORT_KEYS[7] = {
    "&S0024_SundayShort",   "&S0025_MondayShort", "&S0026_TuesdayShort",  "&S0027_WednesdayShort",
    "&S0028_ThursdayShort", "&S0029_FridayShort", "&S0030_SaturdayShort",
};

// Years shown on one year page besides its two neighbours.
constexpr unsigned DECADE = 10;

// Earliest and Latest each query the whole date range anew and keep one end.
tag_Kiv_DATE Earliest() {
    tag_Kiv_DATE lo, hi;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    return lo;
}

tag_Kiv_DATE Latest() {
    tag_Kiv_DATE lo, hi;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    return hi;
}

void SetNumber(IKivButton* pButton, unsigned n) {
    CZanString text;
    text.Append("%u", n);
    pButton->SetText(text.GetBuffer(), false);
}

// Guards the three-entry colour arrays (background, border, text) of active and masked buttons: an
// index of 3 or more is traced and refused.
bool CheckIndex3(unsigned nIndex, const char* pFunc, int nLine) {
    if (nIndex < 3) return true;
    ZanPrintf(ZAN_TRACE_FORMAT, "nIndex < 3", pFunc, nLine);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// IKivCalendarBase

IKivCalendarBase::IKivCalendarBase(unsigned nButtonCount)
    : IKivView(nullptr), m_nButtonCount(nButtonCount) {}

// The array comes from calloc in CreateButtons, so it is freed with free after each button is
// released. Delete nulls the array, so nothing is released twice.
IKivCalendarBase::~IKivCalendarBase() {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (m_ppButtons[i]) m_ppButtons[i]->Release();
    free(m_ppButtons);
}

int IKivCalendarBase::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                             tag_KivRect* pRect) {
    // Without a parameter object the gaps keep their prior values; with one, both directions use
    // the calendar interval.
    if (IKivParam* param = KivParentParam(pParent))
        m_nIntervalX = m_nIntervalY = param->GetIntervalCalendar();
    return IKivView::Create(pParent, nStyle, nFlags, pRect);
}

int IKivCalendarBase::Delete() {
    IKivControl::Delete();
    // m_pActive points at one of the buttons about to be released, so it is cleared first.
    m_pActive = nullptr;
    if (m_ppButtons) {
        for (unsigned i = 0; i < m_nButtonCount; ++i)
            if (m_ppButtons[i]) {
                m_ppButtons[i]->Release();
                m_ppButtons[i] = nullptr;
            }
        free(m_ppButtons);
        m_ppButtons = nullptr;
    }
    return ZAN_OK;
}

IKivButton* IKivCalendarBase::GetButton(unsigned nIndex) const {
    return m_ppButtons && nIndex < m_nButtonCount ? m_ppButtons[nIndex] : nullptr;
}

// Null when the page's parent is not an IKivCalendar; the colour methods then do nothing.
IKivCalendar* IKivCalendarBase::GetCalendar() const {
    return dynamic_cast<IKivCalendar*>(m_pParent);
}

// Splits area into a row-major grid; cells must hold nCols * nRows entries. Leftover pixels widen
// the first columns and rows by one each. Example: width 100, 7 columns, gap 2: gaps take 12,
// cells are 88 / 7 = 12 wide, and columns 0 to 3 get the 4 spare pixels.
void IKivCalendarBase::LayoutGrid(const tag_KivRect& area, unsigned nGapX, unsigned nGapY,
                                  unsigned nCols, unsigned nRows, tag_KivRect* cells) {
    if (!cells || nCols == 0 || nRows == 0) return;
    const unsigned w = area.w > 0 ? static_cast<unsigned>(area.w) : 0;
    const unsigned h = area.h > 0 ? static_cast<unsigned>(area.h) : 0;
    const unsigned gapsX = (nCols - 1) * nGapX, gapsY = (nRows - 1) * nGapY;
    // An area too small for its gaps gets empty cells rather than wrapped sizes.
    const unsigned cw = w > gapsX ? (w - gapsX) / nCols : 0;
    const unsigned rh = h > gapsY ? (h - gapsY) / nRows : 0;
    const unsigned restX = w > gapsX ? w - gapsX - nCols * cw : 0;
    const unsigned restY = h > gapsY ? h - gapsY - nRows * rh : 0;
    int y = area.y;
    for (unsigned r = 0; r < nRows; ++r) {
        const int ch = static_cast<int>(rh + (r < restY ? 1 : 0));
        int x = area.x;
        for (unsigned c = 0; c < nCols; ++c) {
            const int cwid = static_cast<int>(cw + (c < restX ? 1 : 0));
            cells[r * nCols + c] = {x, y, cwid, ch};
            x += cwid + static_cast<int>(nGapX);
        }
        y += ch + static_cast<int>(nGapY);
    }
}

// Button i gets ID i, which the click handlers read back as their user data, and sits in
// cells[nFirstCell + i]. A failed allocation leaves m_ppButtons null, which the refresh and colour
// methods check.
void IKivCalendarBase::CreateButtons(const tag_KivRect* cells, unsigned nFirstCell,
                                     const char* const* ppNames, KivEventHandler pHandler) {
    IKivCalendar* cal = GetCalendar();
    m_ppButtons = static_cast<IKivButton**>(calloc(m_nButtonCount, sizeof(IKivButton*)));
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i) {
        auto* b = new IKivButton(ppNames ? ppNames[i] : nullptr, static_cast<int>(i));
        m_ppButtons[i] = b;
        b->SetButtonClicked(pHandler);
        // The buttons start from the calendar's per-state colours only when the parent is a
        // calendar.
        if (cal)
            for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
                b->SetColorBackground(s, cal->GetColorBackgroundBtn(s), false);
                b->SetColorBorder(s, cal->GetColorBorderBtn(s), false);
                b->SetColorText(s, cal->GetColorTextBtn(s), false);
            }
        tag_KivRect cell = cells[nFirstCell + i];
        b->Create(this, 0, 0, &cell);
        b->SetMargin(0, 0, 0, 0);
        b->ShowWindow(false);
    }
}

// Counts down from the parameter object's font size (16 without one) until the widest key fits in
// nWidth minus 2. If nothing fits, the result is MIN_FONT_SIZE; a starting size at or below that
// is returned unmeasured.
unsigned IKivCalendarBase::FitFontSize(const char* const* ppKeys, unsigned nCount, int nWidth) {
    unsigned font = 16;
    if (IKivParam* param = GetParam()) font = param->GetFontSize();
    for (; font > MIN_FONT_SIZE; --font) {
        int widest = 0;
        for (unsigned i = 0; i < nCount; ++i)
            widest = std::max(widest, GetTextWidth(static_cast<int>(font), ppKeys[i]));
        if (widest <= nWidth - 2) break;
    }
    return font;
}

// Bit k of the mask belongs to button m_nFirst + k, so bit 0 is day 1 on the day page and month 1
// on the month page. Buttons that InRange refuses, and buttons 32 or more past m_nFirst, are never
// masked.
bool IKivCalendarBase::Masked(unsigned nIndex) const {
    if (!InRange(nIndex)) return false;
    const unsigned bit = nIndex - m_nFirst;
    return bit < 32 && (m_nMask >> bit & 1u);
}

// Resets each button's state-0 colours by priority. Out of range: normal background and border,
// out-of-range text. Masked: mask colours, but active text if it is the active button. Active:
// active colours. Any other button: normal colours.
void IKivCalendarBase::RefreshButtonColor() {
    IKivCalendar* cal = GetCalendar();
    if (!m_ppButtons || !cal) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i) {
        IKivButton* b = m_ppButtons[i];
        if (!b) continue;
        unsigned back = cal->GetColorBackgroundBtn(0), border = cal->GetColorBorderBtn(0),
                 text = cal->GetColorTextBtn(0);
        if (!InRange(i)) {
            text = cal->GetColorTextOutOfRange();
        } else if (Masked(i)) {
            back = cal->GetColorBtnMask(0);
            border = cal->GetColorBtnMask(1);
            text = b == m_pActive ? cal->GetColorBtnActive(2) : cal->GetColorBtnMask(2);
        } else if (b == m_pActive) {
            back = cal->GetColorBtnActive(0);
            border = cal->GetColorBtnActive(1);
            text = cal->GetColorBtnActive(2);
        }
        b->SetColorBackground(0, back, false);
        b->SetColorBorder(0, border, false);
        b->SetColorText(0, text, false);
    }
}

// Buttons nFrom to nTo inclusive are enabled, all others disabled, and each one is redrawn.
void IKivCalendarBase::EnableSpan(unsigned nFrom, unsigned nTo) {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i) {
        IKivButton* b = m_ppButtons[i];
        if (!b) continue;
        b->Enable(i >= nFrom && i <= nTo, false);
        b->KivDraw();
    }
}

int IKivCalendarBase::FireClicked(void* pUserData) {
    return OnEvent(m_pfnClicked, pUserData);
}

// Moves the highlight from the previous active button to pButton. A null button or an ID below
// m_nFirst is traced and ignored; the current button again, or no calendar, changes nothing.
void IKivCalendarBase::ActiveButton(IKivButton* pButton) {
    IKivCalendar* cal = GetCalendar();
    if (!pButton || pButton->GetButtonID() < static_cast<int>(m_nFirst)) {
        ZanPrintf(ZAN_TRACE_FORMAT, "pButton", "IKivCalendarBase::ActiveButton", __LINE__);
        return;
    }
    if (pButton == m_pActive || !cal) return;
    const unsigned id = static_cast<unsigned>(pButton->GetButtonID());
    const bool masked = Masked(id);
    // A masked button keeps its mask background and border while active and only takes the active
    // text colour.
    pButton->SetColorBackground(0, masked ? cal->GetColorBtnMask(0) : cal->GetColorBtnActive(0),
                                false);
    pButton->SetColorBorder(0, masked ? cal->GetColorBtnMask(1) : cal->GetColorBtnActive(1), false);
    pButton->SetColorText(0, cal->GetColorBtnActive(2), false);
    pButton->KivDraw();
    // The old button falls back by the same priority RefreshButtonColor uses.
    if (IKivButton* old = m_pActive) {
        const unsigned oid = static_cast<unsigned>(old->GetButtonID());
        if (!InRange(oid)) {
            old->SetColorBackground(0, cal->GetColorBackgroundBtn(0), false);
            old->SetColorBorder(0, cal->GetColorBorderBtn(0), false);
            old->SetColorText(0, cal->GetColorTextOutOfRange(), false);
        } else if (Masked(oid)) {
            old->SetColorBackground(0, cal->GetColorBtnMask(0), false);
            old->SetColorBorder(0, cal->GetColorBtnMask(1), false);
            old->SetColorText(0, cal->GetColorBtnMask(2), false);
        } else {
            old->SetColorBackground(0, cal->GetColorBackgroundBtn(0), false);
            old->SetColorBorder(0, cal->GetColorBorderBtn(0), false);
            old->SetColorText(0, cal->GetColorTextBtn(0), false);
        }
        old->KivDraw();
    }
    m_pActive = pButton;
}

// Only the current active button changes, and only if InRange accepts it. When it is masked, only
// the text index 2 applies, since its background and border show mask colours.
void IKivCalendarBase::SetColorBtnActive(unsigned nIndex, unsigned nColor, bool bRedraw) {
    if (nIndex > 2 || !m_pActive) return;
    const unsigned id = static_cast<unsigned>(m_pActive->GetButtonID());
    if (!InRange(id)) return;
    if (Masked(id)) {
        if (nIndex != 2) return;
        m_pActive->SetColorText(0, nColor, bRedraw);
    } else if (nIndex == 0) {
        m_pActive->SetColorBackground(0, nColor, bRedraw);
    } else if (nIndex == 1) {
        m_pActive->SetColorBorder(0, nColor, bRedraw);
    } else {
        m_pActive->SetColorText(0, nColor, bRedraw);
    }
}

// The text index skips the active button, which keeps the active text colour over a mask.
void IKivCalendarBase::SetColorBtnMask(unsigned nIndex, unsigned nColor, bool bRedraw) {
    if (nIndex > 2 || !m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i) {
        IKivButton* b = m_ppButtons[i];
        if (!b || !Masked(i)) continue;
        if (nIndex == 0)
            b->SetColorBackground(0, nColor, bRedraw);
        else if (nIndex == 1)
            b->SetColorBorder(0, nColor, bRedraw);
        else if (b != m_pActive)
            b->SetColorText(0, nColor, bRedraw);
    }
}

// Applies the colour for nState to every button except an active one that is masked. The border
// and text setters below follow the same rule.
void IKivCalendarBase::SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (IKivButton* b = m_ppButtons[i]; b && !(b == m_pActive && Masked(i)))
            b->SetColorBackground(nState, nColor, bRedraw);
}

void IKivCalendarBase::SetColorBorderBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (IKivButton* b = m_ppButtons[i]; b && !(b == m_pActive && Masked(i)))
            b->SetColorBorder(nState, nColor, bRedraw);
}

void IKivCalendarBase::SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (IKivButton* b = m_ppButtons[i]; b && !(b == m_pActive && Masked(i)))
            b->SetColorText(nState, nColor, bRedraw);
}

void IKivCalendarBase::SetColorTextOutOfRange(unsigned nColor, bool bRedraw) {
    if (!m_ppButtons) return;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (IKivButton* b = m_ppButtons[i]; b && !InRange(i)) b->SetColorText(0, nColor, bRedraw);
}

// Without bRedraw, the mask shows on the page's next refresh; the page's own RefreshButton
// recolours all buttons.
void IKivCalendarBase::SetMask(unsigned nMask, bool bRedraw) {
    m_nMask = nMask;
    if (bRedraw) RefreshButton();
}

// ---------------------------------------------------------------------------
// IKivCalendarDay

IKivCalendarDay::IKivCalendarDay(unsigned nYear, unsigned nMonth, unsigned nDay)
    : IKivCalendarBase(BUTTONS), m_nYear(nYear), m_nMonth(nMonth), m_nDay(nDay) {
    // Lays the month out now, so m_nFirst and m_nLast hold before Create; the day numbers are set
    // in RefreshButton.
    unsigned days[BUTTONS];
    LayoutMonth(m_nYear, m_nMonth, days, m_nFirst, m_nLast);
}

IKivCalendarDay::~IKivCalendarDay() {
    for (IKivStatic*& label : m_pLabels)
        if (label) {
            label->Release();
            label = nullptr;
        }
}

// Releases and nulls the labels, so the destructor does not release them again.
int IKivCalendarDay::Delete() {
    IKivCalendarBase::Delete();
    for (IKivStatic*& label : m_pLabels)
        if (label) {
            label->Release();
            label = nullptr;
        }
    return ZAN_OK;
}

// Fills one number per button: the tail of the previous month, days 1 to n, then the next month
// from 1. nFirst is day 1's button and nLast day n's. Example: weekday 3, 30 days, previous month
// 31: nFirst 3, nLast 32, buttons read 29, 30, 31, 1 and button 33 reads 1.
void IKivCalendarDay::LayoutMonth(unsigned nYear, unsigned nMonth, unsigned (&days)[BUTTONS],
                                  unsigned& nFirst, unsigned& nLast) {
    const tag_Kiv_DATE first{nYear, nMonth, 1};
    const unsigned w = static_cast<unsigned>(IKivLanguage::KivGetWeekday(&first));
    const unsigned n = IKivLanguage::KivGetDayOfMonth(nYear, nMonth);
    // January's previous month is December of the year before.
    const unsigned p = nMonth == 1 ? IKivLanguage::KivGetDayOfMonth(nYear - 1, 12)
                                   : IKivLanguage::KivGetDayOfMonth(nYear, nMonth - 1);
    nFirst = w == 0 ? 7 : w;  // at least one day of the previous month leads
    nLast = nFirst - 1 + n;
    for (unsigned i = 0; i < BUTTONS; ++i) {
        if (i < nFirst)
            days[i] = p - nFirst + 1 + i;
        else if (i <= nLast)
            days[i] = i - nFirst + 1;
        else
            days[i] = i - nLast;
    }
}

// Outside the range's first and last months, all buttons are enabled, neighbour-month days
// included. The earliest month disables buttons before the earliest day (nFirst 3 and day 10 give
// nFrom 12); the latest month disables those after the latest day.
void IKivCalendarDay::GetEnabledSpan(unsigned nYear, unsigned nMonth, unsigned nFirst,
                                     unsigned& nFrom, unsigned& nTo) {
    const tag_Kiv_DATE lo = Earliest(), hi = Latest();
    nFrom = 0;
    nTo = BUTTONS - 1;
    if (nYear == lo.year && nMonth == lo.month)
        nFrom = nFirst - 1 + lo.day;
    else if (nYear == hi.year && nMonth == hi.month)
        nTo = nFirst - 1 + hi.day;
}

int IKivCalendarDay::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                            tag_KivRect* pRect) {
    int r = IKivCalendarBase::Create(pParent, nStyle, nFlags, pRect);
    if (r != ZAN_OK) return r;
    // Seven by seven: row 0 holds the weekday labels and buttons start at cell 7, so BUTTONS may
    // not exceed 42.
    tag_KivRect area, cells[7 * 7];
    GetClientRect(area);
    LayoutGrid(area, m_nIntervalX, m_nIntervalY, 7, 7, cells);
    // The last column is the narrowest.
    const char* const* names = WEEKDAY_KEYS;
    unsigned font = FitFontSize(names, 7, cells[6].w);
    // Full names are tried first; below LEGIBLE_FONT_SIZE the short names are measured again and
    // used at whatever size fits.
    if (font < LEGIBLE_FONT_SIZE) {
        names = WEEKDAY_SHORT_KEYS;
        font = FitFontSize(names, 7, cells[6].w);
    }
    for (unsigned i = 0; i < 7; ++i) {
        auto* label = new IKivStatic(names[i]);
        m_pLabels[i] = label;
        label->SetAlignText(KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER, false);
        label->Create(this, 0, 0, &cells[i]);
        label->SetFontSize(font, false);
        label->ShowWindow(true);
    }
    CreateButtons(cells, 7, nullptr,
                  static_cast<KivEventHandler>(&IKivCalendarDay::OnEventDayClicked));
    RefreshButton();
    return ZAN_OK;
}

void IKivCalendarDay::RefreshButton() {
    unsigned days[BUTTONS];
    // Recomputes m_nFirst and m_nLast first, since the active button, numbers, colours and enabled
    // span all depend on them.
    LayoutMonth(m_nYear, m_nMonth, days, m_nFirst, m_nLast);
    if (!m_ppButtons) return;
    // A day the month lacks (kept while another month was picked) marks none.
    const unsigned n = m_nLast - m_nFirst + 1;
    m_pActive = m_nDay >= 1 && m_nDay <= n ? m_ppButtons[m_nDay - 1 + m_nFirst] : nullptr;
    for (unsigned i = 0; i < BUTTONS; ++i)
        if (m_ppButtons[i]) SetNumber(m_ppButtons[i], days[i]);
    RefreshButtonColor();
    unsigned from, to;
    GetEnabledSpan(m_nYear, m_nMonth, m_nFirst, from, to);
    EnableSpan(from, to);
}

// An identical date returns without refreshing. The mask is cleared only when year or month
// changes, so another day of the same month keeps it.
void IKivCalendarDay::SetDay(unsigned nYear, unsigned nMonth, unsigned nDay) {
    if (nYear == m_nYear && nMonth == m_nMonth && nDay == m_nDay) return;
    if (nYear != m_nYear || nMonth != m_nMonth) {
        m_nYear = nYear;
        m_nMonth = nMonth;
        m_nMask = 0;
    }
    m_nDay = nDay;
    RefreshButton();
}

void IKivCalendarDay::GetDay(unsigned& nYear, unsigned& nMonth, unsigned& nDay) const {
    nYear = m_nYear;
    nMonth = m_nMonth;
    nDay = m_nDay;
}

// Stops at the range's latest month; the new month starts on day 1.
void IKivCalendarDay::GotoNextPage() {
    const tag_Kiv_DATE hi = Latest();
    if (m_nYear == hi.year && m_nMonth == hi.month) return;
    if (m_nMonth >= 12) {
        m_nMonth = 1;
        ++m_nYear;
    } else {
        ++m_nMonth;
    }
    m_nDay = 1;
    m_nMask = 0;
    RefreshButton();
}

void IKivCalendarDay::GotoPrevPage() {
    const tag_Kiv_DATE lo = Earliest();
    if (m_nYear == lo.year && m_nMonth == lo.month) return;
    if (m_nMonth <= 1) {
        m_nMonth = 12;
        --m_nYear;
    } else {
        --m_nMonth;
    }
    // Landing on the earliest month picks the earliest day, so the pick never lies before the
    // range.
    m_nDay = m_nYear == lo.year && m_nMonth == lo.month ? lo.day : 1;
    m_nMask = 0;
    RefreshButton();
}

// A leading or trailing neighbour day switches to that month, clears the mask and picks that day;
// a current-month day only changes the pick. The date is passed as a pointer to a local, which is
// valid only during the handler call.
int IKivCalendarDay::OnEventDayClicked(IKivControl*, void* pUserData) {
    const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pUserData));
    if (id >= BUTTONS) return 0;
    if (id < m_nFirst) {
        if (m_nMonth <= 1) {
            m_nMonth = 12;
            --m_nYear;
        } else {
            --m_nMonth;
        }
        // Example: nFirst 3, button 1, previous month of 31 days: 31 - (3 - 1) + 1 = 30, the
        // number that button shows.
        m_nDay = IKivLanguage::KivGetDayOfMonth(m_nYear, m_nMonth) - (m_nFirst - id) + 1;
        m_nMask = 0;
    } else if (id > m_nLast) {
        if (m_nMonth >= 12) {
            m_nMonth = 1;
            ++m_nYear;
        } else {
            ++m_nMonth;
        }
        // Example: nLast 32, button 35: day 3, matching LayoutMonth's trailing numbers.
        m_nDay = id - m_nLast;
        m_nMask = 0;
    } else {
        m_nDay = id - m_nFirst + 1;
    }
    RefreshButton();
    tag_Kiv_DATE picked{m_nYear, m_nMonth, m_nDay};
    return FireClicked(&picked);
}

// ---------------------------------------------------------------------------
// IKivCalendarMonth

IKivCalendarMonth::IKivCalendarMonth(unsigned nYear, unsigned nMonth)
    : IKivCalendarBase(12), m_nYear(nYear), m_nMonth(nMonth) {
    // All twelve buttons are in range, and mask bit k is month k + 1.
    m_nFirst = 0;
    m_nLast = 11;
}

int IKivCalendarMonth::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                              tag_KivRect* pRect) {
    int r = IKivCalendarBase::Create(pParent, nStyle, nFlags, pRect);
    if (r != ZAN_OK) return r;
    tag_KivRect area, cells[12];
    GetClientRect(area);
    LayoutGrid(area, m_nIntervalX, m_nIntervalY, 4, 3, cells);
    CreateButtons(cells, 0, MONTH_KEYS,
                  static_cast<KivEventHandler>(&IKivCalendarMonth::OnEventMonthClicked));
    // cells[3] lies in the last column, the narrowest LayoutGrid makes, and every month button
    // takes the size fitted there.
    const unsigned font = FitFontSize(MONTH_KEYS, 12, cells[3].w);
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (m_ppButtons && m_ppButtons[i]) m_ppButtons[i]->SetFontSize(font, false);
    RefreshButton();
    return ZAN_OK;
}

// Months before the earliest month in the earliest year, and after the latest month in the latest
// year, are disabled.
void IKivCalendarMonth::GetEnabledSpan(unsigned nYear, unsigned& nFrom, unsigned& nTo) {
    const tag_Kiv_DATE lo = Earliest(), hi = Latest();
    nFrom = 0;
    nTo = 11;
    if (nYear == lo.year)
        nFrom = lo.month - 1;
    else if (nYear == hi.year)
        nTo = hi.month - 1;
}

void IKivCalendarMonth::RefreshButton() {
    if (!m_ppButtons) return;
    m_pActive = m_nMonth >= 1 && m_nMonth <= 12 ? m_ppButtons[m_nMonth - 1] : nullptr;
    RefreshButtonColor();
    unsigned from, to;
    GetEnabledSpan(m_nYear, from, to);
    EnableSpan(from, to);
}

void IKivCalendarMonth::SetMonth(unsigned nYear, unsigned nMonth) {
    if (nYear == m_nYear && nMonth == m_nMonth) return;
    if (nYear != m_nYear) {
        m_nYear = nYear;
        m_nMask = 0;
    }
    m_nMonth = nMonth;
    RefreshButton();
}

void IKivCalendarMonth::GetMonth(unsigned& nYear, unsigned& nMonth) const {
    nYear = m_nYear;
    nMonth = m_nMonth;
}

// A new year always starts with month 1 picked (the earliest month in the
// earliest year), a cleared mask and fresh enabled months, also when month 1
// was picked already.
void IKivCalendarMonth::GotoNextPage() {
    if (m_nYear >= Latest().year) return;
    ++m_nYear;
    m_nMonth = 1;
    m_nMask = 0;
    RefreshButton();
}

// Landing on the earliest year picks its earliest month instead of month 1.
void IKivCalendarMonth::GotoPrevPage() {
    const tag_Kiv_DATE lo = Earliest();
    if (m_nYear <= lo.year) return;
    --m_nYear;
    m_nMonth = m_nYear == lo.year ? lo.month : 1;
    m_nMask = 0;
    RefreshButton();
}

// The button is highlighted before m_nMonth changes; the parent receives the month 1 to 12 carried
// in the pointer value.
int IKivCalendarMonth::OnEventMonthClicked(IKivControl* pButton, void* pUserData) {
    const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pUserData));
    if (id >= 12) return 0;
    ActiveButton(dynamic_cast<IKivButton*>(pButton));
    m_nMonth = id + 1;
    return FireClicked(reinterpret_cast<void*>(static_cast<uintptr_t>(m_nMonth)));
}

// ---------------------------------------------------------------------------
// IKivCalendarYear

IKivCalendarYear::IKivCalendarYear(unsigned nYear) : IKivCalendarBase(12), m_nYear(nYear) {
    // Buttons 0 and 11 show the years just before and after the decade; only 1 to 10 count as in
    // range, and mask bit k belongs to button k + 1.
    m_nFirst = 1;
    m_nLast = 10;
    GetYearRange(m_nYear, m_nYearFirst, m_nYearLast);
}

// Rounds down to a decade and clips it to the date range: 2023 gives 2020 to 2029, or 2023 to 2029
// if the range starts in 2023. A year outside the range returns false and leaves the outputs
// untouched, so callers pass in the current values.
bool IKivCalendarYear::GetYearRange(unsigned nYear, unsigned& nFirst, unsigned& nLast) {
    const tag_Kiv_DATE lo = Earliest(), hi = Latest();
    if (nYear < lo.year || nYear > hi.year) return false;
    nFirst = nYear / DECADE * DECADE;
    nLast = nFirst + DECADE - 1;
    if (nFirst < lo.year) nFirst = lo.year;
    if (nLast > hi.year) nLast = hi.year;
    return true;
}

// nBase is one less than the decade's start, so button i shows nBase + i. Example: decade 2020 to
// 2029 inside a wider range gives from 1, to 10, base 2019, widened to 0 and 11. Clipped to start
// at 2023, from is 4, so buttons 0 to 3 stay disabled.
void IKivCalendarYear::GetEnabledSpan(unsigned nFirst, unsigned nLast, unsigned& nBase,
                                      unsigned& nFrom, unsigned& nTo) {
    const tag_Kiv_DATE lo = Earliest(), hi = Latest();
    nFrom = nFirst % DECADE + 1;
    nTo = nLast % DECADE + 1;
    nBase = nFirst - nFrom;
    if (lo.year < nFirst) --nFrom;
    if (nLast < hi.year) ++nTo;
}

int IKivCalendarYear::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                             tag_KivRect* pRect) {
    int r = IKivCalendarBase::Create(pParent, nStyle, nFlags, pRect);
    if (r != ZAN_OK) return r;
    tag_KivRect area, cells[12];
    GetClientRect(area);
    LayoutGrid(area, m_nIntervalX, m_nIntervalY, 4, 3, cells);
    CreateButtons(cells, 0, nullptr,
                  static_cast<KivEventHandler>(&IKivCalendarYear::OnEventYearClicked));
    if (IKivCalendar* cal = GetCalendar(); cal && m_ppButtons) {
        // The two neighbour buttons start with the out-of-range text colour.
        if (m_ppButtons[0]) m_ppButtons[0]->SetColorText(0, cal->GetColorTextOutOfRange(), false);
        if (m_ppButtons[11]) m_ppButtons[11]->SetColorText(0, cal->GetColorTextOutOfRange(), false);
    }
    RefreshButton();
    return ZAN_OK;
}

void IKivCalendarYear::RefreshButton() {
    if (!m_ppButtons) return;
    unsigned base, from, to;
    GetEnabledSpan(m_nYearFirst, m_nYearLast, base, from, to);
    // Example: year 2023, base 2019, button 4. A year below base wraps the unsigned difference
    // past the button count, which leaves no button active.
    const unsigned at = m_nYear - base;
    m_pActive = at < m_nButtonCount ? m_ppButtons[at] : nullptr;
    for (unsigned i = 0; i < m_nButtonCount; ++i)
        if (m_ppButtons[i]) SetNumber(m_ppButtons[i], base + i);
    RefreshButtonColor();
    EnableSpan(from, to);
}

// A year outside the range is still stored while the page keeps its decade; the mask clears only
// when the decade changes.
void IKivCalendarYear::SetYear(unsigned nYear) {
    if (nYear == m_nYear) return;
    m_nYear = nYear;
    unsigned first = m_nYearFirst, last = m_nYearLast;
    if (GetYearRange(nYear, first, last) && (first != m_nYearFirst || last != m_nYearLast)) {
        m_nYearFirst = first;
        m_nYearLast = last;
        m_nMask = 0;
    }
    RefreshButton();
}

// Moves to the next decade, picks its first year and clears the mask; nothing happens once the
// latest year is on the page.
void IKivCalendarYear::GotoNextPage() {
    if (m_nYearLast >= Latest().year) return;
    unsigned first = m_nYearFirst, last = m_nYearLast;
    if (!GetYearRange(m_nYearLast + 1, first, last)) return;
    m_nYearFirst = first;
    m_nYearLast = last;
    m_nYear = first;
    m_nMask = 0;
    RefreshButton();
}

void IKivCalendarYear::GotoPrevPage() {
    if (m_nYearFirst <= Earliest().year) return;
    unsigned first = m_nYearFirst, last = m_nYearLast;
    if (!GetYearRange(m_nYearFirst - 1, first, last)) return;
    m_nYearFirst = first;
    m_nYearLast = last;
    m_nYear = first;
    m_nMask = 0;
    RefreshButton();
}

int IKivCalendarYear::OnEventYearClicked(IKivControl*, void* pUserData) {
    const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pUserData));
    if (id >= 12) return 0;
    // Built from the decade's start, not m_nYearFirst, so a clipped first year still gives the
    // year the button shows. Example: first 2023, button 4: 2020 - 1 + 4 = 2023; buttons 0 and 11
    // give the neighbouring years.
    const unsigned year = m_nYearFirst / DECADE * DECADE - 1 + id;
    return FireClicked(reinterpret_cast<void*>(static_cast<uintptr_t>(year)));
}

// ---------------------------------------------------------------------------
// IKivCalendar

unsigned IKivCalendar::s_clrBackground = 0xFF422929;
// These class-wide defaults are copied by the constructor; the SetDefault methods change them for
// calendars constructed later only.
unsigned IKivCalendar::s_clrBorder = 0xFF005298;
unsigned IKivCalendar::s_clrBtnActive[3] = {0xFFEAD999, 0xFFFF8418, 0xFF0000FF};
unsigned IKivCalendar::s_clrBtnMask[3] = {0xFF9F9F9F, 0xFFFF8418, 0xFF1E1E1E};
unsigned IKivCalendar::s_clrBackgroundBtn[ZANCONTROL_STATE_ALL] = {0xFFCEC6C6, 0xFFFF8418,
                                                                   0xFFCEC6C6, 0xFFFF8418};
unsigned IKivCalendar::s_clrBorderBtn[ZANCONTROL_STATE_ALL] = {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6,
                                                               0xFFFF8418};
unsigned IKivCalendar::s_clrTextBtn[ZANCONTROL_STATE_ALL] = {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C,
                                                             0xFF1E1E1E};
unsigned IKivCalendar::s_clrTextOutOfRange = 0xFF555555;

// Starts from pTime or a default-constructed CZanTime, converts that Gregorian date to the local
// calendar and fits it into the range. Only state 0 of the control's own background and border is
// set.
IKivCalendar::IKivCalendar(CZanTime* pTime) : IKivControl(nullptr, 16) {
    CZanTime now;
    const CZanTime* t = pTime ? pTime : &now;
    tag_Kiv_DATE english{static_cast<uint32_t>(t->GetYear()), static_cast<uint32_t>(t->GetMonth()),
                         static_cast<uint32_t>(t->GetDay())};
    IKivLanguage::KivDateConvertEnglishToLocal(&english, &m_date);
    FitDateLocal(m_date);
    for (unsigned i = 0; i < 3; ++i) {
        m_clrBtnActive[i] = s_clrBtnActive[i];
        m_clrBtnMask[i] = s_clrBtnMask[i];
    }
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
        m_clrBackgroundBtn[s] = s_clrBackgroundBtn[s];
        m_clrBorderBtn[s] = s_clrBorderBtn[s];
        m_clrTextBtn[s] = s_clrTextBtn[s];
    }
    m_clrTextOutOfRange = s_clrTextOutOfRange;
    m_clrBackground[0] = s_clrBackground;
    m_clrBorder[0] = s_clrBorder;
}

IKivCalendar::~IKivCalendar() {
    IKivItem* children[] = {m_pBtnMode,  m_pBtnPrev,   m_pBtnNext,
                            m_pPageYear, m_pPageMonth, m_pPageDay};
    for (IKivItem* c : children)
        if (c) c->Release();
    m_pBtnMode = m_pBtnPrev = m_pBtnNext = nullptr;
    m_pPageYear = nullptr;
    m_pPageMonth = nullptr;
    m_pPageDay = nullptr;
}

// Clamps the month to 1..12, then the day to the month's local length, then the whole date to the
// range. Example: month 13, day 40 becomes the last day of month 12 unless the range clips it.
void IKivCalendar::FitDateLocal(tag_Kiv_DATE& date) {
    if (date.month < 1) date.month = 1;
    if (date.month > 12) date.month = 12;
    if (date.day < 1) date.day = 1;
    const unsigned n = IKivLanguage::KivGetDayOfMonth(date.year, date.month);
    if (date.day > n) date.day = n;
    tag_Kiv_DATE lo, hi;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    if (IKivLanguage::KivDateCompare(&date, &lo) < 0) date = lo;
    if (IKivLanguage::KivDateCompare(&date, &hi) > 0) date = hi;
}

void IKivCalendar::FitDateEnglish(tag_Kiv_DATE& date) {
    if (date.month < 1) date.month = 1;
    if (date.month > 12) date.month = 12;
    if (date.day < 1) date.day = 1;
    // The day count comes from the Gregorian month here, since the date has not been converted
    // yet.
    const unsigned n =
        static_cast<unsigned>(ZanDaysInMonth(date.year, static_cast<int>(date.month)));
    if (date.day > n) date.day = n;
    // Bounded by the range's Gregorian ends before any conversion: the local
    // calendar may hold no year as far out (Persian years stop at 32 bits).
    tag_Kiv_DATE lo, hi, first, last;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    IKivLanguage::KivDateConvertLocalToEnglish(&lo, &first);
    IKivLanguage::KivDateConvertLocalToEnglish(&hi, &last);
    if (IKivLanguage::KivDateCompare(&date, &first) < 0) date = first;
    if (IKivLanguage::KivDateCompare(&date, &last) > 0) date = last;
}

// Lays out a header row h high (the parameter's control height, 0 without one): prev and next are
// squares at both ends, with the mode button between, gap g apart. The three pages share the
// rectangle below. Focus is removed from the flags and selection added.
int IKivCalendar::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    int h = 0, g = 0;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        h = static_cast<int>(param->GetHeightCtrl());
        g = static_cast<int>(param->GetIntervalCalendar());
    }
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                                (nFlags | KIVFLAG_SELECT) & ~KIVFLAG_FOCUS, pRect);
    if (r != ZAN_OK) return r;
    tag_KivRect c;
    GetClientRect(c);

    // Header buttons take per-state background and text colours from this calendar; their borders
    // are not set.
    auto header = [&](KivEventHandler handler, tag_KivRect rect, bool noMargins) {
        auto* b = new IKivButton(nullptr, -1);
        if (noMargins) b->SetMargin(0, 0, 0, 0);
        b->SetButtonClicked(handler);
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
            b->SetColorBackground(s, m_clrBackgroundBtn[s], false);
            b->SetColorText(s, m_clrTextBtn[s], false);
        }
        b->Create(this, 0, 0, &rect);
        return b;
    };
    m_pBtnPrev = header(static_cast<KivEventHandler>(&IKivCalendar::OnEventPrevClicked),
                        {c.x, c.y, h, h}, true);
    m_pBtnMode = header(static_cast<KivEventHandler>(&IKivCalendar::OnEventModeClicked),
                        {c.x + h + g, c.y, c.w - 2 * (h + g), h}, false);
    m_pBtnNext = header(static_cast<KivEventHandler>(&IKivCalendar::OnEventNextClicked),
                        {c.x + c.w - h, c.y, h, h}, true);

    tag_KivRect pageRect{c.x, c.y + h + g, c.w, c.h - h - g};
    m_pPageYear = new IKivCalendarYear(m_date.year);
    m_pPageMonth = new IKivCalendarMonth(m_date.year, m_date.month);
    m_pPageDay = new IKivCalendarDay(m_date.year, m_date.month, m_date.day);
    // Entry i pairs with pages[i]: the year page's clicks go to OnEventYearClicked, and so on.
    const KivEventHandler handlers[] = {
        static_cast<KivEventHandler>(&IKivCalendar::OnEventYearClicked),
        static_cast<KivEventHandler>(&IKivCalendar::OnEventMonthClicked),
        static_cast<KivEventHandler>(&IKivCalendar::OnEventDayClicked),
    };
    IKivCalendarBase* pages[] = {m_pPageYear, m_pPageMonth, m_pPageDay};
    for (unsigned i = 0; i < 3; ++i) {
        pages[i]->SetColorBackground(0, m_clrBackground[0], false);
        pages[i]->SetButtonClicked(handlers[i]);
        tag_KivRect pr = pageRect;
        pages[i]->Create(this, 0, 0, &pr);
    }

    if (IKivImage* images = GetImage())
        for (unsigned char s = 0; s < 3; ++s) {
            m_pBtnPrev->SetImageIcon(images->GetImageSystem(2, 2, s), s, false);
            m_pBtnNext->SetImageIcon(images->GetImageSystem(2, 3, s), s, false);
        }
    RefreshBtnMode();
    RefreshBtnPage();
    m_pBtnPrev->ShowWindow(true);
    m_pBtnMode->ShowWindow(true);
    m_pBtnNext->ShowWindow(true);
    m_pPageDay->ShowWindow(true);
    return ZAN_OK;
}

// Year mode shows the decade as first-last, month mode the year, and day mode the year and the
// localised month name. An unknown mode leaves the text as it was.
void IKivCalendar::RefreshBtnMode() {
    if (!m_pBtnMode) return;
    CZanString text;
    switch (m_nPageMode) {
        case KIVCALENDAR_MODE_YEAR: {
            unsigned first = 0, last = 0;
            if (m_pPageYear) m_pPageYear->GetYearRange(first, last);
            text.Append("%u-%u", first, last);
            break;
        }
        case KIVCALENDAR_MODE_MONTH:
            text.Append("%u", m_date.year);
            break;
        case KIVCALENDAR_MODE_DAY:
            text.Append("%u, %s", m_date.year,
                        m_date.month >= 1 && m_date.month <= 12
                            ? IKivLanguage::KivGetParseString(MONTH_KEYS[m_date.month - 1])
                            : "");
            break;
        default:
            return;
    }
    m_pBtnMode->SetText(text.GetBuffer(), true);
}

// Prev and next are enabled only while a further page exists within the range in the current mode.
void IKivCalendar::RefreshBtnPage() {
    if (!m_pBtnPrev || !m_pBtnNext) return;
    tag_Kiv_DATE lo, hi;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    bool prev = false, next = false;
    switch (m_nPageMode) {
        case KIVCALENDAR_MODE_YEAR: {
            unsigned first = 0, last = 0;
            if (m_pPageYear) m_pPageYear->GetYearRange(first, last);
            prev = lo.year < first;
            next = last < hi.year;
            break;
        }
        case KIVCALENDAR_MODE_MONTH:
            prev = lo.year < m_date.year;
            next = m_date.year < hi.year;
            break;
        case KIVCALENDAR_MODE_DAY:
            prev = !(m_date.year == lo.year && m_date.month == lo.month);
            next = !(m_date.year == hi.year && m_date.month == hi.month);
            break;
        default:
            return;
    }
    m_pBtnPrev->Enable(prev, true);
    m_pBtnNext->Enable(next, true);
}

// dateFirst and dateLast always span the year page's decade, from 1 January of its first year to
// the last day of December of its last, whatever the mode.
void IKivCalendar::GetEventArgs(tag_KivCALENDAR_EVENT& args) const {
    unsigned first = 0, last = 0;
    if (m_pPageYear) m_pPageYear->GetYearRange(first, last);
    args.nPageMode = m_nPageMode;
    args.dateFirst = {first, 1, 1};
    args.dateLast = {last, 12, IKivLanguage::KivGetDayOfMonth(last, 12)};
    args.date = m_date;
}

// The Gregorian date is fitted before conversion and then handed to SetDateLocal; no event is
// fired.
void IKivCalendar::SetDate(const tag_Kiv_DATE* pDate) {
    if (!pDate) return;
    tag_Kiv_DATE english = *pDate, local;
    FitDateEnglish(english);
    IKivLanguage::KivDateConvertEnglishToLocal(&english, &local);
    SetDateLocal(&local);
}

void IKivCalendar::SetDate(const CZanTime* pTime) {
    if (!pTime) return;
    tag_Kiv_DATE english{static_cast<uint32_t>(pTime->GetYear()),
                         static_cast<uint32_t>(pTime->GetMonth()),
                         static_cast<uint32_t>(pTime->GetDay())};
    SetDate(&english);
}

void IKivCalendar::SetDateLocal(const tag_Kiv_DATE* pDate) {
    if (!pDate) return;
    tag_Kiv_DATE date = *pDate;
    FitDateLocal(date);
    // An unchanged date returns early. Otherwise all three pages follow, shown or hidden, so a
    // later mode switch finds them current.
    if (IKivLanguage::KivDateCompare(&date, &m_date) == 0) return;
    m_date = date;
    if (m_pPageYear) m_pPageYear->SetYear(m_date.year);
    if (m_pPageMonth) m_pPageMonth->SetMonth(m_date.year, m_date.month);
    if (m_pPageDay) m_pPageDay->SetDay(m_date.year, m_date.month, m_date.day);
    RefreshBtnMode();
    RefreshBtnPage();
}

// A copy is fitted before conversion; m_date itself does not change.
void IKivCalendar::GetDate(tag_Kiv_DATE* pDate) const {
    if (!pDate) return;
    tag_Kiv_DATE local = m_date;
    FitDateLocal(local);
    IKivLanguage::KivDateConvertLocalToEnglish(&local, pDate);
}

void IKivCalendar::GetDate(CZanTime* pTime) const {
    if (!pTime) return;
    tag_Kiv_DATE english;
    GetDate(&english);
    pTime->SetYear(static_cast<int>(english.year));
    pTime->SetMonth(static_cast<int>(english.month));
    pTime->SetDay(static_cast<int>(english.day));
}

void IKivCalendar::GetDateLocal(tag_Kiv_DATE* pDate) const {
    if (pDate) *pDate = m_date;
}

// Page 0 is the year page, 1 the month page and 2 the day page; any other number is ignored.
void IKivCalendar::SetMask(int nPage, unsigned nMask, bool bRedraw) {
    IKivCalendarBase* page = nPage == 0   ? static_cast<IKivCalendarBase*>(m_pPageYear)
                             : nPage == 1 ? static_cast<IKivCalendarBase*>(m_pPageMonth)
                             : nPage == 2 ? static_cast<IKivCalendarBase*>(m_pPageDay)
                                          : nullptr;
    if (page) page->SetMask(nMask, bRedraw);
}

// The shown page turns and the calendar reads back what it picked, then m_pfnDateChanged fires. It
// returns 0 also when the page is missing.
int IKivCalendar::StepPage(bool bNext) {
    switch (m_nPageMode) {
        case KIVCALENDAR_MODE_YEAR:
            if (!m_pPageYear) return 0;
            bNext ? m_pPageYear->GotoNextPage() : m_pPageYear->GotoPrevPage();
            m_pPageYear->GetYear(m_date.year);
            break;
        case KIVCALENDAR_MODE_MONTH:
            if (!m_pPageMonth) return 0;
            bNext ? m_pPageMonth->GotoNextPage() : m_pPageMonth->GotoPrevPage();
            m_pPageMonth->GetMonth(m_date.year, m_date.month);
            break;
        case KIVCALENDAR_MODE_DAY:
            if (!m_pPageDay) return 0;
            bNext ? m_pPageDay->GotoNextPage() : m_pPageDay->GotoPrevPage();
            m_pPageDay->GetDay(m_date.year, m_date.month, m_date.day);
            break;
        default:
            return 0;
    }
    // A page keeps the day (and on the year page the month) it was not
    // about: fitted as the setters fit, so the first month or year of the
    // range cannot hold a day before the earliest date.
    FitDateLocal(m_date);
    RefreshBtnMode();
    RefreshBtnPage();
    tag_KivCALENDAR_EVENT args;
    GetEventArgs(args);
    OnEvent(m_pfnDateChanged, &args);
    return 0;
}

int IKivCalendar::OnEventPrevClicked(IKivControl*, void*) {
    return StepPage(false);
}

int IKivCalendar::OnEventNextClicked(IKivControl*, void*) {
    return StepPage(true);
}

int IKivCalendar::OnEventModeClicked(IKivControl*, void*) {
    // Steps one level up, day to month to year, relying on YEAR < MONTH < DAY; in year mode or an
    // unknown mode nothing happens.
    if (m_nPageMode == KIVCALENDAR_MODE_YEAR || m_nPageMode > KIVCALENDAR_MODE_DAY) return 0;
    --m_nPageMode;
    if (m_nPageMode == KIVCALENDAR_MODE_YEAR) {
        if (m_pPageYear) {
            m_pPageYear->SetYear(m_date.year);
            m_pPageYear->ShowWindow(true);
        }
        if (m_pPageMonth) m_pPageMonth->HideWindow();
    } else {
        if (m_pPageMonth) {
            m_pPageMonth->SetMonth(m_date.year, m_date.month);
            m_pPageMonth->ShowWindow(true);
        }
        if (m_pPageDay) m_pPageDay->HideWindow();
    }
    RefreshBtnMode();
    RefreshBtnPage();
    return 0;
}

// The year arrives as the pointer value. The month page opens on the kept month, and the year page
// is set to the year after hiding, so its decade follows.
int IKivCalendar::OnEventYearClicked(IKivControl*, void* pUserData) {
    m_nPageMode = KIVCALENDAR_MODE_MONTH;
    m_date.year = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pUserData));
    if (m_pPageMonth) {
        m_pPageMonth->SetMonth(m_date.year, m_date.month);
        m_pPageMonth->ShowWindow(true);
    }
    if (m_pPageYear) {
        m_pPageYear->HideWindow();
        m_pPageYear->SetYear(m_date.year);
    }
    RefreshBtnMode();
    RefreshBtnPage();
    tag_KivCALENDAR_EVENT args;
    GetEventArgs(args);
    OnEvent(m_pfnDateChanged, &args);
    return 0;
}

int IKivCalendar::OnEventMonthClicked(IKivControl*, void* pUserData) {
    m_nPageMode = KIVCALENDAR_MODE_DAY;
    // The day page opens on the kept day; SetDay clears its mask only when year or month differ.
    m_date.month = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pUserData));
    if (m_pPageDay) {
        m_pPageDay->SetDay(m_date.year, m_date.month, m_date.day);
        m_pPageDay->ShowWindow(true);
    }
    if (m_pPageMonth) m_pPageMonth->HideWindow();
    RefreshBtnMode();
    RefreshBtnPage();
    tag_KivCALENDAR_EVENT args;
    GetEventArgs(args);
    OnEvent(m_pfnDateChanged, &args);
    return 0;
}

// The page passes a pointer to its own local date, so it is copied here. This fires
// m_pfnDaySelected, not m_pfnDateChanged, and returns the handler's result.
int IKivCalendar::OnEventDayClicked(IKivControl*, void* pUserData) {
    if (!pUserData) return 0;
    m_date = *static_cast<const tag_Kiv_DATE*>(pUserData);
    RefreshBtnMode();
    RefreshBtnPage();
    tag_KivCALENDAR_EVENT args;
    GetEventArgs(args);
    return OnEvent(m_pfnDaySelected, &args);
}

bool IKivCalendar::OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) {
    if (!m_pPageYear || !m_pPageMonth || !m_pPageDay) {
        ZanPrintf(ZAN_TRACE_FORMAT, "pages", "IKivCalendar::OnMouseMove", __LINE__);
        return false;
    }
    // The pages share one rectangle, so testing the year page tells whether the pointer left all
    // three; then each page's selection is cleared.
    if (!m_pPageYear->PointInWindow(point.x, point.y)) {
        m_pPageYear->SetSelectedItem(nullptr);
        m_pPageMonth->SetSelectedItem(nullptr);
        m_pPageDay->SetSelectedItem(nullptr);
    }
    return IKivControl::OnMouseMove(nState, point, relative);
}

// A null item also clears the selection in all three pages.
bool IKivCalendar::SetSelectedItem(IKivItem* pItem) {
    if (!pItem) {
        if (m_pPageYear) m_pPageYear->SetSelectedItem(nullptr);
        if (m_pPageMonth) m_pPageMonth->SetSelectedItem(nullptr);
        if (m_pPageDay) m_pPageDay->SetSelectedItem(nullptr);
    }
    return IKivControl::SetSelectedItem(pItem);
}

// An invalid state returns 0, and an unchanged colour returns at once without touching the pages.
// Otherwise the colour is stored and pushed to each existing page; the border, text, active and
// out-of-range setters below do the same.
unsigned IKivCalendar::SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!CheckStateIndex(nState, "IKivCalendar::SetColorBackgroundBtn", __LINE__)) return 0;
    if (m_clrBackgroundBtn[nState] == nColor) return nColor;
    m_clrBackgroundBtn[nState] = nColor;
    for (IKivCalendarBase* p :
         {static_cast<IKivCalendarBase*>(m_pPageYear), static_cast<IKivCalendarBase*>(m_pPageMonth),
          static_cast<IKivCalendarBase*>(m_pPageDay)})
        if (p) p->SetColorBackgroundBtn(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivCalendar::SetColorBorderBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!CheckStateIndex(nState, "IKivCalendar::SetColorBorderBtn", __LINE__)) return 0;
    if (m_clrBorderBtn[nState] == nColor) return nColor;
    m_clrBorderBtn[nState] = nColor;
    for (IKivCalendarBase* p :
         {static_cast<IKivCalendarBase*>(m_pPageYear), static_cast<IKivCalendarBase*>(m_pPageMonth),
          static_cast<IKivCalendarBase*>(m_pPageDay)})
        if (p) p->SetColorBorderBtn(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivCalendar::SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!CheckStateIndex(nState, "IKivCalendar::SetColorTextBtn", __LINE__)) return 0;
    if (m_clrTextBtn[nState] == nColor) return nColor;
    m_clrTextBtn[nState] = nColor;
    for (IKivCalendarBase* p :
         {static_cast<IKivCalendarBase*>(m_pPageYear), static_cast<IKivCalendarBase*>(m_pPageMonth),
          static_cast<IKivCalendarBase*>(m_pPageDay)})
        if (p) p->SetColorTextBtn(nState, nColor, bRedraw);
    return nColor;
}

unsigned IKivCalendar::SetColorBtnActive(unsigned nIndex, unsigned nColor, bool bRedraw) {
    if (!CheckIndex3(nIndex, "IKivCalendar::SetColorBtnActive", __LINE__)) return 0;
    if (m_clrBtnActive[nIndex] == nColor) return nColor;
    m_clrBtnActive[nIndex] = nColor;
    for (IKivCalendarBase* p :
         {static_cast<IKivCalendarBase*>(m_pPageYear), static_cast<IKivCalendarBase*>(m_pPageMonth),
          static_cast<IKivCalendarBase*>(m_pPageDay)})
        if (p) p->SetColorBtnActive(nIndex, nColor, bRedraw);
    return nColor;
}

unsigned IKivCalendar::SetColorTextOutOfRange(unsigned nColor, bool bRedraw) {
    if (m_clrTextOutOfRange == nColor) return nColor;
    m_clrTextOutOfRange = nColor;
    for (IKivCalendarBase* p :
         {static_cast<IKivCalendarBase*>(m_pPageYear), static_cast<IKivCalendarBase*>(m_pPageMonth),
          static_cast<IKivCalendarBase*>(m_pPageDay)})
        if (p) p->SetColorTextOutOfRange(nColor, bRedraw);
    return nColor;
}

// Returns 0 for a state that CheckStateIndex refuses; the pages read these when building and
// recolouring buttons.
unsigned IKivCalendar::GetColorBackgroundBtn(unsigned nState) const {
    return CheckStateIndex(nState, "IKivCalendar::GetColorBackgroundBtn", __LINE__)
               ? m_clrBackgroundBtn[nState]
               : 0;
}

unsigned IKivCalendar::GetColorBorderBtn(unsigned nState) const {
    return CheckStateIndex(nState, "IKivCalendar::GetColorBorderBtn", __LINE__)
               ? m_clrBorderBtn[nState]
               : 0;
}

unsigned IKivCalendar::GetColorTextBtn(unsigned nState) const {
    return CheckStateIndex(nState, "IKivCalendar::GetColorTextBtn", __LINE__) ? m_clrTextBtn[nState]
                                                                              : 0;
}

// Index 0 is background, 1 border and 2 text, as the pages use them.
unsigned IKivCalendar::GetColorBtnActive(unsigned nIndex) const {
    return CheckIndex3(nIndex, "IKivCalendar::GetColorBtnActive", __LINE__) ? m_clrBtnActive[nIndex]
                                                                            : 0;
}

unsigned IKivCalendar::GetColorBtnMask(unsigned nIndex) const {
    return CheckIndex3(nIndex, "IKivCalendar::GetColorBtnMask", __LINE__) ? m_clrBtnMask[nIndex]
                                                                          : 0;
}

void IKivCalendar::SetDefaultColorBackground(unsigned nColor) {
    s_clrBackground = nColor;
}

void IKivCalendar::SetDefaultColorBorder(unsigned nColor) {
    s_clrBorder = nColor;
}

void IKivCalendar::SetDefaultColorTextOutOfRange(unsigned nColor) {
    s_clrTextOutOfRange = nColor;
}

void IKivCalendar::SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivCalendar::SetDefaultColorBackgroundBtn", __LINE__))
        s_clrBackgroundBtn[nState] = nColor;
}

void IKivCalendar::SetDefaultColorBorderBtn(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivCalendar::SetDefaultColorBorderBtn", __LINE__))
        s_clrBorderBtn[nState] = nColor;
}

void IKivCalendar::SetDefaultColorTextBtn(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivCalendar::SetDefaultColorTextBtn", __LINE__))
        s_clrTextBtn[nState] = nColor;
}

void IKivCalendar::SetDefaultColorBtnActive(unsigned nIndex, unsigned nColor) {
    if (CheckIndex3(nIndex, "IKivCalendar::SetDefaultColorBtnActive", __LINE__))
        s_clrBtnActive[nIndex] = nColor;
}

void IKivCalendar::SetDefaultColorBtnMask(unsigned nIndex, unsigned nColor) {
    if (CheckIndex3(nIndex, "IKivCalendar::SetDefaultColorBtnMask", __LINE__))
        s_clrBtnMask[nIndex] = nColor;
}
