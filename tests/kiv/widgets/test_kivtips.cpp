// Tips of items at every depth of a page, as an application shows them: the
// page hears every item's tip request (OnShowTip climbs the parents) and
// places its tip with GetTipRect. Toolbars at the page's top and bottom, and
// buttons inside a view, a tab view and a check-box group, at both tiers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivbutton.h"
#include "kivcheckboxgroup.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtab.h"
#include "kivtest.h"
#include "kivtoolbar.h"
#include "kivview.h"

namespace {

// The text size an application asks its tips for.
constexpr int TIP_W = 80, TIP_H = 20;

// A page that shows its items' tips: the last item that asked and where
// GetTipRect put its tip at that moment.
class CTipPage : public IKivPage {
public:
    CTipPage() : IKivPage("Tips") {}
    void OnShowTip(const char* pText, IKivItem* pItem) override {
        m_pItem = pText ? pItem : nullptr;
        if (pText) GetTipRect(m_tip, pItem, TIP_W, TIP_H);
    }
    IKivItem* m_pItem = nullptr;
    tag_KivRect m_tip{0, 0, 0, 0};
};

bool Overlap(const tag_KivRect& a, const tag_KivRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class KivTips : public KivDisplayTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tier0() const override { return GetParam(); }
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new CTipPage;
        tag_KivRect pr{0, 0, 1280, 680};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(),
                                     KIVSTYLE_PAGE | KIVSTYLE_CAPTION | KIVSTYLE_BORDER, 0, &pr));
        tag_KivRect c;
        m_pPage->GetClientRect(c);
        const int h = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
        const int bar = h + 8;
        // Toolbars across the client's top and bottom edges.
        const char* names[] = {"Open", "Save", "Print", "Close"};
        for (int y : {c.y, c.y + c.h - bar}) {
            auto* tb = Made(new IKivToolbar);
            tag_KivRect r{c.x, y, c.w, bar};
            ASSERT_EQ(0, tb->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
            for (const char* n : names) {
                auto* b = new IKivButton(n, 0);
                b->SetTip((std::string(n) + (y == c.y ? " (top bar)" : " (bottom bar)")).c_str());
                ASSERT_NE(nullptr, tb->InsertItem(b, 0, 4, 0, 0, true));
                m_buttons.push_back(b);
            }
            tb->Refresh();
        }
        // A view above the bottom bar with a button near its foot.
        auto* view = Made(new IKivView("view"));
        tag_KivRect vr{c.x + 420, c.y + c.h - bar - 3 * h, 300, 3 * h - 4};
        ASSERT_EQ(0, view->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &vr));
        Button(view, {20, 2 * h - 8, 160, h}, "In a view");
        // A tab view under the top bar, a button on its first page.
        auto* tab = Made(new IKivTab);
        tab->InsertView(Made(new IKivView("First")));
        tab->InsertView(Made(new IKivView("Second")));
        tag_KivRect tr{c.x + 20, c.y + bar + 60, 440, 5 * h};
        ASSERT_EQ(0, tab->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &tr));
        tag_KivRect area;
        tab->GetTabViewRect(area);
        Button(tab->GetView(0), {20, area.h - h - 10, 160, h}, "In a tab");
        // A check-box group at the right, a button below its boxes.
        auto* group = Made(new IKivCheckBoxGroup(4, 4));
        tag_KivRect gr{c.x + c.w - 380, c.y + bar + 100, 340, 5 * h};
        ASSERT_EQ(0, group->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &gr));
        Button(group, {20, 4 * h - 10, 160, h}, "In a group");
        m_pPage->ShowWindow(true);
    }
    void TearDown() override {
        for (IKivControl* t : m_tips) t->Release();
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        for (IKivControl* m : m_made) m->Release();
        KivDisplayTest::TearDown();
    }
    template <class T>
    T* Made(T* p) {
        m_made.push_back(p);
        return p;
    }
    void Button(IKivItem* parent, tag_KivRect r, const char* tip) {
        auto* b = Made(new IKivButton(tip, 0));
        ASSERT_EQ(0, b->Create(parent, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        b->SetTip(tip);
        m_nested.push_back(b);
    }
    // The item's window in the page's client coordinates, from the two
    // windows' places on the screen.
    tag_KivRect InPage(IKivItem* item) {
        tag_KivRect v, p;
        item->GetViewRect(v);
        m_pPage->GetViewRect(p);
        return {v.x - p.x, v.y - p.y, v.w, v.h};
    }
    // Beside the item (2 pixels above or below it, sharing columns with
    // it), inside the page's client area and clear of the item.
    void ExpectBeside(const tag_KivRect& tip, IKivItem* item, const std::string& what) {
        const tag_KivRect a = InPage(item);
        tag_KivRect c;
        m_pPage->GetClientRect(c);
        EXPECT_TRUE(tip.x >= c.x && tip.y >= c.y && tip.x + tip.w <= c.x + c.w &&
                    tip.y + tip.h <= c.y + c.h)
            << what << ": tip " << tip.x << "," << tip.y << " outside the page";
        EXPECT_FALSE(Overlap(tip, a)) << what << ": tip over its item at " << a.x << "," << a.y;
        EXPECT_TRUE(tip.y + tip.h + 2 == a.y || tip.y == a.y + a.h + 2)
            << what << ": tip at y " << tip.y << ", item " << a.y << "-" << a.y + a.h;
        EXPECT_TRUE(tip.x < a.x + a.w && a.x < tip.x + tip.w)
            << what << ": tip at x " << tip.x << ", item " << a.x << "-" << a.x + a.w;
    }
    std::vector<IKivButton*> Tipped() {
        std::vector<IKivButton*> all = m_buttons;
        all.insert(all.end(), m_nested.begin(), m_nested.end());
        return all;
    }

    CTipPage* m_pPage = nullptr;
    std::vector<IKivButton*> m_buttons;  // in the toolbars, which own them
    std::vector<IKivButton*> m_nested;   // in the view, the tab view and the group
    std::vector<IKivControl*> m_made, m_tips;
};

}  // namespace

// Every tip asked directly and by hovering lies beside its item, inside
// the page and clear of the item; hovering asks the page for the same place.
TEST_P(KivTips, BesideTheirItemsAtAnyDepth) {
    for (IKivButton* b : Tipped()) {
        tag_KivRect tip;
        m_pPage->GetTipRect(tip, b, TIP_W, TIP_H);
        ExpectBeside(tip, b, std::string("direct: ") + b->GetTip());

        const tag_KivRect a = InPage(b);
        tag_KivRect p;
        m_pPage->GetViewRect(p);
        KivInjectMotion(p.x + a.x + a.w / 2, p.y + a.y + a.h / 2);
        KivPumpEvents();
        ASSERT_EQ(static_cast<IKivItem*>(b), m_pPage->m_pItem) << "hover: " << b->GetTip();
        EXPECT_EQ(tip.x, m_pPage->m_tip.x) << b->GetTip();
        EXPECT_EQ(tip.y, m_pPage->m_tip.y) << b->GetTip();
        ExpectBeside(m_pPage->m_tip, b, std::string("hover: ") + b->GetTip());
    }
}

// The tips shown as an application shows them, sized for their texts, for
// the first top-bar button, the last bottom-bar one and the nested buttons,
// saved for a person to look at.
TEST_P(KivTips, ShownBesideTheirItems) {
    std::vector<IKivButton*> shown = {m_buttons.front(), m_buttons.back()};
    shown.insert(shown.end(), m_nested.begin(), m_nested.end());
    std::vector<tag_KivRect> places;
    for (IKivButton* b : shown) {
        auto* tip = new IKivStaticTip(b->GetTip());
        m_tips.push_back(tip);
        tag_KivRect r{0, 0, 10, 10};
        ASSERT_EQ(0, tip->Create(m_pPage, KIVSTYLE_TOPMOST, 0, &r));
        int w = 0, h = 0;
        char16_t* text = nullptr;
        unsigned length = 0;
        KivFontWork([&] {
            return IKivItem::GetTextSize(static_cast<int>(tip->GetFontSize()), b->GetTip(), w, h,
                                         text, length);
        });
        std::free(text);
        m_pPage->GetTipRect(r, b, w, h);
        ExpectBeside(r, b, b->GetTip());
        for (const tag_KivRect& other : places)
            EXPECT_FALSE(Overlap(r, other)) << b->GetTip() << ": tips of the picture overlap";
        places.push_back(r);
        tip->MoveWindow(r.x, r.y, r.w, r.h, false);
        tip->ShowWindow(true);
        tip->Active();
    }
    // Every tip's border on the display before the picture is taken.
    tag_KivRect p;
    m_pPage->GetViewRect(p);
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_TRUE(m_shot.WaitPixel(p.x + places[i].x, p.y + places[i].y,
                                     m_tips[i]->GetColorBorder(ZANCONTROL_STATE_NORMAL)))
            << shown[i]->GetTip();
    EXPECT_TRUE(
        m_shot.Save(std::string("tips-") + (GetParam() ? "tier0" : "tier1"), p.x, p.y, p.w, p.h));
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivTips, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });
