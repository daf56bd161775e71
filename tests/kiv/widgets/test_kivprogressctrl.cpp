// The progress bar on a real screen: the filled width, the number and the
// disabled look read back from the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivpage.h"
#include "kivprogressctrl.h"
#include "kivstatic.h"
#include "kivtest.h"

namespace {

constexpr unsigned BACKGROUND = 0xFF445555, BAR = 0xFF00FF00, BORDER = 0xFF00FFFF,
                   TEXT = 0xFFFFFFFF;
constexpr unsigned BACKGROUND_DISABLED = 0xFFCCCCCC, BORDER_DISABLED = 0xFF0000FF;

class KivProgressTest : public KivPageTest {
protected:
    KivProgressTest() : KivPageTest("progress", 900, 500) {}
    // The run of bar-coloured pixels from the client area's left edge, on
    // the middle row: polled until it is the width wanted, else the last seen.
    int BarWidth(IKivControl* c, int want) {
        tag_KivRect v, client;
        c->GetViewRect(v);
        c->GetClientRect(client);
        int seen = -1;
        CKivScreenshot::WaitFor([&] {
            std::vector<unsigned> row = m_shot.Area(v.x + client.x, v.y + v.h / 2, client.w, 1);
            seen = static_cast<int>(
                std::find_if(row.begin(), row.end(), [](unsigned p) { return p != BAR; }) -
                row.begin());
            return seen == want;
        });
        return seen;
    }
};

}  // namespace

// The filled width is the client width times the clamped position's share
// of the range, truncated; a negative minimum counts as 0; an empty range
// leaves the bar as it was.
TEST_F(KivProgressTest, FilledWidthFollowsThePositionInTheRange) {
    // A border of 1: the client area is 201 wide, so the truncation shows.
    auto* p = Make(new IKivProgressCtrl("bar"), {0, 0, 203, 24}, KIVSTYLE_BORDER);
    tag_KivRect client;
    p->GetClientRect(client);
    ASSERT_EQ(201, client.w);
    struct Case {
        int min, max, pos;
        int stored;  // the position after clamping, into a range whose minimum is never negative
    } cases[] = {
        {0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, -5, 0}, {-10, 50, 25, 25}, {0, 7, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + " in " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        p->SetRange(c.min, c.max);
        p->SetPos(c.pos);
        const int low = std::max(c.min, 0);
        const int want = static_cast<int>(client.w * 1.0 * (c.stored - low) / (c.max - low));
        EXPECT_EQ(want, BarWidth(p, want));
        tag_KivRect bar;
        p->GetBarRect(bar);
        EXPECT_EQ(want, bar.w);
    }
    int lo = 0, hi = 0;
    p->GetRange(lo, hi);
    EXPECT_EQ(0, lo) << "-10 was stored as 0";

    p->SetRange(10, 10);
    p->SetPos(15);
    tag_KivRect bar;
    p->GetBarRect(bar);
    const int last = static_cast<int>(client.w * 3.0 / 7);  // of the last case
    EXPECT_EQ(last, bar.w);
    EXPECT_EQ(last, BarWidth(p, last));

    // Resizing refits the bar at the same position.
    p->SetRange(0, 100);
    p->SetPos(50);
    tag_KivRect w;
    p->GetWindowRect(w);
    p->MoveWindow(w.x, w.y, 303, 24, true);
    EXPECT_EQ(150, BarWidth(p, 150));
    EXPECT_EQ(BORDER, m_shot.Pixel(w.x, w.y));
}

// The number is the position and "%", drawn as a label of the same font
// would draw it; a disabled bar shows the state-2 colours and no number.
TEST_F(KivProgressTest, NumberAndDisabledLook) {
    auto* p = Make(new IKivProgressCtrl("bar"), {0, 60, 400, 40}, KIVSTYLE_BORDER);
    auto* same = Make(new IKivStatic("250%"), {0, 120, 400, 40}, 0);
    same->SetColorBackground(0, BACKGROUND, false);
    same->SetColorText(0, TEXT, false);
    same->SetFontSize(p->GetFontSize(), false);
    same->SetAlignText(KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER, true);
    p->SetRange(0, 1000);
    p->SetPos(250);
    p->ShowNumber(true);
    tag_KivRect client;
    p->GetClientRect(client);
    ASSERT_EQ(client.w / 4, BarWidth(p, client.w / 4));

    // The middle of both, clear of the bar's quarter and the border, cut
    // to its ink: the bordered bar centres in a client area two lines
    // lower than the label's, which a face of odd height rounds apart.
    auto middle = [&](IKivControl* c) {
        tag_KivRect v;
        c->GetViewRect(v);
        const int w = 160, h = v.h - 2;
        std::vector<unsigned> area = m_shot.Area(v.x + 120, v.y + 1, w, h);
        int top = h, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (area[y * w + x] != BACKGROUND) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (bottom < 0) return std::vector<unsigned>();
        return std::vector<unsigned>(area.begin() + top * w, area.begin() + (bottom + 1) * w);
    };
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return middle(p) == middle(same); }));
    std::vector<unsigned> shown = middle(p);
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](unsigned c) { return c != BACKGROUND; }),
              30)
        << "the number has ink";

    // Disabled: the border colour of state 2 and, inside it, background and
    // bar both in the state-2 grey, with no number.
    p->Enable(false, true);
    tag_KivRect v;
    p->GetViewRect(v);
    EXPECT_TRUE(m_shot.WaitPixel(v.x, v.y, BORDER_DISABLED));
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        std::vector<unsigned> inner = m_shot.Area(v.x + 1, v.y + 1, v.w - 2, v.h - 2);
        return std::count(inner.begin(), inner.end(), BACKGROUND_DISABLED) == (v.w - 2) * (v.h - 2);
    }));
}

// A maximum far below the minimum is an empty range: the span is worked out
// in 64 bits, so it never wraps into a huge range that moves the bar.
TEST_F(KivProgressTest, MaximumFarBelowTheMinimumIsAnEmptyRange) {
    auto* p = Make(new IKivProgressCtrl("bar"), {0, 0, 200, 24}, 0);
    p->SetRange(0, 100);
    p->SetPos(50);
    tag_KivRect before;
    p->GetBarRect(before);
    ASSERT_EQ(100, before.w);
    for (int max : {INT_MIN, INT_MIN + 4, -1}) {
        SCOPED_TRACE(max);
        p->SetRange(5, max);
        p->SetPos(7);
        tag_KivRect bar;
        p->GetBarRect(bar);
        EXPECT_EQ(before.w, bar.w);
    }
}
