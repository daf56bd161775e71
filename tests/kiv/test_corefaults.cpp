// Faults of the widget core that every widget would inherit: texts handed
// back to their own setters, metrics set after a control is published,
// a display away from (0, 0), side mouse buttons during a drag, the active
// item swapped by the page list, render calls off the render thread and a
// context asked for on two threads at once.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <string>
#include <thread>

#include "framepump.h"
#include "kiv.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "kivtest.h"
#include "kivvideoview.h"
#include "sdlscreen.h"
#include "sdlvideodc.h"

namespace {

constexpr unsigned VIDEO = KIVSTYLE_VIDEODC | KIVSTYLE_CHILD | KIVSTYLE_VISIBLE;

class CoreFaultTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    static IKivPage* Page(const char* name, tag_KivRect r, unsigned style = 0) {
        auto* p = new IKivPage(name);
        EXPECT_EQ(0, p->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE | style, 0, &r));
        return p;
    }
    static void Drop(IKivItem* item) {
        item->Delete();
        item->Release();
    }
};

}  // namespace

// The title setters copy the new title before they free the old one, so
// the tile's and the page's own titles may be handed back (an ASan build
// reads freed memory otherwise).
TEST_F(CoreFaultTest, TitleSettersTakeTheirOwnTitles) {
    IKivPage* page = Page("Page title", {100, 100, 400, 300}, KIVSTYLE_CAPTION);
    page->SetTitle(page->GetTitle() + 5, true);
    EXPECT_STREQ("title", page->GetTitle());
    auto* tile = new IKivVideoView("tile");
    tag_KivRect r{10, 60, 160, 90};
    ASSERT_EQ(0, tile->Create(page, VIDEO | KIVSTYLE_CAPTION, 0, &r));
    tile->SetTitle("Camera 12", true);
    tile->SetTitle(tile->GetTitle() + 7, true);
    EXPECT_STREQ("12", tile->GetTitle());
    Drop(tile);
    Drop(page);
}

// A page's caption width and margins are set before the render thread can
// paint it: each of 200 pages made while the screen keeps repainting shows
// its caption band.
TEST_F(CoreFaultTest, PagesMadeUnderLoadAllShowTheirCaptionBand) {
    IKivPage* busy = Page("busy", {600, 100, 200, 100});
    std::atomic<bool> stop{false};
    std::thread load([&] {
        for (unsigned n = 0; !stop; ++n) busy->SetColorBackground(0, 0xFF000000 | n, true);
    });
    const unsigned caption = 0xFFC6BDBD;  // the page's default caption colour
    int missing = 0;
    for (int i = 0; i < 200; ++i) {
        IKivPage* page = Page("", {100, 100, 400, 200}, KIVSTYLE_CAPTION);
        tag_KivRect band;
        page->GetCaptionRect(band);
        if (band.h < 4 || !m_shot.WaitPixel(102, 102, caption, 2000)) ++missing;
        Drop(page);
        ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return m_shot.Pixel(102, 102) != caption; }));
    }
    stop = true;
    load.join();
    EXPECT_EQ(0, missing);
    Drop(busy);
}

// A display whose bounds do not start at (0, 0): the window goes there, the
// root stays at (0, 0) of its own window, so its items take input there.
TEST(CoreFaultScreen, ScreenAwayFromTheOriginIsAtZeroInItsWindow) {
    auto* screen = new ISDLScreen("away");
    screen->PlaceOnDisplay({1920, 200, 1280, 720});
    tag_KivRect r;
    screen->GetWindowRect(r);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(0, r.y);
    EXPECT_EQ(1280, r.w);
    EXPECT_EQ(680, r.h);
    EXPECT_TRUE(screen->PointInWindow(10, 10));
    int x = 5, y = 6;
    screen->ClientToScreen(x, y);
    EXPECT_EQ(5, x);
    EXPECT_EQ(6, y);
    screen->Release();
}

// Side buttons (X1, X2) released during a drag leave it going; the left
// button's release ends it.
TEST_F(CoreFaultTest, SideButtonsDoNotEndADrag) {
    IKivPage* page = Page("drag me", {100, 100, 300, 200}, KIVSTYLE_CAPTION);
    tag_KivRect band;
    page->GetCaptionRect(band);
    ASSERT_GT(band.h, 4);
    int x = 100 + band.x + 20, y = 100 + band.y + band.h / 2;
    KivInjectPress(x, y);
    KivInjectRelease(x, y, SDL_BUTTON_X1);
    KivInjectRelease(x, y, SDL_BUTTON_X2);
    KivInjectMotion(x + 10, y + 5, SDL_BUTTON_LMASK, 10, 5);
    KivInjectRelease(x + 10, y + 5);
    KivInjectMotion(x + 30, y + 30, SDL_BUTTON_LMASK, 20, 25);
    KivPumpEvents();
    tag_KivRect r;
    page->GetWindowRect(r);
    EXPECT_EQ(110, r.x);
    EXPECT_EQ(105, r.y);
    Drop(page);
}

// Showing and hiding pages swaps the screen's active item under the render
// lock, as every other change of it.
class CActiveProbe : public IKivPage {
public:
    explicit CActiveProbe(const char* name) : IKivPage(name) {}
    void OnActive(bool bActive) override {
        ISDLScreen* s = SDLGetScreen(0);
        if (s && !s->GetRenderMutex().IsOwner()) ++m_nUnlocked;
        if (s) s->Release();
        ++m_nCalls;
        IKivPage::OnActive(bActive);
    }
    int m_nUnlocked = 0, m_nCalls = 0;
};

TEST_F(CoreFaultTest, PageListSwapsTheActiveItemUnderTheRenderLock) {
    auto* a = new CActiveProbe("a");
    auto* b = new CActiveProbe("b");
    tag_KivRect r{100, 100, 300, 200};
    ASSERT_EQ(0, a->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &r));
    ASSERT_EQ(0, b->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &r));
    a->HideWindow();
    a->ShowWindow(true);
    b->HideWindow();
    EXPECT_GE(a->m_nCalls + b->m_nCalls, 3);
    EXPECT_EQ(0, a->m_nUnlocked);
    EXPECT_EQ(0, b->m_nUnlocked);
    Drop(b);
    Drop(a);
}

// The end of a stream (KivDraw(null) from the decoding thread) releases the
// video texture on the render thread, which owns every render call.
TEST_F(CoreFaultTest, EndedStreamReleasesItsVideoOnTheRenderThread) {
    IKivPage* page = Page("video", {100, 100, 400, 300});
    auto* tile = new IKivVideoView("tile");
    tag_KivRect r{10, 10, 320, 180};
    ASSERT_EQ(0, tile->Create(page, VIDEO, 0, &r));
    IKivDC* dc = nullptr;
    {
        CKivRenderGuard guard(tile);  // the render thread makes the context too
        dc = tile->KivGetDC();
    }
    ASSERT_NE(nullptr, dc);
    auto* video = static_cast<ISDLVideoDC*>(dc);
    CZanPacketPIC* pic = KivMakeSolidPicture(160, 90, KivRgbToYuv(0, 200, 0));
    CZanFrame frame(pic, nullptr);
    pic->Release();
    tile->KivDraw(&frame);
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return dc->IsDrawingVideo(); }));
    tile->KivDraw(nullptr);
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return !dc->IsDrawingVideo(); }));
    EXPECT_NE(std::this_thread::get_id(), video->GetReleaseThread());
    EXPECT_NE(std::thread::id(), video->GetReleaseThread());
    dc->Release();
    Drop(tile);
    Drop(page);
}

// A control's and a tile's context asked for on two threads at once (the
// host's and the render thread's, say): both get the one context, and no
// second one is made and lost.
TEST_F(CoreFaultTest, ContextAskedForOnTwoThreadsAtOnceIsOne) {
    IKivPage* page = Page("contexts", {100, 100, 400, 300});
    int twins = 0;
    for (int i = 0; i < 200; ++i) {
        IKivItem* item = i % 2 ? static_cast<IKivItem*>(new IKivVideoView("tile"))
                               : new IKivControl("control", 5);
        tag_KivRect r{10, 10, 32, 32};
        // Hidden: the render thread leaves it alone.
        ASSERT_EQ(0, item->Create(page, i % 2 ? KIVSTYLE_VIDEODC | KIVSTYLE_CHILD : KIVSTYLE_CHILD,
                                  0, &r));
        std::atomic<int> ready{0};
        IKivDC* got[2] = {};
        auto ask = [&](int k) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            got[k] = item->KivGetDC();
        };
        std::thread other(ask, 1);
        ask(0);
        other.join();
        ASSERT_NE(nullptr, got[0]);
        twins += got[0] != got[1];
        for (IKivDC* dc : got)
            if (dc) dc->Release();
        Drop(item);
    }
    EXPECT_EQ(0, twins);
    Drop(page);
}
