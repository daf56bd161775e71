// A text's ink, drawn by the font the widgets draw with, off the screen: what
// a widget that draws the text whole shows of it, to hold its picture on the
// display against.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kivtest.h"
#include "sdlfont.h"

// The rows of the text's line (its height at that size) that hold strong
// ink (coverage of a half or more): top and bottom, both -1 for none.
struct tag_KivTextInk {
    int lineHeight = 0, top = -1, bottom = -1;
    int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

// Drawn under the screens' render locks (KivFontWork).
inline tag_KivTextInk KivTextInk(const char* pText, int nFontSize) {
    tag_KivTextInk ink;
    SDL_Surface* rgba = KivFontWork([&]() -> SDL_Surface* {
        ISDLFont* font = nullptr;
        if (SDLFontAcquire(&font, nullptr, nFontSize) != 0) return nullptr;
        const SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = font->RenderText(pText, &white);
        font->Release();
        if (!s) return nullptr;
        SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(s);
        return out;
    });
    if (!rgba) return ink;
    ink.lineHeight = rgba->h;
    for (int y = 0; y < rgba->h; ++y)
        for (int x = 0; x < rgba->w; ++x) {
            const auto* p = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
            if (p[3] < 128) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            break;
        }
    KivFontWork([&] { SDL_FreeSurface(rgba); });
    return ink;
}

// Rows of a block of screen pixels (w wide, row by row) whose pixels within
// columns [x0, x1) differ from the background: first and last, -1 for none.
inline void KivInkRows(const std::vector<unsigned>& px, int w, int x0, int x1, unsigned background,
                       int& first, int& last) {
    first = last = -1;
    const int h = w > 0 ? static_cast<int>(px.size()) / w : 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x)
            if (px[static_cast<size_t>(y * w + x)] != background) {
                if (first < 0) first = y;
                last = y;
                break;
            }
}

// Columns [x0, x1) of a block of screen pixels (w wide, row by row) that
// hold ink (a pixel other than the background), as [first, last] runs; runs
// closer than join pixels count as one.
inline std::vector<std::pair<int, int>> KivInkRuns(const std::vector<unsigned>& px, int w, int x0,
                                                   int x1, unsigned background, int join) {
    const int h = w > 0 ? static_cast<int>(px.size()) / w : 0;
    std::vector<std::pair<int, int>> runs;
    for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
        bool ink = false;
        for (int y = 0; y < h && !ink; ++y) ink = px[static_cast<size_t>(y * w + x)] != background;
        if (!ink) continue;
        if (!runs.empty() && x - runs.back().second <= join)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// Whether the ink in columns [x0, x1) of a block of screen pixels (w wide,
// row by row) ends in an ellipsis, at its right (at its left for a text
// read right to left): of its pieces of touching ink, the three farthest
// that way (by their middles, so a letter's tail reaching under a dot does
// not count) are each at most nDot pixels tall and wide and share their
// rows, beside ink of the text they shorten.
inline bool KivInkEndsInDots(const std::vector<unsigned>& px, int w, int x0, int x1,
                             unsigned background, int nDot, bool bAtLeft = false) {
    const int h = w > 0 ? static_cast<int>(px.size()) / w : 0;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w);
    struct tag_Piece {
        int left, right, top, bottom;
    };
    std::vector<tag_Piece> pieces;
    std::vector<char> seen(px.size(), 0);
    const auto ink = [&](int x, int y) {
        return x >= x0 && x < x1 && y >= 0 && y < h &&
               px[static_cast<size_t>(y * w + x)] != background;
    };
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!ink(x, y) || seen[static_cast<size_t>(y * w + x)]) continue;
            tag_Piece piece{x, x, y, y};
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[static_cast<size_t>(y * w + x)] = 1;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                piece = {std::min(piece.left, cx), std::max(piece.right, cx),
                         std::min(piece.top, cy), std::max(piece.bottom, cy)};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (ink(cx + dx, cy + dy) &&
                            !seen[static_cast<size_t>((cy + dy) * w + cx + dx)]) {
                            seen[static_cast<size_t>((cy + dy) * w + cx + dx)] = 1;
                            todo.push_back({cx + dx, cy + dy});
                        }
            }
            pieces.push_back(piece);
        }
    if (pieces.size() < 4) return false;
    std::sort(pieces.begin(), pieces.end(), [&](const tag_Piece& a, const tag_Piece& b) {
        const int ma = a.left + a.right, mb = b.left + b.right;
        return bAtLeft ? ma < mb : ma > mb;
    });
    for (size_t i = 0; i < 3; ++i) {
        const tag_Piece& r = pieces[i];
        if (r.right - r.left + 1 > nDot || r.bottom - r.top + 1 > nDot) return false;
        if (r.bottom < pieces[0].top || r.top > pieces[0].bottom) return false;
    }
    return true;
}
