// List control: creation, placing the cells, the built-in scroll bars, the
// tool-tip rectangle and drawing.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kivdc.h"
#include "kivkit.h"
#include "kivlistctrl.h"
#include "kivstatic.h"
#include "sdlfont.h"
#include "zanmutex.h"

CZanMutex& KivListCheckMarkMutex();

namespace {

constexpr int CELL_PADDING = 8;  // left of a check box and of a text
constexpr int GRIP_SPACING = 5;  // between the grip lines of a thumb

// Where a cell's text goes: after its check box, CELL_PADDING in from the
// side the text starts at (a right-aligned text keeps it at the right edge,
// as a left-aligned one does at the left). A cell ends for its text at
// nRight, where a vertical scroll bar begins, its text CELL_PADDING clear
// of the bar.
tag_KivRect CellTextRect(const IKivListCtrlItem* pItem, int nRight) {
    int left = pItem->rect.x;
    if (pItem->bCheckBox) left = pItem->rectCheckBox.x + pItem->rectCheckBox.w;
    tag_KivRect text{left + CELL_PADDING, pItem->rect.y, 0, pItem->rect.h};
    const int right = std::min(pItem->Right(), nRight);
    text.w = right - text.x;
    if ((KivTextAlign(pItem->nAlign) & KIV_ALIGN_RIGHT) || right < pItem->Right())
        text.w -= CELL_PADDING;
    return text;
}

void FillRect(IKivDC* pDC, unsigned nColor, int x, int y, int w, int h) {
    pDC->SetDrawColor(nColor);
    pDC->FillRect(x, y, w, h);
}

// The fitting of the last column is undone before the row is laid out anew.
void UndoFit(IKivListCtrlRow* pRow) {
    if (!pRow || pRow->nFit == 0) return;
    if (IKivListCtrlItem* last = pRow->GetCell(pRow->nCount - 1)) {
        tag_KivRect r = last->rect;
        r.w -= pRow->nFit;
        last->SetRect(r);
    }
    pRow->nFit = 0;
}

// Widens the row's last cell so that the row fills the width; never narrows.
void FitRow(IKivListCtrlRow* pRow, int nWidth) {
    if (!pRow || pRow->nCount <= 0) return;
    int sum = 0;
    for (int c = 0; c < pRow->nCount; ++c) {
        IKivListCtrlItem& cell = pRow->pCells[c];
        cell.SetRect(cell.rect);
        sum += cell.rect.w;
    }
    if (sum >= nWidth) return;
    IKivListCtrlItem& last = pRow->pCells[pRow->nCount - 1];
    tag_KivRect r = last.rect;
    r.w += nWidth - sum;
    last.SetRect(r);
    pRow->nFit = nWidth - sum;
}

}  // namespace

int IKivListCtrl::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IsClosed()) {
        if (IKivParam* param = KivParentParam(pParent)) {
            m_nFontSize = param->GetFontSize();
            m_nWidthBorder = param->GetWidthBorder();
            m_nRowHeight = m_nHeaderHeight = static_cast<int>(param->GetHeightCtrl());
        }
    }
    int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    if (r != ZAN_OK) return r;
    // The tip for cut texts: a hidden child until the pointer rests on one.
    if (!m_pToolTip) {
        auto* tip = new IKivStaticTip(nullptr);
        tip->Create(this, KIVSTYLE_BORDER, 0, pRect);
        KivSwapRendered<IKivStaticTip*>(this, m_pToolTip, tip);
    }
    return ZAN_OK;
}

bool IKivListCtrl::ShowWindow(bool bRedraw) {
    IKivControl::ShowWindow(bRedraw);
    Adjust();
    return true;
}

bool IKivListCtrl::MoveWindow(int x, int y, bool bRedraw) {
    bool r = IKivControl::MoveWindow(x, y, bRedraw);
    Adjust();
    return r;
}

bool IKivListCtrl::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    bool r = IKivControl::MoveWindow(x, y, w, h, bRedraw);
    Adjust();
    return r;
}

// ---- layout ----

// Plain values the render thread reads, stored under its lock.
template <class T>
static void StoreRendered(IKivItem* pItem, T& rSlot, T value) {
    CKivRenderGuard guard(pItem);
    rSlot = value;
}

// Both heights bound the rows that may show, and both apply at once.
int IKivListCtrl::SetHeaderHeight(int h) {
    if (h < 0 || h > KIVLIST_MAX_ROW_HEIGHT) return ZAN_ERR_ARG;
    {
        CKivRenderGuard guard(this);
        m_nHeaderHeight = h;
        if (m_pHeader)
            for (int c = 0; c < m_pHeader->nCount; ++c) {
                tag_KivRect r = m_pHeader->pCells[c].rect;
                r.h = h;
                m_pHeader->pCells[c].SetRect(r);
            }
        RelayRows();
    }
    KivDraw();
    return ZAN_OK;
}

int IKivListCtrl::SetRowHeight(int h) {
    if (h < 1 || h > KIVLIST_MAX_ROW_HEIGHT) return ZAN_ERR_ARG;
    {
        CKivRenderGuard guard(this);
        m_nRowHeight = h;
        RelayRows();
    }
    KivDraw();
    return ZAN_OK;
}

void IKivListCtrl::RelayRows() {
    if (!m_bRowsLaid || !m_pBody) {
        PlaceRows();
        return;
    }
    // The rows per page change with either height: the top row stays where
    // the new pages allow, and the rows are laid out from it under the
    // header at the row pitch (PlaceRows gives the cells the row height).
    CheckScrollBar();
    const int p = m_nRowsPerPage;
    int top = m_bScrollbarVertical && p > 0 ? m_nTopRow : 0;
    top = std::clamp(top, 0, std::max(m_nLastRow - p + 1, 0));
    m_nTopRow = top;
    tag_KivRect c;
    GetClientRect(c);
    SetRowsLayout(1LL * c.y + BodyTop() - 1LL * top * m_nRowHeight, m_nRowHeight);
    FitColumns();
}

void IKivListCtrl::EnableChangeColumnWidth(bool bEnable) {
    StoreRendered(this, m_bChangeColumnWidth, bEnable);
}
void IKivListCtrl::SetColorHeaderBackground(unsigned nColor) {
    StoreRendered(this, m_clrHeaderBackground, nColor);
}
void IKivListCtrl::SetColorItemBorder(unsigned nColor) {
    StoreRendered(this, m_clrItemBorder, nColor);
}
void IKivListCtrl::SetColorScrollbarChannel(unsigned nColor) {
    StoreRendered(this, m_clrScrollbarChannel, nColor);
}
void IKivListCtrl::SetColorScrollbarThumb(unsigned nColor) {
    StoreRendered(this, m_clrScrollbarThumb, nColor);
}

void IKivListCtrl::HideHeader() {
    SetHeaderHeight(0);
}

void IKivListCtrl::SetItemBoderWidth(int nWidth) {
    CKivRenderGuard guard(this);
    if (m_pHeader)
        for (int c = 0; c < m_pHeader->nCount; ++c) m_pHeader->pCells[c].nBorderWidth = nWidth;
    size_t cells = static_cast<size_t>(m_nCapacity) * static_cast<size_t>(m_nColumnCount);
    for (size_t i = 0; i < cells; ++i) m_pItems[i].nBorderWidth = nWidth;
}

void IKivListCtrl::ShowColumnBorder(int nColumn, bool bShow) {
    CKivRenderGuard guard(this);
    for (int r = 0; r < m_nCapacity; ++r)
        if (IKivListCtrlItem* cell = GetItem(r, nColumn)) cell->bColumnBorder = bShow;
}

void IKivListCtrl::ShowHeaderColumnBorder(int nColumn, bool bShow) {
    CKivRenderGuard guard(this);
    if (IKivListCtrlItem* h = GetHeaderCell(nColumn)) h->bColumnBorder = bShow;
}

int IKivListCtrl::GetColumnTotalWidth() const {
    int total = 0;
    for (int c = 0; c < m_nColumnCount; ++c)
        if (IKivListCtrlItem* h = GetHeaderCell(c)) total += h->rect.w;
    return total + (m_bChangeColumnWidth ? KIVLIST_RESIZE_RESERVE : 0);
}

int IKivListCtrl::GetNaturalColumnWidth() const {
    return GetColumnTotalWidth() - (m_pHeader ? m_pHeader->nFit : 0);
}

void IKivListCtrl::Adjust() {
    FitColumns();
    KivDraw();
}

void IKivListCtrl::FitColumns() {
    CKivRenderGuard guard(this);
    // The scroll bars are decided on the columns as given: the last column's
    // widening below never brings up the horizontal bar itself.
    UndoFit(m_pHeader);
    for (int r = 0; r < m_nCapacity; ++r) UndoFit(GetBodyRow(r));
    CheckScrollBar();
    tag_KivRect c;
    GetClientRect(c);
    int a = c.w - (m_bScrollbarVertical ? m_nScrollbarVerticalWidth : 0) -
            (m_bChangeColumnWidth ? KIVLIST_RESIZE_RESERVE : 0);
    FitRow(m_pHeader, a);
    for (int r = 0; r < m_nCapacity; ++r) FitRow(GetBodyRow(r), a);
    // The view may have grown over rows not placed yet.
    PlaceRows();
}

void IKivListCtrl::LayoutColumns(int nShift) {
    tag_KivRect c;
    GetClientRect(c);
    auto layout = [&](IKivListCtrlRow* row) {
        if (!row) return;
        UndoFit(row);
        int x = c.x - nShift;
        for (int i = 0; i < row->nCount; ++i) {
            tag_KivRect r = row->pCells[i].rect;
            r.x = x;
            row->pCells[i].SetRect(r);
            x += r.w;
        }
    };
    layout(m_pHeader);
    for (int r = 0; r < m_nCapacity; ++r) layout(GetBodyRow(r));
}

void IKivListCtrl::LayoutRows(int nBase, long long nShift) {
    SetRowsLayout(nBase - nShift, m_nRowHeight);
    PlaceRows();
}

void IKivListCtrl::SetRowsLayout(long long nTop, int nPitch) {
    m_bRowsLaid = true;
    m_nRowsTop = nTop;
    m_nRowsPitch = nPitch;
}

int IKivListCtrl::GetRowTop(int nRow) const {
    if (!m_bRowsLaid) {
        const IKivListCtrlItem* first = GetItem(nRow, 0);
        return first ? first->rect.y : 0;
    }
    // A row beyond int stands at half its range, far out of any view, where
    // its bottom and its check box are still sums in int.
    constexpr long long FAR = INT_MAX / 2;
    return static_cast<int>(
        std::clamp<long long>(m_nRowsTop + 1LL * nRow * m_nRowsPitch, -FAR, FAR));
}

namespace {
long long FloorDiv(long long a, long long b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
}  // namespace

void IKivListCtrl::PlaceRows() {
    if (!m_bRowsLaid || !m_pBody) return;
    int first = 0, last = m_nCapacity - 1;
    if (m_nRowsPitch > 0) {
        // Every row that reaches into the client, with two rows to spare at
        // either end (a row is drawn while its bottom is less than a row
        // below the client).
        tag_KivRect c;
        GetClientRect(c);
        const long long reach = 2LL * std::max(m_nRowsPitch, m_nRowHeight);
        const long long top = std::min(c.y, m_nHeaderHeight) - reach,
                        bottom = 1LL * c.y + c.h + reach;
        const long long a = std::max(FloorDiv(top - m_nRowsTop, m_nRowsPitch), 0LL),
                        b = std::min(FloorDiv(bottom - m_nRowsTop, m_nRowsPitch), last * 1LL);
        if (a > b) {
            first = 0;
            last = -1;
        } else {
            first = static_cast<int>(a);
            last = static_cast<int>(b);
        }
    }
    // A row keeps the height it was placed at until it is placed again: a
    // row height changed since then is taken here, check boxes with it.
    for (int r = first; r <= last; ++r) {
        IKivListCtrlRow* row = GetBodyRow(r);
        const int y = GetRowTop(r);
        for (int i = 0; i < row->nCount; ++i) {
            IKivListCtrlItem& cell = row->pCells[i];
            tag_KivRect rc = cell.rect;
            const bool resized = rc.h != m_nRowHeight;
            rc.y = y;
            rc.h = m_nRowHeight;
            cell.SetRect(rc);
            if (resized && cell.bCheckBox) cell.SetCheckBox(true, m_nRowHeight);
        }
    }
    m_nPlacedFirst = first;
    m_nPlacedLast = last;
}

void IKivListCtrl::GetPlacedRows(int& nFirst, int& nLast) const {
    if (m_bRowsLaid) {
        nFirst = m_nPlacedFirst;
        nLast = m_nPlacedLast;
    } else {
        nFirst = 0;
        nLast = m_nCapacity - 1;
    }
}

void IKivListCtrl::AdjustColumnWidth(IKivListCtrlItem* pItem, tag_KivPoint& point) {
    if (!pItem) {
        SDLCursorSet(0);
        return;
    }
    if (!m_bButtonHeld || !pItem->bHeader) return;
    int n = point.x - pItem->rect.x;
    if (n <= KIVLIST_MIN_COLUMN) return;
    CKivRenderGuard guard(this);
    int delta = n - pItem->rect.w, column = pItem->nColumn;
    tag_KivRect r = pItem->rect;
    r.w = n;
    pItem->SetRect(r);
    for (int i = column + 1; i < m_pHeader->nCount; ++i) {
        r = m_pHeader->pCells[i].rect;
        r.x += delta;
        m_pHeader->pCells[i].SetRect(r);
    }
    for (int row = 0; row < m_nCapacity; ++row) {
        IKivListCtrlItem* cell = GetItem(row, column);
        if (!cell) continue;
        r = cell->rect;
        r.x = pItem->rect.x;
        r.w = pItem->rect.w;
        cell->SetRect(r);
    }
    // Every row, written or not, so that rows written later stand in line.
    for (int row = 0; row < m_nCapacity; ++row)
        for (int i = column + 1; i < m_nColumnCount; ++i) {
            IKivListCtrlItem* cell = GetItem(row, i);
            if (!cell) continue;
            r = cell->rect;
            r.x += delta;
            cell->SetRect(r);
        }
    // A dragged last column has the width the user gave it.
    if (column == m_pHeader->nCount - 1 || column == m_nColumnCount - 1) {
        m_pHeader->nFit = 0;
        for (int row = 0; row < m_nCapacity; ++row) GetBodyRow(row)->nFit = 0;
    }
    SDLCursorSet(7);
    // The last column is fitted again to what the others leave.
    FitColumns();
}

void IKivListCtrl::AdjustBodyLastColumnWidth(int nColumn, int nDelta) {
    if (!m_pBody) return;
    CKivRenderGuard guard(this);
    for (int row = 0; row < m_nCapacity; ++row)
        if (IKivListCtrlItem* cell = GetItem(row, nColumn)) {
            tag_KivRect r = cell->rect;
            r.w += nDelta;
            cell->SetRect(r);
        }
}

void IKivListCtrl::UpdateAllItem(int nColumn, const tag_KivRect& rect, unsigned nAlign) {
    CKivRenderGuard guard(this);
    SetRowsLayout(1LL * rect.y + rect.h, m_nRowHeight);
    for (int row = 0; row < m_nCapacity; ++row)
        if (IKivListCtrlItem* cell = GetItem(row, nColumn)) {
            cell->SetRect({rect.x, GetRowTop(row), rect.w, m_nRowHeight});
            cell->nAlign = nAlign;
        }
    PlaceRows();
}

// ---- scroll bars ----

void IKivListCtrl::GetBarView(tag_KivRect& v) {
    GetClientRect(v);
    if (m_bScrollbarHorizontal)
        v.h -= m_nScrollbarHorizontalHeight + static_cast<int>(m_nWidthBorder);
}

void IKivListCtrl::CheckScrollBarState() {
    tag_KivRect c;
    GetClientRect(c);
    // The rows' height in 64 bits: a long list of tall rows passes int.
    int bh = c.h, total = GetNaturalColumnWidth();
    const long long ch = (m_nLastRow + 1LL) * m_nRowHeight;
    if (m_pHeader) {
        if (c.w < total) m_bScrollbarHorizontal = true;
        bh -= m_nHeaderHeight;
    }
    if (bh < ch) m_bScrollbarVertical = true;
    if (m_bScrollbarHorizontal && !m_bScrollbarVertical) {
        bh -= m_nScrollbarHorizontalHeight;
        if (bh < ch) m_bScrollbarVertical = true;
    } else if (!m_bScrollbarHorizontal && m_pHeader) {
        if (c.w - m_nScrollbarVerticalWidth < total) m_bScrollbarHorizontal = true;
    }
}

void IKivListCtrl::CheckScrollBar() {
    if (!m_pBody) return;
    CKivRenderGuard guard(this);
    m_bScrollbarVertical = m_bScrollbarHorizontal = false;
    CheckScrollBarState();
    int b = static_cast<int>(m_nWidthBorder);
    tag_KivRect v;
    GetBarView(v);
    int bh = v.h - (m_pHeader ? m_nHeaderHeight : 0);
    int a = v.w;
    if (m_bScrollbarVertical)
        a -= m_nScrollbarVerticalWidth + b + (m_bChangeColumnWidth ? KIVLIST_RESIZE_RESERVE : 0);
    // No whole row fits (or rows have no height): no pages, nothing scrolls.
    int p = m_nRowHeight > 0 && bh > 0 ? bh / m_nRowHeight : 0;
    m_nRowsPerPage = p;
    if (p <= 0) {
        m_nPageCount = 0;
        return;
    }
    int rows = m_nLastRow + 1;
    m_nPageCount = rows / p + (rows % p ? 1 : 0);
    if (bh < 1LL * rows * m_nRowHeight) {
        int n = m_nPageCount;
        m_rectThumbVertical.x = v.x + v.w - m_nScrollbarVerticalWidth;
        m_rectThumbVertical.w = m_nScrollbarVerticalWidth;
        m_dStepVertical = v.h * 1.0 / n;
        m_rectThumbVertical.h = static_cast<int>(m_dStepVertical);
        if (m_rectThumbVertical.h < KIVLIST_MIN_THUMB) {
            m_rectThumbVertical.h = KIVLIST_MIN_THUMB;
            m_dStepVertical = (v.h - KIVLIST_MIN_THUMB) * 1.0 / (n - 1);
        }
        m_rectThumbVertical.y = static_cast<int>(m_nTopRow * 1.0 / p * m_dStepVertical + 0.5 + v.y);
    }
    if (m_pHeader) {
        int t = GetNaturalColumnWidth();
        if (a > 0 && a < t) {
            if (IKivListCtrlItem* first = GetHeaderCell(0)) {
                int x = static_cast<int>(-first->rect.x * 1.0 / t * a + v.x);
                m_rectThumbHorizontal.x = x < v.x ? v.x : x;
            }
            double q = t * 1.0 / a;
            m_dFactorHorizontal = v.w / q;
            m_rectThumbHorizontal.w = static_cast<int>(m_dFactorHorizontal);
            if (m_rectThumbHorizontal.w < KIVLIST_MIN_THUMB) {
                m_rectThumbHorizontal.w = KIVLIST_MIN_THUMB;
                m_dFactorHorizontal = (v.w - KIVLIST_MIN_THUMB) * 1.0 / (q - 1.0);
            }
            m_rectThumbHorizontal.y = v.y + v.h + b;
            m_rectThumbHorizontal.h = m_nScrollbarHorizontalHeight;
            if (m_rectThumbHorizontal.x + m_rectThumbHorizontal.w > v.x + v.w) {
                m_rectThumbHorizontal.x = v.x + v.w - m_rectThumbHorizontal.w;
                ScrollColumnsToThumb(m_rectThumbHorizontal.x);
            }
        }
        if (!m_bScrollbarHorizontal) LayoutColumns(0);
    }
}

void IKivListCtrl::ScrollColumnsToThumb(int x) {
    tag_KivRect c, s;
    GetClientRect(c);
    GetShowItemRect(s);
    // Without a thumb factor nothing scrolls.
    int shift = m_dFactorHorizontal > 0
                    ? static_cast<int>((x - c.x) * 1.0 / m_dFactorHorizontal * s.w + 0.5)
                    : 0;
    LayoutColumns(shift);
}

void IKivListCtrl::CheckThumbVertical() {
    tag_KivRect v;
    GetBarView(v);
    tag_KivRect& t = m_rectThumbVertical;
    if (t.y + t.h > v.y + v.h) t.y = v.y + v.h - t.h;
    if (t.y < v.y) t.y = v.y;
}

void IKivListCtrl::CheckThumbHorizontal() {
    tag_KivRect c;
    GetClientRect(c);
    tag_KivRect& t = m_rectThumbHorizontal;
    if (t.x + t.w > c.x + c.w) t.x = c.x + c.w - t.w;
    if (t.x < c.x) t.x = c.x;
}

void IKivListCtrl::GetShowItemRect(tag_KivRect& rect) {
    int b = static_cast<int>(m_nWidthBorder);
    GetClientRect(rect);
    if (m_bScrollbarHorizontal) rect.h -= m_nScrollbarHorizontalHeight + b;
    if (m_bScrollbarVertical) rect.w -= m_nScrollbarVerticalWidth + b;
    if (m_pHeader) rect.y += m_nHeaderHeight;
}

// ---- tool tip ----

int IKivListCtrl::GetTextRight() {
    // Columns scrolled sideways run on under the bar: only a list whose
    // columns all show ends its texts where the bar begins.
    tag_KivRect s;
    GetShowItemRect(s);
    return m_bScrollbarVertical && !m_bScrollbarHorizontal ? s.x + s.w : INT_MAX;
}

bool IKivListCtrl::IsShowToolTip(IKivListCtrlItem* pItem) {
    if (!pItem || !pItem->szTextW) return false;
    const int room = CellTextRect(pItem, GetTextRight()).w;
    int w = 0, h = 0;
    GetTextSize(static_cast<int>(m_nFontSize), pItem->szTextW, w, h);
    return w > room;
}

void IKivListCtrl::CalcToolTipRect(IKivListCtrlItem* pItem, tag_KivRect& rect) {
    rect = {0, 0, 0, 0};
    if (!pItem) return;
    int w = 0, h = 0;
    GetTextSize(static_cast<int>(m_nFontSize), pItem->szTextW, w, h);
    if (h <= 4) return;
    int b = static_cast<int>(m_nWidthBorder);
    tag_KivRect c;
    GetClientRect(c);
    rect.x = m_ptTip.x < 1 ? b + 5 : m_ptTip.x;
    rect.w = w + 10;
    if (rect.x + rect.w > c.w) rect.x = c.w - rect.w;
    rect.y = pItem->rect.y + pItem->rect.h * 3 / 4;
    if (rect.y < 1) rect.y = b + 5;
    rect.h = h + 10;
    if (rect.y + rect.h > c.y + c.h) rect.y = c.y + c.h - rect.h - 5;
}

// ---- drawing ----

const char16_t* IKivListCtrl::MakeShortText(IKivDC* pDC, IKivListCtrlItem* pItem, int nRoom) {
    // The fitting is kept with the text, room and font it was made for: a
    // long text is measured again only when one of them changes, not on
    // every frame; a text cut for another font is cut again (at a larger
    // one it would run past the room).
    const int font = static_cast<int>(m_nFontSize);
    if (pItem->nShortFont == font && pItem->nShortRoom == nRoom &&
        pItem->nShortSerial == pItem->nTextSerial)
        return pItem->szTextShort ? pItem->szTextShort : pItem->szTextW;
    free(pItem->szTextShort);
    pItem->szTextShort = nullptr;
    pItem->nShortFont = 0;
    // Room for a shortened text whose malformed bytes come back as U+FFFD.
    const char* text = pItem->text.GetBuffer();
    const size_t length = pItem->text.GetLength();
    const size_t size = 3 * length + sizeof KIV_ELLIPSIS;
    char* fitted = static_cast<char*>(malloc(size));
    if (!fitted) return pItem->szTextW;
    const int n = pDC->FitText(text, nRoom, fitted, size);
    // FitText gives back the text itself where it fits whole.
    const bool whole = n >= 0 && static_cast<size_t>(n) == length &&
                       (length == 0 || std::memcmp(fitted, text, length) == 0);
    bool kept = n >= 0;
    if (n >= 0 && !whole) {
        unsigned len = 0;
        IKivItem::TextM2W(n > 0 ? fitted : KIV_ELLIPSIS, pItem->szTextShort, len);
        kept = pItem->szTextShort != nullptr;
    }
    free(fitted);
    // What could not be fitted (no font, no memory) is tried again next time.
    if (kept) {
        pItem->nShortSerial = pItem->nTextSerial;
        pItem->nShortRoom = nRoom;
        pItem->nShortFont = font;
    }
    return pItem->szTextShort ? pItem->szTextShort : pItem->szTextW;
}

void IKivListCtrl::DrawCell(IKivDC* pDC, IKivListCtrlItem* pItem) {
    if (pItem->nRow > m_nLastRow) return;
    tag_KivRect c;
    GetClientRect(c);
    if (!pItem->bHeader &&
        (pItem->rect.y < m_nHeaderHeight || pItem->Bottom() > c.y + c.h + m_nRowHeight))
        return;
    unsigned i, border;
    tag_Kiv_IMAGE* mark;
    if (pItem->bDisabled) {
        i = ZANCONTROL_STATE_DISABLED;
        border = m_clrCheckBoxBorder[2];
        mark = s_pImageCheckBox[1];
    } else {
        i = ZANCONTROL_STATE_NORMAL;
        border = m_clrCheckBoxBorder[0];
        if (pItem->nState & KIVLIST_STATE_HOVER) {
            i = ZANCONTROL_STATE_SELECTED;
            border = m_clrCheckBoxBorder[1];
        }
        if (pItem->nState & KIVLIST_STATE_SELECTED) i = ZANCONTROL_STATE_FOCUSED;
        mark = s_pImageCheckBox[0];
    }
    int imageState = pItem->GetImageState();
    tag_Kiv_IMAGE* image =
        imageState >= 0 && imageState <= 3 ? pItem->pImages[imageState] : nullptr;

    if (pItem->bCheckBox) {
        tag_KivRect box = pItem->rectCheckBox;
        int bw = m_nCheckBoxBorderWidth;
        if (!pItem->bChecked) {
            FillRect(pDC, border, box.x, box.y, box.w, box.h);
            FillRect(pDC, m_clrCheckBox[i], box.x + bw, box.y + bw, box.w - 2 * bw, box.h - 2 * bw);
        } else {
            FillRect(pDC, m_clrCheckBoxChecked[i], box.x, box.y, box.w, box.h);
            if (mark) {
                // The whole mark image, centred in the box.
                pDC->DrawImage(&box, mark, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
            } else {
                CZanGuard guard(KivListCheckMarkMutex());
                if (s_szCheckedUnicode) {
                    pDC->SetTextColor(m_clrCheckBoxText[i]);
                    pDC->DrawTextW(s_szCheckedUnicode, &box, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
                }
            }
        }
    }
    const tag_KivRect text = CellTextRect(pItem, GetTextRight());
    if (pItem->szTextW && text.w > 0) {
        pDC->SetTextColor(m_clrText[i]);
        const char16_t* shown = MakeShortText(pDC, pItem, text.w);
        tag_KivRect at = text;
        pDC->DrawTextW(shown, &at, pItem->nAlign);
    }
    if (image) {
        tag_KivRect r = pItem->rect;
        pDC->DrawImage(&r, image, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    }
    int w = pItem->nBorderWidth;
    if (!pItem->bHeader && !IsPopup())
        FillRect(pDC, m_clrItemBorder, pItem->rect.x, pItem->Bottom() - w, pItem->rect.w, w);
    pDC->SetDrawColor(m_clrItemBorder);
    bool grip = pItem->bHeader && m_bChangeColumnWidth;
    int gripY = pItem->rect.y + static_cast<int>(pItem->rect.h * 0.3),
        gripH = static_cast<int>(pItem->rect.h * 0.4);
    if (grip) pDC->FillRect(pItem->Right() - w, gripY, w, gripH);
    if (pItem->bColumnBorder) {
        if (grip)
            pDC->FillRect(pItem->Right() - w, gripY, w, gripH);
        else
            pDC->FillRect(pItem->Right() - w, pItem->rect.y, w, pItem->rect.h);
    }
}

void IKivListCtrl::DrawRow(IKivDC* pDC, IKivListCtrlRow* pRow) {
    IKivListCtrlItem* first = pRow ? pRow->GetCell(0) : nullptr;
    if (!first) return;
    if (pRow->nIndex >= 0) {
        unsigned i = first->bDisabled                          ? ZANCONTROL_STATE_DISABLED
                     : (pRow->nState & KIVLIST_STATE_SELECTED) ? ZANCONTROL_STATE_FOCUSED
                     : (pRow->nState & KIVLIST_STATE_HOVER)    ? ZANCONTROL_STATE_SELECTED
                                                               : ZANCONTROL_STATE_NORMAL;
        if (i != ZANCONTROL_STATE_NORMAL)
            FillRect(pDC, m_clrBackground[i], first->rect.x, first->rect.y, GetColumnTotalWidth(),
                     first->rect.h);
    }
    for (int c = 0; c < pRow->nCount; ++c) DrawCell(pDC, &pRow->pCells[c]);
}

void IKivListCtrl::DrawBody(IKivDC* pDC) {
    tag_KivRect c;
    GetClientRect(c);
    int h = m_nHeaderHeight;
    FillRect(pDC, m_clrBackground[0], c.x, c.y + h, c.w, c.h - h);
    int r = 0, last = -1;
    GetPlacedRows(r, last);
    for (; r <= last && r <= m_nLastRow && r < m_nCapacity; ++r) {
        IKivListCtrlRow* row = GetBodyRow(r);
        IKivListCtrlItem* first = row->GetCell(0);
        if (!first || first->rect.y < h) continue;
        if (first->Bottom() > c.y + c.h + m_nRowHeight) break;
        DrawRow(pDC, row);
    }
}

void IKivListCtrl::DrawHeader(IKivDC* pDC) {
    tag_KivRect c;
    GetClientRect(c);
    FillRect(pDC, m_clrHeaderBackground, c.x, c.y, c.w, m_nHeaderHeight);
    DrawRow(pDC, m_pHeader);
}

void IKivListCtrl::DrawExtraLine(IKivDC* pDC) {
    if (m_nLastRow < 0) return;
    int f = m_nPageCount * m_nRowsPerPage - 1;
    if (m_nLastRow >= f) return;
    IKivListCtrlItem* first = GetItem(m_nLastRow, 0);
    IKivListCtrlItem* end = GetItem(m_nLastRow, m_nColumnCount - 1);
    if (!first || !end) return;
    // The last row may be out of view: its cells need not hold their place
    // and its bottom may lie past int; lines outside the client are skipped.
    tag_KivRect c;
    GetClientRect(c);
    const long long bottom = 1LL * GetRowTop(m_nLastRow) + m_nRowHeight;
    int w = first->nBorderWidth;
    for (int k = 1; k <= f - m_nLastRow; ++k) {
        const long long line = bottom - w + 1LL * k * m_nRowHeight;
        if (line < c.y) continue;
        if (line > 1LL * c.y + c.h + m_nRowHeight) break;
        const int y = static_cast<int>(line);
        FillRect(pDC, m_clrItemBorder, first->rect.x, y, end->Right() - first->rect.x, w);
        for (int col = 0; col < m_nColumnCount; ++col) {
            IKivListCtrlItem* cell = GetItem(m_nLastRow, col);
            if (cell->bColumnBorder)
                pDC->FillRect(cell->Right() - w, y + w - m_nRowHeight, w, m_nRowHeight);
        }
    }
}

void IKivListCtrl::DrawScrollBar(IKivDC* pDC) {
    int b = static_cast<int>(m_nWidthBorder);
    tag_KivRect v;
    GetBarView(v);
    if (m_bScrollbarVertical) {
        const tag_KivRect& t = m_rectThumbVertical;
        int x = v.x + v.w - m_nScrollbarVerticalWidth - b;
        FillRect(pDC, m_clrBorder[0], x, v.y, m_nScrollbarVerticalWidth + 2 * b, v.h);
        FillRect(pDC, m_clrScrollbarChannel, x + b, v.y, m_nScrollbarVerticalWidth, v.h);
        FillRect(pDC, m_clrScrollbarThumb, t.x, t.y, t.w, t.h);
        pDC->SetDrawColor(m_clrText[0]);
        int mid = t.y + t.h / 2;
        for (int d = -GRIP_SPACING; d <= GRIP_SPACING; d += GRIP_SPACING)
            pDC->FillRect(t.x + 5, mid + d, t.w - 10, 1);
    }
    if (m_bScrollbarHorizontal) {
        const tag_KivRect& t = m_rectThumbHorizontal;
        int y = v.y + v.h;
        FillRect(pDC, m_clrBorder[0], v.x, y, v.w, m_nScrollbarHorizontalHeight + 2 * b);
        FillRect(pDC, m_clrScrollbarChannel, v.x, y + b, v.w, t.h);
        FillRect(pDC, m_clrScrollbarThumb, t.x, t.y, t.w, t.h);
        pDC->SetDrawColor(m_clrText[0]);
        int mid = t.x + t.w / 2;
        for (int d = -GRIP_SPACING; d <= GRIP_SPACING; d += GRIP_SPACING)
            pDC->FillRect(mid + d, t.y + 5, 1, t.h - 10);
    }
}

void IKivListCtrl::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    tag_KivRect c;
    GetClientRect(c);
    if (m_pBody) DrawBody(pDC);
    if (m_pHeader && m_nHeaderHeight > 0) DrawHeader(pDC);
    if (!IsPopup()) DrawExtraLine(pDC);
    DrawScrollBar(pDC);
    int b = static_cast<int>(m_nWidthBorder);
    pDC->SetDrawColor(m_clrBorder[0]);
    pDC->DrawRectEx(c.x - b, c.y - b, c.w + 2 * b, c.h + 2 * b, b);
}
