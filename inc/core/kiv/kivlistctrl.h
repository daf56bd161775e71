// The list control: an optional header row of column titles above a grid of
// body rows. Each cell holds a text, an optional check box, up to four images
// and a few flags; each row holds host data, hover and selection marks. A
// mask filters the rows by their column-0 texts; two built-in scroll bars
// appear when the rows or the columns do not fit.
#pragma once

#include <climits>
#include <map>

#include "kivcontrol.h"
#include "zanlistt.h"
#include "zanmask.h"
#include "zanstring.h"

struct tag_Kiv_IMAGE;
class IKivStaticTip;

// Cell and row state bits.
enum : unsigned {
    KIVLIST_STATE_HOVER = 0x2,
    KIVLIST_STATE_SELECTED = 0x4,
};

// Pixels that the columns keep free at the right while they can be resized.
constexpr int KIVLIST_RESIZE_RESERVE = 10;
// Shortest scroll-bar thumb, in both directions.
constexpr int KIVLIST_MIN_THUMB = 20;
// Narrowest column a header drag may leave (widths above it only).
constexpr int KIVLIST_MIN_COLUMN = 20;
// Largest grid SetCapacity allocates (cells and rows), in bytes.
constexpr unsigned long long KIVLIST_MAX_GRID_BYTES = 1ULL << 30;
// Tallest row or header SetRowHeight and SetHeaderHeight take: far taller
// than any screen, yet a view's rows, with the rows kept placed around it,
// still have their edges in int.
constexpr int KIVLIST_MAX_ROW_HEIGHT = 1 << 16;

// One cell. Owns its wide and short texts; images belong to the host.
class KIV_EXPORT IKivListCtrlItem {
public:
    IKivListCtrlItem() = default;
    IKivListCtrlItem(const IKivListCtrlItem&) = delete;
    IKivListCtrlItem& operator=(const IKivListCtrlItem&) = delete;
    ~IKivListCtrlItem();

    // Sets the rectangle and re-places the check box (when it has a height).
    void SetRect(const tag_KivRect& rect);
    // Shows the check box sized from the row height h, or drops it.
    void SetCheckBox(bool bShow, int h);
    // Copies the text and converts it anew; the short text goes.
    void SetText(const char* pText);
    // Empty text, no wide or short text.
    void ClearText();
    // The image state shown (0 to 3), -1 for none.
    int GetImageState() const { return static_cast<int>(nImageState) - 1; }
    void SetImageState(int nState) { nImageState = static_cast<unsigned>(nState + 1); }
    // In 64 bits and kept in int: a row far out of view may stand at the
    // edge of int.
    int Right() const { return ClampInt(1LL * rect.x + rect.w); }
    int Bottom() const { return ClampInt(1LL * rect.y + rect.h); }
    static int ClampInt(long long v) {
        return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    }

    int nRow = 0;
    int nColumn = 0;
    CZanString text;
    char16_t* szTextW = nullptr;
    char16_t* szTextShort = nullptr;
    unsigned nLengthW = 0;
    unsigned nAlign = 0;
    tag_KivRect rect{0, 0, 0, 0};
    bool bCheckBox = false;
    bool bHeader = false;
    tag_KivRect rectCheckBox{0, 0, 0, 0};
    bool bChecked = false;
    unsigned nState = 0;
    int nBorderWidth = 1;
    int nOriginalWidth = 0;
    bool bColumnBorder = false;
    unsigned nImageState = 0;  // stored plus one: 0 is none
    bool bDisabled = false;
    tag_Kiv_IMAGE* pImages[4] = {};
    // Bumped by every change of the text (SetText, ClearText): what the
    // drawing keeps of a text names the change it was made for.
    unsigned nTextSerial = 0;
    // The drawing's fitting of the text, kept with what it was made for:
    // the text of change nShortSerial, nShortRoom pixels at nShortFont
    // points (0: not fitted yet). szTextShort is the shortened form, null
    // where the whole text fits. Redone only when one of them changes.
    unsigned nShortSerial = 0;
    int nShortRoom = 0;
    int nShortFont = 0;
};

// One row: a run of cells and the row's own data. The header row owns its
// cells; a body row points into the control's cell array.
class KIV_EXPORT IKivListCtrlRow {
public:
    IKivListCtrlRow() = default;
    IKivListCtrlRow(const IKivListCtrlRow&) = delete;
    IKivListCtrlRow& operator=(const IKivListCtrlRow&) = delete;
    ~IKivListCtrlRow();

    IKivListCtrlItem* GetCell(int nColumn) const {
        return pCells && nColumn >= 0 && nColumn < nCount ? &pCells[nColumn] : nullptr;
    }
    // Frees the copied data; the host pointer stays.
    void FreeData();

    IKivListCtrlItem* pCells = nullptr;
    int nIndex = 0;
    int nCount = 0;
    void* pData = nullptr;
    void* pDataEx = nullptr;
    unsigned nState = 0;
    bool bOwnsCells = false;
    // Pixels that fitting the last column to the width added to it.
    int nFit = 0;
};

// The body: the rows, as many as the capacity.
class KIV_EXPORT IKivListCtrlBody {
public:
    explicit IKivListCtrlBody(int nRows);
    IKivListCtrlBody(const IKivListCtrlBody&) = delete;
    IKivListCtrlBody& operator=(const IKivListCtrlBody&) = delete;
    ~IKivListCtrlBody();

    IKivListCtrlRow* GetRow(int nRow) const {
        return pRows && nRow >= 0 && nRow < nCount ? &pRows[nRow] : nullptr;
    }

    IKivListCtrlRow* pRows = nullptr;
    int nCount = 0;
    int nLastRow = 0;
};

// What the event handlers get: the selected row when the record was filled,
// the cell's row, column and image state (-1 for none).
struct _tagITEM {
    int nSelectedRow;
    int nRow;
    int nColumn;
    int nImageState;
};

// Threads: every operation runs on the host's or event-loop thread; OnDraw on
// the screen's render thread. Operations that change what is drawn hold the
// screen's render lock, so a frame never reads a freed text or a half-made
// layout.
class KIV_EXPORT IKivListCtrl : public IKivControl {
public:
    explicit IKivListCtrl(const char* pName);
    // The control owns its grid: copies would free it twice.
    IKivListCtrl(const IKivListCtrl&) = delete;
    IKivListCtrl& operator=(const IKivListCtrl&) = delete;
    ~IKivListCtrl() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. Takes the tier's font, border and heights and makes
    // the tool tip.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool ShowWindow(bool bRedraw) override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    // Mouse input; points arrive in screen coordinates.
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonDbClick(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) override;
    void OnMouseLeave() override;

    // Click, double click, selection, check and image handlers; each gets a
    // _tagITEM that lives for the call (the click in pop-up mode may get
    // null: a press outside the list).
    void SetEvents(KivEventHandler pfnClick, KivEventHandler pfnDbClick, KivEventHandler pfnSelect,
                   KivEventHandler pfnCheck, KivEventHandler pfnImage);

    // The grid is sized once; later calls do nothing. A grid of more than
    // INT_MAX cells or KIVLIST_MAX_GRID_BYTES, or one memory cannot be found
    // for, is refused with nothing attached (a later call may still size it).
    void SetCapacity(unsigned nRows, unsigned nColumns);
    void SetHeaderCapacity(unsigned nColumns);
    // The column index, or -1 without a header or for a column out of range.
    int InsertColumn(const char* pText, unsigned nAlign, int nWidth, int nColumn);
    // Row -1 writes the header. 0, or -1 when there is no such cell. A row
    // written past the last one adds rows but leaves the scroll bars as
    // they are: the caller calls Refresh (or MoveWindow, ShowWindow) once
    // after a batch of rows, so a fill does not lay the list out row by row.
    int SetItemText(const char* pText, int nRow, int nColumn, bool bRedraw);
    const char* GetItemText(int nRow, int nColumn);
    char16_t* GetItemTextUnicode(int nRow, int nColumn);
    int GetRowCount() const { return m_nLastRow + 1; }
    int GetColumnCount() const { return m_nColumnCount; }
    int GetCapacity() const { return m_nCapacity; }
    // Copies size bytes (a zeroed block for null data; none for size 0).
    void SetItemData(int nRow, void* pData, unsigned nSize);
    void* GetItemData(int nRow);
    void SetItemDataEx(int nRow, void* pData);
    void* GetItemDataEx(int nRow);
    // Row -1: every row and the header cell of that column.
    void SetCheckBox(int nRow, int nColumn, bool bShow);
    void SetItemCheckBoxChecked(int nRow, int nColumn, bool bChecked);
    bool GetItemCheckBoxChecked(int nRow, int nColumn);
    void SetItemImage(int nRow, int nColumn, tag_Kiv_IMAGE* pImage, unsigned nState, bool bRedraw);
    void SetItemImageState(int nRow, int nColumn, unsigned nState);
    unsigned GetItemImageState(int nRow, int nColumn);
    void SetRowDisable(int nRow, bool bDisable);
    // Shows only the rows whose bit is set (null: all), by their column-0
    // texts saved at the first call. The mask stays the caller's.
    bool SetMask(tag_ZANMASK* pMask);
    void DeleteAllItems();
    // Marks the row selected and scrolls it into view; a negative row clears
    // the selection and scrolls back to the first row; a row past the last
    // one does nothing. It scrolls by the scroll bar of the last Refresh:
    // rows added since then are reached only after the caller's Refresh.
    void SetSelectedRow(int nRow);
    int GetSelectedRow() const { return m_nSelectedRow; }
    int GetHoverRow() const { return m_nHoverRow; }

    // Layout. Refresh works out the scroll bars for the rows written so far.
    void Refresh() { Adjust(); }
    // 0, or ZAN_ERR_ARG (nothing changes) for a header height below 0 or a
    // row height below 1, or either above KIVLIST_MAX_ROW_HEIGHT. A new
    // height applies at once: the header and the rows in view are placed and
    // drawn at it (rows that come into view later too), the top row kept
    // where the new pages allow, the scroll bars worked out again.
    int SetHeaderHeight(int h);
    int SetRowHeight(int h);
    int GetHeaderHeight() const { return m_nHeaderHeight; }
    int GetRowHeight() const { return m_nRowHeight; }
    // SetHeaderHeight(0): the header row stays, of no height.
    void HideHeader();
    void EnableChangeColumnWidth(bool bEnable);
    void SetItemBoderWidth(int nWidth);
    void ShowColumnBorder(int nColumn, bool bShow);
    void ShowHeaderColumnBorder(int nColumn, bool bShow);

    // Colours (0xAABBGGRR); no redraw.
    using IKivControl::SetColorBackground;
    using IKivControl::SetColorBorder;
    using IKivControl::SetColorText;
    void SetColorBackground(unsigned nState, unsigned nColor);
    void SetColorBorder(unsigned nState, unsigned nColor);
    void SetColorText(unsigned nState, unsigned nColor);
    void SetColorCheckBox(unsigned nState, unsigned nColor);
    void SetColorCheckBoxBorder(unsigned nState, unsigned nColor);
    void SetColorCheckBoxChecked(unsigned nState, unsigned nColor);
    void SetColorCheckBoxText(unsigned nState, unsigned nColor);
    void SetColorHeaderBackground(unsigned nColor);
    void SetColorItemBorder(unsigned nColor);
    void SetColorScrollbarChannel(unsigned nColor);
    void SetColorScrollbarThumb(unsigned nColor);
    // Kept; the tip draws in its own class colours.
    void SetColorToolTipText(unsigned nColor) { m_clrToolTipText = nColor; }
    void SetColorToolTipBackground(unsigned nColor) { m_clrToolTipBackground = nColor; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultColorCheckBox(unsigned nState, unsigned nColor);
    static void SetDefaultColorCheckBoxBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorCheckBoxChecked(unsigned nState, unsigned nColor);
    static void SetDefaultColorCheckBoxText(unsigned nState, unsigned nColor);
    static void SetDefaultColorHeaderBackground(unsigned nColor);
    static void SetDefaultColorItemBorder(unsigned nColor);
    static void SetDefaultColorScrollbarChannel(unsigned nColor);
    static void SetDefaultColorScrollbarThumb(unsigned nColor);
    static void SetDefaultColorToolTipText(unsigned nColor);
    static void SetDefaultColorToolTipBackground(unsigned nColor);
    // Heights refused by SetHeaderHeight and SetRowHeight are ignored.
    static void SetDefaultHeaderHeight(int h);
    static void SetDefaultRowHeight(int h);
    static void SetDefaultScrollbarHorizontalHeight(int h);
    static void SetDefaultScrollbarVerticalWidth(int w);
    // The check-mark images (enabled, disabled); null draws the mark as text.
    static void SetDefaultImageCheckBox(tag_Kiv_IMAGE* pEnabled, tag_Kiv_IMAGE* pDisabled);
    // The check-mark text (UTF-8) of every list control; null restores the
    // check sign.
    static void SetDefaultChecked(const char* pText);
    static const char16_t* GetDefaultChecked();
    // Frees the shared check-mark text; the library's shutdown calls it.
    static int KivListCtrlInvalidate();

protected:
    // The combo box drives its drop-down through the pop-up operations.
    friend class IKivComboBox;

    IKivListCtrlItem* GetItem(int nRow, int nColumn) const;
    IKivListCtrlItem* GetHeaderCell(int nColumn) const;
    IKivListCtrlRow* GetBodyRow(int nRow) const;
    bool IsRowValid(int nRow) const { return nRow <= m_nLastRow; }
    bool IsItemValid(const IKivListCtrlItem* pItem) const;
    void GetItemInfo(const IKivListCtrlItem* pItem, _tagITEM& info) const;
    void SetRowState(int nRow, unsigned nState);
    void ResetRowState(int nRow, unsigned nState);
    void DeleteItems();
    void SetHeaderCheckBoxChecked(int nColumn, bool bChecked);
    void SetBodyCheckBoxChecked(int nColumn, bool bChecked);
    int FindComboBox(const char* pText) const;
    void GetSelectedRow(int& nRow, int& nOriginal) const;
    // Hit tests in control coordinates (inclusive edges).
    IKivListCtrlItem* GetItem(const tag_KivPoint& point) const;
    bool PtInBody(const tag_KivPoint& point);
    bool PtInScrollbarVertical(const tag_KivPoint& point);
    bool PtInScrollbarHorizontal(const tag_KivPoint& point);
    bool PtInThumbVertical(const tag_KivPoint& point);
    bool PtInThumbHorizontal(const tag_KivPoint& point);
    bool PtInChangeCloumnWidthRect(const IKivListCtrlItem* pItem, const tag_KivPoint& point);
    // Scrolling: a page towards the point, the rows to a thumb position.
    void PageVertical(const tag_KivPoint& point);
    void PageHorizontal(const tag_KivPoint& point);
    void MouseMoveThumbV(int y);
    void MouseMoveThumbH(int x);
    void ResetSelectRow();
    void SelectRightRow(int nRow);
    void HideStaticTip();
    // Pop-up mode: a drop-down owned by a combo box.
    void SetComboBox(const tag_KivRect& rect, void* pOwner);
    void* GetComboBox() const { return m_pComboBox; }
    void ResetComboxPage();
    // The header height the rows start under (0 without a header row).
    int BodyTop() const { return m_pHeader ? m_nHeaderHeight : 0; }
    void ClearHover();

    // The mask map: shown row -> original row.
    const std::map<int, int>& GetMaskMap() const { return m_mapMask; }

    // Layout and scroll bars.
    void Adjust();
    // The last column fitted to the width left by the others and the bars.
    void FitColumns();
    void AdjustColumnWidth(IKivListCtrlItem* pItem, tag_KivPoint& point);
    void AdjustBodyLastColumnWidth(int nColumn, int nDelta);
    int GetColumnTotalWidth() const;
    void CheckScrollBarState();
    void CheckScrollBar();
    void CheckThumbVertical();
    void CheckThumbHorizontal();
    void GetShowItemRect(tag_KivRect& rect);
    // Where the cells' texts end: the vertical bar's left edge while every
    // column shows, else no limit.
    int GetTextRight();
    void CalcToolTipRect(IKivListCtrlItem* pItem, tag_KivRect& rect);
    bool IsShowToolTip(IKivListCtrlItem* pItem);
    void UpdateAllItem(int nColumn, const tag_KivRect& rect, unsigned nAlign);
    // Columns from the client's left edge, moved left by the shift; the
    // header's last cell back to its given width.
    void LayoutColumns(int nShift);
    // Body rows at their unscrolled places, moved up by the shift.
    void LayoutRows(int nBase, long long nShift);
    // Takes row r's top as nTop + r * nPitch from now on.
    void SetRowsLayout(long long nTop, int nPitch);
    // The rows laid out again for a new header or row height, the top row
    // kept where the new pages allow, the scroll bars worked out again.
    void RelayRows();
    // Puts the cells of the rows near the view at their places; the others
    // keep what they last had, and drawing and hit tests skip them.
    void PlaceRows();
    // The rows PlaceRows has placed: every row before the first layout.
    void GetPlacedRows(int& nFirst, int& nLast) const;
    // The top of a body row under the current layout.
    int GetRowTop(int nRow) const;
    // Scrolls the columns to a horizontal thumb position.
    void ScrollColumnsToThumb(int x);
    // V: the client rectangle less the horizontal bar.
    void GetBarView(tag_KivRect& v);
    // The column widths without what fitting the last column added.
    int GetNaturalColumnWidth() const;

    void DrawBody(IKivDC* pDC);
    void DrawHeader(IKivDC* pDC);
    void DrawRow(IKivDC* pDC, IKivListCtrlRow* pRow);
    void DrawCell(IKivDC* pDC, IKivListCtrlItem* pItem);
    void DrawExtraLine(IKivDC* pDC);
    void DrawScrollBar(IKivDC* pDC);
    // The cell's text as it shows in that room: whole where it fits, else
    // its short text as the context fits it at its font (whole characters
    // and "..."); "..." alone where not even the dots fit, so the cell still
    // shows that it holds a text. Kept in the cell with the text, room and
    // font it was fitted for, and fitted again only when one of them changes.
    const char16_t* MakeShortText(IKivDC* pDC, IKivListCtrlItem* pItem, int nRoom);
    bool IsPopup() const { return m_pComboBox != nullptr; }
    void ClearBody();

    KivEventHandler m_pfnClick = nullptr;
    KivEventHandler m_pfnDbClick = nullptr;
    KivEventHandler m_pfnSelect = nullptr;
    KivEventHandler m_pfnCheck = nullptr;
    KivEventHandler m_pfnImage = nullptr;
    IKivListCtrlRow* m_pHeader = nullptr;
    IKivListCtrlBody* m_pBody = nullptr;
    IKivListCtrlItem* m_pPointedItem = nullptr;
    IKivListCtrlItem* m_pItems = nullptr;
    IKivListCtrlItem* m_pResizeItem = nullptr;
    int m_nCapacity = 0;
    int m_nColumnCount = 1;
    bool m_bButtonHeld = false;
    bool m_bScrollbarVertical = false;
    int m_nScrollbarVerticalWidth;
    tag_KivRect m_rectThumbVertical{0, 0, 0, 0};
    int m_nRowsPerPage = 0;
    bool m_bDragVertical = false;
    tag_KivPoint m_ptPress{0, 0};
    double m_dStepVertical = 0;
    double m_dFactorHorizontal = 0;
    int m_nTopRow = 0;
    tag_KivPoint m_ptDrag{0, 0};
    tag_KivPoint m_ptTip{0, 0};
    int m_nHoverRow = -1;
    int m_nSelectedRow = -1;
    bool m_bScrollbarHorizontal = false;
    bool m_bDragHorizontal = false;
    int m_nScrollbarHorizontalHeight;
    tag_KivRect m_rectThumbHorizontal{0, 0, 0, 0};
    int m_nLastRow = -1;
    int m_nPageCount = 0;
    bool m_bChangeColumnWidth = true;
    void* m_pComboBox = nullptr;
    IKivStaticTip* m_pToolTip = nullptr;
    tag_KivRect m_rectToolTip{0, 0, 0, 0};
    int m_nHeaderHeight;
    int m_nRowHeight;
    int m_nCheckBoxBorderWidth;
    unsigned m_clrHeaderBackground;
    unsigned m_clrItemBorder;
    unsigned m_clrScrollbarChannel;
    unsigned m_clrScrollbarThumb;
    unsigned m_clrToolTipText;
    unsigned m_clrToolTipBackground;
    unsigned m_clrCheckBox[ZANCONTROL_STATE_ALL];
    unsigned m_clrCheckBoxChecked[ZANCONTROL_STATE_ALL];
    unsigned m_clrCheckBoxBorder[ZANCONTROL_STATE_ALL];
    unsigned m_clrCheckBoxText[ZANCONTROL_STATE_ALL];
    std::map<int, int> m_mapMask;
    CZanListP<char>* m_pSavedTexts = nullptr;
    tag_ZANMASK* m_pMask = nullptr;
    // Vertical layout: row r's top is m_nRowsTop + r * m_nRowsPitch once
    // m_bRowsLaid; only rows m_nPlacedFirst to m_nPlacedLast hold it in
    // their cells, so that a scroll costs the rows in view, not the list.
    bool m_bRowsLaid = false;
    long long m_nRowsTop = 0;
    int m_nRowsPitch = 0;
    int m_nPlacedFirst = 0;
    int m_nPlacedLast = -1;

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static int s_nHeaderHeight;
    static int s_nRowHeight;
    static int s_nScrollbarVerticalWidth;
    static int s_nScrollbarHorizontalHeight;
    static int s_nCheckBoxBorderWidth;
    static unsigned s_clrCheckBox[ZANCONTROL_STATE_ALL];
    static unsigned s_clrCheckBoxChecked[ZANCONTROL_STATE_ALL];
    static unsigned s_clrCheckBoxBorder[ZANCONTROL_STATE_ALL];
    static unsigned s_clrCheckBoxText[ZANCONTROL_STATE_ALL];
    static unsigned s_clrHeaderBackground;
    static unsigned s_clrItemBorder;
    static unsigned s_clrScrollbarChannel;
    static unsigned s_clrScrollbarThumb;
    static unsigned s_clrToolTipText;
    static unsigned s_clrToolTipBackground;
    static tag_Kiv_IMAGE* s_pImageCheckBox[2];
    static char16_t* s_szCheckedUnicode;
};
