// List control: cells, rows, the grid and its contents (texts, check boxes,
// images, row data, masks).
#include <climits>
#include <new>
#include <cstdlib>
#include <cstring>

#include "kivkit.h"
#include "kivlistctrl.h"
#include "kivstatic.h"
#include "kivteardown.h"
#include "zanmutex.h"

// The check sign U+221A, in UTF-8 as every text of the library.
static const char CHECK_SIGN[] = "\xE2\x88\x9A";

// Class-wide colour defaults that every new control applies through ApplyDefaults in its
// constructor; they are also handed to KIV_DEFAULT_COLOR_SETTERS.
tag_KivCONTROL_DEFAULTS IKivListCtrl::s_defaults = {
    {0xFF422929, 0xFF422929, 0x00000000, 0xFFFAADDF},
    {0x00BBCCDD, 0x00BBCCDD, 0x00BBCCDD, 0x00BBCCDD},
    {0xFFFFFFFF, 0x005566FF, 0x005566FF, 0x005566FF},
};
// Class-wide sizes and colours that each constructor copies into the new control, so later changes
// reach only controls created afterwards.
int IKivListCtrl::s_nHeaderHeight = 60;
int IKivListCtrl::s_nRowHeight = 40;
int IKivListCtrl::s_nScrollbarVerticalWidth = 20;
int IKivListCtrl::s_nScrollbarHorizontalHeight = 20;
int IKivListCtrl::s_nCheckBoxBorderWidth = 2;
// Per-state tables, ZANCONTROL_STATE_ALL entries each, copied entry by entry by the constructor.
unsigned IKivListCtrl::s_clrCheckBox[ZANCONTROL_STATE_ALL] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00,
                                                              0xFFFFFFFF};
unsigned IKivListCtrl::s_clrCheckBoxChecked[ZANCONTROL_STATE_ALL] = {0x00FF0000, 0x00FF0000,
                                                                     0xFFFFFF00, 0x00FF0000};
unsigned IKivListCtrl::s_clrCheckBoxBorder[ZANCONTROL_STATE_ALL] = {0xFFFFFFFF, 0x005566FF,
                                                                    0xFFFFFF00, 0x005566FF};
unsigned IKivListCtrl::s_clrCheckBoxText[ZANCONTROL_STATE_ALL] = {0xFFFFFFFF, 0xFFFFFFFF,
                                                                  0xFF0000FF, 0xFFFFFFFF};
unsigned IKivListCtrl::s_clrHeaderBackground = 0x00664455;
unsigned IKivListCtrl::s_clrItemBorder = 0x00FFEEAA;
unsigned IKivListCtrl::s_clrScrollbarChannel = 0x00FFFFFF;
unsigned IKivListCtrl::s_clrScrollbarThumb = 0x007755FF;
unsigned IKivListCtrl::s_clrToolTipText = 0xFFFFFFFF;
unsigned IKivListCtrl::s_clrToolTipBackground = 0x00664455;
// The check box images and the check mark are not copied into controls here; they stay shared by
// the class.
tag_Kiv_IMAGE* IKivListCtrl::s_pImageCheckBox[2] = {nullptr, nullptr};
// Built by the first constructor, replaced by SetDefaultChecked and freed by
// KivListCtrlInvalidate, each of them under KivListCheckMarkMutex.
char16_t* IKivListCtrl::s_szCheckedUnicode = nullptr;

// Guards the shared check-mark text: render threads of several screens draw
// it while the host may replace it.
CZanMutex& KivListCheckMarkMutex() {
    // A function-local static is constructed on first use, so the mutex exists before any
    // constructor of a static control needs it.
    static CZanMutex s_mutex;
    return s_mutex;
}

// ---- cells, rows, body ----

IKivListCtrlItem::~IKivListCtrlItem() {
    // free ignores null, so cells that never had text need no check.
    free(szTextW);
    free(szTextShort);
}

void IKivListCtrlItem::SetRect(const tag_KivRect& r) {
    rect = r;
    // The box keeps 8 pixels from the cell's left and is centred vertically; it moves only once
    // SetCheckBox has given it a nonzero height.
    if (bCheckBox && rectCheckBox.h != 0) {
        rectCheckBox.x = rect.x + 8;
        rectCheckBox.y = rect.y + (rect.h - rectCheckBox.h) / 2;
    }
}

// The box is square and 16 pixels less than h: a 40-pixel row gives a 24x24 box at x+8, y+8 in a
// 40-high cell. Hiding keeps the old box rect.
void IKivListCtrlItem::SetCheckBox(bool bShow, int h) {
    bCheckBox = bShow;
    if (!bShow) return;
    rectCheckBox.h = h - 16;
    rectCheckBox.w = rectCheckBox.h;
    rectCheckBox.x = rect.x + 8;
    rectCheckBox.y = rect.y + (rect.h - rectCheckBox.h) / 2;
}

void IKivListCtrlItem::SetText(const char* pText) {
    // Both derived buffers are replaced: the wide copy is rebuilt at once from the new text, while
    // the shortened one is only freed here. The serial rises on every change so anything cached
    // against the old text can tell.
    text = pText;
    free(szTextW);
    free(szTextShort);
    szTextW = szTextShort = nullptr;
    ++nTextSerial;
    nLengthW = 0;
    IKivItem::TextM2W(text.GetBuffer(), szTextW, nLengthW);
}

// Like SetText with an empty text, except that no wide copy is built.
void IKivListCtrlItem::ClearText() {
    text.Empty(true);
    free(szTextW);
    free(szTextShort);
    szTextW = szTextShort = nullptr;
    ++nTextSerial;
    nLengthW = 0;
}

IKivListCtrlRow::~IKivListCtrlRow() {
    FreeData();
    // Only a row that owns its cells frees them; body rows point into the control's shared cell
    // block.
    if (bOwnsCells) delete[] pCells;
}

void IKivListCtrlRow::FreeData() {
    free(pData);
    pData = nullptr;
}

IKivListCtrlBody::IKivListCtrlBody(int nRows) : nCount(nRows) {
    // Rows are allocated only for a positive count; otherwise pRows keeps its default.
    if (nRows > 0) pRows = new IKivListCtrlRow[static_cast<size_t>(nRows)];
}

IKivListCtrlBody::~IKivListCtrlBody() {
    delete[] pRows;
}

// ---- construction ----

IKivListCtrl::IKivListCtrl(const char* pName)
    : IKivControl(pName, 8),
      m_nScrollbarVerticalWidth(s_nScrollbarVerticalWidth),
      m_nScrollbarHorizontalHeight(s_nScrollbarHorizontalHeight),
      m_nHeaderHeight(s_nHeaderHeight),
      m_nRowHeight(s_nRowHeight),
      m_nCheckBoxBorderWidth(s_nCheckBoxBorderWidth),
      m_clrHeaderBackground(s_clrHeaderBackground),
      m_clrItemBorder(s_clrItemBorder),
      m_clrScrollbarChannel(s_clrScrollbarChannel),
      m_clrScrollbarThumb(s_clrScrollbarThumb),
      m_clrToolTipText(s_clrToolTipText),
      m_clrToolTipBackground(s_clrToolTipBackground) {
    // Per-instance copies of the class defaults, so later default changes do not reach this
    // control.
    ApplyDefaults(s_defaults);
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) {
        m_clrCheckBox[i] = s_clrCheckBox[i];
        m_clrCheckBoxChecked[i] = s_clrCheckBoxChecked[i];
        m_clrCheckBoxBorder[i] = s_clrCheckBoxBorder[i];
        m_clrCheckBoxText[i] = s_clrCheckBoxText[i];
    }
    // The shared check mark is built once, under the mutex, by the first control constructed at
    // start or after KivListCtrlInvalidate.
    CZanGuard guard(KivListCheckMarkMutex());
    if (!s_szCheckedUnicode) {
        unsigned n = 0;
        TextM2W(CHECK_SIGN, s_szCheckedUnicode, n);
    }
}

IKivListCtrl::~IKivListCtrl() {
    // The tool tip is held by reference, while the header, body, saved texts and cell block are
    // owned. Body rows do not own their cells, so the block is freed here.
    if (m_pToolTip) m_pToolTip->Release();
    delete m_pHeader;
    delete m_pBody;
    delete m_pSavedTexts;
    delete[] m_pItems;
}

void IKivListCtrl::SetCapacity(unsigned nRows, unsigned nColumns) {
    // The body is allocated only once; later calls, including calls after DeleteAllItems, change
    // nothing.
    if (m_pBody) return;
    // The cells are counted in int, and the whole grid is allocated at once:
    // a grid beyond either bound, or one the allocation fails for, is refused
    // with nothing attached.
    const unsigned long long cells = 1ULL * nRows * nColumns;
    // Example: 1000 rows by 3 columns are 3000 cells, and 3000 cell sizes plus 1000 row sizes must
    // stay within KIVLIST_MAX_GRID_BYTES.
    if (nRows > INT_MAX || nColumns > INT_MAX || cells > INT_MAX ||
        cells * sizeof(IKivListCtrlItem) + 1ULL * nRows * sizeof(IKivListCtrlRow) >
            KIVLIST_MAX_GRID_BYTES)
        return;
    int rows = static_cast<int>(nRows), columns = static_cast<int>(nColumns);
    IKivListCtrlBody* body = nullptr;
    IKivListCtrlItem* items = nullptr;
    // Both blocks are made before any member changes, so a failed allocation leaves the control as
    // it was.
    try {
        body = new IKivListCtrlBody(rows);
        // A zero column count leaves the cell block null and every row without cells.
        if (cells) items = new IKivListCtrlItem[cells];
    } catch (const std::bad_alloc&) {
        delete body;
        return;
    }
    CKivRenderGuard guard(this);
    m_pBody = body;
    m_pItems = items;
    m_nCapacity = rows;
    m_nColumnCount = columns;
    // Each row points at its own slice of the block: row r's cells start at r*columns, the same
    // index GetItem(r, c) computes.
    for (int r = 0; r < rows; ++r) {
        IKivListCtrlRow& row = m_pBody->pRows[r];
        row.nIndex = r;
        row.nCount = columns;
        row.pCells = columns ? &m_pItems[static_cast<size_t>(r) * columns] : nullptr;
        for (int c = 0; c < columns; ++c) {
            row.pCells[c].nRow = r;
            row.pCells[c].nColumn = c;
            row.pCells[c].nBorderWidth = 1;
        }
    }
}

void IKivListCtrl::SetHeaderCapacity(unsigned nColumns) {
    // The header is made once and owns its cells; they carry row -1, the row GetItem maps to the
    // header.
    if (m_pHeader || nColumns > INT_MAX) return;
    CKivRenderGuard guard(this);
    m_pHeader = new IKivListCtrlRow;
    m_pHeader->nIndex = -1;
    m_pHeader->nCount = static_cast<int>(nColumns);
    m_pHeader->bOwnsCells = true;
    if (nColumns) m_pHeader->pCells = new IKivListCtrlItem[nColumns];
    for (int c = 0; c < m_pHeader->nCount; ++c) {
        m_pHeader->pCells[c].nRow = -1;
        m_pHeader->pCells[c].nColumn = c;
        m_pHeader->pCells[c].bHeader = true;
    }
}

// ---- lookup ----

IKivListCtrlItem* IKivListCtrl::GetHeaderCell(int nColumn) const {
    return m_pHeader ? m_pHeader->GetCell(nColumn) : nullptr;
}

IKivListCtrlRow* IKivListCtrl::GetBodyRow(int nRow) const {
    return m_pBody ? m_pBody->GetRow(nRow) : nullptr;
}

IKivListCtrlItem* IKivListCtrl::GetItem(int nRow, int nColumn) const {
    // A negative row means the header when there is one; without a header the call falls through
    // and returns null.
    if (nRow < 0 && m_pHeader) return GetHeaderCell(nColumn);
    if (!m_pBody || !m_pItems || nRow < 0 || nRow >= m_nCapacity || nColumn < 0 ||
        nColumn >= m_nColumnCount)
        return nullptr;
    // Row-major index: row 2, column 1 of a 3-column grid is cell 7.
    return &m_pItems[static_cast<size_t>(nRow) * m_nColumnCount + nColumn];
}

bool IKivListCtrl::IsItemValid(const IKivListCtrlItem* pItem) const {
    // A cell is usable only in a valid row and when not disabled.
    return pItem && IsRowValid(pItem->nRow) && !pItem->bDisabled;
}

void IKivListCtrl::GetItemInfo(const IKivListCtrlItem* pItem, _tagITEM& info) const {
    // info is left untouched for a null cell, so callers zero it first.
    if (!pItem) return;
    info.nSelectedRow = m_nSelectedRow;
    info.nRow = pItem->nRow;
    info.nColumn = pItem->nColumn;
    info.nImageState = pItem->GetImageState();
}

// ---- contents ----

int IKivListCtrl::InsertColumn(const char* pText, unsigned nAlign, int nWidth, int nColumn) {
    // The column must exist both in the grid and in the header; the result is the column index, or
    // -1.
    if (!m_pHeader || nColumn < 0 || nColumn >= m_nColumnCount || nColumn >= m_pHeader->nCount)
        return -1;
    CKivRenderGuard guard(this);
    tag_KivRect c;
    GetClientRect(c);
    int x = c.x;
    // The column starts right of those before it, at the sum of their current widths: widths 100
    // and 80 put column 2 at c.x + 180.
    for (int i = 0; i < nColumn; ++i) x += m_pHeader->pCells[i].rect.w;
    IKivListCtrlItem& h = m_pHeader->pCells[nColumn];
    h.nRow = -1;
    h.bHeader = true;
    h.SetText(pText);
    h.nAlign = nAlign | KIV_ALIGN_VCENTER;
    h.nColumn = nColumn;
    h.bCheckBox = false;
    h.bChecked = false;
    h.nState = 0;
    h.nBorderWidth = 1;
    h.nOriginalWidth = nWidth;
    h.nImageState = 0;
    h.SetRect({x, c.y, nWidth, m_nHeaderHeight});
    // The first column sets the rows under the header; a later one joins
    // the rows where they are.
    if (!m_bRowsLaid) SetRowsLayout(1LL * c.y + m_nHeaderHeight, m_nRowHeight);
    // Every row, used or not, gets the column's place and alignment, with its top from GetRowTop;
    // PlaceRows runs once all cells are set.
    for (int r = 0; r < m_nCapacity; ++r) {
        IKivListCtrlItem* cell = GetItem(r, nColumn);
        cell->SetRect({x, GetRowTop(r), nWidth, m_nRowHeight});
        cell->nAlign = nAlign | KIV_ALIGN_VCENTER;
    }
    PlaceRows();
    return nColumn;
}

int IKivListCtrl::SetItemText(const char* pText, int nRow, int nColumn, bool bRedraw) {
    // Negative rows address that column's header cell. Writing past the last used row extends the
    // used range, so the rows between count as used with empty text.
    if (nRow >= m_nCapacity || nColumn >= m_nColumnCount) return -1;
    IKivListCtrlItem* cell = nRow < 0 ? GetHeaderCell(nColumn) : GetItem(nRow, nColumn);
    if (!cell) return -1;
    {
        CKivRenderGuard guard(this);
        cell->SetText(pText);
        if (nRow > m_nLastRow) {
            m_nLastRow = nRow;
            m_pBody->nLastRow = nRow;
        }
    }
    if (bRedraw) KivDraw();
    return 0;
}

const char* IKivListCtrl::GetItemText(int nRow, int nColumn) {
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    return cell ? cell->text.GetBuffer() : nullptr;
}

char16_t* IKivListCtrl::GetItemTextUnicode(int nRow, int nColumn) {
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    return cell ? cell->szTextW : nullptr;
}

void IKivListCtrl::SetItemData(int nRow, void* pData, unsigned nSize) {
    IKivListCtrlRow* row = GetBodyRow(nRow);
    if (!row) return;
    row->FreeData();
    if (nSize == 0) return;
    // The row keeps its own copy of nSize bytes, or nSize zeroed bytes when pData is null; a size
    // of 0 only frees the old copy, and a failed allocation leaves the row without data.
    row->pData = pData ? malloc(nSize) : calloc(1, nSize);
    if (row->pData && pData) std::memcpy(row->pData, pData, nSize);
}

void* IKivListCtrl::GetItemData(int nRow) {
    IKivListCtrlRow* row = GetBodyRow(nRow);
    return row ? row->pData : nullptr;
}

void IKivListCtrl::SetItemDataEx(int nRow, void* pData) {
    // Unlike SetItemData, only the pointer is stored, and the caller keeps what it points to.
    if (IKivListCtrlRow* row = GetBodyRow(nRow)) row->pDataEx = pData;
}

void* IKivListCtrl::GetItemDataEx(int nRow) {
    IKivListCtrlRow* row = GetBodyRow(nRow);
    return row ? row->pDataEx : nullptr;
}

void IKivListCtrl::SetCheckBox(int nRow, int nColumn, bool bShow) {
    // The column's header cell is always changed. A negative row then applies to every body row up
    // to capacity, not only used ones, and all boxes are sized from the row height.
    CKivRenderGuard guard(this);
    if (IKivListCtrlItem* h = GetHeaderCell(nColumn)) h->SetCheckBox(bShow, m_nRowHeight);
    if (!m_pBody) return;
    if (nRow < 0) {
        for (int r = 0; r < m_nCapacity; ++r)
            if (IKivListCtrlItem* cell = GetItem(r, nColumn))
                cell->SetCheckBox(bShow, m_nRowHeight);
    } else if (IKivListCtrlItem* cell = GetItem(nRow, nColumn)) {
        cell->SetCheckBox(bShow, m_nRowHeight);
    }
}

void IKivListCtrl::SetItemCheckBoxChecked(int nRow, int nColumn, bool bChecked) {
    {
        CKivRenderGuard guard(this);
        // Cells without a check box ignore the call; otherwise header and body marks are kept in
        // step as on a click, and a redraw follows either way.
        IKivListCtrlItem* cell = GetItem(nRow, nColumn);
        if (cell && cell->bCheckBox) {
            cell->bChecked = bChecked;
            if (cell->bHeader)
                SetBodyCheckBoxChecked(nColumn, bChecked);
            else
                SetHeaderCheckBoxChecked(nColumn, bChecked);
        }
    }
    KivDraw();
}

bool IKivListCtrl::GetItemCheckBoxChecked(int nRow, int nColumn) {
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    // False for a cell without a box, whatever its bChecked holds.
    return cell && cell->bCheckBox && cell->bChecked;
}

// The header's mark of a column shows whether every row in use is checked
// in that column; only that column's header cell changes.
void IKivListCtrl::SetHeaderCheckBoxChecked(int nColumn, bool bChecked) {
    bool result = bChecked;
    // The scan stops at the first mismatch, and a missing cell also clears the mark, while cells
    // without a box are skipped. Checking the last unchecked one of three rows sets the header
    // mark; unchecking any row clears it.
    for (int r = 0; r <= m_nLastRow && result; ++r) {
        IKivListCtrlItem* cell = GetItem(r, nColumn);
        if (!cell || (cell->bCheckBox && cell->bChecked != bChecked)) result = false;
    }
    if (IKivListCtrlItem* h = GetHeaderCell(nColumn)) h->bChecked = result;
}

// The header's mark of a column sets that column in every body row.
void IKivListCtrl::SetBodyCheckBoxChecked(int nColumn, bool bChecked) {
    if (!m_pBody) return;
    // Every row up to capacity changes, whether or not it shows a check box.
    for (int r = 0; r < m_nCapacity; ++r)
        if (IKivListCtrlItem* cell = GetItem(r, nColumn)) cell->bChecked = bChecked;
}

void IKivListCtrl::SetItemImage(int nRow, int nColumn, tag_Kiv_IMAGE* pImage, unsigned nState,
                                bool bRedraw) {
    // There are four image slots, 0 to 3, and setting any of them resets the shown state to 0.
    if (nState > 3) return;
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    if (!cell) return;
    {
        CKivRenderGuard guard(this);
        cell->pImages[nState] = pImage;
        cell->SetImageState(0);
    }
    if (bRedraw) KivDraw();
}

void IKivListCtrl::SetItemImageState(int nRow, int nColumn, unsigned nState) {
    if (nState > 3) return;
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    if (!cell) return;
    {
        CKivRenderGuard guard(this);
        cell->SetImageState(static_cast<int>(nState));
    }
    KivDraw();
}

unsigned IKivListCtrl::GetItemImageState(int nRow, int nColumn) {
    IKivListCtrlItem* cell = GetItem(nRow, nColumn);
    // A missing cell gives all bits set.
    return cell ? static_cast<unsigned>(cell->GetImageState()) : static_cast<unsigned>(-1);
}

void IKivListCtrl::SetRowDisable(int nRow, bool bDisable) {
    // Disabled cells fail IsItemValid, so the mouse handlers neither hover, select nor fire events
    // for them.
    IKivListCtrlRow* row = GetBodyRow(nRow);
    if (!row) return;
    CKivRenderGuard guard(this);
    for (int c = 0; c < m_nColumnCount; ++c)
        if (IKivListCtrlItem* cell = row->GetCell(c)) cell->bDisabled = bDisable;
}

void IKivListCtrl::SetRowState(int nRow, unsigned nState) {
    IKivListCtrlRow* row = GetBodyRow(nRow);
    if (!row) return;
    CKivRenderGuard guard(this);
    // Bits are or-ed into the row and each of its cells and masked out by ResetRowState, so
    // several flags such as selected and hover can be held at once.
    row->nState |= nState;
    for (int c = 0; c < row->nCount; ++c) row->pCells[c].nState |= nState;
}

void IKivListCtrl::ResetRowState(int nRow, unsigned nState) {
    IKivListCtrlRow* row = GetBodyRow(nRow);
    if (!row) return;
    CKivRenderGuard guard(this);
    row->nState &= ~nState;
    for (int c = 0; c < row->nCount; ++c) row->pCells[c].nState &= ~nState;
}

void IKivListCtrl::ClearBody() {
    // Every cell of the block is reset, not only those in used rows: box, state, text and image
    // state go, while rects and images stay.
    for (int r = 0; r <= m_nLastRow; ++r)
        ResetRowState(r, KIVLIST_STATE_SELECTED | KIVLIST_STATE_HOVER);
    size_t cells = static_cast<size_t>(m_nCapacity) * static_cast<size_t>(m_nColumnCount);
    for (size_t i = 0; i < cells; ++i) {
        IKivListCtrlItem& cell = m_pItems[i];
        cell.bCheckBox = false;
        cell.rectCheckBox = {0, 0, 0, 0};
        cell.nState = 0;
        cell.ClearText();
        cell.nImageState = 0;
    }
}

void IKivListCtrl::DeleteItems() {
    // Empties the contents but keeps the grid and header; the bars are switched off, and
    // positions, selection and hover are reset.
    if (!m_pBody) return;
    {
        CKivRenderGuard guard(this);
        ClearBody();
        tag_KivRect c;
        GetClientRect(c);
        LayoutRows(c.y + m_nHeaderHeight, 0);
        LayoutColumns(0);
        m_rectThumbHorizontal.x = 0;
        m_rectThumbVertical.y = 0;
        m_nTopRow = 0;
        m_nLastRow = -1;
        m_pBody->nLastRow = 0;
        m_nSelectedRow = -1;
        m_nHoverRow = -1;
        m_bScrollbarVertical = false;
        m_bScrollbarHorizontal = false;
    }
    KivDraw();
}

void IKivListCtrl::DeleteAllItems() {
    // Also drops the saved originals, so the next SetMask saves the rows as they are at that time.
    CKivRenderGuard guard(this);
    DeleteItems();
    delete m_pSavedTexts;
    m_pSavedTexts = nullptr;
    // The rows that follow are new: the old filter no longer describes them.
    m_mapMask.clear();
    m_pMask = nullptr;
}

bool IKivListCtrl::SetMask(tag_ZANMASK* pMask) {
    // Filters by column 0. The first call saves each used row's text; every call rebuilds the body
    // from the saved texts, either all of them for a null mask or only rows ZANMASK_Check accepts,
    // packed from row 0. Saved rows 0 to 4 with 1 and 3 accepted show as rows 0 and 1, mapped to 1
    // and 3.
    CKivRenderGuard guard(this);
    m_pMask = pMask;
    if (!m_pSavedTexts) {
        // Saved with free(), as CZanString::Clone allocates them.
        m_pSavedTexts = new CZanListP<char>(ZAN_OWN_FREE, 16);
        // Every row in use keeps its place, an unwritten one as an empty
        // text, so the saved index is the original row.
        for (int r = 0; r <= m_nLastRow; ++r) {
            IKivListCtrlItem* cell = GetItem(r, 0);
            char* copy = CZanString::Clone(cell ? cell->text.GetBuffer() : "", 0);
            // A failed clone still adds an empty text, so the later indices stay aligned with the
            // rows.
            if (!copy) copy = static_cast<char*>(calloc(1, 1));
            m_pSavedTexts->AddTail(copy);
        }
    }
    m_mapMask.clear();
    DeleteItems();
    int i = 0, shown = -1;
    for (auto pos = m_pSavedTexts->GetHead(); pos; pos = m_pSavedTexts->GetNext(pos), ++i) {
        char* text = nullptr;
        m_pSavedTexts->GetAt(pos, text);
        if (!pMask) {
            SetItemText(text, i, 0, false);
        } else if (ZANMASK_Check(pMask, i)) {
            ++shown;
            SetItemText(text, shown, 0, false);
            m_mapMask[shown] = i;
        }
    }
    return true;
}

void IKivListCtrl::GetSelectedRow(int& nRow, int& nOriginal) const {
    // With a mask, nOriginal gets the saved index of the selected shown row; when that row is not
    // in the map, as with no selection, nOriginal is left as it was.
    if (!m_pMask) {
        nRow = nOriginal = m_nSelectedRow;
        return;
    }
    auto it = m_mapMask.find(m_nSelectedRow);
    if (it != m_mapMask.end()) nOriginal = it->second;
    nRow = m_nSelectedRow;
}

int IKivListCtrl::FindComboBox(const char* pText) const {
    // Searches every column of the used rows for an exact text match and returns the first row
    // found, or -1.
    for (int r = 0; r <= m_nLastRow; ++r)
        for (int c = 0; c < m_nColumnCount; ++c) {
            IKivListCtrlItem* cell = GetItem(r, c);
            if (cell && CZanString::IsEqual(cell->text.GetBuffer(), pText)) return r;
        }
    return -1;
}

// ---- the shared check mark and class defaults ----

void IKivListCtrl::SetDefaultChecked(const char* pText) {
    // The new mark is built before the lock is taken, so only the pointer swap happens under it; a
    // null text restores the check sign.
    char16_t* mark = nullptr;
    unsigned n = 0;
    TextM2W(pText ? pText : CHECK_SIGN, mark, n);
    CZanGuard guard(KivListCheckMarkMutex());
    free(s_szCheckedUnicode);
    s_szCheckedUnicode = mark;
}

const char16_t* IKivListCtrl::GetDefaultChecked() {
    // Returns the shared pointer without the lock; it stays valid only until the next
    // SetDefaultChecked or invalidation.
    return s_szCheckedUnicode;
}

int KivTeardownListCtrl() {
    // Teardown entry point that forwards to KivListCtrlInvalidate.
    return IKivListCtrl::KivListCtrlInvalidate();
}

int IKivListCtrl::KivListCtrlInvalidate() {
    // Frees the shared mark under the lock; the next control constructed builds it again.
    CZanGuard guard(KivListCheckMarkMutex());
    free(s_szCheckedUnicode);
    s_szCheckedUnicode = nullptr;
    return ZAN_OK;
}

void IKivListCtrl::SetDefaultImageCheckBox(tag_Kiv_IMAGE* pEnabled, tag_Kiv_IMAGE* pDisabled) {
    // Slot 0 holds the enabled image and slot 1 the disabled one, both stored as given.
    s_pImageCheckBox[0] = pEnabled;
    s_pImageCheckBox[1] = pDisabled;
}

// Each generated setter checks the state index, reporting with its own name and line, then writes
// this control's table under the render guard.
#define KIVLIST_STATE_SETTER(Name, table)                                          \
    void IKivListCtrl::Set##Name(unsigned nState, unsigned nColor) {               \
        if (!CheckStateIndex(nState, "IKivListCtrl::Set" #Name, __LINE__)) return; \
        CKivRenderGuard guard(this);                                               \
        table[nState] = nColor;                                                    \
    }
KIVLIST_STATE_SETTER(ColorBackground, m_clrBackground)
KIVLIST_STATE_SETTER(ColorBorder, m_clrBorder)
KIVLIST_STATE_SETTER(ColorText, m_clrText)
KIVLIST_STATE_SETTER(ColorCheckBox, m_clrCheckBox)
KIVLIST_STATE_SETTER(ColorCheckBoxBorder, m_clrCheckBoxBorder)
KIVLIST_STATE_SETTER(ColorCheckBoxChecked, m_clrCheckBoxChecked)
KIVLIST_STATE_SETTER(ColorCheckBoxText, m_clrCheckBoxText)
#undef KIVLIST_STATE_SETTER

KIV_DEFAULT_COLOR_SETTERS(IKivListCtrl, s_defaults)

#define KIVLIST_DEFAULT_STATE_SETTER(Name, table)                              \
    void IKivListCtrl::SetDefault##Name(unsigned nState, unsigned nColor) {    \
        if (KivCheckState(nState, "IKivListCtrl::SetDefault" #Name, __LINE__)) \
            table[nState] = nColor;                                            \
    }
KIVLIST_DEFAULT_STATE_SETTER(ColorCheckBox, s_clrCheckBox)
KIVLIST_DEFAULT_STATE_SETTER(ColorCheckBoxBorder, s_clrCheckBoxBorder)
KIVLIST_DEFAULT_STATE_SETTER(ColorCheckBoxChecked, s_clrCheckBoxChecked)
KIVLIST_DEFAULT_STATE_SETTER(ColorCheckBoxText, s_clrCheckBoxText)
#undef KIVLIST_DEFAULT_STATE_SETTER

void IKivListCtrl::SetDefaultColorHeaderBackground(unsigned c) {
    // Changes only the class default, with no lock; controls already built keep their own copies.
    s_clrHeaderBackground = c;
}
void IKivListCtrl::SetDefaultColorItemBorder(unsigned c) {
    s_clrItemBorder = c;
}
void IKivListCtrl::SetDefaultColorScrollbarChannel(unsigned c) {
    s_clrScrollbarChannel = c;
}
void IKivListCtrl::SetDefaultColorScrollbarThumb(unsigned c) {
    s_clrScrollbarThumb = c;
}
void IKivListCtrl::SetDefaultColorToolTipText(unsigned c) {
    s_clrToolTipText = c;
}
void IKivListCtrl::SetDefaultColorToolTipBackground(unsigned c) {
    s_clrToolTipBackground = c;
}
void IKivListCtrl::SetDefaultHeaderHeight(int h) {
    // Header heights from 0 and row heights from 1, up to KIVLIST_MAX_ROW_HEIGHT, are taken, and
    // other values leave the old default; the scroll bar sizes below are taken unchecked.
    if (h >= 0 && h <= KIVLIST_MAX_ROW_HEIGHT) s_nHeaderHeight = h;
}
void IKivListCtrl::SetDefaultRowHeight(int h) {
    if (h >= 1 && h <= KIVLIST_MAX_ROW_HEIGHT) s_nRowHeight = h;
}
void IKivListCtrl::SetDefaultScrollbarHorizontalHeight(int h) {
    s_nScrollbarHorizontalHeight = h;
}
void IKivListCtrl::SetDefaultScrollbarVerticalWidth(int w) {
    s_nScrollbarVerticalWidth = w;
}
