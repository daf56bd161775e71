// Screens, controls and pages on a real display: pixels read back from the
// X server, clicks through xdotool, messages across threads.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivcontrol.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "kivview.h"
#include "sdlscreen.h"

namespace {

// A widget that fires its handler on a left press and counts messages.
class Probe : public IKivControl {
public:
    explicit Probe(const char* name) : IKivControl(name, 5) {}
    bool OnLButtonDown(unsigned, unsigned, tag_KivPoint&) override {
        OnEvent(m_pHandler, this);
        return true;
    }
    void OnMessage(unsigned msg, void* p1, void*) override {
        if (msg == 77) m_nMessages += 1;
        m_pLastParam = p1;
        m_thread = std::this_thread::get_id();
    }
    KivEventHandler m_pHandler = nullptr;
    std::atomic<int> m_nMessages{0};
    void* m_pLastParam = nullptr;
    std::thread::id m_thread;
};

// Owner of the controls: counts clicks and decides on page closing.
class Owner : public IKivControl {
public:
    Owner() : IKivControl("owner", 5) {}
    int OnClick(IKivControl* c, void*) {
        m_nClicks += 1;
        m_pLast = c;
        m_thread = std::this_thread::get_id();
        KivPushEscape();
        return 7;
    }
    bool OnPageClosing(IKivPage*, unsigned) override { return m_bAllowClose; }
    std::atomic<int> m_nClicks{0};
    IKivControl* m_pLast = nullptr;
    std::thread::id m_thread;
    bool m_bAllowClose = true;
};

void Click(int x, int y) {
    std::string cmd =
        "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(0, std::system(cmd.c_str()));
}

// Runs the loop with a watchdog that ends it if nothing else does.
int RunWithWatchdog(IKivItem* root, int ms = 10000) {
    std::atomic<bool> done{false};
    std::thread dog([&] {
        CKivScreenshot::WaitFor([&] { return done.load(); }, ms);
        if (!done) KivPushEscape();
    });
    int r = KivRun(root);
    done = true;
    dog.join();
    return r;
}

constexpr unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, GREY = 0xFF202020,
                   SILVER = 0xFFC0C0C0;

class KivScreenTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // A grey page at (100, 100) with a red, a green and a blue 60x60 box in a
    // row, 80 pixels apart, each waited for on the display.
    IKivPage* ColourPage(const char* name, tag_KivRect rect, Probe* (&boxes)[3]) {
        auto* page = new IKivPage(name);
        EXPECT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &rect));
        page->SetColorBackground(0, GREY, true);
        const unsigned colours[3] = {RED, GREEN, BLUE};
        for (int i = 0; i < 3; ++i) {
            boxes[i] = new Probe("box");
            tag_KivRect r{20 + 80 * i, 20, 60, 60};
            EXPECT_EQ(0, boxes[i]->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r));
            boxes[i]->SetColorBackground(0, colours[i], true);
            // Red in the low byte shows as red on the display, and so on.
            EXPECT_TRUE(m_shot.WaitPixel(rect.x + 50 + 80 * i, rect.y + 50, colours[i]))
                << i << ": " << std::hex << m_shot.Pixel(rect.x + 50 + 80 * i, rect.y + 50);
        }
        return page;
    }
};

}  // namespace

TEST_F(KivScreenTest, ControlsShowTheirColoursOnDisplay0) {
    Probe* boxes[3];
    IKivPage* page = ColourPage("colours", {100, 100, 300, 100}, boxes);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(m_shot.WaitPixel(105, 105, GREY));

    // Colours changed later show up too; a deleted control leaves the frame.
    boxes[0]->SetColorBackground(0, BLUE, true);
    EXPECT_TRUE(m_shot.WaitPixel(150, 150, BLUE));
    boxes[1]->Delete();
    EXPECT_TRUE(m_shot.WaitPixel(230, 150, GREY));
    for (Probe* b : boxes) b->Release();
    page->Release();
}

// The picture kept in the window's back buffer (true) or in a target
// texture (false).
class KivScreenFrames : public KivScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KivScreenTest::SetUp();
        if (!Started()) return;
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
        m_pScreen->AllowKeptBackBuffer(GetParam());
        // The renderer asked for is the one that draws (the OpenGL run of
        // these tests would otherwise prove nothing).
        SDL_RendererInfo info{};
        ASSERT_EQ(0, SDL_GetRendererInfo(m_pScreen->GetRenderer(), &info));
        if (const char* asked = std::getenv("SDL_RENDER_DRIVER")) {
            EXPECT_STREQ(asked, info.name);
        }
    }
    void TearDown() override {
        if (m_pScreen) m_pScreen->Release();
        KivScreenTest::TearDown();
    }
    // Both renderers under test draw into one buffer in memory: the back
    // buffer is used wherever it is allowed.
    void ExpectWhereKept() { EXPECT_EQ(GetParam(), m_pScreen->KeptInBackBuffer()); }
    ISDLScreen* m_pScreen = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kept, KivScreenFrames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "InTheBackBuffer" : "InATexture";
                         });

// Frames recompose only where something changed: moved (also without a
// repaint of the control), hidden, shown and shrunk controls leave nothing of
// their old picture behind, and a control that was covered shows whole again.
TEST_P(KivScreenFrames, ChangedAreasLeaveNoStalePixels) {
    Probe* box[3];
    IKivPage* page = ColourPage("changes", {100, 100, 400, 200}, box);
    ASSERT_FALSE(HasFailure());
    ExpectWhereKept();
    struct Pixel {
        int x, y;
        unsigned colour;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        // The first pixel changes in the step's frame; the others are read
        // once it shows.
        std::vector<Pixel> after;
    };
    Probe *a = box[0], *b = box[1], *c = box[2];
    const Step steps[] = {
        {"moved", [&] { a->MoveWindow(20, 120, true); }, {{150, 250, RED}, {150, 150, GREY}}},
        {"moved over a sibling",
         [&] { a->MoveWindow(110, 30, true); },
         {{265, 185, RED}, {150, 250, GREY}}},
        {"moved away again",
         [&] { a->MoveWindow(20, 120, true); },
         {{150, 250, RED}, {230, 150, GREEN}, {265, 185, GREY}}},
        {"hidden", [&] { c->HideWindow(); }, {{310, 150, GREY}}},
        {"shown", [&] { c->ShowWindow(true); }, {{310, 150, BLUE}}},
        {"shrunk",
         [&] { b->MoveWindow(100, 20, 30, 30, true); },
         {{250, 170, GREY}, {210, 130, GREEN}}},
        // Only the page is told of a move without a repaint.
        {"moved without a repaint",
         [&] { a->MoveWindow(300, 120, false); },
         {{430, 250, RED}, {150, 250, GREY}}},
        // The page's new picture lies under every box: they show on it.
        {"page repainted under its boxes",
         [&] { page->SetColorBackground(0, SILVER, true); },
         {{105, 105, SILVER}, {310, 150, BLUE}, {430, 250, RED}, {210, 130, GREEN}}},
    };
    for (const Step& step : steps) {
        step.change();
        for (const Pixel& p : step.after)
            EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, p.colour))
                << step.name << " at " << p.x << "," << p.y << ": " << std::hex
                << m_shot.Pixel(p.x, p.y);
    }
    for (Probe* p : box) p->Release();
    page->Release();
}

// A window laid over the screen and taken away again: the screen shows its
// picture there again, though none of its items changed.
TEST_P(KivScreenFrames, UncoveredAreaShowsThePictureAgain) {
    Probe* box[3];
    IKivPage* page = ColourPage("uncovered", {100, 100, 300, 100}, box);
    ASSERT_FALSE(HasFailure());
    ExpectWhereKept();
    Display* d = CKivScreenshot::OpenDisplay();
    ASSERT_NE(nullptr, d);
    const unsigned long white = WhitePixel(d, DefaultScreen(d));
    Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 90, 90, 320, 120, 0, 0, white);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(d, cover, CWOverrideRedirect, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    EXPECT_TRUE(m_shot.WaitPixel(150, 150, 0xFFFFFFFF));
    XDestroyWindow(d, cover);
    XSync(d, False);
    XCloseDisplay(d);
    // The loop reads the window's exposure.
    std::atomic<bool> shown{false};
    std::thread reader([&] {
        const unsigned colours[3] = {RED, GREEN, BLUE};
        bool all = m_shot.WaitPixel(105, 105, GREY);
        for (int i = 0; i < 3; ++i) all = m_shot.WaitPixel(150 + 80 * i, 150, colours[i]) && all;
        shown = all;
        KivPushEscape();
    });
    EXPECT_EQ(0, RunWithWatchdog(nullptr, 15000));
    reader.join();
    EXPECT_TRUE(shown) << std::hex << m_shot.Pixel(105, 105) << " " << m_shot.Pixel(150, 150);
    for (Probe* p : box) p->Release();
    page->Release();
}

// A frame kept in the back buffer of the GL driver (llvmpipe in the OpenGL
// run) puts only the box round its changes on the window; every other frame
// puts the whole picture there. A mark another client drew on the window
// beside the change tells which: it stays only in the first case.
TEST_P(KivScreenFrames, OnlyAKeptGLFramePresentsItsChangedBoxAlone) {
    Probe* box[3];
    IKivPage* page = ColourPage("partial", {100, 100, 300, 100}, box);
    ASSERT_FALSE(HasFailure());
    ExpectWhereKept();
    SDL_RendererInfo info{};
    ASSERT_EQ(0, SDL_GetRendererInfo(m_pScreen->GetRenderer(), &info));
    const bool alone = GetParam() && std::string(info.name) == "opengl";
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(m_pScreen->GetWindow(), &wm));
    Display* d = CKivScreenshot::OpenDisplay();
    ASSERT_NE(nullptr, d);
    GC gc = XCreateGC(d, wm.info.x11.window, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
    XFillRectangle(d, wm.info.x11.window, gc, 104, 104, 8, 8);  // on the page's grey
    XSync(d, False);
    XFreeGC(d, gc);
    XCloseDisplay(d);
    ASSERT_TRUE(m_shot.WaitPixel(107, 107, 0xFFFFFFFF));
    box[0]->SetColorBackground(0, BLUE, true);
    ASSERT_TRUE(m_shot.WaitPixel(150, 150, BLUE));
    EXPECT_EQ(alone ? 0xFFFFFFFF : GREY, m_shot.Pixel(107, 107)) << std::hex << info.name;
    for (Probe* p : box) p->Release();
    page->Release();
}

// The render thread sleeps once its frame is done, with no time set to wake,
// and changes made together wake it once and share a frame.
TEST_P(KivScreenFrames, RenderThreadSleepsUntilThereIsWork) {
    Probe* box[3];
    IKivPage* page = ColourPage("sleeps", {100, 100, 300, 100}, box);
    ASSERT_FALSE(HasFailure());
    auto sleeping = [&] { return m_pScreen->IsSleeping(); };
    EXPECT_TRUE(CKivScreenshot::WaitFor(sleeping)) << "the render thread keeps waking";
    const unsigned long before = m_pScreen->GetWakeCount();
    {
        CKivRenderGuard guard(page);
        for (int n = 0; n < 20; ++n)
            for (Probe* b : box) b->SetColorBackground(0, KivRGBA(n, n, n), true);
        for (Probe* b : box) b->SetColorBackground(0, BLUE, true);
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_shot.WaitPixel(150 + 80 * i, 150, BLUE)) << i;
    EXPECT_TRUE(CKivScreenshot::WaitFor(sleeping));
    // One wake for the 63 changes; a second only if the first came while
    // they were made.
    EXPECT_LE(m_pScreen->GetWakeCount() - before, 2u);
    for (Probe* p : box) p->Release();
    page->Release();
}

TEST_F(KivScreenTest, ClickFiresTheOwnersHandlerOnTheLoopThread) {
    Owner owner;
    auto* page = new IKivPage("click");
    tag_KivRect pr{200, 200, 400, 200};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    auto* probe = new Probe("target");
    tag_KivRect r{50, 50, 100, 60};
    ASSERT_EQ(0, probe->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r));
    probe->SetOwner(&owner);
    probe->m_pHandler = static_cast<KivEventHandler>(&Owner::OnClick);
    probe->SetColorBackground(0, GREEN, true);
    ASSERT_TRUE(m_shot.WaitPixel(300, 280, GREEN));

    std::thread clicker([] { Click(300, 280); });
    EXPECT_EQ(0, RunWithWatchdog(nullptr));
    clicker.join();
    EXPECT_EQ(1, owner.m_nClicks.load());
    EXPECT_EQ(probe, owner.m_pLast);
    EXPECT_EQ(std::this_thread::get_id(), owner.m_thread);
    probe->Release();
    page->Release();
}

TEST_F(KivScreenTest, PostedMessagesArriveOnceAndNeverAtADeletedItem) {
    auto* page = new IKivPage("messages");
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr));
    auto* a = new Probe("a");
    auto* b = new Probe("b");
    tag_KivRect r{0, 0, 10, 10};
    ASSERT_EQ(0, a->Create(page, KIVSTYLE_CHILD, 0, &r));
    ASSERT_EQ(0, b->Create(page, KIVSTYLE_CHILD, 0, &r));
    unsigned slotB = b->GetID();

    int value = 5;
    std::thread worker([&] {
        EXPECT_TRUE(a->KivPostMessage(77, &value, nullptr));
        EXPECT_TRUE(b->KivPostMessage(77, nullptr, nullptr));
    });
    worker.join();
    // b goes before its message is delivered, and c takes b's slot.
    ASSERT_EQ(0, b->Delete());
    EXPECT_FALSE(b->KivPostMessage(77, nullptr, nullptr));
    auto* c = new Probe("c");
    ASSERT_EQ(0, c->Create(page, KIVSTYLE_CHILD, 0, &r));
    EXPECT_EQ(slotB, c->GetID());
    KivPushEscape();
    EXPECT_EQ(0, RunWithWatchdog(nullptr));

    EXPECT_EQ(1, a->m_nMessages.load());
    EXPECT_EQ(&value, a->m_pLastParam);
    EXPECT_EQ(std::this_thread::get_id(), a->m_thread);
    EXPECT_EQ(0, b->m_nMessages.load());
    EXPECT_EQ(0, c->m_nMessages.load());
    for (Probe* p : {a, b, c}) p->Release();
    page->Release();
}

TEST_F(KivScreenTest, TheLastPageTakesTheClicksUntilItsOwnerClosesIt) {
    Owner owner;
    auto* first = new IKivPage("&S0001_January");  // the title is translated
    auto* second = new IKivPage("second");
    tag_KivRect r1{100, 100, 500, 300}, r2{150, 150, 300, 200};
    unsigned style = KIVSTYLE_PAGE | KIVSTYLE_CAPTION | KIVSTYLE_BORDER | KIVSTYLE_VISIBLE;
    ASSERT_EQ(0, first->Create(KivDisplay0(), style, 0, &r1));
    ASSERT_EQ(0, second->Create(KivDisplay0(), style, 0, &r2));
    EXPECT_STREQ("January", first->GetTitle());
    first->SetColorCaption(RED, true);
    first->SetColorTitle(0xFFFFFFFF, true);
    auto* p1 = new Probe("in first");
    auto* p2 = new Probe("in second");
    // Child rectangles count from the page's corner: place them inside the
    // client area, below the band.
    tag_KivRect client;
    first->GetClientRect(client);
    tag_KivRect c{client.x + 10, client.y + 10, 60, 40};
    ASSERT_EQ(0, p1->Create(first, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &c));
    ASSERT_EQ(0, p2->Create(second, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &c));
    for (Probe* p : {p1, p2}) {
        p->SetOwner(&owner);
        p->m_pHandler = static_cast<KivEventHandler>(&Owner::OnClick);
    }
    second->SetOwner(&owner);
    ISDLScreen* screen = SDLGetScreen(0);
    ASSERT_NE(nullptr, screen);
    IKivItem* top = screen->GetTopPage();
    EXPECT_EQ(second, top);
    top->Release();

    // Where both pages lie, the second (shown last) takes the click.
    tag_KivRect v2;
    p2->GetViewRect(v2);
    std::thread clicker([&] { Click(v2.x + 5, v2.y + 5); });
    RunWithWatchdog(nullptr);
    clicker.join();
    EXPECT_EQ(p2, owner.m_pLast);

    // Closing through the owner hides and deletes it on the loop thread.
    EXPECT_TRUE(second->ClosePage(2));
    KivPushEscape();
    RunWithWatchdog(nullptr);
    EXPECT_TRUE(second->IsClosed());
    EXPECT_EQ(1u, screen->GetPageCount());

    tag_KivRect v1;
    p1->GetViewRect(v1);
    std::thread clicker2([&] { Click(v1.x + 5, v1.y + 5); });
    RunWithWatchdog(nullptr);
    clicker2.join();
    EXPECT_EQ(p1, owner.m_pLast);
    EXPECT_EQ(2, owner.m_nClicks.load());

    // The first page's caption band and its title in the screenshot.
    tag_KivRect band;
    first->GetCaptionRect(band);
    ASSERT_GT(band.h, 0);
    EXPECT_TRUE(m_shot.WaitPixel(r1.x + band.x + 3, r1.y + band.y + 3, RED));
    int ink = 0;
    for (int x = r1.x + band.x; x < r1.x + band.x + band.w; x += 2)
        ink += m_shot.Pixel(x, r1.y + band.y + band.h / 2) != RED;
    EXPECT_GT(ink, 3) << "title text";

    // No owner consent: the page stays.
    owner.m_bAllowClose = false;
    first->SetOwner(&owner);
    EXPECT_FALSE(first->ClosePage(2));
    screen->Release();
    for (IKivItem* p : {static_cast<IKivItem*>(p1), static_cast<IKivItem*>(p2),
                        static_cast<IKivItem*>(first), static_cast<IKivItem*>(second)})
        p->Release();
}

TEST_F(KivScreenTest, CreateRefusalsLeaveNothingBehind) {
    auto* ctl = new Probe("x");
    tag_KivRect r{0, 0, 10, 10};
    IKivItem* display3 = reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(7));
    EXPECT_EQ(ZAN_ERR_STATE, ctl->Create(display3, 0, 0, &r)) << "no screen there";
    EXPECT_EQ(ZAN_ERR_RANGE, ctl->Create(KivDisplay0(), KIVSTYLE_CHILD, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, ctl->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_NODC, 0, &r));
    // A parent that was never created refuses children.
    Probe unborn("unborn");
    EXPECT_EQ(ZAN_ERR_FAIL, ctl->Create(&unborn, 0, 0, &r));
    EXPECT_TRUE(ctl->IsClosed());
    EXPECT_EQ(nullptr, ctl->GetParent());
    EXPECT_EQ(1, unborn.GetRef());
    // Created, refused again, deleted, created again.
    auto* view = new IKivView("view");
    EXPECT_EQ(ZAN_ERR_FAIL, view->Create(KivDisplay0(), 0, 0, &r));
    ASSERT_EQ(0, ctl->Create(KivDisplay0(), KIVSTYLE_VISIBLE, KIVFLAG_FOCUS, &r));
    EXPECT_EQ(ZAN_ERR_STATE, ctl->Create(KivDisplay0(), 0, 0, &r));
    ASSERT_EQ(0, view->Create(ctl, 0, KIVFLAG_FOCUS, nullptr));
    EXPECT_FALSE(view->CanFocus());
    tag_KivRect vr;
    view->GetWindowRect(vr);
    EXPECT_EQ(10, vr.w) << "no rectangle: the parent's size";
    // A deleted control stops being the screen's focus item.
    ISDLScreen* screen = SDLGetScreen(0);
    EXPECT_TRUE(ctl->SetFocus(true));
    EXPECT_EQ(ctl, screen->GetFocus());
    ASSERT_EQ(0, ctl->Delete());
    EXPECT_EQ(nullptr, screen->GetFocus());
    EXPECT_TRUE(view->IsClosed());
    ASSERT_EQ(0, ctl->Create(KivDisplay0(), 0, 0, &r));
    ctl->Delete();
    screen->Release();
    view->Release();
    ctl->Release();
}

// A worker keeps changing colours and titles while the screen renders; the
// render lock keeps the two apart (run under ThreadSanitizer too).
TEST_F(KivScreenTest, WorkerChangesWhileTheScreenRenders) {
    auto* page = new IKivPage("busy");
    tag_KivRect pr{0, 0, 600, 400};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_CAPTION | KIVSTYLE_VISIBLE, 0,
                              &pr));
    Probe* boxes[40];
    for (int i = 0; i < 40; ++i) {
        boxes[i] = new Probe("box");
        tag_KivRect r{(i % 8) * 70, 60 + (i / 8) * 60, 60, 50};
        ASSERT_EQ(
            0, boxes[i]->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD | KIVSTYLE_BORDER, 0, &r));
    }
    std::thread worker([&] {
        for (int n = 0; n < 300; ++n) {
            boxes[n % 40]->SetColorBackground(0, KivRGBA(n & 0xFF, 0, 255 - (n & 0xFF)), true);
            boxes[(n + 7) % 40]->MoveWindow((n % 8) * 70, 60 + (n % 5) * 60, 60, 50, true);
            page->SetTitle(n % 2 ? "odd" : "even", true);
        }
        boxes[0]->SetColorBackground(0, GREEN, true);
    });
    worker.join();
    tag_KivRect v;
    boxes[0]->GetViewRect(v);
    EXPECT_TRUE(m_shot.WaitPixel(v.x + v.w / 2, v.y + v.h / 2, GREEN));
    for (Probe* b : boxes) b->Release();
    page->Release();
}

// What SDL has tied a surface to: the surface it was last blitted into,
// kept in its blit map (whose first member that is in SDL 2) until either is
// freed; freeing either then writes into the other, on whichever thread.
SDL_Surface* TiedTo(SDL_Surface* s) {
    return *reinterpret_cast<SDL_Surface* const*>(s->map);
}

// A page whose labels show images of the test's own is deleted and the
// images freed at once, while the render thread frees what drew them;
// before that, half the labels are given new images and the old ones freed
// while the new are drawn. An image no control holds any more may be freed
// whatever the render thread does: it must be tied to nothing of the
// library's (a tie is what crashed), and the frees beside the render
// thread must not crash (under ASan and ThreadSanitizer too). Rounds for
// about three seconds, three at least where the machine is slow.
TEST_F(KivScreenTest, ImagesFreedAsSoonAsNoControlHoldsThem) {
    constexpr int LABELS = 48, COLUMNS = 8;
    auto image = [](unsigned colour) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(s, nullptr, colour);  // RGBA32 keeps the 0xAABBGGRR word
        return new tag_Kiv_IMAGE{40, 30, 0, s};
    };
    int tied = 0;
    auto free = [&tied](tag_Kiv_IMAGE* p) {
        if (TiedTo(p->pSurface)) ++tied;
        SDL_FreeSurface(p->pSurface);
        delete p;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (rounds < 3 || std::chrono::steady_clock::now() < end) {
        // Each round's picture tells itself from the last round's.
        const unsigned shown = rounds % 2 ? RED : SILVER;
        auto* page = new IKivPage("images");
        tag_KivRect pr{0, 0, COLUMNS * 70, LABELS / COLUMNS * 60};
        ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        page->SetColorBackground(0, GREY, true);
        IKivStatic* labels[LABELS];
        tag_Kiv_IMAGE* images[LABELS];
        for (int i = 0; i < LABELS; ++i) {
            labels[i] = new IKivStatic("image");
            tag_KivRect r{(i % COLUMNS) * 70, (i / COLUMNS) * 60, 60, 50};
            ASSERT_EQ(0,
                      labels[i]->Create(
                          page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD | KIVSTATIC_STYLE_IMAGE, 0, &r));
            images[i] = image(i % 2 ? shown : BLUE);
            // Drawn as they are and scaled to the label.
            labels[i]->SetImageEx(images[i], i % 3 == 0, true);
        }
        tag_KivRect last;
        labels[LABELS - 1]->GetViewRect(last);
        ASSERT_TRUE(m_shot.WaitPixel(last.x + last.w / 2, last.y + last.h / 2, shown))
            << "round " << rounds;
        for (int i = 0; i < LABELS; i += 2) {
            tag_Kiv_IMAGE* old = images[i];
            images[i] = image(GREEN);
            labels[i]->SetImageEx(images[i], i % 3 == 0, true);
            free(old);
        }
        page->Delete();
        for (IKivStatic* l : labels) l->Release();
        page->Release();
        for (tag_Kiv_IMAGE* p : images) free(p);
        ++rounds;
    }
    EXPECT_EQ(0, tied) << "images freed while tied to what the library drew, in " << rounds
                       << " rounds";
}
