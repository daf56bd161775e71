// Frames per second and render-thread CPU of a page of 500 controls with 10
// changing per frame, against plain SDL loops in the same run: one that
// fills all 500 rectangles every frame, and one that fills only the ten
// changed cells on the picture kept in the back buffer, as Kiv redraws only
// what changed. Rounds of all take turns, so that a change of
// the machine's load meets each. Prints the rates, the ratios and the median
// and range of the rounds' ratios, how often the threads slept per frame
// (each sleep a hand-off between threads), then the render thread's wakes
// and CPU while nothing changes. SDL_RENDER_DRIVER picks the renderer of
// all. The Kiv rounds keep the picture as the screen does on this renderer
// (in the window's back buffer where the renderer keeps it); rounds that
// keep it in a target texture, as on a renderer that does not, take their
// turn too and are compared with a plain loop that fills the changed cells
// in a target texture and copies it to the window whole. Where Kiv presents
// only the box round the changed cells (OpenGL on a software GL driver with
// GLX_MESA_copy_sub_buffer), a plain loop that fills the same cells and
// copies the same box to the window is its peer of like work: the
// changed-only loop swaps the whole window each frame, so its ratio mostly
// measures the size of the present.
//
// Then, with SDL's software renderer, every page of the gallery in turn,
// each repainted whole frame after frame: its frames per second (goal: 60 or
// more on the 1920 x 1080 display, tier 1). The pages come from
// kivgallery_pages, so a new page is measured as it lands.
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivbench.h"
#include "kivcontrol.h"
#include "kivgallery.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "sdlpartialpresent.h"
#include "sdlscreen.h"

namespace {

constexpr int CONTROLS = 500, CHANGING = 10, ROUNDS = 5, FRAMES = 200, WARMUP = 10;

constexpr int PAGE_FRAMES = 60, IDLE_SECONDS = 3;

// Voluntary context switches of a thread of this process: the times it
// slept, waiting for another thread (or the X server).
long Sleeps(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::strtol(line.c_str() + std::strlen("voluntary_ctxt_switches:"), nullptr, 10);
    return 0;
}

tag_KivRect Cell(int i) {
    return {(i % 25) * 76 + 4, 60 + (i / 25) * 48, 70, 42};
}

// Frames, wall time and CPU time of the drawing thread, and the sleeps of
// the drawing and the host thread, summed over rounds.
struct Tally {
    int frames = 0;
    double secs = 0, cpu = 0;
    long sleeps = 0, hostSleeps = 0;
    void Add(int f, double s, double c) {
        frames += f;
        secs += s;
        cpu += c;
    }
    void Add(const Tally& t) {
        Add(t.frames, t.secs, t.cpu);
        sleeps += t.sleeps;
        hostSleeps += t.hostSleeps;
    }
    double SleepsPerFrame() const { return frames > 0 ? double(sleeps) / frames : 0; }
    double HostSleepsPerFrame() const { return frames > 0 ? double(hostSleeps) / frames : 0; }
    double Fps() const { return secs > 0 ? frames / secs : 0; }
    double CpuMs() const { return frames > 0 ? cpu * 1000 / frames : 0; }
};

// What a plain loop draws each frame: every rectangle on a cleared picture;
// only the cells Kiv changes, on the picture kept in the back buffer (where
// the renderer keeps it, as Kiv keeps its own there); or only those cells in
// a window-sized target texture that then goes to the window whole, as Kiv
// composes on a renderer that does not keep it; or the changed cells on
// the kept back buffer with only the box round them presented, as Kiv
// presents them where the driver can copy part of the back buffer.
enum class Plain { All, Changed, ChangedInTexture, ChangedBox };

// One round of a plain loop in a window of its own, as large as the
// screen's and on top of it; window and renderer are made as the screen
// makes its own (no vsync). The first warm-up frame draws everything, so
// that the changed-only loops start from a whole picture as Kiv does, and
// is presented whole. Returns false where a box cannot be presented alone
// (the round then did not run).
bool PlainRound(Plain mode, Tally& t) {
    SDL_Rect b{0, 0, 1920, 1080};
    SDL_GetDisplayBounds(0, &b);
    SDL_Window* w = SDL_CreateWindow("plain", b.x, b.y, b.w, b.h - 40, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* target = nullptr;
    if (mode == Plain::ChangedInTexture) {
        int tw = 0, th = 0;
        SDL_GetRendererOutputSize(r, &tw, &th);
        // In the window's format, as the screen makes its own.
        Uint32 format = SDL_GetWindowPixelFormat(w);
        if (format == SDL_PIXELFORMAT_UNKNOWN) format = SDL_PIXELFORMAT_ARGB8888;
        target = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_TARGET, tw, th);
        if (!target)
            target =
                SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, tw, th);
        SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
    }
    CSDLPartialPresent partial;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(r, &outW, &outH);
    if (mode == Plain::ChangedBox && !partial.Open(r, w)) {
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(w);
        return false;
    }
    double cpu0 = 0, t0 = 0;
    long sleeps0 = 0;
    for (int f = -WARMUP; f < FRAMES; ++f) {
        if (f == 0) {
            cpu0 = BenchCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            t0 = BenchSeconds();
            sleeps0 = Sleeps(gettid());
        }
        if (target) SDL_SetRenderTarget(r, target);
        if (mode == Plain::All || f == -WARMUP) {
            SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
            SDL_RenderClear(r);
            for (int i = 0; i < CONTROLS; ++i) {
                unsigned c = (i % CHANGING == (f + WARMUP) % CHANGING) ? f * 7 : i * 3;
                SDL_SetRenderDrawColor(r, c & 0xFF, 0x40, 0x80, 255);
                tag_KivRect k = Cell(i);
                SDL_Rect rect{k.x, k.y, k.w, k.h};
                SDL_RenderFillRect(r, &rect);
            }
        } else {
            // The cells Kiv's round changes in its frame, in the same colour.
            int step = f + WARMUP;
            SDL_SetRenderDrawColor(r, step & 0xFF, 0x41, 0x80, 255);
            SDL_Rect box{0, 0, 0, 0};
            for (int k = 0; k < CHANGING; ++k) {
                tag_KivRect c = Cell((step * CHANGING + k) % CONTROLS);
                SDL_Rect rect{c.x, c.y, c.w, c.h};
                SDL_RenderFillRect(r, &rect);
                if (k == 0)
                    box = rect;
                else
                    SDL_UnionRect(&box, &rect, &box);
            }
            if (mode == Plain::ChangedBox) {
                // As Kiv presents a frame that recomposed only its changes.
                SDL_RenderFlush(r);
                partial.Present(box, outH);
                continue;
            }
        }
        if (target) {
            SDL_SetRenderTarget(r, nullptr);
            SDL_RenderCopy(r, target, nullptr, nullptr);
        }
        SDL_RenderPresent(r);
    }
    t.Add(FRAMES, BenchSeconds() - t0, BenchCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
    t.sleeps = Sleeps(gettid()) - sleeps0;
    if (target) SDL_DestroyTexture(target);
    partial.Close();
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    return true;
}

// The frame counter that also learns the render thread's id.
class ScreenCounter : public CBenchFrameCounter {
public:
    void OnPresent() override {
        m_tid.store(gettid());
        CBenchFrameCounter::OnPresent();
    }
    std::atomic<pid_t> m_tid{0};
};

struct KivBench {
    CBenchScreen screen;
    IKivPage* page = nullptr;
    ScreenCounter* counter = nullptr;
    IKivControl* controls[CONTROLS] = {};
    int step = 0;  // frames changed so far, over all rounds

    bool Open() {
        if (!screen.Start(false)) return false;
        page = screen.m_pPage;
        for (int i = 0; i < CONTROLS; ++i) {
            controls[i] = new IKivControl("cell", 5);
            tag_KivRect r = Cell(i);
            controls[i]->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r);
            controls[i]->SetColorBackground(0, KivRGBA(i * 3, 0x40, 0x80), true);
        }
        // Presented last in the pass: the host learns of a frame when its
        // list is complete.
        counter = new ScreenCounter();
        tag_KivRect cr{0, 0, 2, 2};
        counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD | KIVSTYLE_TOPMOST, 0, &cr);
        counter->WaitFrames(counter->Frames() + 1);  // the first full paint
        return true;
    }

    // Where the screen keeps its picture from the next frame on; true:
    // wherever this renderer allows. Returns whether the back buffer holds
    // it once a frame showed the change.
    bool KeepInBackBuffer(bool allow) {
        ISDLScreen* s = SDLGetScreen(0);
        if (!s) return false;
        s->AllowKeptBackBuffer(allow);
        // A frame begun before the setting may be the first to show the
        // change: the second surely began after it.
        Frame();
        Frame();
        bool kept = s->KeptInBackBuffer();
        s->Release();
        return kept;
    }

    // Ten controls change, then the host waits for the frame that shows them.
    void Frame() {
        int want = counter->Frames() + 1;
        {
            // The ten changes land in one frame, as in the plain loop.
            CKivRenderGuard guard(page);
            for (int k = 0; k < CHANGING; ++k)
                controls[(step * CHANGING + k) % CONTROLS]->SetColorBackground(
                    0, KivRGBA(step & 0xFF, 0x41, 0x80), true);  // always a change
        }
        ++step;
        counter->WaitFrames(want);
    }

    void Round(Tally& t) {
        for (int f = 0; f < WARMUP; ++f) Frame();
        double cpu0 = counter->RenderCpuSeconds(), t0 = BenchSeconds();
        long sleeps0 = Sleeps(counter->m_tid), host0 = Sleeps(gettid());
        int start = counter->Frames();
        for (int f = 0; f < FRAMES; ++f) Frame();
        t.Add(counter->Frames() - start, BenchSeconds() - t0, counter->RenderCpuSeconds() - cpu0);
        t.sleeps = Sleeps(counter->m_tid) - sleeps0;
        t.hostSleeps = Sleeps(gettid()) - host0;
    }

    // Render-thread CPU seconds and wakes (its sleeps ended) over the wall
    // seconds of an idle stretch: nothing changes and no tick runs.
    // It starts once the last frame is done and the thread sleeps.
    void Idle(double& cpu, long& wakes, double& secs) {
        ISDLScreen* s = SDLGetScreen(0);
        if (!s) return;
        for (double end = BenchSeconds() + 5; !s->IsSleeping() && BenchSeconds() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double cpu0 = counter->RenderCpuSeconds(), t0 = BenchSeconds();
        unsigned long wakes0 = s->GetWakeCount();
        std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
        cpu = counter->RenderCpuSeconds() - cpu0;
        wakes = static_cast<long>(s->GetWakeCount() - wakes0);
        secs = BenchSeconds() - t0;
        s->Release();
    }

    void Close() {
        for (IKivControl* c : controls) c->Release();
        counter->Release();
        screen.Stop();
    }
};

// Asks every item below (and with) the given one for a new picture.
void RepaintAll(IKivItem* item) {
    item->KivDraw();
    for (unsigned i = 0, n = item->GetChildCount(); i < n; ++i)
        if (IKivItem* c = item->GetChildAt(i)) {
            RepaintAll(c);
            c->Release();
        }
}

// Each gallery page on its own, with SDL's software renderer: the page is
// built as the gallery builds it and shown, then repainted whole frame after
// frame. Pages that feed themselves (charts, video) add frames of their own.
bool GalleryPagesRun() {
    setenv("SDL_RENDER_DRIVER", "software", 1);
    CBenchScreen screen;
    if (!screen.Start(true)) return false;
    screen.m_pPage->HideWindow();
    SDL_Rect b{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &b);
    std::printf("gallery pages, software renderer, display %d x %d, each repainted whole:\n", b.w,
                b.h);
    // Every family the build lists has a page registered.
    std::istringstream listed(KIV_GALLERY_FAMILIES);
    for (std::string family; std::getline(listed, family, ',');) {
        const auto& pages = GalleryPages();
        if (std::none_of(pages.begin(), pages.end(),
                         [&](const tag_GalleryPAGE& p) { return family == p.pFamily; }))
            std::printf("  %-9s no page registered\n", family.c_str());
    }
    CGalleryOwner owner;
    CGalleryOwner::SetQuiet(true);  // the pages' lines for the window tests
    for (const tag_GalleryPAGE& info : GalleryPages()) {
        tag_KivRect client, area;
        IKivPage* page = GalleryMakePage(info, client, area);
        std::unique_ptr<CGalleryPage> content = info.pfnMake();
        content->Build(page, area, &owner);
        auto* counter = new CBenchFrameCounter();
        tag_KivRect cr{client.x, client.y, 2, 2};
        counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD | KIVSTYLE_TOPMOST, 0, &cr);
        page->ShowWindow(true);
        counter->WaitFrames(1);  // shown
        int frames = counter->Frames();
        double cpu0 = counter->RenderCpuSeconds(), t0 = BenchSeconds();
        for (int f = 0; f < PAGE_FRAMES; ++f) {
            int want = counter->Frames() + 1;
            {
                CKivRenderGuard guard(page);
                RepaintAll(page);
            }
            counter->WaitFrames(want);
        }
        double secs = BenchSeconds() - t0, cpu = counter->RenderCpuSeconds() - cpu0;
        frames = counter->Frames() - frames;
        std::printf(
            "  %-9s %7.1f frames/s (goal: at least 60), %6.2f ms render-thread CPU per frame\n",
            info.pFamily, secs > 0 ? PAGE_FRAMES / secs : 0.0,
            frames > 0 ? cpu * 1000 / frames : 0.0);
        content->Stop();
        page->Delete();
        counter->Release();
        content.reset();
        page->Release();
    }
    screen.Stop();
    return true;
}

}  // namespace

// The ratios of one comparison's rounds, sorted; its median and range.
struct Ratios {
    std::vector<double> r;
    void Add(const Tally& a, const Tally& b) { r.push_back(b.Fps() > 0 ? a.Fps() / b.Fps() : 0); }
    void Print(const char* pWhat, const Tally& a, const Tally& b, const char* pGoal) {
        std::sort(r.begin(), r.end());
        std::printf("%s: %8.2f (median of rounds %.2f, %.2f to %.2f; goal: at least %s)\n", pWhat,
                    b.Fps() > 0 ? a.Fps() / b.Fps() : 0.0, r[r.size() / 2], r.front(), r.back(),
                    pGoal);
    }
};

int main() {
    KivBench kiv;
    if (!kiv.Open()) {
        std::printf("no Kiv screen\n");
        return 1;
    }
    Tally plain, changed, changedTexture, changedBox, page, texture;
    Ratios ratios, fair, textureRatios, textureFair, boxFair;
    bool kept = false, box = true;
    for (int r = 0; r < ROUNDS; ++r) {
        Tally p, c, ct, cb, k, t;
        PlainRound(Plain::All, p);
        PlainRound(Plain::Changed, c);
        // Only where the renderer lets a box be presented alone.
        if (box) box = PlainRound(Plain::ChangedBox, cb);
        kept = kiv.KeepInBackBuffer(true);
        kiv.Round(k);
        PlainRound(Plain::ChangedInTexture, ct);
        kiv.KeepInBackBuffer(false);
        kiv.Round(t);
        plain.Add(p);
        changed.Add(c);
        changedTexture.Add(ct);
        page.Add(k);
        texture.Add(t);
        ratios.Add(k, p);
        fair.Add(k, c);
        if (box) {
            changedBox.Add(cb);
            boxFair.Add(k, cb);
        }
        textureRatios.Add(t, p);
        textureFair.Add(t, ct);
    }
    kiv.KeepInBackBuffer(true);
    SDL_RendererInfo info{};
    ISDLScreen* screen = SDLGetScreen(0);
    if (screen) {
        SDL_GetRendererInfo(screen->GetRenderer(), &info);
        screen->Release();
    }
    double idleCpu = 0, idleSecs = 0;
    long idleWakes = 0;
    kiv.Idle(idleCpu, idleWakes, idleSecs);
    kiv.Close();
    std::printf("renderer       : %s, picture kept in %s\n", info.name ? info.name : "?",
                kept ? "the window's back buffer" : "a target texture");
    std::printf("plain SDL loop : %8.1f frames/s, %6.2f ms CPU per frame (all 500 cells a frame)\n",
                plain.Fps(), plain.CpuMs());
    std::printf(
        "changed-only   : %8.1f frames/s, %6.2f ms CPU per frame (the 10 changed cells on the "
        "kept back buffer)\n",
        changed.Fps(), changed.CpuMs());
    std::printf(
        "  in a texture : %8.1f frames/s, %6.2f ms CPU per frame (the 10 changed cells in a "
        "target texture, copied whole)\n",
        changedTexture.Fps(), changedTexture.CpuMs());
    std::printf("Kiv page (500) : %8.1f frames/s, %6.2f ms render-thread CPU per frame\n",
                page.Fps(), page.CpuMs());
    ratios.Print("ratio Kiv/plain", page, plain, "0.8");
    fair.Print("ratio Kiv/changed-only plain", page, changed, "0.9");
    // Kiv presents a box alone only from a picture kept in the back buffer.
    if (box && kept) {
        std::printf(
            "same-box       : %8.1f frames/s, %6.2f ms CPU per frame (the 10 changed cells on the "
            "kept back buffer, only their box presented)\n",
            changedBox.Fps(), changedBox.CpuMs());
        boxFair.Print("ratio Kiv/same-box plain", page, changedBox, "0.9");
    }
    std::printf("in a texture   : %8.1f frames/s, %6.2f ms render-thread CPU per frame\n",
                texture.Fps(), texture.CpuMs());
    textureRatios.Print("  ratio Kiv in a texture/plain", texture, plain, "0.8");
    textureFair.Print("  ratio Kiv in a texture/changed-only plain in a texture", texture,
                      changedTexture, "0.9");
    std::printf(
        "sleeps a frame : %8.2f plain loop; Kiv %.2f render thread, %.2f host (goal: one "
        "hand-off)\n",
        plain.SleepsPerFrame(), page.SleepsPerFrame(), page.HostSleepsPerFrame());
    std::printf(
        "Kiv idle       : %8.2f render-thread wakes a second (goal: under 2), %.4f %% of a core "
        "(goal: under 0.1), over %.1f s\n",
        idleWakes / idleSecs, idleCpu * 100 / idleSecs, idleSecs);
    std::fflush(stdout);
    return GalleryPagesRun() ? 0 : 1;
}
