// What the Kiv benchmarks share: clocks, a frame counter on the screen and
// the start-up of a screen with a full page to build on.
#pragma once

#include <ctime>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "kivcontrol.h"
#include "kivpage.h"

// Wall seconds (steady clock) and the CPU seconds of a thread's clock.
double BenchSeconds();
double BenchCpuSeconds(clockid_t id);

// Counts the screen's frames, wakes a waiting host at once (no polling
// delay between frames) and learns the render thread's CPU clock.
class CBenchFrameCounter : public IKivControl {
public:
    CBenchFrameCounter() : IKivControl("frames", 5) {}
    void OnPresent() override;
    int Frames();
    void WaitFrames(int n);
    // The render thread's CPU seconds (0 before the first frame).
    double RenderCpuSeconds();

private:
    std::atomic<bool> m_bClock{false};
    clockid_t m_clock{};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nFrames = 0;
};

// Kiv on display 0 with a visible page over the whole screen and a frame
// counter on it (2 x 2 at its corner), the first frame waited for.
class CBenchScreen {
public:
    // bSoftware: SDL's software renderer unless SDL_RENDER_DRIVER names
    // another. False, with "no Kiv screen" printed, when Kiv does not start.
    bool Start(bool bSoftware);
    // Releases the page and the counter and stops Kiv.
    void Stop();

    IKivPage* m_pPage = nullptr;
    CBenchFrameCounter* m_pCounter = nullptr;
};
