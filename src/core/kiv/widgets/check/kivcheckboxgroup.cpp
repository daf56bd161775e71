// Check-box group.
#include "kivcheckboxgroup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kivcheckbox.h"
#include "kivdc.h"
#include "kivkit.h"
#include "kivscrollbar.h"

// Index 0: the group's own background and border; index 1: the frame of the
// drag-selected boxes.
tag_KivCONTROL_DEFAULTS IKivCheckBoxGroup::s_defaults = {
    {0xFF633942, 0xFFFEEEE2, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFF005298, 0xFFDDAC84, 0xFFFFFFFF, 0xFFFFFFFF},
    {0, 0, 0, 0},
};

namespace {

// The pointer must travel more than 10 pixels along either axis from the press point before a drag
// selects anything. A slightly shaky click therefore selects no boxes.
constexpr int DRAG_THRESHOLD = 10;

}  // namespace

// nCount is the number of boxes, and nLimit is the most that may be checked at once. Refresh
// applies the limit together with the enable mask.
IKivCheckBoxGroup::IKivCheckBoxGroup(unsigned nCount, unsigned nLimit)
    : IKivControl(nullptr, 20), m_nCount(nCount), m_nLimit(nLimit) {
    ApplyDefaults(s_defaults);
    if (nCount == 0 || nCount > MAX_BOXES)
        ZanPrintf(ZAN_TRACE_FORMAT, "src/core/kiv/kivcheckboxgroup",
                  "IKivCheckBoxGroup::IKivCheckBoxGroup", __LINE__);
    // A count the group cannot hold gets no masks; Create refuses it.
    if (nCount == 0 || nCount > MAX_BOXES) return;
    ZANMASK_Alloc(&m_pMaskCheck, nCount);
    ZANMASK_Alloc(&m_pMaskSelect, nCount);
    ZANMASK_Alloc(&m_pMaskEnable, nCount);
    ZANMASK_Alloc(&m_pMaskDrag, nCount);
    // Every box starts enabled. The check, select and drag masks start as allocated.
    ZANMASK_Set(m_pMaskEnable, -1, true);
}

IKivCheckBoxGroup::~IKivCheckBoxGroup() {
    ZANMASK_Free(&m_pMaskCheck);
    ZANMASK_Free(&m_pMaskSelect);
    ZANMASK_Free(&m_pMaskEnable);
    ZANMASK_Free(&m_pMaskDrag);
}

int IKivCheckBoxGroup::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                              tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // The masks are null only when the constructor refused the count, so such a group cannot be
    // created.
    if (!m_pMaskCheck || !m_pMaskSelect || !m_pMaskEnable || !m_pMaskDrag) return ZAN_ERR_RANGE;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nMarginLeft = param->GetPageMarginLeft();
        m_nMarginRight = param->GetPageMarginRight();
        m_nMarginTop = param->GetPageMarginTop();
        m_nMarginBottom = param->GetPageMarginBottom();
        m_nBoxHeight = static_cast<int>(param->GetHeightCtrl());
        m_nSpacing = static_cast<int>(param->GetIntervalY());
        m_nWidthBorder = param->GetWidthBorder();
    }
    // Focusable for the drag's mouse capture; no hover look.
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                                (nFlags & ~KIVFLAG_SELECT) | KIVFLAG_FOCUS, pRect);
    if (r != ZAN_OK) return r;
    // The group is on the screen from here: the render thread draws it
    // only once its boxes are all made.
    CKivRenderGuard guard(this);
    // Room for three and four digits.
    int H = m_nBoxHeight, S = m_nSpacing;
    // For a box height of 30, groups under 100 boxes get 30-pixel boxes, groups under 1000 get 37,
    // and larger ones get 50.
    m_nBoxWidth = m_nCount < 100 ? H : m_nCount < 1000 ? H * 5 / 4 : H * 5 / 3;
    int W = m_nBoxWidth;
    auto checked = static_cast<KivEventHandler>(&IKivCheckBoxGroup::OnEventCheckedChanged);
    // Each box gets its index as its number. The index is drawn plus one and comes back as the
    // click event's user data. The boxes are created with an empty rectangle, and Layout places
    // them.
    m_ppBoxes = new IKivCheckBox*[m_nCount];
    for (unsigned i = 0; i < m_nCount; ++i) {
        auto* box = new IKivCheckBox(nullptr);
        box->SetCheckedChanged(checked);
        box->SetNumber(static_cast<int>(i), true);
        tag_KivRect none{0, 0, 0, 0};
        box->Create(this, KIVSTYLE_BORDER, 0, &none);
        box->ShowWindow(true);
        m_ppBoxes[i] = box;
    }
    // The "All" box sits alone on grid row 0 and is two box widths plus one gap wide.
    m_pBoxAll = new IKivCheckBox("&S0023_All");
    m_pBoxAll->SetCheckedChanged(
        static_cast<KivEventHandler>(&IKivCheckBoxGroup::OnEventTotalCheckedChanged));
    tag_KivRect all{Left(), Top(), 2 * W + S, H};
    m_pBoxAll->Create(this, KIVSTYLE_BORDER, 0, &all);
    m_pBoxAll->ShowWindow(true);
    Layout(true);
    return ZAN_OK;
}

// The base control is deleted first. The child boxes and the scroll bar are then released and
// their pointers cleared, so a second call releases nothing twice.
int IKivCheckBoxGroup::Delete() {
    IKivControl::Delete();
    if (m_ppBoxes) {
        for (unsigned i = 0; i < m_nCount; ++i) m_ppBoxes[i]->Release();
        delete[] m_ppBoxes;
        m_ppBoxes = nullptr;
    }
    if (m_pBoxAll) {
        m_pBoxAll->Release();
        m_pBoxAll = nullptr;
    }
    if (m_pScrollBar) {
        m_pScrollBar->Release();
        m_pScrollBar = nullptr;
    }
    return ZAN_OK;
}

// Returns null for an index past the count or before Create has built the boxes.
IKivCheckBox* IKivCheckBoxGroup::GetBox(unsigned nIndex) const {
    return m_ppBoxes && nIndex < m_nCount ? m_ppBoxes[nIndex] : nullptr;
}

// Reports drag selection, not the checked state.
bool IKivCheckBoxGroup::IsSelected(unsigned nIndex) const {
    return ZANMASK_Check(m_pMaskSelect, static_cast<int>(nIndex));
}

// The client rectangle is inset by the border width only in border style, and every field is
// clamped at 0. A 100×40 group with a 3-pixel border gives {3, 3, 94, 34}.
void IKivCheckBoxGroup::GetClientRect(tag_KivRect& r) {
    r = {0, 0, m_rect.w, m_rect.h};
    if (CheckStyle(KIVSTYLE_BORDER)) {
        int b = static_cast<int>(m_nWidthBorder);
        r = {b, b, m_rect.w - 2 * b, m_rect.h - 2 * b};
    }
    r.x = std::max(0, r.x);
    r.y = std::max(0, r.y);
    r.w = std::max(0, r.w);
    r.h = std::max(0, r.h);
}

// The grid origin in client coordinates, including the page margins. It ignores m_nScrollOffset,
// so it is where the "All" box sits when scrolled to the top.
int IKivCheckBoxGroup::Left() {
    tag_KivRect c;
    GetClientRect(c);
    return c.x + m_nMarginLeft;
}

int IKivCheckBoxGroup::Top() {
    tag_KivRect c;
    GetClientRect(c);
    return c.y + m_nMarginTop;
}

// An unchanged rectangle returns at once. The base move does not redraw, because Layout re-places
// the children and redraws. Before Create has built the boxes, only the group itself moves.
bool IKivCheckBoxGroup::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
    IKivControl::MoveWindow(x, y, w, h, false);
    if (m_ppBoxes) Layout(bRedraw);
    return true;
}

// The grid has the "All" box in row 0 and the boxes from row 1 down. For a width of 300, margins
// of 10, W 40 and S 10, fit gives (300+10−20)/50 = 5 columns. With 12 boxes that is 3+1 = 4 rows,
// and with H 30 it needs 4·40−10+20 = 170 pixels.
void IKivCheckBoxGroup::Layout(bool bRedraw) {
    CKivRenderGuard guard(this);
    tag_KivRect c;
    GetClientRect(c);
    const int W = m_nBoxWidth, H = m_nBoxHeight, S = m_nSpacing, n = static_cast<int>(m_nCount);
    const int ml = m_nMarginLeft, mr = m_nMarginRight, mt = m_nMarginTop, mb = m_nMarginBottom;
    int columns = 1, rows = 1, need = 0;
    auto fit = [&](int width) {
        columns = std::max(1, (width + S - ml - mr) / (W + S));
        rows = (n + columns - 1) / columns + 1;
        need = (H + S) * rows - S + mt + mb;
    };
    fit(c.w);
    m_nScrollBarWidth = 0;
    // Only when the grid is taller than the client area is a scroll bar's width reserved and the
    // fit redone on the narrower width. This can add a row. Without a parameter block the width
    // stays 0 and no bar is made.
    if (need > c.h) {
        IKivParam* param = GetParam();
        m_nScrollBarWidth = param ? static_cast<int>(param->GetWidthScrollBar()) : 0;
        fit(c.w - m_nScrollBarWidth);
    }
    m_nColumns = static_cast<unsigned>(columns);
    m_nRows = static_cast<unsigned>(rows);

    // The scroll bar is made, dropped or updated to match m_nScrollBarWidth. SetParentMaxHeight
    // receives the full grid height as the bar's content.
    if (m_nScrollBarWidth == 0 && m_pScrollBar) {
        m_pScrollBar->Delete();
        m_pScrollBar->Release();
        m_pScrollBar = nullptr;
    } else if (m_nScrollBarWidth > 0 && !m_pScrollBar) {
        m_pScrollBar = new IKivScrollBar(nullptr);
        m_pScrollBar->SetPosChanged(
            static_cast<KivEventHandler>(&IKivCheckBoxGroup::OnEventScrollBarPosChanged));
        m_pScrollBar->Create(this, KIVSCROLLBAR_STYLE_VERT | KIVSTYLE_BORDER, 0, nullptr);
        m_pScrollBar->SetThumbWidth(m_nScrollBarWidth);
        m_pScrollBar->SetParentMaxHeight(need);
        m_pScrollBar->ShowWindow(true);
    } else if (m_pScrollBar) {
        m_pScrollBar->SetParentMaxHeight(need);
        m_pScrollBar->AutoMove();
    }

    // Back at the top: the boxes, the "All" box and the offset together.
    m_nScrollOffset = 0;
    const int L = Left(), T = Top();
    for (int i = 0; i < n; ++i) {
        int r = i / columns, q = i % columns;
        // Box i goes to grid row i/columns+1 and column i%columns. With 5 columns, box 7 lands at
        // L+2(W+S), T+2(H+S).
        m_ppBoxes[i]->MoveWindow(L + q * (W + S), T + (r + 1) * (H + S), W, H, bRedraw);
    }
    m_pBoxAll->MoveWindow(L, T, 2 * W + S, H, bRedraw);
    if (bRedraw) KivDraw();
}

// Brings each box in line with the masks and enforces the limit, which is the smaller of m_nLimit
// and the enabled count. Once k checked boxes have been kept, later checks are cleared from the
// mask. For a limit of 3 with bits 1, 4, 6 and 8 set, bit 8 is cleared. Because four were counted,
// full is set, so every unchecked box is disabled and "All" shows checked.
void IKivCheckBoxGroup::Refresh() {
    if (!m_ppBoxes) return;
    unsigned checked = static_cast<unsigned>(std::max(0, ZANMASK_GetChecked(m_pMaskCheck)));
    unsigned enabled = static_cast<unsigned>(std::max(0, ZANMASK_GetChecked(m_pMaskEnable)));
    unsigned limit = std::min(m_nLimit, enabled);
    bool full = checked >= limit;
    unsigned k = 0;
    for (unsigned i = 0; i < m_nCount; ++i) {
        IKivCheckBox* box = m_ppBoxes[i];
        int bit = static_cast<int>(i);
        if (k == limit) {
            ZANMASK_Set(m_pMaskCheck, bit, false);
            box->SetChecked(false, true);
            box->Enable(!full, true);
        } else if (ZANMASK_Check(m_pMaskCheck, bit)) {
            box->SetChecked(true, true);
            box->Enable(true, true);
            ++k;
        } else {
            box->SetChecked(false, true);
            box->Enable(!full && ZANMASK_Check(m_pMaskEnable, bit), true);
        }
    }
    m_pBoxAll->SetChecked(full, true);
}

// Taken under the render guard because OnDraw reads the select mask to draw the selection frames.
void IKivCheckBoxGroup::ClearSelection() {
    CKivRenderGuard guard(this);
    ZANMASK_Set(m_pMaskSelect, -1, false);
}

// Refuses a null mask or one whose bit count differs. The new mask is trimmed to the enabled
// boxes. m_nPageAll is reset so the next "All" press checks every enabled box from the start, and
// Refresh then applies the limit.
bool IKivCheckBoxGroup::SetMask(const tag_ZANMASK* pMask) {
    if (!pMask || !m_pMaskCheck || ZANMASK_GetBits(pMask) != ZANMASK_GetBits(m_pMaskCheck))
        return false;
    if (ZANMASK_Equals(pMask, m_pMaskCheck)) return true;
    ZANMASK_Copy(m_pMaskCheck, pMask);
    ZANMASK_AND(m_pMaskCheck, m_pMaskEnable);
    m_nPageAll = -1;
    Refresh();
    return true;
}

bool IKivCheckBoxGroup::GetMask(tag_ZANMASK* pMask) const {
    return pMask && ZANMASK_Copy(pMask, m_pMaskCheck) == ZAN_OK;
}

// Disabling a box also clears its check, so the check mask stays a subset of the enable mask.
bool IKivCheckBoxGroup::SetEnable(const tag_ZANMASK* pMask) {
    if (!pMask || !m_pMaskEnable || ZANMASK_GetBits(pMask) != ZANMASK_GetBits(m_pMaskEnable))
        return false;
    if (ZANMASK_Equals(pMask, m_pMaskEnable)) return true;
    ZANMASK_Copy(m_pMaskEnable, pMask);
    ZANMASK_AND(m_pMaskCheck, m_pMaskEnable);
    m_nPageAll = -1;
    Refresh();
    return true;
}

bool IKivCheckBoxGroup::GetEnable(tag_ZANMASK* pMask) const {
    return pMask && ZANMASK_Copy(pMask, m_pMaskEnable) == ZAN_OK;
}

// The column count is clamped to between 1 and MAX_BOXES, and nHeight to 2^30 so the int
// comparison cannot turn negative. For 5 columns with W 40, S 10, side margins of 10 and a border
// of 2, the width is 5·50−10+20+4 = 264, plus the scroll bar width when the rows overflow nHeight.
unsigned IKivCheckBoxGroup::GetWidthNeed(unsigned nHeight, unsigned nColumns) {
    int b = CheckStyle(KIVSTYLE_BORDER) ? static_cast<int>(m_nWidthBorder) : 0;
    const int W = m_nBoxWidth, H = m_nBoxHeight, S = m_nSpacing, n = static_cast<int>(m_nCount);
    int columns = std::max(1, static_cast<int>(std::min(nColumns, MAX_BOXES)));
    int width = columns * (W + S) - S + m_nMarginLeft + m_nMarginRight + 2 * b;
    int need =
        ((n + columns - 1) / columns + 1) * (H + S) - S + m_nMarginTop + m_nMarginBottom + 2 * b;
    if (need > static_cast<int>(std::min(nHeight, 1u << 30))) {
        IKivParam* param = GetParam();
        if (param) width += static_cast<int>(param->GetWidthScrollBar());
    }
    return static_cast<unsigned>(std::max(0, width));
}

void IKivCheckBoxGroup::SetDefaultColorBackground(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivCheckBoxGroup::SetDefaultColorBackground", __LINE__))
        s_defaults.clrBackground[nState] = nColor;
}

void IKivCheckBoxGroup::SetDefaultColorBorder(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivCheckBoxGroup::SetDefaultColorBorder", __LINE__))
        s_defaults.clrBorder[nState] = nColor;
}

// pUserData carries the clicked box's number. When that box lies in the drag selection, the change
// applies to the whole selection, with checks limited to enabled boxes. Refresh may then uncheck
// some of them to hold the limit. The same index is passed on to the group's own handler.
int IKivCheckBoxGroup::OnEventCheckedChanged(IKivControl* pBox, void* pUserData) {
    auto index = static_cast<int>(reinterpret_cast<intptr_t>(pUserData));
    if (index < 0 || index >= static_cast<int>(m_nCount)) return 0;
    bool checked = static_cast<IKivCheckBox*>(pBox)->IsChecked();
    bool inSelection = ZANMASK_Check(m_pMaskSelect, index);
    if (checked) {
        if (inSelection) {
            ZANMASK_OR(m_pMaskCheck, m_pMaskSelect);
            ZANMASK_AND(m_pMaskCheck, m_pMaskEnable);
        } else {
            ZANMASK_Set(m_pMaskCheck, index, true);
        }
    } else if (inSelection) {
        ZANMASK_ANDNOT(m_pMaskCheck, m_pMaskSelect);
    } else {
        ZANMASK_Set(m_pMaskCheck, index, false);
    }
    ClearSelection();
    KivDraw();
    m_nPageAll = -1;
    Refresh();
    return OnEvent(m_pfnCheckedChanged, pUserData);
}

// With a limit above 0, pages is the enabled count divided by the limit, rounded up. If there is
// one page, or m_nPageAll is negative, every enabled box is checked and Refresh keeps the first
// limit. Otherwise the next page is checked: with 10 enabled and a limit of 4 there are 3 pages,
// and moving from page 0 to 1 skips 4 enabled boxes and checks the next 4.
int IKivCheckBoxGroup::OnEventTotalCheckedChanged(IKivControl*, void*) {
    if (m_pBoxAll->IsChecked() && m_nLimit > 0) {
        unsigned enabled = static_cast<unsigned>(std::max(0, ZANMASK_GetChecked(m_pMaskEnable)));
        unsigned pages = (enabled + m_nLimit - 1) / m_nLimit;
        if (pages <= 1 || m_nPageAll < 0) {
            ZANMASK_Set(m_pMaskCheck, -1, true);
            ZANMASK_AND(m_pMaskCheck, m_pMaskEnable);
            m_nPageAll = 0;
        } else {
            m_nPageAll = static_cast<int>((static_cast<unsigned>(m_nPageAll) + 1) % pages);
            ZANMASK_Set(m_pMaskCheck, -1, false);
            unsigned skip = static_cast<unsigned>(m_nPageAll) * m_nLimit, set = 0;
            for (unsigned i = 0; i < m_nCount && set < m_nLimit; ++i) {
                if (!ZANMASK_Check(m_pMaskEnable, static_cast<int>(i))) continue;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                ZANMASK_Set(m_pMaskCheck, static_cast<int>(i), true);
                ++set;
            }
        }
    } else {
        // Unchecked, or a limit of 0, which lets nothing be checked.
        ZANMASK_Set(m_pMaskCheck, -1, false);
    }
    ClearSelection();
    KivDraw();
    Refresh();
    return 0;
}

// pUserData points to the int delta the scroll bar reports. Every child moves by it, and
// m_nScrollOffset keeps the running total that GetSelectRange subtracts. Only the "All" box
// redraws on its own move; the boxes are covered by the single KivDraw.
int IKivCheckBoxGroup::OnEventScrollBarPosChanged(IKivControl*, void* pUserData) {
    int d = *static_cast<int*>(pUserData);
    CKivRenderGuard guard(this);
    m_nScrollOffset += d;
    tag_KivRect r;
    m_pBoxAll->GetWindowRect(r);
    m_pBoxAll->MoveWindow(r.x, r.y + d, true);
    for (unsigned i = 0; i < m_nCount; ++i) {
        m_ppBoxes[i]->GetWindowRect(r);
        m_ppBoxes[i]->MoveWindow(r.x, r.y + d, false);
    }
    KivDraw();
    return 0;
}

// A drag toward the top or left is normalised first. The rectangle is then shifted back into
// unscrolled coordinates and clipped to the grid start less half a gap. Rows count from 1 because
// row 0 holds "All". With L 10, W 40, S 10, an x span of 60–110 gives columns (55/50)=1 to
// (105/50)=2.
bool IKivCheckBoxGroup::GetSelectRange(const tag_KivRect& rect, int& nRowFrom, int& nRowTo,
                                       int& nColFrom, int& nColTo) const {
    const int W = m_nBoxWidth, H = m_nBoxHeight, S = m_nSpacing, half = S / 2;
    const int columns = static_cast<int>(m_nColumns), rows = static_cast<int>(m_nRows);
    auto* self = const_cast<IKivCheckBoxGroup*>(this);
    const int L = self->Left(), T = self->Top();
    int x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    y -= m_nScrollOffset;
    if (x < L - half) {
        w -= L - half - x;
        x = L - half;
    }
    if (y < T + H + half) {
        h -= T + H + half - y;
        y = T + H + half;
    }
    if (x >= L + (W + S) * columns - S || x + w <= L || y >= T + (H + S) * rows - S ||
        y + h <= T + H + S)
        return false;
    nRowFrom = (y - T - H - half) / (H + S) + 1;
    nRowTo = std::min(rows - 1, (y + h - T - H - half) / (H + S) + 1);
    nColFrom = (x - L + half) / (W + S);
    nColTo = std::min(columns - 1, (x + w - L + half) / (W + S));
    return true;
}

// If the base class takes the press, no drag starts. Focus is taken so the moves and release reach
// the group, and the drag origin is stored in client coordinates. Any old selection is dropped.
bool IKivCheckBoxGroup::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    if (IKivControl::OnLButtonDown(nButtons, nClicks, point)) return true;
    SetFocus(true);
    m_bDragging = true;
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    m_rectDrag = {p.x, p.y, 0, 0};
    if (ZANMASK_GetChecked(m_pMaskSelect) > 0) {
        ClearSelection();
        KivDraw();
    }
    return true;
}

// The drag mask is rebuilt from scratch on each move. Grid row r and column q map to box
// (r−1)·columns+q, so with 5 columns, row 2 and column 3 give box 8. Cells past the last box in a
// short final row are skipped.
bool IKivCheckBoxGroup::OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) {
    IKivControl::OnMouseMove(nState, point, relative);
    if (!m_bDragging) return true;
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    m_rectDrag.w = p.x - m_rectDrag.x;
    m_rectDrag.h = p.y - m_rectDrag.y;
    ZANMASK_Set(m_pMaskDrag, -1, false);
    int rowFrom, rowTo, colFrom, colTo;
    if ((std::abs(m_rectDrag.w) > DRAG_THRESHOLD || std::abs(m_rectDrag.h) > DRAG_THRESHOLD) &&
        GetSelectRange(m_rectDrag, rowFrom, rowTo, colFrom, colTo)) {
        for (int r = rowFrom; r <= rowTo; ++r)
            for (int q = colFrom; q <= colTo; ++q) {
                int bit = (r - 1) * static_cast<int>(m_nColumns) + q;
                if (bit >= 0 && bit < static_cast<int>(m_nCount))
                    ZANMASK_Set(m_pMaskDrag, bit, true);
            }
    }
    // The selection is copied and redrawn only when it actually differs, which avoids a redraw on
    // every small move.
    if (!ZANMASK_Equals(m_pMaskDrag, m_pMaskSelect)) {
        {
            CKivRenderGuard guard(this);
            ZANMASK_Copy(m_pMaskSelect, m_pMaskDrag);
        }
        KivDraw();
    }
    return true;
}

// Gives up the focus taken on the press and ends the drag. The selection stays, so the next box
// click applies to all of it.
bool IKivCheckBoxGroup::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    IKivControl::OnLButtonUp(nButtons, nClicks, point);
    if (CheckState(KIVITEM_STATE_FOCUSED)) GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    m_bDragging = false;
    return true;
}

// The wheel reaches the scroll bar only when the base class leaves it unhandled and a bar exists.
bool IKivCheckBoxGroup::OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) {
    if (!IKivControl::OnMouseWheel(nButtons, point, y) && m_pScrollBar) m_pScrollBar->MouseWheel(y);
    return true;
}

// Each selected box gets a frame that reaches half a gap past it on every side. It is filled with
// background entry 1 and outlined with border entry 1.
void IKivCheckBoxGroup::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    IKivControl::OnDraw(pDC);
    if (!m_ppBoxes) return;
    const int S = m_nSpacing, half = S / 2;
    pDC->SetDrawColor(m_clrBackground[1]);
    for (unsigned i = 0; i < m_nCount; ++i) {
        if (!ZANMASK_Check(m_pMaskSelect, static_cast<int>(i))) continue;
        tag_KivRect r;
        m_ppBoxes[i]->GetWindowRect(r);
        tag_KivRect frame{r.x - half, r.y - half, r.w + S, r.h + S};
        pDC->SetDrawColor(m_clrBackground[1]);
        pDC->FillRects(&frame, 1);
        pDC->SetDrawColor(m_clrBorder[1]);
        pDC->DrawRects(&frame, 1);
    }
}
