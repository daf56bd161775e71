// Combo box: the field, its drop-down list (a list control in pop-up mode,
// a sibling in the same parent) and the two events it forwards.
#include "kivcombobox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"
#include "kivlistctrl.h"

namespace {

// Type code passed to the IKivControl constructor for every combo box.
constexpr unsigned COMBO_TYPE = 9;
// ORed into the caller's flags in Create; the list control's own Create adds the same set.
constexpr unsigned COMBO_FLAGS = KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT;
// Gap between the border and the text, and between the text and the line before the arrow.
constexpr int TEXT_INDENT = 8;
// Space to the right of the arrow image, and again between the dividing line and the image's
// border edge.
constexpr int ARROW_GAP = 2;
// Images of the arrow: system group 1, (image, state).
constexpr unsigned char IMAGE_GROUP = 1;
// Each row is an (image, state) pair loaded into slot i by LoadImageW; AdjustListCtrlHeight shows
// slot 0 when the list opens below the box and slot 1 when it opens above.
constexpr unsigned char IMAGE_SOURCES[3][2] = {{2, 0}, {3, 0}, {2, 1}};

}  // namespace

// Shared colour defaults applied by the constructor; InitListCtrl also reads clrBorder[1] from
// here for the drop-down's border.
tag_KivCONTROL_DEFAULTS IKivComboBox::s_defaults = {
    {0xFF223344, 0xFF445566, 0xFF000000, 0xFF445566},
    {0xFF223344, 0xFFFF0000, 0xFFFF00FF, 0xFFFF0000},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFF889977, 0xFFFFFFFF},
};

KIV_DEFAULT_COLOR_SETTERS(IKivComboBox, s_defaults)

IKivComboBox::IKivComboBox(const char* pName) : IKivControl(pName, COMBO_TYPE) {
    ApplyDefaults(s_defaults);
}

IKivComboBox::~IKivComboBox() {
    // m_szDisplay is the malloc'd UTF-16 copy that SetText swaps in, so it is released with free.
    free(m_szDisplay);
    if (m_pList) {
        // The list may outlive the box in its parent: it no longer calls back.
        m_pList->SetOwner(nullptr);
        m_pList->SetEvents(nullptr, nullptr, nullptr, nullptr, nullptr);
        // The list's back-pointer is cleared through the render swap, so a frame in progress still
        // sees a consistent value.
        KivSwapRendered<void*>(m_pList, m_pList->m_pComboBox, nullptr);
        // Drops only this box's reference; the parent may still hold the list.
        m_pList->Release();
    }
}

int IKivComboBox::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // Sizes from the parent's parameters are taken only while the item is closed; m_nTierFontSize
    // keeps the creation font size as the baseline FollowFontSize compares against.
    if (IsClosed())
        if (IKivParam* param = KivParentParam(pParent)) {
            m_nFontSize = param->GetFontSize();
            m_nWidthBorder = param->GetWidthBorder();
            m_nRowHeight = static_cast<int>(param->GetHeightCtrl());
            m_nTierFontSize = param->GetFontSize();
        }
    // Border and child styles are forced on whatever style the caller passes.
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_BORDER | KIVSTYLE_CHILD,
                                nFlags | COMBO_FLAGS, pRect);
    // The drop-down is built once, in the same parent as the box, so a second Create reuses it.
    if (!m_pList) InitListCtrl(pParent);
    LoadImageW();
    // The arrow shows from the start, pointing where the list would open.
    if (r == ZAN_OK) AdjustListCtrlHeight();
    return r;
}

// Places the list directly under the box at the box's own width and height; if the list's Create
// fails, m_pList stays null and every string method returns its empty result.
void IKivComboBox::InitListCtrl(IKivItem* pParent) {
    tag_KivRect w;
    GetWindowRect(w);
    tag_KivRect r{w.x, w.y + w.h, w.w, w.h};
    auto* list = new IKivListCtrl(nullptr);
    if (list->Create(pParent, KIVSTYLE_BORDER, 0, &r) != ZAN_OK) {
        list->Release();
        return;
    }
    // With this box as owner, a click runs ClickedListCtrl and a selection change runs
    // SelectedChangedListCtrl.
    list->SetOwner(this);
    list->SetEvents(static_cast<KivEventHandler>(&IKivComboBox::ClickedListCtrl), nullptr,
                    static_cast<KivEventHandler>(&IKivComboBox::SelectedChangedListCtrl), nullptr,
                    nullptr);
    list->SetHeaderHeight(0);
    // The drop-down takes the box's background colour for every state.
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
        list->SetColorBackground(s, m_clrBackground[s]);
    list->EnableChangeColumnWidth(false);
    list->SetColorBorder(ZANCONTROL_STATE_NORMAL, s_defaults.clrBorder[1]);
    list->SetColorBorder(ZANCONTROL_STATE_SELECTED, s_defaults.clrBorder[1]);
    if (IKivParam* param = KivParentParam(pParent))
        list->SetRowHeight(static_cast<int>(param->GetHeightCtrl()));
    // Remembers what the box handed the list, so FollowFontSize can tell these values from ones
    // the application set later.
    m_nListFontSize = list->GetFontSize();
    m_nListRowHeight = list->GetRowHeight();
    m_pList = list;
}

void IKivComboBox::LoadImageW() {
    IKivImage* images = GetImage();
    // Without an image source, the arrow slots keep whatever they held.
    if (!images) return;
    for (int i = 0; i < 3; ++i)
        SetImage(images->GetImageSystem(IMAGE_GROUP, IMAGE_SOURCES[i][0], IMAGE_SOURCES[i][1]), i);
}

void IKivComboBox::SetImage(int nIndex) {
    if (nIndex < 0 || nIndex > 2) return;
    // Re-selecting the current arrow skips both the swap and the redraw.
    if (m_pImageArrow == m_pImages[nIndex]) return;
    KivSwapRendered(this, m_pImageArrow, m_pImages[nIndex]);
    KivDraw();
}

void IKivComboBox::SetImage(tag_Kiv_IMAGE* pImage, int nIndex) {
    if (nIndex < 0 || nIndex > 2) return;
    // Only stores the slot; nothing shows until SetImage(int) selects it.
    m_pImages[nIndex] = pImage;
}

void IKivComboBox::SetText(const char* pText) {
    char16_t* text = nullptr;
    unsigned n = 0;
    // A null text leaves text null, which clears the display and hides the text in OnDraw.
    if (pText) TextM2W(pText, text, n);
    // The frame being drawn keeps the old text until the swap.
    free(KivSwapRendered(this, m_szDisplay, text));
    KivDraw();
}

// ---- strings ----

int IKivComboBox::SetMaxRow(int nRows) {
    if (!m_pList) return ZAN_ERR_FAIL;
    if (nRows < 0) return ZAN_ERR_ARG;
    // The list's grid is sized once: a later, different count is refused
    // rather than taken for granted by AddString.
    if (m_pList->GetCapacity() > 0) return m_pList->GetCapacity() == nRows ? ZAN_OK : ZAN_ERR_STATE;
    // A single column; the check after it catches a capacity that could not be allocated.
    m_pList->SetCapacity(static_cast<unsigned>(nRows), 1);
    if (m_pList->GetCapacity() != nRows) return ZAN_ERR_FAIL;
    tag_KivRect c;
    GetClientRect(c);
    m_pList->SetComboBox(c, this);
    return ZAN_OK;
}

int IKivComboBox::AddString(const char* pText) {
    if (!m_pList) return -1;
    // The next row index is m_nStringCount; a failed write leaves the count unchanged, and the
    // count, not the index, is returned.
    if (m_pList->SetItemText(pText, m_nStringCount, 0, false) == ZAN_OK) ++m_nStringCount;
    // Closes any open drop-down, so the next open sizes it for the new row count.
    ShowListCtrl(false);
    return m_nStringCount;
}

int IKivComboBox::AddMultiString(const char* pTexts) {
    if (!m_pList) return -1;
    if (!pTexts) return m_nStringCount;
    // Splits on '|': "a|b|" adds three rows, "a", "b" and an empty one, and "" adds one empty row;
    // the first failed write stops the loop and keeps the rows already added.
    for (const char* p = pTexts;;) {
        const char* bar = std::strchr(p, '|');
        std::string piece(p, bar ? static_cast<size_t>(bar - p) : std::strlen(p));
        if (m_pList->SetItemText(piece.c_str(), m_nStringCount, 0, false) != ZAN_OK) break;
        ++m_nStringCount;
        if (!bar) break;
        p = bar + 1;
    }
    ShowListCtrl(false);
    return m_nStringCount;
}

void IKivComboBox::ResetContent() {
    if (!m_pList) return;
    m_pList->DeleteAllItems();
    m_nStringCount = 0;
    // An open drop-down would stay as an empty strip no click closes.
    ShowListCtrl(false);
    // Shrinks the list to zero rows and resets the arrow before the text is cleared.
    AdjustListCtrlHeight();
    SetText(nullptr);
}

void IKivComboBox::SetCurSel(int nRow) {
    // Out-of-range rows are ignored, leaving both the selection and the shown text unchanged.
    if (!m_pList || nRow < 0 || nRow >= m_pList->GetRowCount()) return;
    m_pList->SetSelectedRow(nRow);
    SetText(m_pList->GetItemText(nRow, 0));
}

int IKivComboBox::GetCurSel() const {
    return m_pList ? m_pList->GetSelectedRow() : -1;
}

void IKivComboBox::GetCurSel(int& nRow, int& nOriginal) const {
    // Both outputs are zero when there is no list.
    nRow = nOriginal = 0;
    if (m_pList) m_pList->GetSelectedRow(nRow, nOriginal);
}

const char* IKivComboBox::GetItemText() const {
    return m_pList ? m_pList->GetItemText(m_pList->GetSelectedRow(), 0) : nullptr;
}

char16_t* IKivComboBox::GetItemTextUnicode() const {
    return m_pList ? m_pList->GetItemTextUnicode(m_pList->GetSelectedRow(), 0) : nullptr;
}

int IKivComboBox::GetRowCount() const {
    return m_pList ? m_pList->GetRowCount() : 0;
}

int IKivComboBox::FindString(const char* pText) const {
    return m_pList ? m_pList->FindComboBox(pText) : -1;
}

void IKivComboBox::SetItemData(int nRow, void* pData, unsigned nSize) {
    if (m_pList && nRow >= 0 && nRow < m_pList->GetRowCount())
        m_pList->SetItemData(nRow, pData, nSize);
}

void IKivComboBox::SetItemDataEx(int nRow, void* pData) {
    if (m_pList && nRow >= 0 && nRow < m_pList->GetRowCount()) m_pList->SetItemDataEx(nRow, pData);
}

void* IKivComboBox::GetItemData(int nRow) const {
    return m_pList ? m_pList->GetItemData(nRow) : nullptr;
}

void* IKivComboBox::GetItemDataEx(int nRow) const {
    return m_pList ? m_pList->GetItemDataEx(nRow) : nullptr;
}

void IKivComboBox::ShowRow(tag_ZANMASK* pMask) {
    if (m_pList) m_pList->SetMask(pMask);
}

void IKivComboBox::SetSelectedChanged(KivEventHandler pHandler) {
    // Stored only once a list exists, whereas SetSelectedToChanged stores the handler
    // unconditionally.
    if (m_pList) m_pfnSelected = pHandler;
}

void IKivComboBox::SetSelectedToChanged(KivEventHandler pHandler) {
    m_pfnSelectedTo = pHandler;
}

// ---- window ----

bool IKivComboBox::MoveWindow(int x, int y, bool bRedraw) {
    IKivControl::MoveWindow(x, y, bRedraw);
    if (m_pList) {
        tag_KivRect w;
        GetWindowRect(w);
        // The list is first put back under the box at the box's height; AdjustListCtrlHeight then
        // sizes it and may move it above.
        m_pList->MoveWindow(w.x, w.y + w.h, w.w, w.h, true);
    }
    AdjustListCtrlHeight();
    return true;
}

bool IKivComboBox::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    if (m_pList) {
        tag_KivRect r;
        GetWindowRect(r);
        m_pList->MoveWindow(r.x, r.y + r.h, r.w, r.h, true);
    }
    AdjustListCtrlHeight();
    return true;
}

bool IKivComboBox::ShowWindow(bool bRedraw) {
    // Sizes the list and picks the arrow before the box becomes visible.
    AdjustListCtrlHeight();
    return IKivControl::ShowWindow(bRedraw);
}

void IKivComboBox::FollowFontSize() {
    if (!m_pList) return;
    // A size or a row height the application gave the drop-down itself
    // stays: only what the box gave it last follows.
    if (m_pList->GetFontSize() == m_nListFontSize && m_nListFontSize != m_nFontSize) {
        m_pList->SetFontSize(m_nFontSize, true);
        m_nListFontSize = m_nFontSize;
    }
    // A row height the application changed, or a box without a row height, is left alone.
    if (m_pList->GetRowHeight() != m_nListRowHeight || m_nRowHeight <= 0) return;
    const unsigned size = m_pList->GetFontSize();
    int h = m_nRowHeight;
    // Rows grow only when the list font exceeds the creation-time font; each row's text can raise
    // h, so h becomes the tallest row height needed.
    for (int row = 0; size > m_nTierFontSize && row < m_pList->GetRowCount(); ++row)
        h = std::max(h, KivTextRowHeight(m_nRowHeight, m_nTierFontSize, size,
                                         m_pList->GetItemTextUnicode(row, 0)));
    // m_nListRowHeight is updated only when the list accepts the height, so a rejected value is
    // tried again next time.
    if (h != m_nListRowHeight && m_pList->SetRowHeight(h) == ZAN_OK) m_nListRowHeight = h;
}

void IKivComboBox::AdjustListCtrlHeight() {
    if (!m_pList) return;
    IKivItem* parent = m_pList->GetParent();
    if (!parent) return;
    FollowFontSize();
    tag_KivRect p, w, l;
    parent->GetClientRect(p);
    GetWindowRect(w);
    m_pList->GetWindowRect(l);
    // The drop-down's rows at its own height; it opens under the box as
    // tall as the box is.
    const int n = m_pList->GetRowCount(), h0 = m_pList->GetRowHeight(), c = n * h0;
    const int lb = static_cast<int>(m_pList->GetWidthBorder());
    int height, y = w.y + w.h;
    if (h0 <= 0) return;
    // Example: box at y=50 with h=30 and parent height 300, so 80+100≤300 and the whole list opens
    // below.
    if (w.y + w.h + c <= p.h) {
        height = c;
        SetImage(0);
    } else if (int k = (p.h - w.y - w.h) / h0; k < 2 && k < n) {
        SetImage(1);
        height = c < w.y - p.y ? c : w.y - p.y;
        height = height / h0 * h0;
        y = w.y - height - 2 * lb;
    } else {
        // Two or more rows fit below (or every row fits), so the list opens below, cut to k rows;
        // for example k=3 gives 60.
        height = k * h0;
        SetImage(0);
    }
    // Moves the list only on a real change in height or position, since each MoveWindow re-lays
    // out the list.
    if (l.h != height + 2 * lb || l.y != y) m_pList->MoveWindow(l.x, y, l.w, height + 2 * lb, true);
}

void IKivComboBox::ShowListCtrl(bool bShow) {
    // An empty list does not open, but always closes.
    if (!m_pList || (bShow && m_pList->GetRowCount() <= 0)) return;
    IKivItem* screen = GetScreen();
    if (bShow) {
        AdjustListCtrlHeight();
        // The opened list takes focus and becomes the screen's active item, so its clicks reach
        // ClickedListCtrl.
        m_pList->SetFocus(true);
        if (screen) screen->ActiveItem(m_pList, nullptr);
    }
    {
        CKivRenderGuard guard(this);  // the frame reads it for the border
        m_bDropDown = bShow;
    }
    // Called on both open and close.
    m_pList->ResetComboxPage();
    if (!bShow) {
        m_pList->HideWindow();
        // A hidden list keeps no mouse capture.
        if (screen && screen->GetFocus() == m_pList)
            screen->SetFocus(static_cast<IKivItem*>(nullptr));
        // Clearing the selected state, together with m_bDropDown, returns the border to its normal
        // colour in OnDraw.
        ClearState(KIVITEM_STATE_SELECTED);
        KivDraw();
    } else {
        m_pList->ShowWindow(true);
    }
}

// ---- events ----

bool IKivComboBox::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    // The list opens before the base control handles the press.
    ShowListCtrl(true);
    return IKivControl::OnLButtonDown(nButtons, nClicks, point);
}

int IKivComboBox::ClickedListCtrl(IKivControl*, void* pUserData) {
    // The list closes before the text changes, even when no item is passed.
    ShowListCtrl(false);
    auto* item = static_cast<_tagITEM*>(pUserData);
    if (!item || !m_pList) return 0;
    SetText(m_pList->GetItemText(item->nRow, item->nColumn));
    if (IKivItem* screen = GetScreen()) screen->SetFocus(static_cast<IKivItem*>(nullptr));
    return 0;
}

int IKivComboBox::SelectedChangedListCtrl(IKivControl*, void* pUserData) {
    auto* item = static_cast<_tagITEM*>(pUserData);
    if (!item) return 0;
    // The first handler receives only the row; the second receives the whole item, and only when
    // nSelectedRow is not negative.
    OnEvent(m_pfnSelected, &item->nRow);
    if (item->nSelectedRow >= 0) OnEvent(m_pfnSelectedTo, item);
    return 0;
}

// ---- drawing ----

void IKivComboBox::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    unsigned back, text, border;
    if (!IsEnabled()) {
        back = m_clrBackground[ZANCONTROL_STATE_DISABLED];
        text = m_clrText[ZANCONTROL_STATE_DISABLED];
        border = m_clrBorder[ZANCONTROL_STATE_DISABLED];
    } else {
        back = m_clrBackground[ZANCONTROL_STATE_NORMAL];
        text = m_clrText[ZANCONTROL_STATE_NORMAL];
        // When enabled, the border takes the selected colour while the box is selected or its list
        // is open.
        border = m_clrBorder[CheckState(KIVITEM_STATE_SELECTED) || m_bDropDown
                                 ? ZANCONTROL_STATE_SELECTED
                                 : ZANCONTROL_STATE_NORMAL];
    }
    tag_KivRect c;
    GetClientRect(c);
    const int b = static_cast<int>(m_nWidthBorder);
    pDC->SetDrawColor(back);
    pDC->FillRect(c.x, c.y, c.w, c.h);
    pDC->SetDrawColor(border);
    // The border is drawn b pixels outside the client rectangle, on every side.
    pDC->DrawRectEx(c.x - b, c.y - b, c.w + 2 * b, c.h + 2 * b, b);
    // The chosen text stands TEXT_INDENT clear of the border and of the
    // line before the arrow on either side, and is fitted to that room as
    // the drop-down's rows are: whole, or its beginning and the dots.
    tag_KivRect textRect{c.x + TEXT_INDENT, c.y, c.w - 2 * TEXT_INDENT, c.h};
    tag_KivRect imageRect{0, 0, 0, 0};
    int line = 0;
    if (m_pImageArrow) {
        // Example: client x=0 with w=200, a 16-wide arrow and b=1 give an image at 182, the line
        // at 179, and text from 8 with width 163.
        imageRect = {c.x + c.w - m_pImageArrow->nWidth - ARROW_GAP, c.y, m_pImageArrow->nWidth,
                     c.h};
        line = imageRect.x - b - ARROW_GAP;
        textRect.w = line - TEXT_INDENT - textRect.x;
    }
    // Skipped when there is no text or the arrow leaves no room.
    if (m_szDisplay && textRect.w > 0) {
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetTextColor(text);
        pDC->DrawTextFitW(m_szDisplay, &textRect, KIV_ALIGN_VCENTER);
    }
    if (m_pImageArrow) {
        pDC->DrawImage(&imageRect, m_pImageArrow, nullptr, KIV_ALIGN_VCENTER | KIV_ALIGN_HCENTER);
        // The line between the text and the arrow uses the same colour as the border.
        pDC->SetDrawColor(border);
        pDC->DrawLineEx(line, c.y, line, c.y + c.h, 1);
    }
}
