// Tab view.
#include "kivtab.h"

#include <algorithm>
#include <cstdint>

#include "kivbuttonex.h"
#include "kivdc.h"
#include "kivkit.h"
#include "kivparam.h"

IKivTab::IKivTab() : IKivView(nullptr) {}

IKivTab::~IKivTab() {
    // Entries of a tab that was never created are still held here.
    ReleaseEntries();
}

// Runs under the render lock. It drops the measured sizes, releases each button and the view
// reference InsertView took, and marks no tab active. After Delete the list is empty, so the
// destructor's call only resets state.
void IKivTab::ReleaseEntries() {
    CKivRenderGuard guard(this);
    m_measured.clear();
    for (tag_KivTAB_ENTRY& e : m_entries) {
        e.pButton->Release();
        e.pView->Release();
    }
    m_entries.clear();
    m_nActive = -1;
}

// Out-of-range indexes give null.
IKivButtonEx* IKivTab::GetTabButton(unsigned nIndex) const {
    return nIndex < m_entries.size() ? m_entries[nIndex].pButton : nullptr;
}

IKivView* IKivTab::GetView(unsigned nIndex) const {
    return nIndex < m_entries.size() ? m_entries[nIndex].pView : nullptr;
}

// Works only while both the tab and the view are closed, so every view is in place before Create
// lays them out. Each view gets its own button, named after it and given the entry's position;
// ReleaseEntries releases the button.
int IKivTab::InsertView(IKivView* pView) {
    if (!pView) {
        ZanPrintf(ZAN_TRACE_FORMAT, __FILE__, "IKivTab::InsertView", __LINE__);
        return ZAN_ERR_ARG;
    }
    if (!IsClosed() || !pView->IsClosed()) return ZAN_ERR_STATE;
    const int index = static_cast<int>(m_entries.size());
    auto* button = new IKivButtonEx(pView->GetName(), index);
    button->SetOwner(this);
    button->SetButtonActivated(static_cast<KivEventHandler>(&IKivTab::OnEventButtonActivated));
    // The active tab differs from the others only by its open bottom edge.
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) {
        // The tab's normal border color is read now, so later changes to it don't reach existing
        // buttons.
        button->SetColorBorder(i, m_clrBorder[ZANCONTROL_STATE_NORMAL], true);
        button->SetColorBackgroundActive(i, button->GetColorBackground(i), true);
        button->SetColorBorderActive(i, button->GetColorBorder(i), true);
        button->SetColorTextActive(i, button->GetColorText(i), true);
    }
    pView->AddRef();
    m_entries.push_back({button, pView});
    return ZAN_OK;
}

// The row width plus one border per overlap is split evenly. Width 300, three tabs, border 4 gives
// 308: widths 103, 103, 102 at x 0, 99, 198, ending at 300.
std::vector<int> IKivTab::EqualWidths() const {
    // Neighbours share one border, and the first tabs take the remainder.
    const int n = static_cast<int>(m_entries.size());
    std::vector<int> widths;
    if (n == 0) return widths;
    const int b = static_cast<int>(m_nWidthBorder);
    const int total = (n - 1) * b + m_rect.w;
    for (int i = 0; i < n; ++i) widths.push_back(total / n + (i < total % n ? 1 : 0));
    return widths;
}

// The border is twice the parent's, and the row and tier heights both start at the control height.
// Buttons are created left to right, each overlapping the one before by one border. All views
// share one page rect, inset by the border. Tabs are either equal or as wide as their text plus
// one row height.
int IKivTab::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (!IsClosed()) return ZAN_ERR_STATE;
    // The metrics come before the tab is published to the render thread.
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        m_nWidthBorder = 2 * param->GetWidthBorder();
        m_nTabHeight = m_nTierHeight = param->GetHeightCtrl();
        m_nTierFontSize = param->GetFontSize();
    }
    if (int r = IKivView::Create(pParent, nStyle, nFlags, pRect); r != ZAN_OK) return r;

    CKivRenderGuard guard(this);
    const int b = static_cast<int>(m_nWidthBorder), h = static_cast<int>(m_nTabHeight);
    tag_KivRect page;
    GetTabViewRect(page);
    page = {page.x + b, page.y + b, page.w - 2 * b, page.h - 2 * b};
    std::vector<int> widths;
    if (CheckStyle(KIVTAB_STYLE_EQUAL)) {
        widths = EqualWidths();
    } else {
        for (const tag_KivTAB_ENTRY& e : m_entries)
            widths.push_back(GetTextWidth(static_cast<int>(m_nFontSize), e.pButton->GetText()) + h);
    }
    int x = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        tag_KivRect r{x, 0, widths[i], h};
        m_entries[i].pButton->Create(this, KIVSTYLE_BORDER, KIVBUTTONEX_FLAG_OPENBOTTOM, &r);
        m_entries[i].pButton->SetWidthBorder(m_nWidthBorder, true);
        m_entries[i].pView->Create(this, 0, 0, &page);
        m_entries[i].pButton->ShowWindow(true);
        m_measured.push_back(m_entries[i].pButton->GetFontSize());
        x += widths[i] - b;
    }
    // Remembered so FollowFontSize can tell when the tab's own font size changes later.
    m_nTabsFontSize = m_nFontSize;
    if (!m_entries.empty()) ActiveView(0);
    return ZAN_OK;
}

int IKivTab::Delete() {
    // Returns ZAN_OK whatever the base Delete returned.
    IKivControl::Delete();
    ReleaseEntries();
    return ZAN_OK;
}

// The page frame starts one border above the row's bottom, so the two edges overlap: row 40 and
// border 4 give y 36 and height m_rect.h - 36.
void IKivTab::GetTabViewRect(tag_KivRect& rect) {
    const int b = static_cast<int>(m_nWidthBorder), h = static_cast<int>(m_nTabHeight);
    rect = {0, h - b, m_rect.w, m_rect.h + b - h};
}

// Ignores the active index and any index past the end. A negative index hides the current page and
// shows none. The new page is shown before the old one is hidden.
void IKivTab::ActiveView(int nIndex) {
    if (nIndex == m_nActive || nIndex >= static_cast<int>(m_entries.size())) return;
    if (nIndex >= 0) {
        m_entries[static_cast<size_t>(nIndex)].pView->ShowWindow(true);
        m_entries[static_cast<size_t>(nIndex)].pButton->ActivateButton(true, true);
    }
    if (m_nActive >= 0) {
        m_entries[static_cast<size_t>(m_nActive)].pView->HideWindow();
        m_entries[static_cast<size_t>(m_nActive)].pButton->ActivateButton(false, true);
    }
    m_nActive = nIndex;
}

int IKivTab::OnEventButtonActivated(IKivControl*, void* pUserData) {
    ActiveView(static_cast<int>(reinterpret_cast<intptr_t>(pUserData)));
    return 0;
}

bool IKivTab::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    {
        // The row's height changes on the render thread.
        CKivRenderGuard guard(this);
        // An unchanged rect returns at once, with no relayout or redraw.
        if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
        // Equal tabs are spread over the new width, text-sized tabs keep their widths, and every
        // page is refitted. Always returns true.
        IKivView::MoveWindow(x, y, w, h, false);
        if (CheckStyle(KIVTAB_STYLE_EQUAL)) PlaceTabs(EqualWidths());
        PlacePages();
    }
    if (bRedraw) KivDraw();
    return true;
}

void IKivTab::PlaceTabs(const std::vector<int>& widths) {
    const int b = static_cast<int>(m_nWidthBorder), h = static_cast<int>(m_nTabHeight);
    int x = 0;
    // Stops at the shorter of the button list and the width list.
    for (size_t i = 0; i < m_entries.size() && i < widths.size(); ++i) {
        m_entries[i].pButton->MoveWindow(x, 0, widths[i], h, true);
        x += widths[i] - b;
    }
}

void IKivTab::PlacePages() {
    const int b = static_cast<int>(m_nWidthBorder);
    tag_KivRect page;
    GetTabViewRect(page);
    for (tag_KivTAB_ENTRY& e : m_entries)
        e.pView->MoveWindow(page.x + b, page.y + b, page.w - 2 * b, page.h - 2 * b, true);
}

unsigned IKivTab::RowHeight() const {
    int h = static_cast<int>(m_nTierHeight);
    for (const tag_KivTAB_ENTRY& e : m_entries)
        h = std::max(h, KivTextRowHeight(static_cast<int>(m_nTierHeight), m_nTierFontSize,
                                         e.pButton->GetFontSize(), e.pButton->GetTextUnicode()));
    return static_cast<unsigned>(h);
}

void IKivTab::FollowFontSize() {
    CKivRenderGuard guard(this);
    // Runs on every present. It is skipped while closed or before Create has recorded one size per
    // tab.
    if (IsClosed() || m_measured.size() != m_entries.size()) return;
    // Buttons still at the old tab size follow a change of the tab's size. Going from 20 to 24
    // moves buttons at 20 to 24, while one set to 30 stays at 30.
    if (m_nTabsFontSize != m_nFontSize) {
        // A size the application gave a tab itself stays.
        for (tag_KivTAB_ENTRY& e : m_entries)
            if (e.pButton->GetFontSize() == m_nTabsFontSize)
                e.pButton->SetFontSize(m_nFontSize, true);
        m_nTabsFontSize = m_nFontSize;
    }
    bool stale = false;
    for (size_t i = 0; i < m_entries.size(); ++i)
        stale = stale || m_measured[i] != m_entries[i].pButton->GetFontSize();
    // Nothing more happens unless some button's size differs from the one recorded.
    if (!stale) return;
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_measured[i] = m_entries[i].pButton->GetFontSize();
    // The row as tall as its tallest caption needs, the pages under it.
    const unsigned row = RowHeight();
    const bool moved = row != m_nTabHeight;
    m_nTabHeight = row;
    // Equal tabs move only with a new row height, while text-sized tabs are re-measured and always
    // re-placed. Pages move and the frame is redrawn only when the row height changed.
    if (CheckStyle(KIVTAB_STYLE_EQUAL)) {
        if (moved) PlaceTabs(EqualWidths());
    } else {
        std::vector<int> widths;
        for (size_t i = 0; i < m_entries.size(); ++i)
            widths.push_back(
                GetTextWidth(static_cast<int>(m_measured[i]), m_entries[i].pButton->GetText()) +
                static_cast<int>(m_nTierHeight));
        PlaceTabs(widths);
    }
    if (moved) {
        PlacePages();
        KivDraw();  // the page frame
    }
}

void IKivTab::OnPresent() {
    FollowFontSize();
    IKivView::OnPresent();
}

void IKivTab::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    // The page frame uses the normal border color whether or not the tab is enabled.
    IKivControl::OnDraw(pDC);
    tag_KivRect frame;
    GetTabViewRect(frame);
    pDC->SetDrawColor(m_clrBorder[ZANCONTROL_STATE_NORMAL]);
    pDC->DrawRectEx(frame.x, frame.y, frame.w, frame.h, static_cast<int>(m_nWidthBorder));
}
