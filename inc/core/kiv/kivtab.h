// The tab view: a row of tabs along the top edge and one page view per tab
// below them, one page shown at a time.
#pragma once

#include <vector>

#include "kivview.h"

class IKivButtonEx;

// Style bit of the tab view (third argument of Create): the tabs share the
// width equally instead of each fitting its caption.
constexpr unsigned KIVTAB_STYLE_EQUAL = 0x40000000;

// One tab: its toggle button, made by InsertView, and the page view, held
// with a reference.
struct tag_KivTAB_ENTRY {
    IKivButtonEx* pButton;
    IKivView* pView;
};

// The tab row is the tier's control height (28, 36 or 72 px) while the
// captions are at the tier's font size or smaller. A larger caption makes
// the row taller by as much as its line is taller than at the tier's size
// (the tallest caption decides), and the page area below gives way: pages
// move down and lose that height. The row follows the tabs' sizes before
// they are drawn, as their widths do.
//
// Threads: everything but OnPresent and OnDraw runs on the event-loop
// thread; OnDraw on the screen's render thread reads only the rectangle and
// the metrics; OnPresent, on the render thread too, sizes and places the tabs
// and the pages under the render lock, which Create, Delete and MoveWindow
// also hold while they change the entries or the places. Read a tab's or a
// page's size or place, and GetTabViewRect, under that lock (event handlers
// run under it) once the view is shown.
class KIV_EXPORT IKivTab : public IKivView {
public:
    IKivTab();
    IKivTab(const IKivTab&) = delete;
    IKivTab& operator=(const IKivTab&) = delete;
    ~IKivTab() override;

    // Before Create only: a tab captioned with the view's name. 0; -7 once
    // the tab or the view is created; -4 for a null view (nothing is added).
    int InsertView(IKivView* pView);
    // Creates the tab buttons and the views (hidden) and shows the first.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Closes the tab and lets go of every button and view.
    int Delete() override;
    // Refits the views and, with equal tabs, the tabs.
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    using IKivView::MoveWindow;
    void OnDraw(IKivDC* pDC) override;
    // Lets the tabs follow a new size before they are drawn: a tab that kept
    // the size the tab view gave it takes the view's size; when any tab's
    // size changed the row takes the height its captions need and the pages
    // move under it, and without equal tabs every tab is measured again and
    // the row laid out as Create lays it out (each tab its caption's width
    // plus the tier's control height).
    void OnPresent() override;

    // The page area in the tab's coordinates, below the row at its present
    // height; it overlaps the tab row by one border width.
    void GetTabViewRect(tag_KivRect& rect);
    // The shown page's index, -1 for none.
    int GetActiveIndex() const { return m_nActive; }
    unsigned GetViewCount() const { return static_cast<unsigned>(m_entries.size()); }
    IKivButtonEx* GetTabButton(unsigned nIndex) const;
    IKivView* GetView(unsigned nIndex) const;

protected:
    // Shows the page of that index and switches its tab on; the previous
    // page is hidden and its tab switched off.
    void ActiveView(int nIndex);
    // The activated handler of every tab: the user data is the tab's index.
    int OnEventButtonActivated(IKivControl* pControl, void* pUserData);
    // The width of each tab under the equal-tabs rule.
    std::vector<int> EqualWidths() const;
    void ReleaseEntries();
    void FollowFontSize();
    // The row's height for the captions at their sizes.
    unsigned RowHeight() const;
    // The tabs side by side at these widths and the row's height.
    void PlaceTabs(const std::vector<int>& widths);
    // Every page in the page area.
    void PlacePages();

    std::vector<tag_KivTAB_ENTRY> m_entries;
    int m_nActive = -1;
    // The row's height now, and the tier's control height and font size it
    // starts from.
    unsigned m_nTabHeight = 0;
    unsigned m_nTierHeight = 0;
    unsigned m_nTierFontSize = 0;
    // The size last given to the tabs, and each tab's size when its width
    // was measured.
    unsigned m_nTabsFontSize = 0;
    std::vector<unsigned> m_measured;
};
