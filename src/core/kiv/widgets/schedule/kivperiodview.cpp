// Weekly period editor: creation, the grid's geometry, the day labels,
// drawing and painting whole hours with the mouse.
#include <algorithm>
#include <cstring>

#include "kivdc.h"
#include "kivkit.h"
#include "kivperiod.h"
#include "kivstatic.h"

namespace {

// The ruler's numbers, every second hour.
constexpr int RULER_LABELS = 13;
// Entry i is the label for hour 2*i, so the thirteen entries run from 0 at the grid's left edge to
// 24 at its right.
const char* const HOUR_TEXT[RULER_LABELS] = {"0",  "2",  "4",  "6",  "8",  "10", "12",
                                             "14", "16", "18", "20", "22", "24"};

// Posted by the render thread to the editor itself: lay out again at the
// font size now set.
constexpr unsigned MSG_LAYOUT = KIVMSG_CLOSE + 1;

// Packs a whole hour into a _RVTIME: the hour is kept to its low five bits and placed from bit 12
// up, with every lower bit zero. ChangeTime passes column+1, so column 23 yields 24.
_RVTIME Hour(int nHour) {
    _RVTIME t;
    t.SetValue(static_cast<uint32_t>(nHour & 0x1F) << 12);
    return t;
}

// Both edges are inclusive, so a point on a line shared by two adjacent cells lies in both.
bool InRect(const tag_KivRect& r, const tag_KivPoint& p) {
    return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

}  // namespace

// Reads the font size, border width and gap from the parent's parameters before the base creation.
// The day labels are made only after the control exists, since they are its children; Layout then
// places them and builds the cell grid.
int IKivPeriod::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // The gap is known before the first layout, so a control that is
    // never moved or shown again is laid out right; set before the control
    // joins its parent, whose screen may draw it at once.
    m_nIntervalX = 0;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        m_nWidthBorder = param->GetWidthBorder();
        m_nIntervalX = static_cast<int>(param->GetIntervalX());
    }
    // The base control always gets the child style and the select, no-move and focus flags,
    // whatever the caller passes.
    const int result =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2 | KIVFLAG_FOCUS, pRect);
    // On failure no labels are made and no layout is done.
    if (result != ZAN_OK) return result;
    InitStaticDays();
    Layout();
    return result;
}

int IKivPeriod::Delete() {
    // The base deletion runs first. Each day label is then released once and its slot cleared, so
    // a second Delete finds nothing to release.
    int r = IKivControl::Delete();
    for (IKivStatic*& label : m_pStaticDay)
        if (label) {
            label->Release();
            label = nullptr;
        }
    return r;
}

void IKivPeriod::InitStaticDays() {
    for (int d = 0; d < KIVPERIOD_DAYS; ++d) {
        // A slot already filled is kept, so a repeated call neither replaces nor leaks a label.
        if (m_pStaticDay[d]) continue;
        auto* label = new IKivStatic("NULL");
        m_pStaticDay[d] = label;
        // The label starts zero-sized; LayoutStaticDays later gives it its position and height.
        tag_KivRect zero{0, 0, 0, 0};
        label->Create(this, 0, 0, &zero);
        label->SetText(s_szText[d], true);
    }
}

bool IKivPeriod::ShowWindow(bool bRedraw) {
    // Laid out again before showing, because the size or parameters may have changed while the
    // control was hidden.
    Layout();
    return IKivControl::ShowWindow(bRedraw);
}

bool IKivPeriod::MoveWindow(int x, int y, bool bRedraw) {
    // The base move never redraws, since the cells would still have their old positions; the
    // single draw comes after Layout.
    bool r = IKivControl::MoveWindow(x, y, false);
    Layout();
    if (bRedraw) KivDraw();
    return r;
}

bool IKivPeriod::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    bool r = IKivControl::MoveWindow(x, y, w, h, false);
    Layout();
    if (bRedraw) KivDraw();
    return r;
}

// The second argument is ignored. Only the label column's width and the text alignment change, and
// each label keeps vertical centring.
void IKivPeriod::SetWeekProperty(int nWidth, int, unsigned nAlign) {
    m_nWeekWidth = nWidth;
    for (IKivStatic* label : m_pStaticDay)
        if (label) label->SetAlignText(nAlign | KIV_ALIGN_VCENTER, true);
    // The rows may have changed since the last layout (SetMaxType): the
    // labels take the heights of the rows in force, not their old ones.
    Layout();
    KivDraw();
}

// Computes the ruler height, then the row heights, column edges and label places, then the cell
// rectangles. CalcTimeRect must come last because it needs the rows and columns that
// LayoutStaticDays computes.
void IKivPeriod::Layout() {
    const IKivParam* param = GetParam();
    // Without parameters the control height falls back to 28, the same default that RulerHeight
    // uses.
    const int tier = param ? static_cast<int>(param->GetHeightCtrl()) : 28;
    unsigned font;
    {
        // The font size is read under the render guard; the text is measured outside it, and the
        // results are stored under a second guard.
        CKivRenderGuard guard(this);
        font = m_nFontSize;
    }
    int w = 0, h = 0;
    GetTextSize(static_cast<int>(font), u"0", w, h);
    {
        CKivRenderGuard guard(this);
        // The ruler takes the control height or the height of a digit at this font, whichever is
        // taller; for example, tier 28 and text 34 give 34.
        m_nRulerHeight = std::max(tier, h);
        // Records the font size this layout was made for; OnPresent compares it with the current
        // size to detect a stale layout.
        m_nLaidFontSize = font;
    }
    LayoutStaticDays();
    CalcTimeRect();
}

int IKivPeriod::RulerHeight() {
    // Before the first Layout the height is still 0, so callers get the control height instead.
    if (m_nRulerHeight > 0) return m_nRulerHeight;
    const IKivParam* param = GetParam();
    return param ? static_cast<int>(param->GetHeightCtrl()) : 28;
}

void IKivPeriod::OnPresent() {
    // The cells are read by the mouse handlers on the event-loop thread:
    // the new layout is made there.
    bool stale;
    {
        CKivRenderGuard guard(this);
        // Zero means no layout has been made yet, which does not count as stale.
        stale = m_nLaidFontSize != 0 && m_nLaidFontSize != m_nFontSize;
    }
    // exchange lets only one request be pending at a time. If posting fails, the flag is cleared
    // so a later present can ask again.
    if (stale && !m_bLayoutAsked.exchange(true) && !KivPostMessage(MSG_LAYOUT, nullptr, nullptr))
        m_bLayoutAsked = false;
    IKivControl::OnPresent();
}

void IKivPeriod::OnMessage(unsigned nMsg, void* p1, void* p2) {
    // Other messages go to the base control. This one clears the pending flag first, so a font
    // change during the new layout can post another request.
    if (nMsg != MSG_LAYOUT) return IKivControl::OnMessage(nMsg, p1, p2);
    m_bLayoutAsked = false;
    Layout();
    KivDraw();
}

// The grid lies right of the day-label column and the gap, and below the ruler. A client area too
// small gives a zero width or height, never a negative one.
void IKivPeriod::GetPeriodRect(tag_KivRect& rect) {
    tag_KivRect cr;
    GetClientRect(cr);
    const int h = RulerHeight();
    rect.x = cr.x + m_nWeekWidth + m_nIntervalX;
    rect.y = cr.y + h;
    rect.w = cr.x + cr.w - rect.x;
    rect.h = cr.h - h;
    if (rect.w < 0) rect.w = 0;
    if (rect.h < 0) rect.h = 0;
}

void IKivPeriod::CalcColumnX() {
    tag_KivRect g;
    GetPeriodRect(g);
    int* x = new int[KIVPERIOD_HOURS + 1];
    for (int i = 0; i < KIVPERIOD_HOURS; ++i)
        x[i] = static_cast<int>(g.x + (i * 3600.0 * g.w) / 86400.0 + 0.5);
    x[KIVPERIOD_HOURS] = g.x + g.w;
    // The new array is installed through KivSwapRendered, and the array it returns is freed.
    delete[] KivSwapRendered(this, m_pColumnX, x);
}

// Splits the grid height into equal units and hands the remainder out one pixel each to the first
// units. With g.h 205 and 20 units, every unit is 10 and units 0 to 4 get 11.
void IKivPeriod::CalcRowHeight() {
    tag_KivRect g;
    GetPeriodRect(g);
    const int rows = GetRowCount();
    int* heights = new int[rows];
    // Normally each row is one unit: m_nMaxType type rows per day plus a separator between days,
    // (m+1)*7-1 in all. With one type, each day row takes three units and each separator one,
    // 7*3+6 = 27.
    const int units = m_nMaxType == 1 ? 27 : (m_nMaxType + 1) * 7 - 1;
    auto unit = [&](int u) { return g.h / units + (u < g.h % units ? 1 : 0); };
    if (m_nMaxType == 1) {
        for (int d = 0; d < KIVPERIOD_DAYS; ++d) {
            heights[2 * d] = unit(4 * d) + unit(4 * d + 1) + unit(4 * d + 2);
            // The last day has no separator after it.
            if (d < 6) heights[2 * d + 1] = unit(4 * d + 3);
        }
    } else {
        for (int r = 0; r < rows; ++r) heights[r] = unit(r);
    }
    {
        // The pointer and the count change together under the guard. The old array comes back in
        // heights and is freed after the guard ends.
        CKivRenderGuard guard(this);
        std::swap(m_pRowHeight, heights);
        m_nRowHeights = rows;
    }
    delete[] heights;
}

int IKivPeriod::GetArrInterval(const int* pValues, int nCount, int nFrom, int nTo) {
    // Sums pValues[nFrom..nTo] inclusive. A null array, or a range that is reversed or reaches
    // outside [0, nCount), gives -1.
    if (!pValues || nTo < nFrom || nFrom >= nCount || nTo >= nCount || nFrom < 0) return -1;
    int sum = 0;
    for (int i = nFrom; i <= nTo; ++i) sum += pValues[i];
    return sum;
}

void IKivPeriod::FreeTimeRect() {
    if (!m_pTimeRect) return;
    // Frees each row and then the table, and resets the count so that a later CalcTimeRect
    // allocates a new table.
    for (int r = 0; r < m_nTimeRectRows; ++r) delete[] m_pTimeRect[r];
    delete[] m_pTimeRect;
    m_pTimeRect = nullptr;
    m_nTimeRectRows = 0;
}

void IKivPeriod::CalcTimeRect() {
    // The whole computation runs under the render guard. Nothing happens until row heights and
    // column edges exist and the heights were computed for the current row count.
    CKivRenderGuard guard(this);
    if (!m_pRowHeight || !m_pColumnX || m_nRowHeights != GetRowCount()) return;
    // The table is allocated once, with the row count of that moment, and after that only
    // refilled.
    if (!m_pTimeRect) {
        m_nTimeRectRows = GetRowCount();
        m_pTimeRect = new tag_KivRect*[m_nTimeRectRows];
        for (int r = 0; r < m_nTimeRectRows; ++r) m_pTimeRect[r] = new tag_KivRect[KIVPERIOD_HOURS];
    }
    tag_KivRect g;
    GetPeriodRect(g);
    for (int r = 0; r < m_nTimeRectRows; ++r) {
        const int h = m_pRowHeight[r];
        // The sum of rows 0..r minus row r's height is the top of row r; for example, heights 30,
        // 10, 30 put row 2 at g.y+40.
        const int y = g.y + GetArrInterval(m_pRowHeight, m_nRowHeights, 0, r) - h;
        for (int c = 0; c < KIVPERIOD_HOURS; ++c)
            m_pTimeRect[r][c] = {m_pColumnX[c], y, m_pColumnX[c + 1] - m_pColumnX[c], h};
    }
}

bool IKivPeriod::GetCellRect(int nRow, int nColumn, tag_KivRect& rect) const {
    // Any index outside the table, or a call before the table exists, gives false and leaves rect
    // untouched.
    if (!m_pTimeRect || nRow < 0 || nRow >= m_nTimeRectRows || nColumn < 0 ||
        nColumn >= KIVPERIOD_HOURS)
        return false;
    rect = m_pTimeRect[nRow][nColumn];
    return true;
}

bool IKivPeriod::CalcTimeRect(int nRow, const TIMESLICE& slice, tag_KivRect& rect) const {
    if (!IsTimeSliceValid(slice) || !m_pTimeRect || nRow < 0 || nRow >= m_nTimeRectRows)
        return false;
    // The slice's y and height come from the row's cells; only the x span is computed.
    const tag_KivRect& first = m_pTimeRect[nRow][0];
    const int gx = m_pColumnX[0];
    const int gw = m_pColumnX[KIVPERIOD_HOURS] - gx;
    // Whole-hour slices use the column edges exactly, so painted hours line up with the grid
    // lines; for example, 06:00-09:00 runs from edge 6 to edge 9.
    if (slice.start.minute == 0 && slice.end.minute == 0 && slice.start.hour <= 24 &&
        slice.end.hour <= 24) {
        rect.x = m_pColumnX[slice.start.hour];
        rect.w = m_pColumnX[slice.end.hour] - rect.x;
    } else {
        // Other slices are scaled over 86400 across the grid width: with gw 480, a value of 23400
        // maps to 130 past the grid's left edge.
        const double s = CalcTimeSecond(slice.start), e = CalcTimeSecond(slice.end);
        rect.x = static_cast<int>(gx + s * gw / 86400.0 + 0.5);
        rect.w = static_cast<int>((e - s) * gw / 86400.0 + 0.5);
    }
    rect.y = first.y;
    rect.h = first.h;
    return true;
}

void IKivPeriod::LayoutStaticDays() {
    tag_KivRect cr;
    GetClientRect(cr);
    // Rows and columns are recomputed here, before the labels are placed, so CalcTimeRect
    // afterwards works from fresh geometry.
    CalcRowHeight();
    CalcColumnX();
    const int h = RulerHeight();
    // k is the number of rows per day: the type rows plus one separator. With m_nMaxType 2, day 1
    // sits below rows 0..2 and spans rows 3 and 4.
    const int k = m_nMaxType + 1;
    for (int d = 0; d < KIVPERIOD_DAYS; ++d) {
        IKivStatic* label = m_pStaticDay[d];
        if (!label) continue;
        // Each label spans its day's type rows; the separators lie between.
        const int above = d == 0 ? 0 : GetArrInterval(m_pRowHeight, m_nRowHeights, 0, k * d - 1);
        const int height =
            GetArrInterval(m_pRowHeight, m_nRowHeights, k * d, k * d + m_nMaxType - 1);
        // A -1 from GetArrInterval, when no heights exist yet, becomes height 0.
        label->MoveWindow(cr.x, cr.y + h + above, m_nWeekWidth, height < 0 ? 0 : height, true);
        label->ShowWindow(true);
    }
}

bool IKivPeriod::IsRowValid(int nRow) const {
    // Row r is a separator when r+1 is a multiple of m_nMaxType+1; with two types, rows 2, 5, 8
    // and so on are separators.
    return nRow >= 0 && nRow < GetRowCount() && (nRow + 1) % (m_nMaxType + 1) != 0;
}

int IKivPeriod::GetDay(int nRow) const {
    // Computes (r+1)/(m_nMaxType+1): with two types, rows 3 and 4 both give day 1. Separators and
    // out-of-range rows give -1.
    return IsRowValid(nRow) ? (nRow + 1) / (m_nMaxType + 1) : -1;
}

int IKivPeriod::GetType(int nRow) const {
    // Gives the position within the day's block: with two types, rows 3 and 4 give types 0 and 1.
    return IsRowValid(nRow) ? nRow % (m_nMaxType + 1) : -1;
}

void IKivPeriod::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    // The state index picks the colour from each array, normal or disabled. The background, ruler
    // and grid are painted in that order.
    const unsigned s = IsEnabled() ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    tag_KivRect cr;
    GetClientRect(cr);
    pDC->SetDrawColor(m_clrBackground[s]);
    pDC->FillRect(cr.x, cr.y, cr.w, cr.h);
    DrawTimeNum(pDC, m_clrText[s]);
    DrawTimeRect(pDC, s);
}

void IKivPeriod::DrawTimeNum(IKivDC* pDC, unsigned nColor) {
    tag_KivRect cr, g;
    GetClientRect(cr);
    GetPeriodRect(g);
    const int h = RulerHeight();
    // step is a twelfth of the width right of the label column, one step per two hours.
    const int step = (cr.w - m_nWeekWidth - m_nIntervalX) / 12;
    const int font = static_cast<int>(m_nFontSize);
    pDC->SetFontSize(font);
    pDC->SetTextColor(nColor);
    // Each number ends at its hour's line ("24" two pixels short of the
    // right edge); at a size where they would touch, the ruler is thinned
    // as a chart's axis is.
    tag_KivSPAN spans[RULER_LABELS];
    for (int i = 0; i < RULER_LABELS; ++i) {
        // The first number ends at the grid's left edge and the last two pixels inside the client
        // width; the others end at g.x + i*step.
        const int right = i == 0 ? g.x : i < RULER_LABELS - 1 ? g.x + i * step : cr.w - 2;
        int w = 0, th = 0;
        pDC->GetTextSize(HOUR_TEXT[i], w, th);
        spans[i] = {right - w, right};
    }
    // The stride from KivLabelStride decides which numbers are drawn: stride 1 draws all of them,
    // stride 2 draws 0, 4, 8 and so on.
    const int stride = KivLabelStride(spans, RULER_LABELS, KivLabelGap(font));
    for (int i = 0; i < RULER_LABELS; i += stride) {
        // A number wider than a step keeps its whole width.
        const int w = std::max(spans[i].right - spans[i].left, step);
        tag_KivRect r{spans[i].right - w, cr.y, w, h};
        pDC->DrawTextFit(HOUR_TEXT[i], &r, KIV_ALIGN_RIGHT | KIV_ALIGN_VCENTER);
    }
}

void IKivPeriod::DrawTimeSlice(IKivDC* pDC) {
    // Every valid entry is drawn, wherever the list holds it: a list may
    // keep its slices past the first m_nMaxPeriod entries.
    for (int d = 0; d < KIVPERIOD_DAYS; ++d)
        for (int t = 0; t < m_nMaxType; ++t) {
            pDC->SetDrawColor(m_clrType[t]);
            for (int k = 0; k < KIVPERIOD_SLICES; ++k) {
                tag_KivRect r;
                // Day d, type t is row (m_nMaxType+1)*d+t. CalcTimeRect rejects invalid slices, so
                // unused entries draw nothing.
                if (CalcTimeRect((m_nMaxType + 1) * d + t, m_timeSlice[d][t][k], r))
                    pDC->FillRect(r.x, r.y, r.w, r.h);
            }
        }
}

void IKivPeriod::DrawTimeRect(IKivDC* pDC, unsigned nState) {
    tag_KivRect g;
    GetPeriodRect(g);
    // The grid background is painted even before cells exist. The slices come before the lines, so
    // the lines stay on top.
    pDC->SetDrawColor(m_clrBackgroundPeriod[nState]);
    pDC->FillRect(g.x, g.y, g.w, g.h);
    if (!m_pTimeRect) return;
    DrawTimeSlice(pDC);
    pDC->SetDrawColor(m_clrBorder[nState]);
    const int bw = static_cast<int>(m_nWidthBorder);
    const int last = m_nTimeRectRows - 1;
    for (int r = 0; r < m_nTimeRectRows; ++r) {
        // Separator rows get lines above and below but only one vertical line at their left, so
        // they read as a gap between days.
        const bool separator = !IsRowValid(r);
        for (int c = 0; c < KIVPERIOD_HOURS; ++c) {
            const tag_KivRect& e = m_pTimeRect[r][c];
            pDC->DrawLineEx(e.x, e.y, e.x + e.w, e.y, bw);
            if (separator) {
                pDC->DrawLineEx(e.x, e.y + e.h, e.x + e.w, e.y + e.h, bw);
                if (c == 0) pDC->DrawLineEx(e.x, e.y, e.x, e.y + e.h, bw);
            } else {
                pDC->DrawLineEx(e.x, e.y, e.x, e.y + e.h, bw);
                // The bottom line of the last row and the right line of the last column are moved
                // in by the border width so they stay inside the grid.
                if (r == last) pDC->DrawLineEx(e.x, e.y + e.h - bw, e.x + e.w, e.y + e.h - bw, bw);
            }
            if (c == KIVPERIOD_HOURS - 1)
                pDC->DrawLineEx(e.x + e.w - bw, e.y, e.x + e.w - bw, e.y + e.h, bw);
        }
    }
}

bool IKivPeriod::PointInPeriodRect(const tag_KivPoint& point) {
    tag_KivRect g;
    // Tests against the whole grid area, not the cells, so a point counts even before the cells
    // are built.
    GetPeriodRect(g);
    return InRect(g, point);
}

int IKivPeriod::GetClickTimeRectRow(const tag_KivPoint& point) const {
    // Returns the row of a cell containing the point, or -1 if no cell does or the row is a
    // separator.
    if (!m_pTimeRect) return -1;
    int found = -1;
    for (int r = 0; r < m_nTimeRectRows; ++r)
        for (int c = 0; c < KIVPERIOD_HOURS; ++c)
            if (InRect(m_pTimeRect[r][c], point)) {
                found = r;
                break;
            }
    return found >= 0 && IsRowValid(found) ? found : -1;
}

int IKivPeriod::CheckClickRectNeedFill(const tag_KivPoint& point, int nRow) {
    // Decides what a drag will do: -1 nothing, 0 erase (the point lies inside an existing slice of
    // that day and type), 1 fill.
    if (!IsRowValid(nRow)) return -1;
    tag_KivRect g;
    GetPeriodRect(g);
    // No grid, nothing to paint.
    if (g.w <= 0) return -1;
    const int day = GetDay(nRow), type = GetType(nRow);
    // A row without a valid day and type pair reads as fill; ChangeTime then refuses to change it.
    if (!IsDayAndTypeValid(day, type)) return 1;
    // Measured from the grid's own left edge, wherever the client area starts.
    const unsigned t = static_cast<unsigned>((point.x - g.x) * 86400.0 / g.w + 0.5);
    for (const TIMESLICE& s : m_timeSlice[day][type])
        if (CalcTimeSecond(s.start) <= t && t < CalcTimeSecond(s.end)) return 0;
    return 1;
}

bool IKivPeriod::ChangeTime(const tag_KivPoint& point) {
    // Only the column comes from the point; the row is the one pressed. Dragging above or below
    // therefore still changes the pressed row's day and type. Zero-width cells are skipped.
    if (m_nClickFill < 0 || !m_pTimeRect) return false;
    int column = -1;
    for (int r = 0; r < m_nTimeRectRows; ++r)
        for (int c = 0; c < KIVPERIOD_HOURS; ++c)
            if (m_pTimeRect[r][c].w > 0 && InRect(m_pTimeRect[r][c], point)) {
                column = c;
                break;
            }
    if (column < 0) return false;
    const int day = GetDay(m_nClickRow), type = GetType(m_nClickRow);
    if (!IsDayAndTypeValid(day, type)) return false;
    // Changes exactly one hour, from column to column+1, so column 23 gives 23:00-24:00. A fill
    // value of 1 sets it and 0 clears it.
    return ChangeTime(day, type, Hour(column), Hour(column + 1), m_nClickFill >= 1);
}

bool IKivPeriod::OnLButtonDown(unsigned, unsigned, tag_KivPoint& point) {
    SetFocus(true);
    tag_KivPoint p = point;
    // The point arrives in screen coordinates. A press outside the grid changes none of the drag
    // state. A drag starts only on a valid row with a decided action.
    ScreenToClient(p.x, p.y);
    if (!PointInPeriodRect(p)) return true;
    const int row = GetClickTimeRectRow(p);
    m_nClickFill = CheckClickRectNeedFill(p, row);
    m_bDragging = row >= 0 && m_nClickFill >= 0;
    m_nClickRow = row;
    return true;
}

bool IKivPeriod::OnMouseMove(unsigned, tag_KivPoint& point, tag_KivPoint&) {
    if (!m_bDragging) return true;
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    if (ChangeTime(p)) KivDraw();
    return true;
}

bool IKivPeriod::OnLButtonUp(unsigned, unsigned, tag_KivPoint& point) {
    // The last cell is applied only while the control has focus, and focus then drops to the
    // screen. Dragging ends whatever the state.
    if (CheckState(KIVITEM_STATE_FOCUSED)) {
        GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
        if (m_bDragging) {
            tag_KivPoint p = point;
            ScreenToClient(p.x, p.y);
            if (ChangeTime(p)) KivDraw();
        }
    }
    m_bDragging = false;
    return true;
}
