// Frames per second and render-thread CPU of a page of 500 controls with 10
// changing per frame, against a plain SDL loop that fills the same 500
// rectangles every frame, in the same run. Prints both and their ratio.
#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "kiv.h"
#include "kivcontrol.h"
#include "kivpage.h"
#include "kivscreenlink.h"

namespace {

constexpr int CONTROLS = 500, CHANGING = 10, FRAMES = 300;

double CpuSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

tag_KivRect Cell(int i) {
    return {(i % 25) * 76 + 4, 60 + (i / 25) * 48, 70, 42};
}

struct Result {
    double fps;
    double cpuPerFrameMs;
};

Result PlainSdl() {
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Window* w = SDL_CreateWindow("plain", 0, 0, 1920, 1040, SDL_WINDOW_BORDERLESS);
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; ++f) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < CONTROLS; ++i) {
            unsigned c = (i % CHANGING == f % CHANGING) ? f * 7 : i * 3;
            SDL_SetRenderDrawColor(r, c & 0xFF, 0x40, 0x80, 255);
            tag_KivRect k = Cell(i);
            SDL_Rect rect{k.x, k.y, k.w, k.h};
            SDL_RenderFillRect(r, &rect);
        }
        SDL_RenderPresent(r);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return {FRAMES / secs, cpu * 1000 / FRAMES};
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

Result KivPage() {
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) return {0, 0};
    auto* page = new IKivPage("bench");
    page->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                 KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr);
    IKivControl* controls[CONTROLS];
    auto* counter = new FrameCounter();
    tag_KivRect cr{0, 0, 2, 2};
    counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
    for (int i = 0; i < CONTROLS; ++i) {
        controls[i] = new IKivControl("cell", 5);
        tag_KivRect r = Cell(i);
        controls[i]->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r);
        controls[i]->SetColorBackground(0, KivRGBA(i * 3, 0x40, 0x80), true);
    }
    // Let the first full paint pass.
    counter->WaitFrames(1);
    double cpu0 = CpuSeconds(counter->m_clock);
    int start = counter->Frames();
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; ++f) {
        int want = counter->Frames() + 1;
        {
            // The ten changes land in one frame, as in the plain loop.
            CKivRenderGuard guard(page);
            for (int k = 0; k < CHANGING; ++k)
                controls[(f * CHANGING + k) % CONTROLS]->SetColorBackground(
                    0, KivRGBA(f & 0xFF, 0x41, 0x80), true);  // always a change
        }
        counter->WaitFrames(want);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int frames = counter->Frames() - start;
    double cpu = CpuSeconds(counter->m_clock) - cpu0;
    for (IKivControl* c : controls) c->Release();
    counter->Release();
    page->Release();
    KivInvalidate();
    return {frames / secs, cpu * 1000 / frames};
}

}  // namespace

int main() {
    Result plain = PlainSdl();
    Result kiv = KivPage();
    std::printf("plain SDL loop : %8.1f frames/s, %6.2f ms CPU per frame\n", plain.fps,
                plain.cpuPerFrameMs);
    std::printf("Kiv page (500) : %8.1f frames/s, %6.2f ms render-thread CPU per frame\n", kiv.fps,
                kiv.cpuPerFrameMs);
    std::printf("ratio Kiv/plain: %8.2f (goal: at least 0.8)\n",
                plain.fps > 0 ? kiv.fps / plain.fps : 0.0);
    return 0;
}
