// Shared by the Kiv tests: the display requirement and screenshots of the window tests.
#pragma once

#include "zantest/require.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>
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
