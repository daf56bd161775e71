// What the Kiv benchmarks share.
#include "kivbench.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kiv.h"

// The steady clock's epoch is arbitrary, so only the difference of two calls means anything.
double BenchSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double BenchCpuSeconds(clockid_t id) {
    // Zeroed first, so a failed clock_gettime reads as 0 seconds.
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void CBenchFrameCounter::OnPresent() {
    // OnPresent runs on the render thread, so pthread_self here names that thread; its clock is
    // learned once, at the first frame.
    if (!m_bClock.load()) {
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_bClock = true;
    }
    {
        // The count rises under the mutex that WaitFrames waits with, so a waiter cannot miss the
        // notify.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nFrames;
    }
    m_cv.notify_one();
    IKivControl::OnPresent();
}

int CBenchFrameCounter::Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFrames;
}

void CBenchFrameCounter::WaitFrames(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when n frames are already counted; the predicate also absorbs spurious
    // wakeups.
    m_cv.wait(lock, [&] { return m_nFrames >= n; });
}

double CBenchFrameCounter::RenderCpuSeconds() {
    return m_bClock.load() ? BenchCpuSeconds(m_clock) : 0;
}

bool CBenchScreen::Start(bool bSoftware) {
    if (bSoftware) {
        // An overwrite flag of 0 keeps a driver already named in the environment.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    }
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("no Kiv screen\n");
        return false;
    }
    m_pPage = new IKivPage("bench");
    m_pPage->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                    KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr);
    m_pCounter = new CBenchFrameCounter();
    tag_KivRect cr{0, 0, 2, 2};
    m_pCounter->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
    m_pCounter->WaitFrames(1);  // the first full paint
    return true;
}

void CBenchScreen::Stop() {
    if (m_pCounter) m_pCounter->Release();
    if (m_pPage) {
        m_pPage->Delete();
        m_pPage->Release();
    }
    // Cleared so that a second Stop releases nothing twice.
    m_pCounter = nullptr;
    m_pPage = nullptr;
    KivInvalidate();
}
