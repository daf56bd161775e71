// Shared by the tests of the check-box family: a page on display 0 at
// (100, 100, 600 x 400), mouse events injected into its screen's queue, and
// the ink of a screen area read back.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "kivimage.h"
#include "kivpage.h"
#include "kivtest.h"
#include "sdlscreen.h"

class KivCheckFamilyTest : public KivDisplayTest {
protected:
    static constexpr int PAGE_X = 100, PAGE_Y = 100, PAGE_W = 600, PAGE_H = 400;
    static constexpr unsigned PAGE_COLOUR = 0xFF202020;
    static constexpr int PARK_X = 1800, PARK_Y = 1000;

    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        StartPage();
    }
    void TearDown() override {
        StopPage();
        KivDisplayTest::TearDown();
    }
    void StartPage() {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("check family");
        tag_KivRect pr{PAGE_X, PAGE_Y, PAGE_W, PAGE_H};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pPage->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, true);
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
        // The real pointer rests away from the page, and the loop has seen
        // it there: the motion the window reports when it first meets the
        // pointer comes before any injected event, not amid a drag.
        SDL_Window* window = m_pScreen->GetWindow();
        SDL_WarpMouseInWindow(window, PARK_X, PARK_Y);
        ASSERT_TRUE(CKivScreenshot::WaitFor([&] {
            KivPumpEvents();
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            return SDL_GetMouseFocus() == window && x == PARK_X && y == PARK_Y;
        })) << "the pointer never reached the window";
        m_lastX = PARK_X;
        m_lastY = PARK_Y;
    }
    void StopPage() {
        if (m_pScreen) m_pScreen->Release();
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        m_pScreen = nullptr;
        m_pPage = nullptr;
    }
    // Screen coordinates; the kit's injected events, with the pointer's
    // motion to each press and release so that hover and drags follow it.
    void Press(int x, int y) {
        Move(x, y, false);
        KivInjectPress(x, y);
    }
    void Release(int x, int y) {
        Move(x, y, true);
        KivInjectRelease(x, y);
    }
    void Click(int x, int y) {
        Press(x, y);
        Release(x, y);
    }
    void Move(int x, int y, bool buttonDown) {
        KivInjectMotion(x, y, buttonDown ? SDL_BUTTON_LMASK : 0, x - m_lastX, y - m_lastY);
        m_lastX = x;
        m_lastY = y;
    }
    // The wheel goes to where the pointer last was.
    void Wheel(int y) { KivInjectWheel(y); }
    // Runs the event loop over everything queued so far.
    void Drain() { KivPumpEvents(); }

    // Bounding box and count of the pixels of an area (screen coordinates)
    // that the predicate picks; x0 is INT_MAX when none.
    struct Box {
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, n = 0;
        int Width() const { return n ? x1 - x0 + 1 : 0; }
    };
    template <typename Pred>
    Box Find(int x, int y, int w, int h, Pred pick) {
        return FindIn(m_shot.Area(x, y, w, h), x, y, w, h, pick);
    }
    // The same over pixels read before (px: the area at (x, y, w x h)), so
    // that several looks at one frame see the same frame.
    template <typename Pred>
    static Box FindIn(const std::vector<unsigned>& px, int x, int y, int w, int h, Pred pick) {
        Box b;
        for (int j = 0; j < h && !px.empty(); ++j)
            for (int i = 0; i < w; ++i)
                if (pick(px[static_cast<size_t>(j * w + i)])) {
                    b.x0 = std::min(b.x0, x + i), b.y0 = std::min(b.y0, y + j);
                    b.x1 = std::max(b.x1, x + i), b.y1 = std::max(b.y1, y + j);
                    ++b.n;
                }
        return b;
    }

    IKivPage* m_pPage = nullptr;
    ISDLScreen* m_pScreen = nullptr;
    int m_lastX = 0, m_lastY = 0;
};

// Records the handler calls of a widget as (control, user data) pairs.
class CKivCallLog : public IKivControl {
public:
    CKivCallLog() : IKivControl("log", 2) {}
    struct Call {
        IKivControl* control;
        void* data;
    };
    int OnCall(IKivControl* control, void* data) {
        m_calls.push_back({control, data});
        if (m_onCall) m_onCall(control, data);
        return 0;
    }
    static KivEventHandler Handler() { return static_cast<KivEventHandler>(&CKivCallLog::OnCall); }
    std::vector<Call> m_calls;
    std::function<void(IKivControl*, void*)> m_onCall;
};

// The colour of the first pixel of an image that is not the colour key:
// what a mark or a flat image drawn from it shows.
inline unsigned KivImageColour(tag_Kiv_IMAGE* image) {
    SDL_Surface* s = SDL_ConvertSurfaceFormat(image->pSurface, SDL_PIXELFORMAT_RGBA32, 0);
    unsigned found = 0;
    unsigned char kr, kg, kb;
    IKivImage::KivGetColorKey(kr, kg, kb);
    for (int y = 0; y < s->h && !found; ++y)
        for (int x = 0; x < s->w && !found; ++x) {
            auto* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
            if (p[0] != kr || p[1] != kg || p[2] != kb) found = KivRGBA(p[0], p[1], p[2]);
        }
    SDL_FreeSurface(s);
    return found;
}

// The colour at the middle of an image (flat images show it all over).
inline unsigned KivImageCentre(tag_Kiv_IMAGE* image) {
    SDL_Surface* s = SDL_ConvertSurfaceFormat(image->pSurface, SDL_PIXELFORMAT_RGBA32, 0);
    auto* p = static_cast<uint8_t*>(s->pixels) + s->h / 2 * s->pitch + s->w / 2 * 4;
    unsigned c = KivRGBA(p[0], p[1], p[2]);
    SDL_FreeSurface(s);
    return c;
}
