// Frames per second and render-thread CPU of a page of 500 controls with 10
// changing per frame, against a plain SDL loop that fills the same 500
// rectangles every frame, in the same run: rounds of the two take turns, so
// that a change of the machine's load meets both. Prints both, their ratio
// and the median and range of the rounds' ratios, then the render thread's
// CPU while nothing changes. SDL_RENDER_DRIVER picks the renderer of both.
#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivcontrol.h"
#include "kivpage.h"
#include "kivscreenlink.h"

namespace {

constexpr int CONTROLS = 500, CHANGING = 10, ROUNDS = 5, FRAMES = 200, WARMUP = 10;

double CpuSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

tag_KivRect Cell(int i) {
    return {(i % 25) * 76 + 4, 60 + (i / 25) * 48, 70, 42};
}

// Frames, wall time and CPU time of the drawing thread, summed over rounds.
struct Tally {
    int frames = 0;
    double secs = 0, cpu = 0;
    void Add(int f, double s, double c) {
        frames += f;
        secs += s;
        cpu += c;
    }
    double Fps() const { return secs > 0 ? frames / secs : 0; }
    double CpuMs() const { return frames > 0 ? cpu * 1000 / frames : 0; }
};

// One round of the plain loop in a window of its own, as large as the
// screen's and on top of it; window and renderer are made as the screen
// makes its own (no vsync).
void PlainRound(Tally& t) {
    SDL_Rect b{0, 0, 1920, 1080};
    SDL_GetDisplayBounds(0, &b);
    SDL_Window* w = SDL_CreateWindow("plain", b.x, b.y, b.w, b.h - 40, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    double cpu0 = 0, t0 = 0;
    for (int f = -WARMUP; f < FRAMES; ++f) {
        if (f == 0) {
            cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            t0 = Seconds();
        }
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < CONTROLS; ++i) {
            unsigned c = (i % CHANGING == (f + WARMUP) % CHANGING) ? f * 7 : i * 3;
            SDL_SetRenderDrawColor(r, c & 0xFF, 0x40, 0x80, 255);
            tag_KivRect k = Cell(i);
            SDL_Rect rect{k.x, k.y, k.w, k.h};
            SDL_RenderFillRect(r, &rect);
        }
        SDL_RenderPresent(r);
    }
    t.Add(FRAMES, Seconds() - t0, CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
}

// Counts the screen's frames, wakes the waiting host at once (no polling
// delay between frames) and learns the render thread's CPU clock.
class FrameCounter : public IKivControl {
public:
    FrameCounter() : IKivControl("frames", 5) {}
    void OnPresent() override {
        if (!m_bClock.exchange(true)) pthread_getcpuclockid(pthread_self(), &m_clock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nFrames;
        }
        m_cv.notify_one();
        IKivControl::OnPresent();
    }
    int Frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nFrames;
    }
    void WaitFrames(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_nFrames >= n; });
    }
    std::atomic<bool> m_bClock{false};
    clockid_t m_clock{};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nFrames = 0;
};

struct KivBench {
    IKivPage* page = nullptr;
    FrameCounter* counter = nullptr;
    IKivControl* controls[CONTROLS] = {};
    int step = 0;  // frames changed so far, over all rounds

    bool Open() {
        tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
        tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
        if (KivInitialize(0, &img, &lang) != 0) return false;
        page = new IKivPage("bench");
        page->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                     KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr);
        counter = new FrameCounter();
        tag_KivRect cr{0, 0, 2, 2};
        counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
        for (int i = 0; i < CONTROLS; ++i) {
            controls[i] = new IKivControl("cell", 5);
            tag_KivRect r = Cell(i);
            controls[i]->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r);
            controls[i]->SetColorBackground(0, KivRGBA(i * 3, 0x40, 0x80), true);
        }
        counter->WaitFrames(1);  // the first full paint
        return true;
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
        double cpu0 = CpuSeconds(counter->m_clock), t0 = Seconds();
        int start = counter->Frames();
        for (int f = 0; f < FRAMES; ++f) Frame();
        t.Add(counter->Frames() - start, Seconds() - t0, CpuSeconds(counter->m_clock) - cpu0);
    }

    // Render-thread CPU seconds over the wall seconds of an idle second.
    void Idle(double& cpu, double& secs) {
        double cpu0 = CpuSeconds(counter->m_clock), t0 = Seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu = CpuSeconds(counter->m_clock) - cpu0;
        secs = Seconds() - t0;
    }

    void Close() {
        for (IKivControl* c : controls) c->Release();
        counter->Release();
        page->Release();
        KivInvalidate();
    }
};

}  // namespace

int main() {
    KivBench kiv;
    if (!kiv.Open()) {
        std::printf("no Kiv screen\n");
        return 1;
    }
    Tally plain, page;
    std::vector<double> ratios;
    for (int r = 0; r < ROUNDS; ++r) {
        Tally p, k;
        PlainRound(p);
        kiv.Round(k);
        plain.Add(p.frames, p.secs, p.cpu);
        page.Add(k.frames, k.secs, k.cpu);
        ratios.push_back(p.Fps() > 0 ? k.Fps() / p.Fps() : 0);
    }
    double idleCpu = 0, idleSecs = 0;
    kiv.Idle(idleCpu, idleSecs);
    kiv.Close();
    std::sort(ratios.begin(), ratios.end());
    std::printf("plain SDL loop : %8.1f frames/s, %6.2f ms CPU per frame\n", plain.Fps(),
                plain.CpuMs());
    std::printf("Kiv page (500) : %8.1f frames/s, %6.2f ms render-thread CPU per frame\n",
                page.Fps(), page.CpuMs());
    std::printf(
        "ratio Kiv/plain: %8.2f (median of rounds %.2f, %.2f to %.2f; goal: at least 0.8)\n",
        plain.Fps() > 0 ? page.Fps() / plain.Fps() : 0.0, ratios[ratios.size() / 2], ratios.front(),
        ratios.back());
    // The loop wakes every 5 ms (or at a change): its idle cost per wake.
    std::printf("Kiv idle       : %8.3f ms render-thread CPU per second, %.4f ms per 5 ms wake\n",
                idleCpu * 1000 / idleSecs, idleCpu * 1000 / (idleSecs / 0.005));
    return 0;
}
