// Microseconds per measurement and per drawing of a text through the font
// layer (the default face at 20 pixels), for the texts every page shows
// (Latin, Cyrillic, Chinese, digits) and for texts that are shaped (Arabic,
// Persian with a number and an English word, Thai). Each figure is the
// fastest of nine rounds of 2,000 calls, so that other work on the machine
// weighs as little as it can. Needs no display.
// Then (alone with --captions) captions redrawn on every frame: 32 push
// buttons and 32 labels of 160 x 32 at 16 pt on a screen with SDL's
// software renderer, the 64 OnDraw calls of a frame summed, 60 frames a
// round after 5 not counted, the caption sets in turn within each of 5
// rounds (the order turned each round): Latin, Chinese, Thai, Arabic, a
// Latin caption of 53 characters shortened to fit, and the text it shows
// as a whole caption (the same pixels, without the fitting). Prints each
// set's median frame, the spread of the rounds' medians and its ratio to
// the Latin one (the fitted one's to its whole one). Goals: Chinese within
// 2.5 x Latin; the fitted caption within 1.1 x the whole one. Needs a
// display; scripts/bench.sh starts one.
// Then (alone with --memory) what a screen of many sizes costs: 65 labels,
// one at each size from 8 to 72, showing in turn a text in each of ten
// scripts; four passes, each with labels of its own, deleted after it.
// Prints before, at the end of each pass (the labels still shown) and once
// Kiv is closed the mappings of font files and the virtual and resident
// sizes (file-backed and anonymous) of the process.
// Needs a display (tier 1).
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kivbench.h"
#include "kivbutton.h"
#include "kivstatic.h"
#include "sdlfont.h"
#include "sdlmemdc.h"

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

// The OnDraw calls of the captions, summed on the render thread.
std::atomic<long long> s_drawNanoseconds{0};
std::atomic<int> s_draws{0};

template <class Base>
class CTimed : public Base {
public:
    using Base::Base;
    void OnDraw(IKivDC* pDC) override {
        const auto t0 = std::chrono::steady_clock::now();
        Base::OnDraw(pDC);
        const auto d = std::chrono::steady_clock::now() - t0;
        s_drawNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
        ++s_draws;
    }
};

constexpr int CAPTION_CONTROLS = 64, CAPTION_FRAMES = 60, CAPTION_WARM = 5, CAPTION_ROUNDS = 5,
              CAPTION_FONT = 16;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Captions() {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    std::vector<IKivControl*> controls;
    for (int i = 0; i < CAPTION_CONTROLS; ++i) {
        tag_KivRect r{(i % 8) * 160, 40 + (i / 8) * 40, 160, 32};
        IKivControl* c = i % 2 ? static_cast<IKivControl*>(new CTimed<IKivStatic>("-"))
                               : static_cast<IKivControl*>(new CTimed<IKivButton>("-", -1));
        if (c->Create(screen.m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r) != 0) {
            std::printf("the captions did not come up\n");
            return 1;
        }
        c->SetFontSize(CAPTION_FONT, false);
        controls.push_back(c);
    }
    const char* longText = "Rear gate camera 12 at the north car park, west lane.";
    // What the long caption shows in a button's room, fitted as the
    // button fits it: the whole caption it is measured against.
    tag_KivRect client;
    controls[0]->GetClientRect(client);
    auto* dc = new ISDLMemDC(nullptr);
    dc->SetFontSize(CAPTION_FONT);
    char shown[256];
    if (dc->FitText(longText, client.w, shown, sizeof shown) < 0) std::strcpy(shown, "?");
    dc->Release();
    const struct {
        const char* name;
        const char* text;
    } sets[] = {
        {"Latin", "Record 12"},
        {"Chinese", "\u5F55\u50CF 12"},
        {"Thai", "\u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01 12"},
        {"Arabic", "\u062A\u0633\u062C\u064A\u0644 12"},
        {"fitted", longText},
        {"whole", shown},
    };
    constexpr int SETS = sizeof sets / sizeof sets[0];
    std::vector<double> frames[SETS], medians[SETS];
    for (int round = 0; round < CAPTION_ROUNDS; ++round) {
        for (int k = 0; k < SETS; ++k) {
            const int set = (k + round) % SETS;
            for (IKivControl* c : controls) {
                if (auto* b = dynamic_cast<IKivButton*>(c)) b->SetText(sets[set].text, false);
                if (auto* l = dynamic_cast<IKivStatic*>(c)) l->SetText(sets[set].text, false);
            }
            std::vector<double> round_frames;
            for (int f = 0; f < CAPTION_WARM + CAPTION_FRAMES; ++f) {
                const int draws = s_draws.load();
                const long long ns = s_drawNanoseconds.load();
                for (IKivControl* c : controls) c->KivDraw();
                while (s_draws.load() < draws + CAPTION_CONTROLS)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (f >= CAPTION_WARM)
                    round_frames.push_back((s_drawNanoseconds.load() - ns) / 1e6);
            }
            medians[set].push_back(Median(round_frames));
            frames[set].insert(frames[set].end(), round_frames.begin(), round_frames.end());
        }
    }
    std::printf("captions (%d controls, %d pt, %d frames x %d rounds; the room shows \"%s\")\n",
                CAPTION_CONTROLS, CAPTION_FONT, CAPTION_FRAMES, CAPTION_ROUNDS, shown);
    std::printf("set        frame ms   rounds ms       ratio\n");
    for (int set = 0; set < SETS; ++set) {
        const int peer = set == 4 ? 5 : 0;
        const double m = Median(frames[set]);
        auto [lo, hi] = std::minmax_element(medians[set].begin(), medians[set].end());
        std::printf("%-8s %10.3f   %6.3f-%-6.3f  %5.2f x %s\n", sets[set].name, m, *lo, *hi,
                    m / Median(frames[peer]), sets[peer].name);
    }
    for (IKivControl* c : controls) {
        c->Delete();
        c->Release();
    }
    screen.Stop();
    return 0;
}

// The process's font mappings (lines of /proc/self/maps naming a font
// file) and the distinct files they map.
void FontMappings(int& mappings, int& files) {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> seen;
    mappings = 0;
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
        if (ext != ".ttf" && ext != ".ttc" && ext != ".otf") continue;
        ++mappings;
        seen.insert(path);
    }
    files = static_cast<int>(seen.size());
}

// A field of /proc/self/status in MiB (its figure is in kB).
double StatusMiB(const char* pField) {
    std::ifstream status("/proc/self/status");
    const size_t n = std::strlen(pField);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, n, pField) == 0 && line.size() > n && line[n] == ':')
            return std::strtod(line.c_str() + n + 1, nullptr) / 1024;
    return -1;
}

void PrintMemory(const char* pWhen) {
    int mappings = 0, files = 0;
    FontMappings(mappings, files);
    std::printf("%-9s %8d %6d %10.1f %8.1f %8.1f %8.1f\n", pWhen, mappings, files,
                StatusMiB("VmSize"), StatusMiB("VmRSS"), StatusMiB("RssFile"),
                StatusMiB("RssAnon"));
}

constexpr int MEMORY_SMALLEST = 8, MEMORY_LARGEST = 72, MEMORY_PASSES = 4;

int Memory() {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    const char* const scripts[] = {
        "Entrance camera 12",
        "\u041A\u0430\u043C\u0435\u0440\u0430 \u0432\u0445\u043E\u0434\u0430 12",
        "\u039A\u03AC\u03BC\u03B5\u03C1\u03B1 \u03B5\u03B9\u03C3\u03CC\u03B4\u03BF\u03C5 12",
        "\u5165\u53E3\u6444\u50CF\u673A 12",
        "\u5165\u53E3\u306E\u30AB\u30E1\u30E9 12",
        "\uC785\uAD6C \uCE74\uBA54\uB77C 12",
        "\u0E01\u0E25\u0E49\u0E2D\u0E07\u0E17\u0E32\u0E07\u0E40\u0E02\u0E49\u0E32 12",
        "\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0645\u062F\u062E\u0644 12",
        "\u05DE\u05E6\u05DC\u05DE\u05EA \u05DB\u05E0\u05D9\u05E1\u05D4 12",
        "\u062F\u0648\u0631\u0628\u06CC\u0646 \u0648\u0631\u0648\u062F\u06CC 12",
    };
    std::printf("memory (%d labels at %d to %d pt, %zu scripts, %d passes)\n",
                MEMORY_LARGEST - MEMORY_SMALLEST + 1, MEMORY_SMALLEST, MEMORY_LARGEST,
                sizeof scripts / sizeof scripts[0], MEMORY_PASSES);
    std::printf("when      mappings  files   virt MiB  rss MiB file MiB anon MiB\n");
    PrintMemory("before");
    char when[16];
    for (int pass = 1; pass <= MEMORY_PASSES; ++pass) {
        // A screen of its own each pass, as an application builds a page
        // anew each time it is shown.
        std::vector<IKivStatic*> labels;
        for (int size = MEMORY_SMALLEST; size <= MEMORY_LARGEST; ++size) {
            const int i = size - MEMORY_SMALLEST;
            tag_KivRect r{(i % 5) * 384, 4 + (i / 5) * 82, 380, 80};
            auto* label = new IKivStatic(nullptr);
            if (label->Create(screen.m_pPage, KIVSTYLE_VISIBLE, 0, &r) != 0) {
                std::printf("the labels did not come up\n");
                return 1;
            }
            label->SetFontSize(static_cast<unsigned>(size), false);
            labels.push_back(label);
        }
        for (const char* text : scripts) {
            const int frames = screen.m_pCounter->Frames();
            for (IKivStatic* label : labels) label->SetText(text, true);
            // Two frames: the one that was under way, and one with every
            // label drawn anew.
            for (int k = 1; k <= 2; ++k) {
                screen.m_pCounter->KivDraw();
                screen.m_pCounter->WaitFrames(frames + k);
            }
        }
        std::snprintf(when, sizeof when, "pass %d", pass);
        PrintMemory(when);
        for (IKivStatic* label : labels) {
            label->Delete();
            label->Release();
        }
    }
    screen.Stop();
    PrintMemory("closed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--captions") == 0) return Captions();
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) return Memory();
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
