// List control under the mouse: hit tests, hover and selection, check
// boxes, column resizing, the built-in scroll bars, the tool tip and the
// pop-up mode of a combo box's drop-down.
#include "kivkit.h"
#include "kivlistctrl.h"
#include "kivstatic.h"
#include "sdlfont.h"

namespace {

constexpr int CURSOR_ARROW = 0;
constexpr int CURSOR_RESIZE = 7;
constexpr int RESIZE_EDGE = 8;  // pixels left of a header cell's right edge

// Edges count as inside on all four sides, so a 10-wide box at x 0 accepts x from 0 to 10 and two
// cells sharing an edge both match; the first one tested wins.
bool Inside(int x, int y, int w, int h, const tag_KivPoint& p) {
    return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
}

bool Inside(const tag_KivRect& r, const tag_KivPoint& p) {
    return Inside(r.x, r.y, r.w, r.h, p);
}

// Exact comparison of all four fields, used so the tool tip window is moved only when its computed
// place has changed.
bool SameRect(const tag_KivRect& a, const tag_KivRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Keeps the control alive while the handlers it calls run.
struct CHold {
    // Takes a reference on construction and drops it at scope exit, so a handler that releases the
    // control cannot free it while the calling method still touches members; the item must not be
    // null.
    explicit CHold(IKivItem* p) : item(p) { item->AddRef(); }
    ~CHold() { item->Release(); }
    // Not copyable, since a copy would release the item a second time.
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;
    IKivItem* item;
};

}  // namespace

// Each call replaces all five handlers; OnLButtonDbClick skips its work when the double-click one
// is null.
void IKivListCtrl::SetEvents(KivEventHandler pfnClick, KivEventHandler pfnDbClick,
                             KivEventHandler pfnSelect, KivEventHandler pfnCheck,
                             KivEventHandler pfnImage) {
    m_pfnClick = pfnClick;
    m_pfnDbClick = pfnDbClick;
    m_pfnSelect = pfnSelect;
    m_pfnCheck = pfnCheck;
    m_pfnImage = pfnImage;
}

// ---- hit tests ----

IKivListCtrlItem* IKivListCtrl::GetItem(const tag_KivPoint& point) const {
    // A cell counts only with a positive right and bottom edge, so cells laid out above or left of
    // the origin never take the point.
    auto hit = [&](const IKivListCtrlItem& cell) {
        return cell.Right() > 0 && cell.Bottom() > 0 && Inside(cell.rect, point);
    };
    // Header cells are tested before rows, so where the header overlaps a row the header cell
    // wins.
    if (m_pHeader)
        for (int c = 0; c < m_pHeader->nCount; ++c)
            if (hit(m_pHeader->pCells[c])) return &m_pHeader->pCells[c];
    // Only the placed rows hold their places; the rest are out of view.
    int r = 0, last = -1;
    // GetPlacedRows narrows r..last to the rows currently laid out; if it leaves last at -1,
    // nothing in the body is tested.
    GetPlacedRows(r, last);
    for (; r <= last; ++r) {
        IKivListCtrlRow* row = GetBodyRow(r);
        if (!row) continue;
        // Cell 0 stands for the row's vertical band, and a row without cells is skipped.
        const IKivListCtrlItem* first = row->GetCell(0);
        // Rows share their height: one test skips a row the point is not on.
        if (!first || point.y < first->rect.y || point.y > first->Bottom()) continue;
        for (int c = 0; c < row->nCount; ++c)
            if (hit(row->pCells[c])) return &row->pCells[c];
    }
    return nullptr;
}

// The body runs from the header's bottom (BodyTop) to the client bottom, less the vertical bar's
// width on the right and the horizontal bar plus one border at the bottom.
bool IKivListCtrl::PtInBody(const tag_KivPoint& point) {
    tag_KivRect c;
    GetClientRect(c);
    int b = static_cast<int>(m_nWidthBorder);
    int top = c.y + BodyTop();
    int w = c.w - (m_bScrollbarVertical ? m_nScrollbarVerticalWidth : 0);
    int bottom = c.y + c.h - (m_bScrollbarHorizontal ? m_nScrollbarHorizontalHeight + b : 0);
    return Inside(c.x, top, w, bottom - top, point);
}

// The hit strip is the bar width plus a border on each side, from y 0 down to the client top plus
// the height above the horizontal bar; with c.x 0, c.w 300, width 20 and border 1 it spans x 279
// to 301.
bool IKivListCtrl::PtInScrollbarVertical(const tag_KivPoint& point) {
    if (!m_bScrollbarVertical) return false;
    tag_KivRect c;
    GetClientRect(c);
    int b = static_cast<int>(m_nWidthBorder);
    int h = c.h - (m_bScrollbarHorizontal ? m_nScrollbarHorizontalHeight + b : 0);
    return Inside(c.x + c.w - m_nScrollbarVerticalWidth - b, 0, m_nScrollbarVerticalWidth + 2 * b,
                  c.y + h, point);
}

// Spans the full client width plus two borders from x 0, and the bar height plus two borders
// upward from the client bottom.
bool IKivListCtrl::PtInScrollbarHorizontal(const tag_KivPoint& point) {
    if (!m_bScrollbarHorizontal) return false;
    tag_KivRect c;
    GetClientRect(c);
    int b = static_cast<int>(m_nWidthBorder);
    return Inside(0, c.y + c.h - m_nScrollbarHorizontalHeight - b, c.w + 2 * b,
                  m_nScrollbarHorizontalHeight + 2 * b, point);
}

// The thumb is widened by one border on each side across the bar, so a press on its frame starts a
// drag rather than a page.
bool IKivListCtrl::PtInThumbVertical(const tag_KivPoint& point) {
    if (!m_bScrollbarVertical) return false;
    int b = static_cast<int>(m_nWidthBorder);
    const tag_KivRect& t = m_rectThumbVertical;
    return Inside(t.x - b, t.y, t.w + 2 * b, t.h, point);
}

// As for the vertical thumb, but grown above and below instead.
bool IKivListCtrl::PtInThumbHorizontal(const tag_KivPoint& point) {
    if (!m_bScrollbarHorizontal) return false;
    int b = static_cast<int>(m_nWidthBorder);
    const tag_KivRect& t = m_rectThumbHorizontal;
    return Inside(t.x, t.y - b, t.w, t.h + 2 * b, point);
}

bool IKivListCtrl::PtInChangeCloumnWidthRect(const IKivListCtrlItem* pItem,
                                             const tag_KivPoint& point) {
    // Not offered while resizing is off, or when the point is also on the vertical bar, so a
    // column edge under the bar cannot take the bar's presses.
    if (!m_bChangeColumnWidth || !pItem || PtInScrollbarVertical(point)) return false;
    // With Right() at 120 the grab zone spans x 112 to 120 over the cell's full height.
    return Inside(pItem->Right() - RESIZE_EDGE, pItem->rect.y, RESIZE_EDGE, pItem->rect.h, point);
}

// ---- scrolling ----

void IKivListCtrl::PageVertical(const tag_KivPoint& point) {
    int p = m_nRowsPerPage;
    // A page is m_nRowsPerPage rows; until that is counted, paging does nothing.
    if (p <= 0) return;
    CKivRenderGuard guard(this);
    tag_KivRect c, v;
    GetClientRect(c);
    GetBarView(v);
    tag_KivRect& t = m_rectThumbVertical;
    // m is the highest top row that still fills a page: 50 rows (last 49) at 10 per page give 40,
    // and it never goes below 0.
    int m = m_nLastRow - p + 1;
    if (m < 0) m = 0;
    int top = m_nTopRow;
    bool end = false;
    // A point below the thumb pages down, one above it pages up, and a point on the thumb leaves
    // everything as it is.
    if (point.y > t.y + t.h) {
        top += p;
        // Reaching m pins the thumb to the end of the bar instead of scaling it, so rounding
        // cannot leave a gap at the bottom.
        if (top >= m) {
            top = m;
            end = true;
        }
    } else if (point.y < t.y) {
        top -= p;
        if (top < 0) top = 0;
    } else {
        return;
    }
    if (top > m) top = m;
    m_nTopRow = top;
    // Otherwise the thumb moves one step per page: top 20 at 10 per page with step 30 and v.y 5
    // puts it at y 65.
    t.y = end ? v.y + v.h - t.h : static_cast<int>(top * 1.0 / p * m_dStepVertical) + v.y;
    // Rows are laid from the body top, shifted up by the scrolled pixels; 1LL keeps top times row
    // height from overflowing int.
    LayoutRows(c.y + BodyTop(), 1LL * top * m_nRowHeight);
    CheckThumbVertical();
}

// Moves the thumb by its own width toward the point and runs CheckThumbHorizontal on it, then
// scrolls the columns to match. The render guard closes before MouseMoveThumbH, which takes its
// own.
void IKivListCtrl::PageHorizontal(const tag_KivPoint& point) {
    {
        CKivRenderGuard guard(this);
        tag_KivRect& t = m_rectThumbHorizontal;
        if (point.x > t.x + t.w)
            t.x += t.w;
        else if (point.x < t.x)
            t.x -= t.w;
        CheckThumbHorizontal();
    }
    MouseMoveThumbH(m_rectThumbHorizontal.x);
}

// Maps a thumb y back to a top row with rounding: with c.y 0, y 45, step 30 and 10 rows per page,
// 45/30*10+0.5 gives row 15.
void IKivListCtrl::MouseMoveThumbV(int y) {
    if (!m_pBody) return;
    CKivRenderGuard guard(this);
    tag_KivRect c;
    GetClientRect(c);
    int o = y - c.y;
    // Offsets below 1, negative ones included, count as 0.
    if (o < 1) o = 0;
    int m = m_nLastRow - m_nRowsPerPage + 1;
    int top = 0;
    // No step until the vertical bar has been worked out: the top stays 0.
    if (m_dStepVertical > 0)
        top = static_cast<int>(o * 1.0 / m_dStepVertical * m_nRowsPerPage + 0.5);
    // The upper clamp comes first, so when there are fewer rows than a page m is negative and the
    // lower clamp leaves top at 0.
    if (top > m) top = m;
    if (top < 0) top = 0;
    LayoutRows(c.y + BodyTop(), 1LL * top * m_nRowHeight);
    m_nTopRow = top;
}

void IKivListCtrl::MouseMoveThumbH(int x) {
    CKivRenderGuard guard(this);
    ScrollColumnsToThumb(x);
}

// Returns to the first row: the rows are laid from the body top with no offset, and the thumb goes
// to the start of the bar.
void IKivListCtrl::ResetSelectRow() {
    if (!m_pBody) return;
    CKivRenderGuard guard(this);
    tag_KivRect c, v;
    GetClientRect(c);
    GetBarView(v);
    LayoutRows(c.y + BodyTop(), 0);
    m_rectThumbVertical.y = v.y;
    m_nTopRow = 0;
    CheckThumbVertical();
}

void IKivListCtrl::SelectRightRow(int nRow) {
    const int p = m_nRowsPerPage;
    // Rows on the first page, a missing body or an uncounted page size all fall back to the top.
    if (!m_pBody || p <= 0 || nRow < p) {
        ResetSelectRow();
        return;
    }
    // Straight to the page that paging down from the top stops at (the
    // first whose rows hold nRow, or the last page), laid out once.
    CKivRenderGuard guard(this);
    tag_KivRect c, v;
    GetClientRect(c);
    GetBarView(v);
    const int m = std::max(m_nLastRow - p + 1, 0);
    // Rounds down to a page start, so row 23 at 10 per page gives top 20. If that reaches m, the
    // last full page is used and the thumb sits at the bar's end.
    int top = nRow / p * p;
    const bool end = top >= m;
    if (end) top = m;
    m_nTopRow = top;
    tag_KivRect& t = m_rectThumbVertical;
    t.y = end ? v.y + v.h - t.h : static_cast<int>(top * 1.0 / p * m_dStepVertical) + v.y;
    LayoutRows(c.y + BodyTop(), 1LL * top * m_nRowHeight);
    CheckThumbVertical();
}

void IKivListCtrl::SetSelectedRow(int nRow) {
    // Any negative row means no selection (-1); rows past the last row in use are ignored.
    if (nRow < 0) nRow = -1;
    if (nRow > m_nLastRow) return;
    {
        CKivRenderGuard guard(this);
        // The old row loses its selected mark only when a different row is chosen.
        if (nRow != m_nSelectedRow && m_nSelectedRow >= 0)
            ResetRowState(m_nSelectedRow, KIVLIST_STATE_SELECTED);
        // In pop-up mode the hovered row loses its hover mark, so only the selection stands out.
        if (IsPopup()) ResetRowState(m_nHoverRow, KIVLIST_STATE_HOVER);
        SetRowState(nRow, KIVLIST_STATE_SELECTED);
        m_nSelectedRow = nRow;
        // With a vertical bar the view jumps to the page holding the new row; for -1 that is the
        // first page.
        if (m_bScrollbarVertical) SelectRightRow(nRow);
    }
    KivDraw();
}

// ---- pop-up mode ----

void IKivListCtrl::SetComboBox(const tag_KivRect& rect, void* pOwner) {
    // Cells are laid out against rect with vertical centring before KivSwapRendered is called with
    // the combo box and pOwner.
    UpdateAllItem(0, rect, KIV_ALIGN_VCENTER);
    KivSwapRendered(this, m_pComboBox, pOwner);
}

// Scrolls the drop-down to the top, clears selection and hover from every used row and marks only
// the selected one. SetSelectedRow then brings that row's page into view and redraws.
void IKivListCtrl::ResetComboxPage() {
    {
        CKivRenderGuard guard(this);
        MouseMoveThumbV(0);
        for (int r = 0; r <= m_nLastRow; ++r)
            ResetRowState(r, KIVLIST_STATE_SELECTED | KIVLIST_STATE_HOVER);
        SetRowState(m_nSelectedRow, KIVLIST_STATE_SELECTED);
        m_nHoverRow = -1;
    }
    SetSelectedRow(m_nSelectedRow);
}

// ---- tool tip ----

void IKivListCtrl::HideStaticTip() {
    if (!m_pToolTip || !m_pToolTip->IsVisible()) return;
    m_pToolTip->HideWindow();
    // Zeroed so that OnMouseMove's rect comparison sees a change the next time it shows the tip.
    m_rectToolTip = {0, 0, 0, 0};
}

void IKivListCtrl::ClearHover() {
    // Drops the hover mark and forgets the hover row; it is called wherever the pointer leaves the
    // body outside pop-up mode.
    ResetRowState(m_nHoverRow, KIVLIST_STATE_HOVER);
    m_nHoverRow = -1;
}

// ---- mouse ----

bool IKivListCtrl::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    CHold hold(this);
    // A press outside the window in pop-up mode fires the click handler with no item info, clears
    // the screen's focus and stops there.
    if (IsPopup() && !PointInWindow(point.x, point.y)) {
        OnEventEx(m_pfnClick, nullptr);
        if (IKivItem* screen = GetScreen()) screen->SetFocus(static_cast<IKivItem*>(nullptr));
        return true;
    }
    SetFocus(true);
    // Hit tests work in client coordinates; point stays in screen coordinates for
    // OnLButtonDbClick, which converts it itself.
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    IKivListCtrlItem* item = GetItem(p);
    {
        CKivRenderGuard guard(this);
        m_ptPress = p;
        m_bButtonHeld = true;
        // A resize starts only on an enabled header cell's right edge; OnLButtonUp applies it on
        // release.
        m_pResizeItem =
            item && item->bHeader && IsItemValid(item) && PtInChangeCloumnWidthRect(item, p)
                ? item
                : nullptr;
    }
    // Even click counts (2, 4, ...) also run the double-click path, and the single-click handling
    // below still follows.
    if (nClicks > 0 && nClicks % 2 == 0) OnLButtonDbClick(nButtons, nClicks, point);
    // Bars are tested before items, so a press on a bar never reaches a cell beneath it. On a
    // thumb the press starts a drag that OnMouseMove tracks from m_ptDrag; elsewhere on the bar it
    // pages.
    if (PtInScrollbarVertical(p)) {
        if (PtInThumbVertical(p)) {
            m_bDragVertical = true;
            m_ptDrag = p;
        } else {
            PageVertical(p);
            HideStaticTip();
        }
    } else if (PtInScrollbarHorizontal(p)) {
        if (PtInThumbHorizontal(p)) {
            m_bDragHorizontal = true;
            m_ptDrag = p;
        } else {
            PageHorizontal(p);
            HideStaticTip();
        }
    } else if (IsItemValid(item)) {
        // info is filled once, before the changes below, so the check and select handlers both see
        // the selected row as it was at the press.
        _tagITEM info{};
        GetItemInfo(item, info);
        // The mark flips first. A header mark then sets the whole column, and a row mark
        // recomputes the header's.
        if (item->bCheckBox && Inside(item->rectCheckBox, p)) {
            {
                CKivRenderGuard guard(this);
                item->bChecked = !item->bChecked;
                if (item->bHeader)
                    SetBodyCheckBoxChecked(item->nColumn, item->bChecked);
                else
                    SetHeaderCheckBoxChecked(item->nColumn, item->bChecked);
            }
            KivDraw();
            OnEvent(m_pfnCheck, &info);
        }
        // Header cells never select. A press on the already selected row fires no select event,
        // but the click handler runs for every valid cell.
        if (!item->bHeader && item->nRow != m_nSelectedRow) {
            {
                CKivRenderGuard guard(this);
                ResetRowState(m_nSelectedRow, KIVLIST_STATE_SELECTED);
                SetRowState(item->nRow, KIVLIST_STATE_SELECTED);
                m_nSelectedRow = item->nRow;
            }
            KivDraw();
            OnEvent(m_pfnSelect, &info);
        }
        OnEventEx(m_pfnClick, &info);
    }
    KivDraw();
    return true;
}

// Converts the screen point itself, since OnLButtonDown passes it unconverted; it fires only for
// an enabled cell with a handler set.
bool IKivListCtrl::OnLButtonDbClick(unsigned, unsigned, tag_KivPoint& point) {
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    m_ptPress = p;
    IKivListCtrlItem* item = GetItem(p);
    if (IsItemValid(item) && m_pfnDbClick) {
        _tagITEM info{};
        GetItemInfo(item, info);
        OnEventEx(m_pfnDbClick, &info);
    }
    return true;
}

bool IKivListCtrl::OnLButtonUp(unsigned, unsigned, tag_KivPoint& point) {
    CHold hold(this);
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    // AdjustColumnWidth gets the item held since the press, which may be null; after a resize the
    // tip anchor goes 10 pixels left of the release point.
    AdjustColumnWidth(m_pResizeItem, p);
    if (m_pResizeItem) m_ptTip = {p.x - 10, p.y};
    // Outside pop-up mode a release takes focus away from the control on its screen.
    if (!IsPopup() && CheckState(KIVITEM_STATE_FOCUSED))
        if (IKivItem* screen = GetScreen()) screen->SetFocus(static_cast<IKivItem*>(nullptr));
    SDLCursorSet(CURSOR_ARROW);
    {
        CKivRenderGuard guard(this);
        m_bButtonHeld = false;
        m_pResizeItem = nullptr;
    }
    // A drag that moved since the press scrolls the rows to where the thumb was left; the thumb
    // itself was already moved by OnMouseMove.
    if (m_bDragVertical) {
        if (p.y != m_ptPress.y) MouseMoveThumbV(m_rectThumbVertical.y);
        m_bDragVertical = false;
        HideStaticTip();
    }
    if (m_bDragHorizontal) {
        if (p.x != m_ptPress.x) MouseMoveThumbH(m_rectThumbHorizontal.x);
        m_bDragHorizontal = false;
        HideStaticTip();
    }
    KivDraw();
    return true;
}

// Hover, cursor, image event and tool tip follow the cell under the pointer; thumb drags and the
// pointed item are handled afterwards for any cell. A redraw is asked for only when something
// visible changed.
bool IKivListCtrl::OnMouseMove(unsigned, tag_KivPoint& point, tag_KivPoint&) {
    CHold hold(this);
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    bool redraw = false;
    IKivListCtrlItem* item = GetItem(p);
    if (!IsItemValid(item)) {
        if (!IsPopup() && m_nHoverRow >= 0) {
            ClearHover();
            redraw = true;
        }
        if (!m_pResizeItem) SDLCursorSet(CURSOR_ARROW);
    } else {
        bool image = false;
        // The image handler fires on every move over a cell that has any image slot set, whatever
        // its state.
        for (tag_Kiv_IMAGE* i : item->pImages) image = image || i;
        if (image) {
            _tagITEM info{};
            GetItemInfo(item, info);
            OnEventEx(m_pfnImage, &info);
        }
        // On a header cell the resize cursor marks the edge, and while a resize is held the cursor
        // is left as it is.
        if (item->bHeader) {
            if (PtInChangeCloumnWidthRect(item, p))
                SDLCursorSet(CURSOR_RESIZE);
            else if (!m_pResizeItem)
                SDLCursorSet(CURSOR_ARROW);
        }
        if (PtInBody(p)) {
            if (!m_pResizeItem) SDLCursorSet(CURSOR_ARROW);
            if (!item->bHeader) {
                CKivRenderGuard guard(this);
                // In pop-up mode hovering removes the selected mark, so only the hovered row
                // stands out.
                if (IsPopup()) ResetRowState(m_nSelectedRow, KIVLIST_STATE_SELECTED);
                if (item->nRow != m_nHoverRow) {
                    ResetRowState(m_nHoverRow, KIVLIST_STATE_HOVER);
                    SetRowState(item->nRow, KIVLIST_STATE_HOVER);
                    m_nHoverRow = item->nRow;
                    redraw = true;
                }
            }
        } else if (m_nHoverRow >= 0) {
            ResetRowState(m_nHoverRow, KIVLIST_STATE_HOVER);
            redraw = true;
        }
        // The tip is hidden over cells IsShowToolTip rejects, during a resize and in pop-up mode.
        // Otherwise its text is set on every move, the window is moved only when its rect changed
        // and shown only while hidden.
        if (!IsShowToolTip(item) || m_pResizeItem || IsPopup()) {
            HideStaticTip();
        } else if (m_pToolTip) {
            tag_KivRect r;
            CalcToolTipRect(item, r);
            m_pToolTip->SetText(item->text.GetBuffer(), true);
            if (!SameRect(r, m_rectToolTip)) {
                m_pToolTip->MoveWindow(r.x, r.y, r.w, r.h, true);
                m_rectToolTip = r;
            }
            if (!m_pToolTip->IsVisible()) {
                m_pToolTip->ShowWindow(true);
                m_pToolTip->Active();
            }
        }
    }
    // The thumb follows the pointer by the distance moved since the last event, then
    // CheckThumbVertical runs; the rows are scrolled to it only on release or leave.
    if (m_bDragVertical) {
        CKivRenderGuard guard(this);
        int y = m_rectThumbVertical.y;
        m_rectThumbVertical.y += p.y - m_ptDrag.y;
        CheckThumbVertical();
        m_ptDrag = p;
        redraw = redraw || y != m_rectThumbVertical.y;
    } else if (m_bDragHorizontal) {
        CKivRenderGuard guard(this);
        int x = m_rectThumbHorizontal.x;
        m_rectThumbHorizontal.x += p.x - m_ptDrag.x;
        CheckThumbHorizontal();
        m_ptDrag = p;
        redraw = redraw || x != m_rectThumbHorizontal.x;
    }
    // Also clears hover when the pointer sits on a valid cell outside the body, such as a header
    // cell.
    if (!PtInBody(p) && !IsPopup() && m_nHoverRow >= 0) {
        ClearHover();
        redraw = true;
    }
    // When the pointer reaches another cell, or none, the old cell's image state 1 goes back to 0
    // and the tip anchor moves to the point.
    if (item != m_pPointedItem) {
        CKivRenderGuard guard(this);
        if (m_pPointedItem && m_pPointedItem->GetImageState() == 1) {
            m_pPointedItem->SetImageState(0);
            redraw = true;
        }
        m_ptTip = p;
        m_pPointedItem = item;
    }
    if (redraw) KivDraw();
    return true;
}

void IKivListCtrl::OnMouseLeave() {
    // A drag in progress is applied at the thumb's last place before all press, drag and hover
    // state is dropped.
    if (m_bDragVertical) MouseMoveThumbV(m_rectThumbVertical.y);
    if (m_bDragHorizontal) MouseMoveThumbH(m_rectThumbHorizontal.x);
    {
        CKivRenderGuard guard(this);
        m_bDragVertical = m_bDragHorizontal = false;
        m_bButtonHeld = false;
        m_pResizeItem = nullptr;
        if (!IsPopup()) ClearHover();
        m_pPointedItem = nullptr;
    }
    HideStaticTip();
    SDLCursorSet(CURSOR_ARROW);
    KivDraw();
}

bool IKivListCtrl::OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) {
    if (m_bScrollbarVertical) {
        const tag_KivRect& t = m_rectThumbVertical;
        // The wheel reuses paging: negative y aims just below the thumb and pages down, positive y
        // just above it and pages up; the base class then handles the event too.
        PageVertical({t.x, y < 0 ? t.y + t.h + 1 : t.y - 1});
        // The tip told of the row that was under the pointer before.
        HideStaticTip();
        KivDraw();
    }
    return IKivControl::OnMouseWheel(nButtons, point, y);
}
