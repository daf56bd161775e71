/*
 * A self-drawn report list built from two children. Header paints the captions and turns divider
 * drags and caption clicks into events. Body paints and scrolls the rows and turns clicks into
 * selection, ticks and list events. Both read the list's parallel vectors: headings and widths per
 * column, and cells, selection, tick and data per row. Every public method keeps the four row
 * vectors the same length and follows a change with Refresh or Body::Resize. Sideways scrolling
 * lives in Body; the header only copies its view start as an offset.
 */
#include "mycolorlistctrlex.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <numeric>

#include "msgbox.h"
#include "skinlook.h"

namespace {

// With widths 100 and 80 and no offset, any x from 97 to 103 hits column 0's divider.
constexpr int DIVIDER_GRIP = 3;  // pixels either side of a divider
// Also the least width ColumnContentWidth reports for column 0 while check boxes show.
constexpr int CHECK_BOX = 13;    // side of a row's check box

// A row's check box, centred in its cell: white with a grey frame, a black
// tick when checked.
void DrawCheckBox(wxDC& dc, const wxRect& cell, bool checked) {
    // Integer halving centres the box: a 20-pixel-high cell at y 40 puts the box at y 43.
    const wxRect box(cell.x + (cell.width - CHECK_BOX) / 2, cell.y + (cell.height - CHECK_BOX) / 2,
                     CHECK_BOX, CHECK_BOX);
    dc.SetPen(wxPen(wxColour(0x70, 0x70, 0x70)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(box);
    if (!checked) return;
    dc.SetPen(wxPen(*wxBLACK, 2));
    const wxPoint tick[3] = {
        {box.x + 3, box.y + 6}, {box.x + 5, box.y + 9}, {box.x + 10, box.y + 3}};
    dc.DrawLines(3, tick);
}

}  // namespace

// The column captions; dividers drag where the mask allows.
class CMyColorListCtrlEx::Header : public wxWindow {
public:
    explicit Header(CMyColorListCtrlEx* list)
        : wxWindow(list, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_list(list) {
        // OnPaint clears and fills the whole area itself, so no separate background erase is
        // needed.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &Header::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &Header::OnLeftDown, this);
        // A quick second click on a header is a click of its own.
        Bind(wxEVT_LEFT_DCLICK, &Header::OnLeftDown, this);
        Bind(wxEVT_LEFT_UP, &Header::OnLeftUp, this);
        Bind(wxEVT_MOTION, &Header::OnMotion, this);
        // Losing the capture drops the drag, and no wxEVT_LIST_COL_END_DRAG is sent for it.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = -1; });
    }
    // x is the body's sideways view start in pixels. All header geometry shifts left by it so each
    // caption stays over its column.
    void SetOffset(int x) {
        m_offset = x;
        Refresh();
    }

private:
    // The column whose right divider lies under x, or -1.
    int DividerAt(int x) const {
        // Dividers lie at the running right edges less the offset. The lowest column within the
        // grip wins, so a zero-width column's divider resolves to the column before it.
        int right = -m_offset;
        for (int c = 0; c < m_list->GetColumnCount(); ++c) {
            right += m_list->m_widths[c];
            if (std::abs(x - right) <= DIVIDER_GRIP) return c;
        }
        return -1;
    }
    int ColumnAt(int x) const {
        // Spans are half-open: an x on a column's right edge belongs to the next column, and a
        // zero-width column is never hit.
        int left = -m_offset;
        for (int c = 0; c < m_list->GetColumnCount(); ++c) {
            if (x >= left && x < left + m_list->m_widths[c]) return c;
            left += m_list->m_widths[c];
        }
        return -1;
    }
    void OnLeftDown(wxMouseEvent& e) {
        // A hit on a resizable divider starts a drag. A hit on a fixed divider starts nothing.
        // Anywhere else the pressed column is remembered for OnLeftUp.
        const int divider = DividerAt(e.GetX());
        if (divider >= 0 && ListColumnResizable(m_list->m_resizable, divider)) {
            m_dragging = divider;
            // Stores where the column's left edge lies, so each move sets the width to x minus
            // this value. Pressing at x 203 on a 100-wide column stores 103, and moving to 250
            // makes the width 147.
            m_dragStart = e.GetX() - m_list->m_widths[divider];
            CaptureMouse();
        } else if (divider < 0) {
            m_pressed = ColumnAt(e.GetX());
        }
    }
    void OnMotion(wxMouseEvent& e) {
        if (m_dragging >= 0 && e.LeftIsDown()) {
            // Dragging past the column's left edge clamps the width to zero. SetColumnWidth
            // refreshes the header and resizes the body on every move.
            m_list->SetColumnWidth(m_dragging, std::max(0, e.GetX() - m_dragStart));
            return;
        }
        const int divider = DividerAt(e.GetX());
        const bool grip = divider >= 0 && ListColumnResizable(m_list->m_resizable, divider);
        // Outside a drag, the resize cursor shows only over a divider the mask allows.
        SetCursor(grip ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
    }
    void OnLeftUp(wxMouseEvent& e) {
        if (m_dragging >= 0) {
            const int dragged = m_dragging;
            m_dragging = -1;
            // The end-drag event carries row -1 and the dragged column.
            if (HasCapture()) ReleaseMouse();
            m_list->SendListEvent(wxEVT_LIST_COL_END_DRAG, -1, dragged);
            return;
        }
        // A caption click needs press and release in the same column; releasing over another
        // caption sends nothing.
        const int column = ColumnAt(e.GetX());
        if (column >= 0 && column == m_pressed)
            m_list->SendListEvent(wxEVT_LIST_COL_CLICK, -1, column);
        m_pressed = -1;
    }
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(ColourRef(LIST_HEADER)));
        dc.Clear();
        dc.SetFont(m_list->GetFont());
        dc.SetTextForeground(ColourRef(LIST_HEADER_TEXT));
        dc.SetPen(wxPen(ColourRef(LIST_GRID)));
        int left = -m_offset;
        const int h = GetClientSize().y;
        for (int c = 0; c < m_list->GetColumnCount(); ++c) {
            const int w = m_list->m_widths[c];
            const wxRect cell(left, 0, w, h);
            // Captions are cut with an ellipsis to the width less 8 and centred. Each column's
            // separator is drawn on its last pixel, 4 pixels in from top and bottom.
            dc.DrawLabel(wxControl::Ellipsize(m_list->m_headings[c], dc, wxELLIPSIZE_END,
                                              std::max(0, w - 8)),
                         cell.Deflate(4, 0), wxALIGN_CENTER);
            dc.DrawLine(left + w - 1, 4, left + w - 1, h - 4);
            left += w;
        }
    }

    CMyColorListCtrlEx* m_list;
    int m_offset = 0;
    int m_dragging = -1;
    int m_dragStart = 0;
    int m_pressed = -1;
};

// The rows, scrolled by pixels sideways and by rows down.
class CMyColorListCtrlEx::Body : public wxScrolled<wxWindow> {
public:
    explicit Body(CMyColorListCtrlEx* list)
        : wxScrolled<wxWindow>(list, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxBORDER_NONE | wxHSCROLL | wxVSCROLL),
          m_list(list) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // Scroll units are one pixel across and one row down. GetViewStart().x is therefore a
        // pixel offset the header uses as is, while .y counts rows.
        SetScrollRate(1, LIST_ROW_HEIGHT);
        Bind(wxEVT_PAINT, &Body::OnPaint, this);
        // Order of effects: the row is selected first, which sends ITEM_SELECTED, then the tick
        // toggles. ITEM_FOCUSED comes last, even for a click outside the rows (row -1).
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
            const long row = RowAt(e.GetPosition());
            const int column = ColumnAt(e.GetPosition());
            if (row >= 0) m_list->Select(row);
            SetFocus();
            // Any click in column 0's cell toggles the tick, not just a click on the drawn square.
            if (row >= 0 && column == 0 && m_list->m_bCheckBoxes) {
                m_list->CheckItem(row, !m_list->IsItemChecked(row));
            }
            m_list->SendListEvent(wxEVT_LIST_ITEM_FOCUSED, row, column);
        });
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
            const long row = RowAt(e.GetPosition());
            if (row >= 0)
                m_list->SendListEvent(wxEVT_LIST_ITEM_ACTIVATED, row, ColumnAt(e.GetPosition()));
        });
        Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
            const long row = RowAt(e.GetPosition());
            // The row under a right click is selected before the event is sent. Outside the rows
            // the selection is left as it was.
            if (row >= 0) m_list->Select(row);
            m_list->SendListEvent(wxEVT_LIST_ITEM_RIGHT_CLICK, row, ColumnAt(e.GetPosition()));
        });
        // The header follows sideways scrolling.
        Bind(wxEVT_SCROLLWIN_THUMBTRACK, &Body::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &Body::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_LINEUP, &Body::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_LINEDOWN, &Body::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_PAGEUP, &Body::OnScroll, this);
        Bind(wxEVT_SCROLLWIN_PAGEDOWN, &Body::OnScroll, this);
    }
    long RowAt(const wxPoint& client) const {
        // Works in unscrolled coordinates. Were the row height 20 and the list scrolled down 3
        // rows, a click at y 25 lies at 85, row 4. Points below the last row give -1.
        const wxPoint p = CalcUnscrolledPosition(client);
        if (p.y < 0) return -1;
        const long row = p.y / LIST_ROW_HEIGHT;
        return row < m_list->GetItemCount() ? row : -1;
    }
    // The column under a point of the body's client area, or -1.
    int ColumnAt(const wxPoint& client) const {
        // Unscrolled x already includes the sideways scroll, so no header offset is needed here.
        const int x = CalcUnscrolledPosition(client).x;
        int left = 0;
        for (int c = 0; c < m_list->GetColumnCount(); ++c) {
            const int w = m_list->m_widths[c];
            if (x >= left && x < left + w) return c;
            left += w;
        }
        return -1;
    }
    // A change of language (the program lays every window out again in its
    // direction) opens the rows at their reading start, as a fresh start in
    // that language does: a sideways position kept from before would show
    // the far columns first, mirrored ones in a right-to-left language.
    void SetLayoutDirection(wxLayoutDirection dir) override {
        wxScrolled<wxWindow>::SetLayoutDirection(dir);
        // A y of -1 leaves the vertical position alone; only the sideways start returns to 0
        // before the header is told.
        Scroll(0, -1);
        m_list->m_header->SetOffset(GetViewStart().x);
    }
    void Resize() {
        // The virtual size is the sum of all widths by the row count times the row height, so
        // scroll bars and the painted range follow every change of columns or rows.
        const int total = std::accumulate(m_list->m_widths.begin(), m_list->m_widths.end(), 0);
        SetVirtualSize(total, static_cast<int>(m_list->m_rows.size()) * LIST_ROW_HEIGHT);
        Refresh();
    }

private:
    void OnScroll(wxScrollWinEvent& e) {
        // Skip lets the scrolled window handle the event itself. CallAfter then reads the view
        // start after that scroll has happened, so the header gets the new position.
        e.Skip();
        CallAfter([this] { m_list->m_header->SetOffset(GetViewStart().x); });
    }
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        // After DoPrepareDC, drawing uses unscrolled coordinates, so row r is drawn at r times the
        // row height.
        DoPrepareDC(dc);
        const wxSize client = GetClientSize();
        const wxPoint origin = CalcUnscrolledPosition(wxPoint(0, 0));
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        dc.SetFont(m_list->GetFont());
        const auto& widths = m_list->m_widths;
        const int total = std::accumulate(widths.begin(), widths.end(), 0);
        // Only rows overlapping the view are painted. first is the row at the top edge; last is
        // one past the row at the bottom edge, capped at the row count.
        const long first = origin.y / LIST_ROW_HEIGHT;
        const long last =
            std::min<long>(m_list->GetItemCount(), (origin.y + client.y) / LIST_ROW_HEIGHT + 1);
        const wxPen grid(ColourRef(LIST_GRID));
        for (long row = first; row < last; ++row) {
            const int top = static_cast<int>(row) * LIST_ROW_HEIGHT;
            const bool selected = m_list->m_selected[row];
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(ColourRef(ListRowColour(row, selected))));
            dc.DrawRectangle(0, top, total, LIST_ROW_HEIGHT);
            // Right of the last column: the band colour up to the edge.
            const int rest = std::max(origin.x + client.x - total, 0);
            dc.SetBrush(wxBrush(ColourRef(ListFillerColour(row))));
            dc.DrawRectangle(total, top, rest, LIST_ROW_HEIGHT);
            int left = 0;
            for (size_t c = 0; c < widths.size(); ++c) {
                const wxRect cell(left, top, widths[c], LIST_ROW_HEIGHT);
                // A row shorter than the column count draws empty text in the missing cells.
                const wxString& text =
                    c < m_list->m_rows[row].size() ? m_list->m_rows[row][c] : wxString();
                if (c == 0 && m_list->m_bCheckBoxes) {
                    DrawCheckBox(dc, cell, m_list->m_checked[row]);
                }
                dc.SetTextForeground(*wxBLACK);
                dc.DrawLabel(
                    wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(0, widths[c] - 8)),
                    cell.Deflate(4, 0),
                    (m_list->m_bCentred ? wxALIGN_CENTER_HORIZONTAL : wxALIGN_LEFT) |
                        wxALIGN_CENTER_VERTICAL);
                dc.SetPen(grid);
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                // Each frame starts one pixel up and left, so neighbouring cells share one grid
                // line instead of drawing two side by side.
                dc.DrawRectangle(left - 1, top - 1, widths[c] + 1, LIST_ROW_HEIGHT + 1);
                left += widths[c];
            }
            dc.SetPen(grid);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            // The filler area gets a frame of its own only when the view reaches past the last
            // column.
            if (rest > 0) dc.DrawRectangle(total - 1, top - 1, rest + 1, LIST_ROW_HEIGHT + 1);
        }
    }

    CMyColorListCtrlEx* m_list;
};

CMyColorListCtrlEx::CMyColorListCtrlEx(wxWindow* parent, int id, const wxPoint& pos,
                                       const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE) {
    // Body clears its background to this colour before drawing rows.
    SetBackgroundColour(*wxWHITE);
    m_header = new Header(this);
    m_body = new Body(this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { Relayout(); });
    Relayout();
}

void CMyColorListCtrlEx::Relayout() {
    const wxSize size = GetClientSize();
    // The header takes a fixed strip at the top and the body takes the rest, with its height never
    // below zero.
    m_header->SetSize(0, 0, size.x, LIST_HEADER_HEIGHT);
    m_body->SetSize(0, LIST_HEADER_HEIGHT, size.x, std::max(0, size.y - LIST_HEADER_HEIGHT));
    m_body->Resize();
}

int CMyColorListCtrlEx::InsertColumn(int column, const wxString& heading, int width) {
    // Positions are clamped, so a negative index inserts first and any index past the end appends.
    // A negative width is stored as 0.
    column = std::clamp(column, 0, GetColumnCount());
    m_headings.insert(m_headings.begin() + column, heading);
    m_widths.insert(m_widths.begin() + column, std::max(0, width));
    for (auto& row : m_rows) {
        // A row gets an empty cell here only if it already reaches this position. With 2 cells and
        // an insert at column 3, the row stays at 2 cells and reads empty there.
        if (static_cast<size_t>(column) <= row.size()) row.insert(row.begin() + column, wxString());
    }
    m_header->Refresh();
    m_body->Resize();
    return column;
}

int CMyColorListCtrlEx::GetColumnWidth(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_widths[column] : 0;
}

void CMyColorListCtrlEx::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount()) return;
    m_widths[column] = std::max(0, width);
    m_header->Refresh();
    m_body->Resize();  // the grid stays aligned
}

// Measures with the list font on the body's DC: the widest of the heading and every non-empty
// cell, plus PAD. A widest text of 60 gives 69.
int CMyColorListCtrlEx::ColumnContentWidth(int column) const {
    if (column < 0 || column >= GetColumnCount()) return 0;
    // Texts keep 4 pixels each side and one more for the grid line.
    constexpr int PAD = 4 + 4 + 1;
    wxClientDC dc(m_body);
    dc.SetFont(GetFont());
    int width = dc.GetTextExtent(m_headings[column]).x;
    if (column == 0 && m_bCheckBoxes) width = std::max(width, CHECK_BOX);
    for (const auto& cells : m_rows) {
        if (static_cast<size_t>(column) < cells.size() && !cells[column].empty())
            width = std::max(width, dc.GetTextExtent(cells[column]).x);
    }
    return width + PAD;
}

// Moves as little as needed. If the right edge lies past the view it is aligned right; then if the
// left edge lies before the start it is aligned left, so a column wider than the view shows from
// its left. For widths 100, 150 and 200, a view of 180, start 0 and column 2: right 450 gives
// start 270, then left 250 gives 250.
void CMyColorListCtrlEx::ScrollToColumn(int column) {
    if (column < 0 || column >= GetColumnCount()) return;
    const int left = std::accumulate(m_widths.begin(), m_widths.begin() + column, 0);
    const int right = left + m_widths[column];
    const int view = m_body->GetClientSize().x;
    int start = m_body->GetViewStart().x;
    if (right > start + view) start = right - view;
    if (left < start) start = left;
    m_body->Scroll(std::max(0, start), -1);
    // The header takes the view start the body actually reached, which may differ from the one
    // asked for.
    m_header->SetOffset(m_body->GetViewStart().x);
}

wxRect CMyColorListCtrlEx::GetColumnRect(int column) const {
    if (column < 0 || column >= GetColumnCount()) return {};
    const int left = std::accumulate(m_widths.begin(), m_widths.begin() + column, 0);
    // The header strip is at the top of the list, so header coordinates less the sideways scroll
    // are the list's client coordinates.
    return {left - m_body->GetViewStart().x, 0, m_widths[column], LIST_HEADER_HEIGHT};
}

int CMyColorListCtrlEx::GetVisibleWidth() const {
    return m_body->GetClientSize().x;
}

wxString CMyColorListCtrlEx::GetColumnHeading(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_headings[column] : wxString();
}

void CMyColorListCtrlEx::SetColumnHeading(int column, const wxString& heading) {
    if (column < 0 || column >= GetColumnCount()) return;
    m_headings[column] = heading;
    m_header->Refresh();
}

long CMyColorListCtrlEx::InsertItem(long row, const wxString& text) {
    row = std::clamp<long>(row, 0, GetItemCount());
    // Each new row gets one cell per column, and at least one so cells[0] exists even with no
    // columns. The new row starts unselected and unticked, with data 0.
    std::vector<wxString> cells(std::max<size_t>(1, m_widths.size()));
    cells[0] = text;
    m_rows.insert(m_rows.begin() + row, std::move(cells));
    m_selected.insert(m_selected.begin() + row, false);
    m_checked.insert(m_checked.begin() + row, false);
    m_data.insert(m_data.begin() + row, 0);
    m_body->Resize();
    return row;
}

void CMyColorListCtrlEx::SetItemText(long row, int column, const wxString& text) {
    if (row < 0 || row >= GetItemCount() || column < 0) return;
    auto& cells = m_rows[row];
    // Cells past the last column are kept but never drawn, since painting stops at the column
    // count.
    if (static_cast<size_t>(column) >= cells.size()) cells.resize(column + 1);
    cells[column] = text;
    m_body->Refresh();
}

void CMyColorListCtrlEx::SetItems(std::vector<std::vector<wxString>> rows) {
    // Rows are taken as given, even with differing cell counts. No event is sent for the cleared
    // selection or ticks.
    m_rows = std::move(rows);
    m_selected.assign(m_rows.size(), false);
    m_checked.assign(m_rows.size(), false);
    m_data.assign(m_rows.size(), 0);
    m_body->Resize();
}

wxString CMyColorListCtrlEx::GetItemText(long row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0) return {};
    const auto& cells = m_rows[row];
    return static_cast<size_t>(column) < cells.size() ? cells[column] : wxString();
}

bool CMyColorListCtrlEx::DeleteItem(long row) {
    if (row < 0 || row >= GetItemCount()) return false;
    // All four row vectors lose the same index, so every later row index shifts down by one.
    m_rows.erase(m_rows.begin() + row);
    m_selected.erase(m_selected.begin() + row);
    m_checked.erase(m_checked.begin() + row);
    m_data.erase(m_data.begin() + row);
    m_body->Resize();
    return true;
}

void CMyColorListCtrlEx::DeleteAllItems() {
    m_rows.clear();
    m_selected.clear();
    m_checked.clear();
    m_data.clear();
    m_body->Resize();
}

void CMyColorListCtrlEx::Select(long row, bool on) {
    if (row < 0 || row >= GetItemCount()) return;
    // One row at a time, as the pages use it.
    if (on) std::fill(m_selected.begin(), m_selected.end(), false);
    m_selected[row] = on;
    m_body->Refresh();
    if (on) SendListEvent(wxEVT_LIST_ITEM_SELECTED, row, 0);
}

bool CMyColorListCtrlEx::IsSelected(long row) const {
    return row >= 0 && row < GetItemCount() && m_selected[row];
}

long CMyColorListCtrlEx::GetFirstSelected() const {
    // The lowest selected index, or -1 when nothing is selected.
    const auto it = std::find(m_selected.begin(), m_selected.end(), true);
    return it == m_selected.end() ? -1 : static_cast<long>(it - m_selected.begin());
}

void CMyColorListCtrlEx::EnableCheckBoxes(bool on) {
    m_bCheckBoxes = on;
    m_body->Refresh();
}

bool CMyColorListCtrlEx::IsItemChecked(long row) const {
    return row >= 0 && row < GetItemCount() && m_checked[row];
}

void CMyColorListCtrlEx::CheckItem(long row, bool check) {
    // An unchanged tick returns early, so it sends no event.
    if (row < 0 || row >= GetItemCount() || m_checked[row] == check) return;
    m_checked[row] = check;
    m_body->Refresh();
    SendListEvent(check ? wxEVT_LIST_ITEM_CHECKED : wxEVT_LIST_ITEM_UNCHECKED, row, 0);
}

void CMyColorListCtrlEx::SetItemData(long row, long data) {
    if (row >= 0 && row < GetItemCount()) m_data[row] = data;
}

long CMyColorListCtrlEx::GetItemData(long row) const {
    return row >= 0 && row < GetItemCount() ? m_data[row] : 0;
}

bool CMyColorListCtrlEx::GetItemRect(long row, wxRect& rect) const {
    if (row < 0 || row >= GetItemCount()) return false;
    // The row's scrolled top in the body plus the body's place below the header gives list
    // coordinates. The width covers all columns, not just the visible part.
    const wxPoint top =
        m_body->CalcScrolledPosition(wxPoint(0, static_cast<int>(row) * LIST_ROW_HEIGHT));
    const int total = std::accumulate(m_widths.begin(), m_widths.end(), 0);
    rect = wxRect(top + m_body->GetPosition(), wxSize(total, LIST_ROW_HEIGHT));
    return true;
}

long CMyColorListCtrlEx::HitTest(const wxPoint& point) const {
    // The point is moved into the body's client coordinates before RowAt, so the header strip and
    // anything above row 0 give -1.
    return m_body->RowAt(point - m_body->GetPosition());
}

void CMyColorListCtrlEx::SendListEvent(wxEventType type, long row, int column) {
    wxListEvent e(type, GetId());
    e.SetEventObject(this);
    e.m_itemIndex = row;
    e.m_col = column;
    // ProcessEvent delivers the event at once on the list's own handler. wxListEvent is a command
    // event, so unhandled it travels up to the parent.
    GetEventHandler()->ProcessEvent(e);
}
