// Frames per second and render-thread CPU of a line chart of 4 series x 200
// columns 1,000 px wide and a waveform of 8 waves x 10 columns x 60 samples
// 1,200 px wide, with SDL's software renderer. First both are updated ten
// times a second (a worker thread feeds the chart, the waveform ticks) and
// the frames presented are counted; then every update waits for the frame
// that shows it, which gives the frame rate the two can reach. Goal: 25
// frames a second or more.
#include <SDL.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivbench.h"
#include "kivcontrol.h"
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivwaveform.h"

namespace {

constexpr int SERIES = 4, COLUMNS = 200, WAVES = 8, PERIOD_MS = 100;
constexpr double STEADY_S = 8;  // past the 61 ticks that fill the waveform's window
constexpr int SATURATED = 100;

// The waveform's values: a sine per wave.
class WaveSource : public IKivControl {
public:
    WaveSource() : IKivControl("waves", 2) {}
    int OnInfo(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        if (info->wave == 0) ++m_nTick;
        info->value = static_cast<int64_t>(500 + 400 * std::sin(m_nTick * 0.2 + info->wave));
        info->text = std::to_string(info->value);
        return 0;
    }
    int OnMax(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        info->text = std::to_string(info->value);
        return 0;
    }

private:
    unsigned m_nTick = 0;
};

void Feed(IKivLineChart* chart, unsigned n) {
    std::vector<unsigned> v(COLUMNS);
    for (int s = 0; s < SERIES; ++s) {
        for (int c = 0; c < COLUMNS; ++c)
            v[static_cast<size_t>(c)] =
                static_cast<unsigned>(1000 + 900 * std::sin((c + n) * 0.05 + s));
        chart->SetValue(s, COLUMNS, v.data(), s == SERIES - 1);
    }
}

}  // namespace

int main() {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    IKivPage* page = screen.m_pPage;
    CBenchFrameCounter* counter = screen.m_pCounter;
    auto* chart = new IKivLineChart(SERIES);
    tag_KivRect chr{20, 20, 1000, 380};
    auto* wave = new IKivWaveForm(WAVES, 4, 10, 60);
    tag_KivRect wr{20, 410, 1200, 620};
    WaveSource source;
    if (chart->Create(page, KIVSTYLE_VISIBLE, 0, &chr) != 0 ||
        wave->Create(page, KIVSTYLE_VISIBLE, 0, &wr) != 0) {
        std::printf("the chart or the waveform did not come up\n");
        return 1;
    }
    chart->SetColumn(COLUMNS, nullptr, false);
    chart->SetTitle("bench");
    for (int s = 0; s < SERIES; ++s) chart->SetNote(s, "series");
    wave->SetOwner(&source);
    wave->RegisterCallback(static_cast<KivEventHandler>(&WaveSource::OnInfo),
                           static_cast<KivEventHandler>(&WaveSource::OnMax));

    // The driver: the feeding worker, then the saturated run; it ends the
    // event loop (KivRun, on this thread, runs the waveform's ticks) when done.
    double steadyFps = 0, steadyCpu = 0, fullFps = 0, fullMs = 0;
    std::thread driver([&] {
        counter->WaitFrames(counter->Frames() + 1);
        wave->Start(PERIOD_MS, 1000, "1000");
        const int f0 = counter->Frames();
        const double t0 = BenchSeconds(), c0 = counter->RenderCpuSeconds();
        unsigned n = 0;
        for (double next = t0; BenchSeconds() - t0 < STEADY_S; next += PERIOD_MS / 1000.0) {
            Feed(chart, n++);
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(next + PERIOD_MS / 1000.0))));
        }
        const double secs = BenchSeconds() - t0;
        steadyFps = (counter->Frames() - f0) / secs;
        steadyCpu = (counter->RenderCpuSeconds() - c0) / secs;

        const int f1 = counter->Frames();
        const double t1 = BenchSeconds(), c1 = counter->RenderCpuSeconds();
        for (int i = 0; i < SATURATED; ++i) {
            const int want = counter->Frames() + 1;
            Feed(chart, n++);
            wave->KivDraw();
            counter->WaitFrames(want);
        }
        const double secs1 = BenchSeconds() - t1;
        const int frames1 = counter->Frames() - f1;
        fullFps = SATURATED / secs1;
        fullMs = frames1 > 0 ? (counter->RenderCpuSeconds() - c1) * 1000 / frames1 : 0;
        wave->Stop();
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.keysym.sym = SDLK_ESCAPE;  // ends KivRun
        SDL_PushEvent(&e);
    });
    KivRun(nullptr);
    driver.join();

    std::printf(
        "line chart %d x %d in 1,000 px, waveform %d waves x 10 x 60 in 1,200 px, "
        "software renderer\n",
        SERIES, COLUMNS, WAVES);
    std::printf(
        "  updated 10 times a second: %6.1f frames/s presented, %5.1f%% render-thread CPU\n",
        steadyFps, steadyCpu * 100);
    std::printf(
        "  every update waiting for its frame: %6.1f frames/s (goal: at least 25), "
        "%6.2f ms render-thread CPU per frame\n",
        fullFps, fullMs);

    wave->Delete();
    wave->Release();
    chart->Delete();
    chart->Release();
    screen.Stop();
    return 0;
}
