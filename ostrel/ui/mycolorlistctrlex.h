// The banded report list of the device list page and the capacity
// calculator, drawn by itself: a dark header whose column dividers the user
// may drag where the resizable-columns mask allows, rows banded in two
// greys, selected rows in the selection colour, and a white grid around
// every cell. Colours and rules come from skinlook.h.
//
// Events, sent to the parent like the standard list's: wxEVT_LIST_COL_CLICK
// (GetColumn), wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_ACTIVATED (double
// click) and wxEVT_LIST_ITEM_RIGHT_CLICK (GetIndex, GetColumn: the clicked
// cell; index -1 outside the rows), wxEVT_LIST_ITEM_FOCUSED for every
// left click (GetIndex, GetColumn; -1 outside the rows) and
// wxEVT_LIST_COL_END_DRAG when the user has dragged a divider (GetColumn).
// With check boxes (the capacity calculator) column 0 shows each row's box,
// a left click in that cell toggles it, and every change of a tick, the
// user's or CheckItem's, sends wxEVT_LIST_ITEM_CHECKED or
// wxEVT_LIST_ITEM_UNCHECKED (GetIndex). User-interface thread.
#pragma once

#include <wx/listbase.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <vector>

class CMyColorListCtrlEx : public wxWindow {
public:
    CMyColorListCtrlEx(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    int InsertColumn(int column, const wxString& heading, int width);
    int GetColumnCount() const { return static_cast<int>(m_widths.size()); }
    int GetColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    void SetColumnHeading(int column, const wxString& heading);
    wxString GetColumnHeading(int column) const;
    // The width a column needs to show its header and every cell whole.
    int ColumnContentWidth(int column) const;
    // Scrolls sideways so the column shows (as much of it as the list has
    // room for), and where its header cell then is in the list's client
    // area (empty for no such column).
    void ScrollToColumn(int column);
    wxRect GetColumnRect(int column) const;
    // The width of the rows' visible part (the list's, less a vertical
    // scroll bar).
    int GetVisibleWidth() const;
    // Bit i set: the user may drag the divider of column i.
    void SetResizableColumns(uint32_t mask) { m_resizable = mask; }

    long GetItemCount() const { return static_cast<long>(m_rows.size()); }
    long InsertItem(long row, const wxString& text);
    void SetItemText(long row, int column, const wxString& text);
    // Replaces every row at once (cells in column order); no row selected.
    void SetItems(std::vector<std::vector<wxString>> rows);
    // Cell texts centred (true) or left-aligned (the default).
    void SetColumnsCentred(bool centred) { m_bCentred = centred; }
    // A check box in column 0 of every row (off by default).
    void EnableCheckBoxes(bool on = true);
    bool IsItemChecked(long row) const;
    void CheckItem(long row, bool check);
    // A number the owner keeps with a row (0 for a new row).
    void SetItemData(long row, long data);
    long GetItemData(long row) const;
    // A row's rectangle in the list's client area; false for no such row.
    bool GetItemRect(long row, wxRect& rect) const;
    wxString GetItemText(long row, int column = 0) const;
    bool DeleteItem(long row);
    void DeleteAllItems();

    void Select(long row, bool on = true);
    bool IsSelected(long row) const;
    long GetFirstSelected() const;
    // The row at a point of the list's client area, or -1.
    long HitTest(const wxPoint& point) const;

private:
    class Header;
    class Body;
    void Relayout();
    void SendListEvent(wxEventType type, long row, int column);

    Header* m_header = nullptr;
    Body* m_body = nullptr;
    std::vector<wxString> m_headings;
    std::vector<int> m_widths;
    std::vector<std::vector<wxString>> m_rows;
    std::vector<bool> m_selected;
    std::vector<bool> m_checked;
    std::vector<long> m_data;
    uint32_t m_resizable = 0;
    bool m_bCentred = false;
    bool m_bCheckBoxes = false;
};
