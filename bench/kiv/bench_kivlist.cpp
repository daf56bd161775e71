// The list control with 10,000 rows of 4 columns on SDL's software
// renderer: the time to fill it, then the wheel paged to the end and back,
// the host waiting for the frame that shows each page. Prints the fill time,
// frames per second, the slowest wheel step to its frame and render-thread
// CPU. Goal: each wheel step presented within 33 ms.
#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "kiv.h"
#include "kivcontrol.h"
#include "kivlistctrl.h"
#include "kivpage.h"
#include "kivscreenlink.h"

namespace {

constexpr int ROWS = 10000, COLUMNS = 4;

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

// The first row shown.
class CBenchList : public IKivListCtrl {
public:
    CBenchList() : IKivListCtrl("bench") {}
    int TopRow() const { return m_nTopRow; }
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
    auto* list = new CBenchList;
    tag_KivRect lr{20, 20, 1200, 800};
    if (list->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
        std::printf("the list did not come up\n");
        return 1;
    }
    counter->WaitFrames(1);

    double fill0 = Seconds();
    list->SetHeaderCapacity(COLUMNS);
    list->SetCapacity(ROWS, COLUMNS);
    const char* titles[COLUMNS] = {"No.", "Camera", "State", "Address"};
    for (int c = 0; c < COLUMNS; ++c) list->InsertColumn(titles[c], 0, 260, c);
    char text[64];
    for (int row = 0; row < ROWS; ++row) {
        std::snprintf(text, sizeof text, "%d", row + 1);
        list->SetItemText(text, row, 0, false);
        std::snprintf(text, sizeof text, "Camera %d at the north gate", row + 1);
        list->SetItemText(text, row, 1, false);
        list->SetItemText(row % 2 ? "online" : "offline", row, 2, false);
        std::snprintf(text, sizeof text, "192.168.%d.%d", 1 + row / 250, 10 + row % 250);
        list->SetItemText(text, row, 3, false);
    }
    list->Refresh();
    double fill = Seconds() - fill0;
    counter->WaitFrames(counter->Frames() + 1);

    tag_KivRect v;
    list->GetViewRect(v);
    tag_KivPoint at{v.x + v.w / 2, v.y + v.h / 2};
    int steps = 0, frames = counter->Frames();
    std::vector<double> times;
    double cpu0 = CpuSeconds(counter->m_clock), t0 = Seconds();
    for (int direction : {-1, 1}) {
        for (;;) {
            int want = counter->Frames() + 1;
            double s0 = Seconds();
            bool moved;
            {
                CKivRenderGuard guard(page);
                int before = list->TopRow();
                list->OnMouseWheel(0, at, direction);
                moved = list->TopRow() != before;
            }
            if (!moved) break;
            counter->WaitFrames(want);
            times.push_back(Seconds() - s0);
            ++steps;
        }
    }
    std::sort(times.begin(), times.end());
    double worst = times.empty() ? 0 : times.back();
    double p95 = times.empty() ? 0 : times[times.size() * 95 / 100];
    int late = static_cast<int>(times.end() - std::upper_bound(times.begin(), times.end(), 0.033));
    double secs = Seconds() - t0, cpu = CpuSeconds(counter->m_clock) - cpu0;
    frames = counter->Frames() - frames;
    std::printf("list control (%d rows x %d columns), software renderer\n", ROWS, COLUMNS);
    std::printf("  fill: %.1f ms\n", fill * 1000);
    std::printf("  %d wheel steps to the end and back: %.1f frames/s\n", steps,
                secs > 0 ? steps / secs : 0.0);
    std::printf(
        "  step to its frame: 95%% within %.1f ms, slowest %.1f ms, %d over 33 ms "
        "(goal: none)\n",
        p95 * 1000, worst * 1000, late);
    std::printf("  %6.2f ms render-thread CPU per frame over %d frames\n",
                frames > 0 ? cpu * 1000 / frames : 0.0, frames);

    list->Delete();
    list->Release();
    counter->Release();
    page->Delete();
    page->Release();
    KivInvalidate();
    return 0;
}
