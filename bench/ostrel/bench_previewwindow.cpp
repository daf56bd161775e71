// The live view's window side: the video area of the preview window, 1150 x
// 600 on the display, handed 25 pictures a second of that size (the panel
// scales to the area's size) through its present callback for 8 s, as the
// panel's drawing thread hands them. Prints the pictures drawn a second and
// the process's CPU (the window's whole cost: the picture's copy in the
// callback, the paint and everything the toolkit does for it; the display
// server's own CPU is not in it). Then each step of one paint timed alone
// on the window's thread, its buffers kept from one call to the next (the
// steps' own work): the copy in the callback, a copy into a wxImage, a
// wxBitmap made from it, clearing the area, drawing the bitmap; and a whole
// picture (callback, Refresh, Update); CPU time of the window's thread. The panel's own cost for
// the same view is bench_preview's `main stream:` line. Needs a display (DISPLAY; Xvfb in
// scripts/services.d). Goal: the window's CPU about that of its steps at 25 fps.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "dlgpreview.h"
#include "messagebus.h"
#include "wxdispatcher.h"

namespace {

constexpr int W = 1150, H = 600, FPS = 25, SECONDS = 8, STEP_ROUNDS = 100;

using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A colour ramp with a bar that moves with n, so each picture differs.
void Paint(std::vector<unsigned char>& rgb, int n) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            const bool bar = ((x + n * 8) % W) < 40;
            p[0] = bar ? 255 : static_cast<unsigned char>(x * 255 / W);
            p[1] = bar ? 255 : static_cast<unsigned char>(y * 255 / H);
            p[2] = static_cast<unsigned char>((x + y + n) & 0xFF);
        }
}

// Median CPU milliseconds of the calling thread in one call of `step`
// over STEP_ROUNDS calls.
double StepMs(const std::function<void()>& step) {
    std::vector<double> ms;
    for (int i = 0; i < STEP_ROUNDS; ++i) {
        const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        step();
        ms.push_back(1000.0 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Run() {
    CWxDispatcher dispatcher;
    CMessageBus::Instance().SetDispatcher(&dispatcher);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
    auto* video = new CPreviewVideo(frame, wxID_ANY);
    frame->SetClientSize(W, H);
    frame->Show();
    const Clock::time_point shownBy = Clock::now() + std::chrono::seconds(10);
    while ((video->GetClientSize() != wxSize(W, H) || !video->IsShownOnScreen()) &&
           Clock::now() < shownBy)
        wxTheApp->Yield(true);
    if (video->GetClientSize() != wxSize(W, H)) {
        std::printf("the video area never came to %d x %d\n", W, H);
        return;
    }

    // Two pictures in turn, made before the clock starts.
    std::vector<unsigned char> pictures[2] = {std::vector<unsigned char>(size_t{W} * H * 3),
                                              std::vector<unsigned char>(size_t{W} * H * 3)};
    Paint(pictures[0], 0);
    Paint(pictures[1], 40);
    ZANPANEL_WINDOW* panel = video->PanelWindow();

    const unsigned long long drawnBefore = video->FramesDrawn();
    std::atomic<bool> stop{false};
    double feederCpu = 0;
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const Clock::time_point t0 = Clock::now();
    std::thread feeder([&] {
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        Clock::time_point next = Clock::now();
        for (int n = 0; !stop; ++n) {
            panel->present(panel->user, pictures[n % 2].data(), W, H);
            next += std::chrono::microseconds(1000000 / FPS);
            std::this_thread::sleep_until(next);
        }
        feederCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    });
    wxTimer end;
    end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    end.StartOnce(SECONDS * 1000);
    wxTheApp->OnRun();
    stop = true;
    feeder.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wxTheApp->Yield(true);
    std::printf(
        "%d x %d at %d fps, %.1f s: %.1f drawn a second; %.2f %% of a core "
        "(%.2f %% in the present callback)\n",
        W, H, FPS, wall, static_cast<double>(video->FramesDrawn() - drawnBefore) / wall,
        100.0 * cpu / wall, 100.0 * feederCpu / wall);

    // Each step of one paint alone, median of STEP_ROUNDS, on the window's
    // thread (the callback too). Drawing is sent to the display in the step.
    std::vector<unsigned char> copy;
    const std::vector<unsigned char>& src = pictures[0];
    const double copyMs = StepMs([&] { copy.assign(src.begin(), src.end()); });
    wxImage image;
    const double imageMs = StepMs([&] {
        image.Create(W, H, false);
        std::memcpy(image.GetData(), src.data(), src.size());
    });
    wxBitmap bitmap;
    const double bitmapMs = StepMs([&] { bitmap = wxBitmap(image); });
    const double clearMs = StepMs([&] {
        wxClientDC dc(video);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        wxTheApp->Yield(true);
    });
    const double drawMs = StepMs([&] {
        wxClientDC dc(video);
        dc.DrawBitmap(bitmap, 0, 0);
        wxTheApp->Yield(true);
    });
    int n = 0;
    const double paintMs = StepMs([&] {
        panel->present(panel->user, pictures[n++ % 2].data(), W, H);
        video->Refresh(false);
        video->Update();
        wxTheApp->Yield(true);
    });
    std::printf(
        "one picture, median of %d, ms: copy in the callback %.2f; into a wxImage %.2f; "
        "wxBitmap %.2f; clear %.2f; draw %.2f; whole picture (callback, Refresh, Update) "
        "%.2f (%.1f %% of a core at %d fps)\n",
        STEP_ROUNDS, copyMs, imageMs, bitmapMs, clearMs, drawMs, paintMs, paintMs * FPS / 10.0,
        FPS);
    frame->Destroy();
    wxTheApp->Yield(true);
    CMessageBus::Instance().SetDispatcher(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new BenchApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::printf("no display\n");
        return 1;
    }
    Run();
    // The figures are out before the toolkit's own teardown.
    std::fflush(stdout);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
