// Microseconds per measurement and per drawing of a text through the font
// layer (the default face at 20 pixels), for the texts every page shows
// (Latin, Cyrillic, Chinese, digits) and for texts that are shaped (Arabic,
// Persian with a number and an English word, Thai). Each figure is the
// fastest of nine rounds of 2,000 calls, so that other work on the machine
// weighs as little as it can. Needs no display.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sdlfont.h"

namespace {

constexpr int ROUNDS = 9, CALLS = 2000;

template <class F>
double MicrosecondsPerCall(F f) {
    double best = 1e30;
    for (int r = 0; r < ROUNDS; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) f();
        std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count() / CALLS);
    }
    return best;
}

}  // namespace

int main() {
    if (SDL_Init(0) != 0 || TTF_Init() != 0 || SDLFontInitialize("simkai.ttf") != 0) return 1;
    ISDLFont* font = nullptr;
    if (SDLFontAcquire(&font, nullptr, 20) != 0) return 1;
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"Latin", "Entrance camera 12"},
        {"Cyrillic", "\u041A\u0430\u043C\u0435\u0440\u0430 \u0432\u0445\u043E\u0434\u0430"},
        {"Chinese", "\u6444\u50CF\u673A\u5165\u53E3"},
        {"digits", "192.168.1.20"},
        {"Arabic",
         "\u0627\u0644\u0643\u0627\u0645\u064A\u0631\u0627 "
         "\u0627\u0644\u0623\u0645\u0627\u0645\u064A\u0629"},
        {"Persian+", "\u062F\u0648\u0631\u0628\u06CC\u0646 12 Kiv"},
        {"Thai", "\u0E01\u0E25\u0E49\u0E2D\u0E07"},
    };
    SDL_Color white{255, 255, 255, 255};
    std::printf("text       measure us   draw us\n");
    for (const auto& t : texts) {
        int w = 0, h = 0;
        double measure = MicrosecondsPerCall([&] { font->SizeText(t.text, &w, &h); });
        double draw =
            MicrosecondsPerCall([&] { SDL_FreeSurface(font->RenderText(t.text, &white)); });
        std::printf("%-10s %10.2f %9.2f\n", t.name, measure, draw);
    }
    font->Release();
    SDLFontQuit();
    TTF_Quit();
    SDL_Quit();
    return 0;
}
