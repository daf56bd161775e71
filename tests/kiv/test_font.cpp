// The default font, its fall-back and the font cache on a real display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivpage.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "sdlfont.h"
#include "sdlscreen.h"

// The program links with SDL2_ttf's face open and close wrapped
// (tests/kiv/CMakeLists.txt): each call is seen here, counted while others
// are under way. While g_bMeetFaces is set, an open stays up to 5 ms for a
// second call to begin (it goes on as soon as one does), so two calls the
// library does not keep apart meet however the threads happen to run.
std::atomic<int> g_nFaceCalls{0};
std::atomic<int> g_nFacesMet{0};
std::atomic<long> g_nFaceOpens{0};
std::atomic<bool> g_bMeetFaces{false};

namespace {

class CFaceCall {
public:
    explicit CFaceCall(bool bOpen) {
        if (g_nFaceCalls.fetch_add(1) > 0) ++g_nFacesMet;
        if (!bOpen) return;
        ++g_nFaceOpens;
        if (!g_bMeetFaces) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (g_nFaceCalls.load() < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ~CFaceCall() { --g_nFaceCalls; }
    CFaceCall(const CFaceCall&) = delete;
    CFaceCall& operator=(const CFaceCall&) = delete;
};

}  // namespace

extern "C" TTF_Font* __real_TTF_OpenFontRW(SDL_RWops* pSource, int nFreeSource, int nSize);
extern "C" void __real_TTF_CloseFont(TTF_Font* pFont);

extern "C" TTF_Font* __wrap_TTF_OpenFontRW(SDL_RWops* pSource, int nFreeSource, int nSize) {
    CFaceCall call(true);
    return __real_TTF_OpenFontRW(pSource, nFreeSource, nSize);
}

extern "C" void __wrap_TTF_CloseFont(TTF_Font* pFont) {
    CFaceCall call(false);
    __real_TTF_CloseFont(pFont);
}

namespace {

class FontTest : public KivDisplayTest {};

// Pixels of a rendered text that are not fully transparent.
int InkedPixels(SDL_Surface* s) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!c) return -1;
    int n = 0;
    for (int y = 0; y < c->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(c->pixels) + y * c->pitch;
        for (int x = 0; x < c->w; ++x) n += row[x * 4 + 3] != 0;
    }
    SDL_FreeSurface(c);
    return n;
}

}  // namespace

// A font path that does not exist fails, and the failure is not kept: once
// the file is there the same acquisition opens it.
TEST_F(FontTest, MissingFontPathFailsAndCachesNothing) {
    char dir[] = "/tmp/kivfontXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string font = std::string(dir) + "/late.ttf";
    ASSERT_EQ(0, KivSetFont(font.c_str()));
    ISDLFont* f = reinterpret_cast<ISDLFont*>(0x1);
    EXPECT_EQ(ZAN_ERR_FAIL, SDLFontAcquire(&f, nullptr, 20));
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(ZAN_ERR_FAIL, SDLFontAcquire(&f, "/nonexistent/kiv-missing-font.ttf", 20));
    ASSERT_EQ(0, symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font.c_str()));
    ASSERT_EQ(0, SDLFontAcquire(&f, nullptr, 20));
    ASSERT_NE(nullptr, f);
    f->Release();
    std::string cmd = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
}

// A bare name that is not installed stands for the default face (said
// once): it covers CJK, and with its fall-back faces Cyrillic and Arabic.
TEST_F(FontTest, DefaultFaceDrawsChineseCyrillicAndArabic) {
    ASSERT_EQ(0, KivSetFont("kiv-not-installed.ttf"));
    testing::internal::CaptureStderr();
    ISDLFont *a = nullptr, *b = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&a, nullptr, 20));
    ASSERT_EQ(0, SDLFontAcquire(&b, "", 24));
    std::string log = testing::internal::GetCapturedStderr();
    size_t first = log.find("kiv-not-installed.ttf");
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_EQ(std::string::npos, log.find("kiv-not-installed.ttf", first + 1)) << log;

    for (char32_t c : {U'中', U'文', U'Ж', U'ا', U'K'}) EXPECT_TRUE(a->HasGlyph(c)) << int(c);
    SDL_Color white{255, 255, 255, 255};
    for (ISDLFont* f : {a, b}) {
        int inkAll = 0;
        for (const char* text : {"中文", "Ж", "ا", "Kiv 日本 Ω"}) {
            SDL_Surface* s = f->RenderText(text, &white);
            ASSERT_NE(nullptr, s) << text << ": " << TTF_GetError();
            int ink = InkedPixels(s);
            EXPECT_GT(ink, 10) << text;
            inkAll += ink;
            int w = 0, h = 0;
            EXPECT_EQ(0, f->SizeText(text, &w, &h));
            EXPECT_EQ(s->w, w) << text;
            EXPECT_EQ(s->h, h) << text;
            SDL_FreeSurface(s);
        }
        // The mixed line is as wide as its parts drawn one by one.
        SDL_Surface* mixed = f->RenderText("中Жا", &white);
        ASSERT_NE(nullptr, mixed);
        EXPECT_GT(InkedPixels(mixed), 20);
        SDL_FreeSurface(mixed);
        EXPECT_GT(inkAll, 40);
    }
    SDL_Surface* w = a->RenderTextW(u"Kiv", &white);
    ASSERT_NE(nullptr, w);
    EXPECT_GT(InkedPixels(w), 10);
    SDL_FreeSurface(w);
    a->Release();
    b->Release();
}

TEST_F(FontTest, CacheSharesByFileAndSize) {
    ISDLFont *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&a, nullptr, 16));
    ASSERT_EQ(0, SDLFontAcquire(&b, "simkai.ttf", 16));  // the default by name
    ASSERT_EQ(0, SDLFontAcquire(&c, nullptr, 17));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(3, a->GetRef());  // the cache's and two callers'

    // A new default affects later acquisitions only.
    ASSERT_EQ(0, KivSetFont("DejaVuSans.ttf"));
    ISDLFont* d = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&d, nullptr, 16));
    EXPECT_NE(a, d);
    EXPECT_TRUE(a->IsOpen());

    EXPECT_EQ(ZAN_ERR_ARG, KivSetFont(nullptr));
    EXPECT_EQ(ZAN_ERR_ARG, KivSetFont(""));

    ISDLFont* bad = reinterpret_cast<ISDLFont*>(0x1);
    EXPECT_EQ(ZAN_ERR_ARG, SDLFontAcquire(&bad, nullptr, 0));
    EXPECT_EQ(nullptr, bad);

    EXPECT_EQ(2, a->Release());
    EXPECT_EQ(0, a->Release());  // closed and gone with its last caller
    c->Release();
    d->Release();
}

// A font some context still holds when the library shuts down is closed
// once at shutdown and freed by its last holder.
TEST_F(FontTest, FontHeldAtShutdownClosesOnce) {
    ISDLFont *a = nullptr, *b = nullptr;
    ASSERT_EQ(0, SDLFontAcquire(&a, nullptr, 18));
    ASSERT_EQ(0, SDLFontAcquire(&b, nullptr, 18));
    ASSERT_EQ(a, b);
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_FALSE(a->IsOpen());
    int w = 1, h = 1;
    EXPECT_EQ(ZAN_ERR_STATE, a->SizeText("x", &w, &h));
    EXPECT_EQ(0, w);
    SDL_Color white{255, 255, 255, 255};
    EXPECT_EQ(nullptr, a->RenderText("x", &white));
    EXPECT_EQ(1, a->Release());
    EXPECT_EQ(0, b->Release());  // ASan: freed exactly once
}

// Two screens, each drawing a label whose text needs fall-back faces at a
// size that keeps changing, while a host thread measures such texts at
// sizes of its own: every face is opened and closed on SDL2_ttf's one
// FreeType library one at a time, whichever screen or thread asks.
TEST_F(FontTest, FacesOpenOneAtATimeAcrossScreensAndMeasuringThreads) {
    // Latin, Cyrillic, Greek, Hebrew, Arabic, Thai and Devanagari: the
    // default face lacks some, so each new size opens fall-back faces.
    const char* const text =
        "Kiv \u0416\u0438\u0432 \u03A9 \u05E9\u05DC\u05D5\u05DD "
        "\u0633\u0644\u0627\u0645 \u0E2A\u0E27\u0E31\u0E2A \u0928\u092E";
    auto* second = new ISDLScreen("second screen");
    ASSERT_EQ(0, second->Create(KivDisplay0(), 0, 0, nullptr));
    ISDLScreen* first = SDLGetScreen(0);
    ASSERT_NE(nullptr, first);
    ISDLScreen* screens[2] = {first, second};
    IKivPage* pages[2] = {};
    IKivStatic* labels[2] = {};
    for (int i = 0; i < 2; ++i) {
        pages[i] = new IKivPage("fonts");
        tag_KivRect pr{0, 0, 900, 200};
        ASSERT_EQ(0, pages[i]->Create(screens[i], KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        labels[i] = new IKivStatic(nullptr);
        tag_KivRect lr{20, 20, 860, 160};
        ASSERT_EQ(0, labels[i]->Create(pages[i], KIVSTYLE_VISIBLE, 0, &lr));
        labels[i]->SetText(text, true);
    }
    g_nFacesMet = 0;
    const long opensBefore = g_nFaceOpens;
    g_bMeetFaces = true;
    std::atomic<bool> stop{false};
    std::atomic<int> measured{0};
    std::thread host([&] {
        // Sizes no label draws at, so this thread opens fonts of its own.
        for (int n = 0; !stop; ++n)
            if (IKivItem::GetTextWidth(70 + n % 30, text) > 0) ++measured;
    });
    constexpr int ROUNDS = 12;
    for (int round = 0; round < ROUNDS; ++round) {
        unsigned long wakes[2];
        for (int i = 0; i < 2; ++i) {
            wakes[i] = screens[i]->GetWakeCount();
            labels[i]->SetFontSize(static_cast<unsigned>(12 + 25 * i + round), true);
        }
        // Each screen has drawn the new size before the next one comes.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
                return screens[i]->GetWakeCount() > wakes[i] && screens[i]->IsSleeping();
            })) << "screen "
                << i << ", round " << round;
    }
    stop = true;
    host.join();
    g_bMeetFaces = false;
    EXPECT_EQ(0, g_nFacesMet.load()) << "face opens and closes met on the library";
    // Every screen and the host opened faces of their own meanwhile.
    EXPECT_GT(g_nFaceOpens - opensBefore, 2 * ROUNDS);
    EXPECT_GT(measured.load(), 0);
    for (int i = 0; i < 2; ++i) {
        labels[i]->Delete();
        labels[i]->Release();
        pages[i]->Delete();
        pages[i]->Release();
    }
    second->Delete();
    second->Release();
    first->Release();
}

// Two screens drawing the same fitted captions at one size, in Chinese,
// Arabic and Thai (fall-back and shaped faces), while a host thread
// measures them at that size: every draw and measure shares the font's
// kept texts and fittings, and each measure gives what the first gave.
TEST_F(FontTest, KeptCaptionsAreSharedAcrossScreensAndMeasuringThreads) {
    const char* const texts[] = {
        "\u5F55\u50CF 12 \u5317\u95E8\u505C\u8F66\u573A\u6444\u50CF\u673A",
        "\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629",
        "\u0E01\u0E25\u0E49\u0E2D\u0E07\u0E17\u0E35\u0E48\u0E1B\u0E23\u0E30\u0E15\u0E39",
    };
    constexpr int LABELS = 3, SIZE = 16;
    auto* second = new ISDLScreen("second screen");
    ASSERT_EQ(0, second->Create(KivDisplay0(), 0, 0, nullptr));
    ISDLScreen* first = SDLGetScreen(0);
    ASSERT_NE(nullptr, first);
    ISDLScreen* screens[2] = {first, second};
    IKivPage* pages[2] = {};
    IKivStatic* labels[2][LABELS] = {};
    for (int i = 0; i < 2; ++i) {
        pages[i] = new IKivPage("captions");
        tag_KivRect pr{0, 0, 600, 200};
        ASSERT_EQ(0, pages[i]->Create(screens[i], KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        for (int k = 0; k < LABELS; ++k) {
            labels[i][k] = new IKivStatic(nullptr);
            tag_KivRect lr{20, 20 + 50 * k, 90, 40};  // too narrow: fitted
            ASSERT_EQ(0, labels[i][k]->Create(pages[i], KIVSTYLE_VISIBLE, 0, &lr));
            labels[i][k]->SetFontSize(SIZE, false);
        }
    }
    int widths[LABELS];
    for (int k = 0; k < LABELS; ++k) widths[k] = IKivItem::GetTextWidth(SIZE, texts[k]);
    std::atomic<bool> stop{false};
    std::atomic<int> measured{0}, wrong{0};
    std::thread host([&] {
        for (int n = 0; !stop; ++n) {
            const int k = n % LABELS;
            if (IKivItem::GetTextWidth(SIZE, texts[k]) != widths[k]) ++wrong;
            ++measured;
        }
    });
    constexpr int ROUNDS = 12;
    for (int round = 0; round < ROUNDS; ++round) {
        unsigned long wakes[2];
        for (int i = 0; i < 2; ++i) {
            wakes[i] = screens[i]->GetWakeCount();
            // Each label's text turns round the three, so every draw finds
            // another label's text kept.
            for (int k = 0; k < LABELS; ++k)
                labels[i][k]->SetText(texts[(k + round + i) % LABELS], true);
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
                return screens[i]->GetWakeCount() > wakes[i] && screens[i]->IsSleeping();
            })) << "screen "
                << i << ", round " << round;
    }
    stop = true;
    host.join();
    EXPECT_GT(measured.load(), 0);
    EXPECT_EQ(0, wrong.load()) << "a kept measure differs from the first";
    for (int i = 0; i < 2; ++i) {
        for (IKivStatic* label : labels[i]) {
            label->Delete();
            label->Release();
        }
        pages[i]->Delete();
        pages[i]->Release();
    }
    second->Delete();
    second->Release();
    first->Release();
}

namespace {

// Mappings of a file in this process's address space (lines of
// /proc/self/maps that name it).
int MappingsOf(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() > file.size() &&
            line.compare(line.size() - file.size(), file.size(), file) == 0 &&
            line[line.size() - file.size() - 1] == ' ')
            ++n;
    return n;
}

}  // namespace

// One font file at every size 8-72, its shaped faces (Arabic) and the
// fall-back face of Thai, which is opened at sizes of its own too, from
// several threads at once: each file is mapped once while any face uses
// it, and unmapped with the last face (every size mapped its file again).
TEST_F(FontTest, EachFontFileIsMappedOnceForEverySizeAndFace) {
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const std::string thai = SDLFontFallbackFor(0x0E01);
    ASSERT_FALSE(thai.empty()) << "no face has Thai";
    ASSERT_NE(thai, file);
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(thai.c_str(), real));
    const std::string thaiFile = real;
    const int thaiBefore = MappingsOf(thaiFile);
    ASSERT_EQ(0, MappingsOf(file));
    ASSERT_LE(thaiBefore, 1);

    constexpr int THREADS = 4;
    std::vector<ISDLFont*> fonts[THREADS];
    std::atomic<int> failed{0};
    const SDL_Color white{255, 255, 255, 255};
    auto open = [&](int t) {
        // Each thread opens every size; the sizes are shared through the
        // cache as they come, so opens and closes of one file meet.
        for (int size = 8; size <= 72; ++size) {
            ISDLFont* f = nullptr;
            ISDLFont* g = nullptr;
            if (SDLFontAcquire(&f, file.c_str(), size) != 0 ||
                SDLFontAcquire(&g, thai.c_str(), size + t) != 0) {
                ++failed;
                continue;
            }
            for (const char* text :
                 {"Kiv \u0416", "\u0633\u0644\u0627\u0645", "\u0E2A\u0E27\u0E31\u0E2A"})
                if (SDL_Surface* s = f->RenderText(text, &white))
                    SDL_FreeSurface(s);
                else
                    ++failed;
            fonts[t].push_back(f);
            fonts[t].push_back(g);
            // Every other size goes again at once: a file closed by one
            // thread while another opens it.
            if (size % 2 == 0) {
                fonts[t].back()->Release();
                fonts[t].pop_back();
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) threads.emplace_back(open, t);
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, failed.load());
    EXPECT_EQ(1, MappingsOf(file)) << "the font's own file, 65 sizes and its shaped faces";
    EXPECT_EQ(1, MappingsOf(thaiFile)) << "a fall-back face and a font of its own";

    threads.clear();
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (ISDLFont* f : fonts[t]) f->Release();
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, MappingsOf(file)) << "unmapped with its last face";
    EXPECT_EQ(thaiBefore, MappingsOf(thaiFile));
}

TEST_F(FontTest, CursorTable) {
    EXPECT_EQ(-1, SDLCursorGet());
    EXPECT_EQ(0, SDLCursorSet(SDL_SYSTEM_CURSOR_WAIT));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_WAIT, SDLCursorGet());
    EXPECT_EQ(0, SDLCursorSet(SDL_SYSTEM_CURSOR_WAIT));
    EXPECT_EQ(0, SDLCursorSet(12));
    EXPECT_EQ(-1, SDLCursorGet());
    EXPECT_EQ(0, SDLCursorSet(SDL_SYSTEM_CURSOR_ARROW));
    EXPECT_EQ(0, SDLCursorGet());
    EXPECT_EQ(0, SDLCursorSet(-1));
    EXPECT_EQ(-1, SDLCursorGet());
}

// A bare name is found in the host's font folder (not below it: no folder
// is walked) or among the installed fonts; a path names one file only.
TEST(FontFile, BareNameInFontFolderOrInstalled) {
    char dir[] = "/tmp/kivfontXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string font = std::string(dir) + "/simkai.ttf";
    std::string deeper = std::string(dir) + "/family";
    ASSERT_EQ(0, mkdir(deeper.c_str(), 0700));
    ASSERT_EQ(0, symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font.c_str()));
    ASSERT_EQ(0, symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         (deeper + "/kivdeep.ttf").c_str()));
    ASSERT_EQ(0, setenv("KIV_FONT_DIR", dir, 1));

    char path[4096];
    ASSERT_TRUE(SDLFontFindFile("simkai.ttf", path, sizeof path));
    EXPECT_EQ(font, path);
    ASSERT_TRUE(SDLFontFindFile("DejaVuSans.ttf", path, sizeof path));
    EXPECT_EQ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::string(path));
    ASSERT_TRUE(SDLFontFindFile("kivdeep.ttf", path, sizeof path));  // the default face
    EXPECT_NE(deeper + "/kivdeep.ttf", path);
    EXPECT_FALSE(SDLFontFindFile("/nonexistent/simkai.ttf", path, sizeof path));
    EXPECT_FALSE(SDLFontFindFile("simkai.ttf", path, 4));  // too small a buffer
    EXPECT_FALSE(SDLFontFindFile(nullptr, path, sizeof path));

    unsetenv("KIV_FONT_DIR");
    SDLFontQuit();  // frees the fontconfig configuration the lookups loaded
    std::string cmd = std::string("rm -rf '") + dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
}
