// Frames per second and render-thread CPU of a check-box group of 1,024
// boxes wheeled 50 times with SDL's software renderer: each notch moves
// every box by one visible page, and the host waits for the frame that
// shows it. The direction turns where the content ends. Goal: 30 frames a
// second or more.
#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "kiv.h"
#include "kivcheckboxgroup.h"
#include "kivcontrol.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "kivscrollbar.h"

namespace {

constexpr int BOXES = 1024, LIMIT = 64, WHEELS = 50, WARMUP = 5;

double CpuSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the screen's frames and learns the render thread's CPU clock.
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

}  // namespace

int main() {
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("no Kiv screen\n");
        return 1;
    }
    auto* page = new IKivPage("bench");
    page->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                 KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr);
    auto* counter = new FrameCounter();
    tag_KivRect cr{0, 0, 2, 2};
    counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
    auto* group = new IKivCheckBoxGroup(BOXES, LIMIT);
    tag_KivRect gr{20, 20, 1200, 800};
    if (group->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &gr) != 0 ||
        !group->GetScrollBar()) {
        std::printf("the group did not come up with a scroll bar\n");
        return 1;
    }
    counter->WaitFrames(1);  // the first full paint

    int direction = -1, moved = 0, frames = 0;
    double cpu0 = 0, t0 = 0;
    for (int w = -WARMUP; w < WHEELS; ++w) {
        if (w == 0) {
            cpu0 = CpuSeconds(counter->m_clock);
            t0 = Seconds();
            frames = counter->Frames();
        }
        int want = counter->Frames() + 1;
        {
            CKivRenderGuard guard(page);
            int before = group->GetScrollOffset();
            group->GetScrollBar()->MouseWheel(direction);
            if (group->GetScrollOffset() == before) {  // at an end: turn
                direction = -direction;
                group->GetScrollBar()->MouseWheel(direction);
            }
            if (w >= 0) moved += group->GetScrollOffset() != before;
        }
        counter->WaitFrames(want);
    }
    double secs = Seconds() - t0, cpu = CpuSeconds(counter->m_clock) - cpu0;
    frames = counter->Frames() - frames;
    std::printf("check-box group (%d boxes), %d wheel notches, software renderer\n", BOXES, WHEELS);
    std::printf("  %8.1f frames/s (goal: at least 30), %6.2f ms render-thread CPU per frame\n",
                secs > 0 ? WHEELS / secs : 0.0, frames > 0 ? cpu * 1000 / frames : 0.0);
    std::printf("  %d frames presented, %d notches moved the boxes\n", frames, moved);

    group->Delete();
    group->Release();
    counter->Release();
    page->Delete();
    page->Release();
    KivInvalidate();
    return 0;
}
