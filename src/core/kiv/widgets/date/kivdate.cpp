// Date field with its calendar pop-up.
#include "kivdate.h"

#include <cstdint>
#include <cstdlib>

#include "kivdc.h"
#include "kivkit.h"
#include "kivparam.h"
#include "kivplace.h"
#include "zanstring.h"
#include "zantime.h"

namespace {

// Style bit of the field: the pop-up opens below the field's parent.
constexpr unsigned KIVDATE_STYLE_BELOWPARENT = 0x4000;

}  // namespace

tag_KivCONTROL_DEFAULTS IKivDate::s_defaults = {
    {0xFF422929, 0xFFFF8418, 0xFF63424A, 0xFF422929},
    {0xFF422929, 0xFF005298, 0xFF63424A, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};

// Without a time the current clock is used. The date is converted, fitted and held in local form,
// and the text is built with the member format and separator.
IKivDate::IKivDate(CZanTime* pTime) : IKivControl(nullptr, 15) {
    ApplyDefaults(s_defaults);
    CZanTime now;
    const CZanTime* t = pTime ? pTime : &now;
    tag_Kiv_DATE english{static_cast<uint32_t>(t->GetYear()), static_cast<uint32_t>(t->GetMonth()),
                         static_cast<uint32_t>(t->GetDay())};
    IKivLanguage::KivDateConvertEnglishToLocal(&english, &m_date);
    IKivCalendar::FitDateLocal(m_date);
    FormatDate(m_szText, &m_date, m_nFormat, m_nSeparator);
}

// The owner is cleared before Release, so the calendar keeps no pointer back to this field.
IKivDate::~IKivDate() {
    if (m_pCalendar) {
        m_pCalendar->SetOwner(nullptr);
        m_pCalendar->Release();
        m_pCalendar = nullptr;
    }
    free(m_szText);
}

// Margins, border width and font size come from the parent's param when there is one; otherwise
// the member defaults stay.
int IKivDate::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* param = KivParentParam(pParent)) {
        SetMargin(param->GetMarginLeft(), param->GetMarginRight(), param->GetMarginTop(),
                  param->GetMarginBottom());
        m_nWidthBorder = param->GetWidthBorder();
        m_nFontSize = param->GetFontSize();
    }
    // 0x2 is carried for callers that test it; the library reads it nowhere.
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT,
                               pRect);
}

int IKivDate::Delete() {
    ShowCalendar(false);
    return IKivControl::Delete();
}

// pText is set to null first without being freed, so the caller owns any earlier buffer, and an
// unknown format leaves it null. Separator index 0, 1 and 2 picks '.', '-' and '/', and any other
// index gives '-'. Fields are zero-padded with a space on each side of the separator, so DMY with
// index 2, day 7, month 3 and year 45 gives "07 / 03 / 0045".
void IKivDate::FormatDate(char16_t*& pText, const tag_Kiv_DATE* pDate, unsigned nFormat,
                          unsigned nSeparator) {
    pText = nullptr;
    if (!pDate) return;
    static const char SEPARATORS[3] = {'.', '-', '/'};
    const char sep = nSeparator < 3 ? SEPARATORS[nSeparator] : '-';
    CZanString text;
    switch (nFormat) {
        case KIVDATE_FORMAT_YMD:
            text.Append("%04u %c %02u %c %02u", pDate->year, sep, pDate->month, sep, pDate->day);
            break;
        case KIVDATE_FORMAT_MDY:
            text.Append("%02u %c %02u %c %04u", pDate->month, sep, pDate->day, sep, pDate->year);
            break;
        case KIVDATE_FORMAT_DMY:
            text.Append("%02u %c %02u %c %04u", pDate->day, sep, pDate->month, sep, pDate->year);
            break;
        default:
            return;
    }
    unsigned length = 0;
    TextM2W(text.GetBuffer(), pText, length);
}

// Builds the text into a fresh buffer and frees whatever KivSwapRendered returns in exchange.
void IKivDate::Reformat() {
    char16_t* text = nullptr;
    FormatDate(text, &m_date, m_nFormat, m_nSeparator);
    free(KivSwapRendered(this, m_szText, text));
}

// Takes an English date. It is fitted before conversion, then fitted again in local form by
// SetDateLocal.
void IKivDate::SetDate(const tag_Kiv_DATE* pDate, bool bRedraw) {
    if (!pDate) return;
    tag_Kiv_DATE english = *pDate, local;
    IKivCalendar::FitDateEnglish(english);
    IKivLanguage::KivDateConvertEnglishToLocal(&english, &local);
    SetDateLocal(&local, bRedraw);
}

void IKivDate::SetDate(const CZanTime* pTime, bool bRedraw) {
    if (!pTime) return;
    tag_Kiv_DATE english{static_cast<uint32_t>(pTime->GetYear()),
                         static_cast<uint32_t>(pTime->GetMonth()),
                         static_cast<uint32_t>(pTime->GetDay())};
    SetDate(&english, bRedraw);
}

// A date equal to the current one after fitting changes nothing: there is no reformat and no
// redraw.
void IKivDate::SetDateLocal(const tag_Kiv_DATE* pDate, bool bRedraw) {
    if (!pDate) return;
    tag_Kiv_DATE date = *pDate;
    IKivCalendar::FitDateLocal(date);
    if (IKivLanguage::KivDateCompare(&date, &m_date) == 0) return;
    m_date = date;
    Reformat();
    if (bRedraw) KivDraw();
}

// Converts the stored local date back; GetDateLocal gives it unconverted.
void IKivDate::GetDate(tag_Kiv_DATE* pDate) const {
    if (pDate) IKivLanguage::KivDateConvertLocalToEnglish(&m_date, pDate);
}

void IKivDate::GetDate(CZanTime* pTime) const {
    if (!pTime) return;
    tag_Kiv_DATE english;
    GetDate(&english);
    pTime->SetYear(static_cast<int>(english.year));
    pTime->SetMonth(static_cast<int>(english.month));
    pTime->SetDay(static_cast<int>(english.day));
}

void IKivDate::GetDateLocal(tag_Kiv_DATE* pDate) const {
    if (pDate) *pDate = m_date;
}

// The same pair as now returns early. Any values are stored, and FormatDate falls back or produces
// no text for ones it does not know.
void IKivDate::SetDateFormat(unsigned nFormat, unsigned nSeparator, bool bRedraw) {
    if (nFormat == m_nFormat && nSeparator == m_nSeparator) return;
    m_nFormat = nFormat;
    m_nSeparator = nSeparator;
    Reformat();
    if (bRedraw) KivDraw();
}

KIV_DEFAULT_COLOR_SETTERS(IKivDate, s_defaults)

void IKivDate::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    // The normal state uses index 0. Disabled switches all three colours to index 2, while
    // selected changes only the border to index 1.
    unsigned back = m_clrBackground[0], border = m_clrBorder[0], text = m_clrText[0];
    if (CheckState(KIVITEM_STATE_DISABLED)) {
        back = m_clrBackground[2];
        border = m_clrBorder[2];
        text = m_clrText[2];
    } else if (CheckState(KIVITEM_STATE_SELECTED)) {
        border = m_clrBorder[1];
    }
    pDC->SetDrawColor(back);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    // The border is drawn only when the field has both the border style and a positive width.
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(border);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    // No text, as after an unknown format, leaves only the background.
    if (!m_szText) return;
    tag_KivRect client;
    GetClientRect(client);
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(text);
    pDC->DrawTextFitW(m_szText, &client, KIV_ALIGN_VCENTER);
}

void IKivDate::ShowCalendar(bool bShow) {
    // When hiding, m_pCalendar is cleared before the calendar is deleted, so a nested
    // ShowCalendar(false) reached during that deletion returns at the null check. Screen focus and
    // the active item are reset unless the field is itself the screen.
    if (!bShow) {
        if (!m_pCalendar) return;
        IKivCalendar* cal = m_pCalendar;
        m_pCalendar = nullptr;
        cal->SetOwner(nullptr);
        if (!cal->IsClosed()) cal->Delete();
        cal->Release();
        IKivItem* screen = GetScreen();
        if (screen != this) {
            screen->SetFocus(static_cast<IKivItem*>(nullptr));
            screen->ActiveItem(nullptr, nullptr);
        }
        Select(false);
        KivDraw();
        return;
    }
    if (m_pCalendar) return;
    IKivItem* page = GetItemPage();
    if (!page) {
        // Nowhere to place the pop-up: a field off any page opens nothing.
        ZanPrintf(ZAN_TRACE_FORMAT, "page", "IKivDate::ShowCalendar", __LINE__);
        return;
    }
    int w = 0, h = 0;
    // Without a param the pop-up size stays 0 by 0.
    if (IKivParam* param = GetParam()) param->GetCalendarSize(w, h);
    // The anchor is the parent when the style bit is set and a parent exists, otherwise the field.
    // The pop-up's top edge sits on the anchor's bottom edge in page coordinates, so an anchor at
    // y 40 with h 24 puts it at y 64.
    const tag_KivRect anchor =
        KivRectIn(CheckStyle(KIVDATE_STYLE_BELOWPARENT) && m_pParent ? m_pParent : this, page);
    tag_KivRect rect{anchor.x, anchor.y + anchor.h, w, h};
    // Focus is taken before the pop-up is built. The calendar is seeded with the current local
    // date and reports day picks to OnEventDaySelected through its owner.
    SetFocus(true);
    auto* cal = new IKivCalendar();
    cal->SetDateLocal(&m_date);
    cal->SetOwner(this);
    cal->SetDaySelected(static_cast<KivEventHandler>(&IKivDate::OnEventDaySelected));
    // On failure the calendar and the page reference are both released and screen focus is
    // dropped, which leaves m_pCalendar null.
    if (cal->Create(page, KIVSTYLE_BORDER, 0, &rect) != ZAN_OK) {
        cal->SetOwner(nullptr);
        cal->Release();
        page->Release();
        GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
        return;
    }
    m_pCalendar = cal;
    GetScreen()->ActiveItem(cal, nullptr);
    cal->ShowWindow(true);
    // The page reference from GetItemPage is released on every path that obtained one.
    page->Release();
}

// While unfocused, any click opens the pop-up. While focused, clicks inside the field are ignored,
// clicks inside the pop-up are forwarded, and clicks elsewhere post a close that OnMessage turns
// into ShowCalendar(false). The click is always reported as handled.
bool IKivDate::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    if (!CheckState(KIVITEM_STATE_FOCUSED)) {
        ShowCalendar(true);
    } else if (PointInWindow(point.x, point.y)) {
        // a click on the field keeps the pop-up open
    } else if (m_pCalendar && m_pCalendar->PointInWindow(point.x, point.y)) {
        m_pCalendar->OnLButtonDown(nButtons, nClicks, point);
    } else {
        KivPostMessage(KIVMSG_CLOSE, nullptr, nullptr);
    }
    return true;
}

// Only a release outside the field and inside the open pop-up, while the field is focused, reaches
// the calendar.
bool IKivDate::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    if (!PointInWindow(point.x, point.y) && CheckState(KIVITEM_STATE_FOCUSED) && m_pCalendar &&
        m_pCalendar->PointInWindow(point.x, point.y))
        m_pCalendar->OnLButtonUp(nButtons, nClicks, point);
    return true;
}

// Moving off the pop-up clears its selected item.
bool IKivDate::OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) {
    if (m_pCalendar) {
        if (m_pCalendar->PointInWindow(point.x, point.y))
            m_pCalendar->OnMouseMove(nState, point, relative);
        else
            m_pCalendar->SetSelectedItem(nullptr);
    }
    return true;
}

bool IKivDate::OnRButtonDown(unsigned, unsigned, tag_KivPoint&) {
    KivPostMessage(KIVMSG_CLOSE, nullptr, nullptr);
    return true;
}

void IKivDate::OnMessage(unsigned nMsg, void*, void*) {
    if (nMsg == KIVMSG_CLOSE) ShowCalendar(false);
}

// Applies the picked local date with a redraw, then posts a close. With no event data only the
// close is posted.
int IKivDate::OnEventDaySelected(IKivControl*, void* pUserData) {
    if (pUserData) {
        const auto* args = static_cast<const tag_KivCALENDAR_EVENT*>(pUserData);
        SetDateLocal(&args->date, true);
    }
    KivPostMessage(KIVMSG_CLOSE, nullptr, nullptr);
    return 0;
}
