// Shared by the Kiv tests: the display requirement, start-up with the test
// strings and images, an Escape that ends the event loop, and screenshots of
// the window tests.
#pragma once

#include "zantest/require.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "kiv.h"
#include <vector>

// Reads pixels of the real display (the root window), as a screenshot does.
class CKivScreenshot {
public:
    CKivScreenshot() : m_pDisplay(XOpenDisplay(nullptr)) {}
    ~CKivScreenshot() {
        if (m_pDisplay) XCloseDisplay(m_pDisplay);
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
    bool WaitPixel(int x, int y, unsigned colour, int ms = 5000) {
        return WaitFor([&] { return Pixel(x, y) == colour; }, ms);
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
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

// Starts the library with the test folders' strings and images.
inline int KivTestInitialize() {
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_TEST_STRINGS_DIR};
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

// Window tests: the library started on the display before each test and
// shut down after it; m_shot reads the display back.
class KivDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZAN_REQUIRE_DISPLAY();
        ASSERT_EQ(0, KivTestInitialize());
        ASSERT_TRUE(m_shot.Ok());
    }
    void TearDown() override { KivTestShutdown(); }
    // For a fixture's SetUp that goes on after this one: false when this one
    // skipped or failed the test.
    static bool Started() { return !IsSkipped() && !HasFatalFailure(); }

    CKivScreenshot m_shot;
};
