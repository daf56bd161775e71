// Shared by the Kiv tests: the display requirement, start-up with the test
// strings and images, an Escape that ends the event loop, injected input,
// the widget tick by hand, the tier-0 display, a page of controls, and
// screenshots of the window tests.
#pragma once

#include "zantest/require.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivpage.h"
#include "kivparam.h"
#include "sdlscreen.h"
#include "zantimer.h"

// How long a window test waits for anything on the shared display (a
// connection, a pixel, a state): on a loaded machine whose display serves
// other programs too, seconds pass before a frame shows. A wait ends as soon
// as its condition holds.
constexpr int KIV_TEST_DEADLINE_MS = 20000;
// How long a test waits for the gallery, a program of its own, to show its
// first page: under ThreadSanitizer on a loaded machine its start (fonts,
// a list of ten thousand rows) takes longer than a test's own window.
constexpr int KIV_GALLERY_DEADLINE_MS = 120000;

// A test's own font and surface work (measuring a text, drawing one off
// the screen, saving a screenshot) while screens run, done under every screen's render lock, where
// the library does its own: the render threads draw texts, and the event loop measures them, only
// under it. Beside a render thread, SDL2_ttf would open faces on the FreeType library the render
// thread opens fall-back faces on, and SDL hands out pixel formats shared by every surface, each
// behind a lock of its own that ThreadSanitizer does not see.
template <class F>
auto KivFontWork(F&& work) -> decltype(work()) {
    std::vector<ISDLScreen*> held;
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d)
        if (ISDLScreen* s = SDLGetScreen(d)) {
            s->GetRenderMutex().Enter();
            held.push_back(s);
        }
    struct tag_Leave {
        std::vector<ISDLScreen*>& screens;
        ~tag_Leave() {
            for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
                (*it)->LeaveRender();
                (*it)->Release();
            }
        }
    } leave{held};
    return work();
}

// IKivItem's measures of a text, as KivFontWork takes them.
inline int KivTextWidth(int nFontSize, const char* pText) {
    return KivFontWork([&] { return IKivItem::GetTextWidth(nFontSize, pText); });
}
inline bool KivTextSize(int nFontSize, const char16_t* pText, int& w, int& h) {
    return KivFontWork([&] { return IKivItem::GetTextSize(nFontSize, pText, w, h); });
}

// Reads pixels of the real display (the root window), as a screenshot does.
class CKivScreenshot {
public:
    CKivScreenshot() : m_pDisplay(OpenDisplay()) {}
    ~CKivScreenshot() {
        if (m_pDisplay) XCloseDisplay(m_pDisplay);
    }
    CKivScreenshot(const CKivScreenshot&) = delete;
    CKivScreenshot& operator=(const CKivScreenshot&) = delete;
    // Reads the display DISPLAY names now (after a fixture changed it).
    void Reopen() {
        if (m_pDisplay) XCloseDisplay(m_pDisplay);
        m_pDisplay = OpenDisplay();
    }
    // The display DISPLAY names, tried again until the deadline: a server
    // busy with other clients may refuse a connection for a while.
    static Display* OpenDisplay(int ms = KIV_TEST_DEADLINE_MS) {
        Display* d = nullptr;
        WaitFor([&] { return (d = XOpenDisplay(nullptr)) != nullptr; }, ms);
        return d;
    }
    bool Ok() const { return m_pDisplay != nullptr; }
    // 0xAABBGGRR with alpha 0xFF.
    unsigned Pixel(int x, int y) {
        std::vector<unsigned> one = Area(x, y, 1, 1);
        return one.empty() ? 0 : one[0];
    }
    // A block of pixels row by row, in one read; empty when it cannot be read.
    std::vector<unsigned> Area(int x, int y, int w, int h) {
        std::vector<unsigned> out;
        XImage* img =
            XGetImage(m_pDisplay, DefaultRootWindow(m_pDisplay), x, y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!img) return out;
        out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                unsigned long p = XGetPixel(img, i, j);
                unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8,
                         b = p & img->blue_mask;
                out.push_back(r | g << 8 | b << 16 | 0xFFu << 24);
            }
        XDestroyImage(img);
        return out;
    }
    // Polls until the pixel has the colour or the deadline passes.
    bool WaitPixel(int x, int y, unsigned colour, int ms = KIV_TEST_DEADLINE_MS) {
        return WaitFor([&] { return Pixel(x, y) == colour; }, ms);
    }
    // Saves a block of the display as <name>.png in the build's artifacts
    // (build/artifacts/kiv), where a person looks at it; false on failure.
    bool Save(const std::string& name, int x, int y, int w, int h) {
        std::vector<unsigned> px = Area(x, y, w, h);
        if (px.empty()) return false;
        std::filesystem::create_directories(KIV_TEST_ARTIFACT_DIR);
        return KivFontWork([&] {
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4,
                                                                SDL_PIXELFORMAT_RGBA32);
            if (!s) return false;
            bool ok = IMG_SavePNG(
                          s, (std::string(KIV_TEST_ARTIFACT_DIR "/") + name + ".png").c_str()) == 0;
            SDL_FreeSurface(s);
            return ok;
        });
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = KIV_TEST_DEADLINE_MS) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    Display* m_pDisplay;
};

// A software renderer over an RGBA surface, cleared to black, whose pixels
// are read back after each flush: drawing checked without a window.
class CKivCanvas {
public:
    CKivCanvas(int w, int h) {
        m_pSurface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        m_pRenderer = SDL_CreateSoftwareRenderer(m_pSurface);
        SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
        SDL_RenderClear(m_pRenderer);
    }
    ~CKivCanvas() {
        SDL_DestroyRenderer(m_pRenderer);
        SDL_FreeSurface(m_pSurface);
    }
    CKivCanvas(const CKivCanvas&) = delete;
    CKivCanvas& operator=(const CKivCanvas&) = delete;

    SDL_Renderer* Renderer() const { return m_pRenderer; }
    int Width() const { return m_pSurface->w; }
    int Height() const { return m_pSurface->h; }
    // 0xAABBGGRR; opaque black outside the surface.
    unsigned Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_pSurface->w || y >= m_pSurface->h) return 0xFF000000;
        const auto* p =
            static_cast<const uint8_t*>(m_pSurface->pixels) + y * m_pSurface->pitch + x * 4;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24);
    }

protected:
    SDL_Surface* m_pSurface;
    SDL_Renderer* m_pRenderer;
};

// Starts the library with the test folders' strings and images, in a
// language (0 English, 20 Arabic, ...).
inline int KivTestInitialize(unsigned nLanguage = 0) {
    tag_KivLANGUAGE_INITPARAM lang{nLanguage, KIV_TEST_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_TEST_IMAGES_DIR, 0x00FF00FF};
    return KivInitialize(0, &img, &lang);
}

// Undoes every start-up still in force.
inline void KivTestShutdown() {
    while (KivInvalidate() > 0) {
    }
}

// Display 0 as the parent of a top-level page.
inline IKivItem* KivDisplay0() {
    return reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0));
}

// The Escape release that ends the event loop; safe from any thread.
inline void KivPushEscape() {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&e);
}

// Runs the event loop on this thread while `user` drives the real pointer
// (or anything else) from another; the loop ends when `user` returns.
inline void KivRunWith(const std::function<void()>& user) {
    std::thread t([&] {
        user();
        KivPushEscape();
    });
    EXPECT_EQ(0, KivRun(nullptr));
    t.join();
}

// ---- Injected input --------------------------------------------------------
// Each call queues one SDL event for the window of a display's screen (any
// thread); the event loop (KivRun, KivPumpEvents) handles them in order,
// as it handles real input. Points are screen coordinates.

inline Uint32 KivTestWindowID(int nDisplay = 0) {
    ISDLScreen* s = SDLGetScreen(nDisplay);
    Uint32 id = s && s->GetWindow() ? SDL_GetWindowID(s->GetWindow()) : 0;
    if (s) s->Release();
    return id;
}

inline void KivInjectButton(bool bDown, int x, int y, Uint8 nButton = SDL_BUTTON_LEFT,
                            Uint8 nClicks = 1, int nDisplay = 0) {
    SDL_Event e{};
    e.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = KivTestWindowID(nDisplay);
    e.button.button = nButton;
    e.button.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = nClicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}
inline void KivInjectPress(int x, int y, Uint8 nButton = SDL_BUTTON_LEFT, Uint8 nClicks = 1,
                           int nDisplay = 0) {
    KivInjectButton(true, x, y, nButton, nClicks, nDisplay);
}
inline void KivInjectRelease(int x, int y, Uint8 nButton = SDL_BUTTON_LEFT, Uint8 nClicks = 1,
                             int nDisplay = 0) {
    KivInjectButton(false, x, y, nButton, nClicks, nDisplay);
}
// A left press and release at one point.
inline void KivInjectClick(int x, int y, int nDisplay = 0) {
    KivInjectPress(x, y, SDL_BUTTON_LEFT, 1, nDisplay);
    KivInjectRelease(x, y, SDL_BUTTON_LEFT, 1, nDisplay);
}
// nState: the buttons held (SDL_BUTTON_LMASK ...); rel: the move since the
// last point (drags follow it).
inline void KivInjectMotion(int x, int y, Uint32 nState = 0, int xrel = 0, int yrel = 0,
                            int nDisplay = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = KivTestWindowID(nDisplay);
    e.motion.state = nState;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    SDL_PushEvent(&e);
}
// Up is positive; the point is the last one the screen saw.
inline void KivInjectWheel(int dy, int nDisplay = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = KivTestWindowID(nDisplay);
    e.wheel.y = dy;
    SDL_PushEvent(&e);
}
// A key by scancode (the key code follows from the US layout). Escape's
// release also ends the event loop.
inline void KivInjectKey(bool bDown, SDL_Scancode nScancode, int nDisplay = 0) {
    SDL_Event e{};
    e.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = KivTestWindowID(nDisplay);
    e.key.state = bDown ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = nScancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(nScancode);
    SDL_PushEvent(&e);
}
// Typed text (UTF-8, up to 31 bytes an event) for the text-input item.
inline void KivInjectText(const char* pText, int nDisplay = 0) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = KivTestWindowID(nDisplay);
    SDL_strlcpy(e.text.text, pText, sizeof e.text.text);
    SDL_PushEvent(&e);
}

// Runs the event loop on the calling thread until everything queued before
// the call (injected input, posted messages and ticks) has been handled.
inline void KivPumpEvents() {
    KivPushEscape();
    KivRun(nullptr);
}

// Manual tick mode (set IZanTimer::SetManualMode(true) first, clear it at
// the end): moves the virtual clock by ms in steps, each followed by a pump,
// so every due widget tick runs its handler once per period.
inline void KivTestAdvance(unsigned nMs, unsigned nStepMs = 10) {
    for (unsigned done = 0; done < nMs; done += nStepMs) {
        IZanTimer::TickAll(nStepMs < nMs - done ? nStepMs : nMs - done);
        KivPumpEvents();
    }
}

inline int KivXdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str());
}

// Window tests: the library started on the display before each test and
// shut down after it; m_shot reads the display back. The shared display is
// of tier 1 (1920 x 1080); KivTier0DisplayTest runs on the tier-0 display
// (1280 x 720) that scripts/services.d/00-xvfb.sh starts beside it and
// names in ZAN_DISPLAY_TIER0 (DISPLAY points there for the test's length,
// xdotool included).
class KivDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZAN_REQUIRE_DISPLAY();
        if (Tier0()) {
            const char* d = std::getenv("ZAN_DISPLAY_TIER0");
            ZAN_REQUIRE(d && *d,
                        "the tier-0 display (ZAN_DISPLAY_TIER0; scripts/services.d/"
                        "00-xvfb.sh starts it)");
            m_display = std::getenv("DISPLAY");
            m_bSwapped = true;
            setenv("DISPLAY", d, 1);
            m_shot.Reopen();
        }
        // The pointer starts away from every widget, wherever an earlier
        // test (or an earlier run of this one) left it. Each step is tried
        // again within the deadline while the display refuses connections.
        ASSERT_TRUE(m_shot.Ok()) << "no connection to the display within the deadline";
        ASSERT_TRUE(CKivScreenshot::WaitFor([] { return KivXdotool("mousemove 0 0") == 0; }));
        // A start-up that could not open display 0's window is undone and
        // tried again.
        const unsigned language = Language();
        ASSERT_TRUE(CKivScreenshot::WaitFor([language] {
            if (KivTestInitialize(language) != 0) return false;
            ISDLScreen* s = SDLGetScreen(0);
            const bool open = s && s->GetWindow();
            if (s) s->Release();
            if (!open) KivTestShutdown();
            return open;
        })) << "no window on display 0 within the deadline";
    }
    void TearDown() override {
        KivTestShutdown();
        if (m_bSwapped) setenv("DISPLAY", m_display.c_str(), 1);
    }
    virtual bool Tier0() const { return false; }
    virtual unsigned Language() const { return 0; }
    // For a fixture's SetUp that goes on after this one: false when this one
    // skipped or failed the test.
    static bool Started() { return !IsSkipped() && !HasFatalFailure(); }

    CKivScreenshot m_shot;
    std::string m_display;
    bool m_bSwapped = false;
};

class KivTier0DisplayTest : public KivDisplayTest {
protected:
    bool Tier0() const override { return true; }
};

// A widget's window tests: display 0's screen held, queued events dropped
// and the pointer away from the widgets; the widget (m_pWidget), then its
// page, deleted after the test.
template <class T>
class KivWidgetTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        KivXdotool("mousemove 5 5");
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
    }
    void TearDown() override {
        Drop(m_pWidget);
        Drop(m_pPage);
        if (m_pScreen) m_pScreen->Release();
        m_pScreen = nullptr;
        KivDisplayTest::TearDown();
    }
    // A visible page of display 0 at r.
    void OpenPage(const char* pName, tag_KivRect r) {
        m_pPage = new IKivPage(pName);
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &r));
    }
    template <class I>
    static void Drop(I*& p) {
        if (!p) return;
        p->Delete();
        p->Release();
        p = nullptr;
    }

    ISDLScreen* m_pScreen = nullptr;
    IKivPage* m_pPage = nullptr;
    T* m_pWidget = nullptr;
};

// Window tests on one visible page of display 0 (0, 0, w x h): the controls
// made with Make stand INSET into it, clear of its margins, which clip, and
// are deleted with the page after the test.
class KivPageTest : public KivDisplayTest {
protected:
    static constexpr int INSET = 40;

    KivPageTest(const char* pName, int w, int h) : m_pName(pName), m_w(w), m_h(h) {}
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        NewPage();
    }
    void TearDown() override {
        DeletePage();
        KivDisplayTest::TearDown();
    }
    void NewPage() {
        m_pPage = new IKivPage(m_pName);
        tag_KivRect pr{0, 0, m_w, m_h};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    }
    // The controls, then the page; again, nothing.
    void DeletePage() {
        for (IKivControl* c : m_controls) {
            c->Delete();
            c->Release();
        }
        m_controls.clear();
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
            m_pPage = nullptr;
        }
    }
    // Creates the control on the page at r (page coordinates less the inset).
    template <class T>
    T* Make(T* c, tag_KivRect r, unsigned style = 0) {
        r.x += INSET;
        r.y += INSET;
        EXPECT_EQ(0, c->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
        m_controls.push_back(c);
        return c;
    }

    IKivPage* m_pPage = nullptr;
    std::vector<IKivControl*> m_controls;

private:
    const char* m_pName;
    int m_w, m_h;
};

// A page of 1240 x 680 on the tier the parameter names (true: tier 0), with
// the tier's font size and control height at hand, for the tests of what
// follows a larger font size.
class KivTierPageTest : public KivPageTest, public ::testing::WithParamInterface<bool> {
protected:
    explicit KivTierPageTest(const char* pName) : KivPageTest(pName, 1240, 680) {}
    bool Tier0() const override { return GetParam(); }
    void SetUp() override {
        KivPageTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_nTier = m_pPage->GetParam()->GetFontSize();
        m_nHeight = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    }
    std::string Tier() const { return GetParam() ? "tier0" : "tier1"; }

    unsigned m_nTier = 0;
    int m_nHeight = 0;
};
