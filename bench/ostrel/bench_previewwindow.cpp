// The live view's window side: the video area of the preview window on the
// display, at 1150 x 600 and at 1860 x 1045 (the area of a maximised
// preview on a 1920 x 1080 screen), handed 25 pictures a second of its size
// (the panel scales to the area's size) through its present callback for
// 8 s a size, as the panel's drawing thread hands them. Prints for each size
// the pictures drawn a second, the process's CPU (the window's whole cost:
// the picture's copy in the callback, the paint and everything the toolkit
// does for it), the minor page faults a picture drawn of the process and of
// the window's thread beside the pages of one picture (fresh memory for
// each picture shows here: on some machines each fault costs several times
// the drawing), and the display server's CPU over the same time (the X
// server's process, found through the display's lock file; "n/a" when it
// cannot be read). Then each step of one paint timed alone on the window's
// thread, its buffers kept from one call to the next (the steps' own work):
// the copy in the callback, clearing the area, and a whole picture
// (callback, Refresh, Update); CPU time of the window's thread. The panel's
// own cost for the same view is bench_preview's `main stream:` line. Needs a
// display of at least 1860 x 1045 (DISPLAY; Xvfb in scripts/services.d).
// Run as Ostrel runs the allocator (see main). Goal: about no page fault a picture at either size,
// and the window's CPU about that of its steps at 25 fps.
#include <malloc.h>
#include <sys/resource.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dlgpreview.h"
#include "messagebus.h"
#include "wxdispatcher.h"

namespace {

constexpr int FPS = 25, SECONDS = 8, STEP_ROUNDS = 100;
constexpr struct { int w, h; } SIZES[] = {{1150, 600}, {1860, 1045}};

using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long MinorFaults(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_minflt;
}

// The X server's process: the one holding the listening socket of DISPLAY
// :<n> (/tmp/.X11-unix/X<n>); -1 when it cannot be found.
long ServerPid() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return -1;
    const std::string d(display);
    const size_t colon = d.find(':');
    if (colon == std::string::npos) return -1;
    const std::string path = "/.X11-unix/X" + d.substr(colon + 1, d.find('.', colon) - colon - 1);
    std::set<std::string> sockets;
    std::ifstream unixSockets("/proc/net/unix");
    for (std::string line; std::getline(unixSockets, line);) {
        if (line.size() < path.size() ||
            line.compare(line.size() - path.size(), path.size(), path) != 0)
            continue;
        std::istringstream fields(line);
        std::string field, inode;
        for (int i = 0; i < 7 && fields >> field; ++i) inode = field;
        sockets.insert("socket:[" + inode + "]");
    }
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (!error && sockets.count(target) != 0) return std::stol(name);
        }
    }
    return -1;
}

// The CPU seconds a process has used (user and system), -1 when unknown.
double ProcessCpuSeconds(long pid) {
    if (pid <= 0) return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const size_t end = line.rfind(')');
    if (end == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = end + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    // Fields from the state on: utime and stime are the 12th and 13th.
    if (fields.size() < 13) return -1;
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A colour ramp with a bar that moves with n, so each picture differs.
void Paint(std::vector<unsigned char>& rgb, int w, int h, int n) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            const bool bar = ((x + n * 8) % w) < 40;
            p[0] = bar ? 255 : static_cast<unsigned char>(x * 255 / w);
            p[1] = bar ? 255 : static_cast<unsigned char>(y * 255 / h);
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

bool Measure(wxFrame* frame, CPreviewVideo* video, int W, int H) {
    frame->SetClientSize(W, H);
    const Clock::time_point shownBy = Clock::now() + std::chrono::seconds(10);
    while ((video->GetClientSize() != wxSize(W, H) || !video->IsShownOnScreen()) &&
           Clock::now() < shownBy)
        wxTheApp->Yield(true);
    if (video->GetClientSize() != wxSize(W, H)) {
        std::printf("the video area never came to %d x %d\n", W, H);
        return false;
    }

    // Two pictures in turn, made before the clock starts.
    std::vector<unsigned char> pictures[2] = {std::vector<unsigned char>(size_t{3} * W * H),
                                              std::vector<unsigned char>(size_t{3} * W * H)};
    Paint(pictures[0], W, H, 0);
    Paint(pictures[1], W, H, 40);
    ZANPANEL_WINDOW* panel = video->PanelWindow();
    // One picture at this size first, so what is made once per size is out
    // of the figures.
    panel->present(panel->user, pictures[1].data(), W, H);
    const unsigned long long first = video->FramesDrawn();
    while (video->FramesDrawn() == first && Clock::now() < shownBy) wxTheApp->Yield(true);

    const long server = ServerPid();
    const double server0 = ProcessCpuSeconds(server);
    const unsigned long long drawnBefore = video->FramesDrawn();
    const long faults0 = MinorFaults(RUSAGE_SELF), threadFaults0 = MinorFaults(RUSAGE_THREAD);
    std::atomic<bool> stop{false};
    double feederCpu = 0;
    long feederFaults = 0;
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const Clock::time_point t0 = Clock::now();
    std::thread feeder([&] {
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const long f0 = MinorFaults(RUSAGE_THREAD);
        Clock::time_point next = Clock::now();
        for (int n = 0; !stop; ++n) {
            panel->present(panel->user, pictures[n % 2].data(), W, H);
            next += std::chrono::microseconds(1000000 / FPS);
            std::this_thread::sleep_until(next);
        }
        feederCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        feederFaults = MinorFaults(RUSAGE_THREAD) - f0;
    });
    wxTimer end;
    end.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
    end.StartOnce(SECONDS * 1000);
    wxTheApp->OnRun();
    stop = true;
    feeder.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double drawn = static_cast<double>(video->FramesDrawn() - drawnBefore);
    const double faults = static_cast<double>(MinorFaults(RUSAGE_SELF) - faults0);
    const double threadFaults = static_cast<double>(MinorFaults(RUSAGE_THREAD) - threadFaults0);
    const double server1 = ProcessCpuSeconds(server);
    char serverText[32] = "n/a";
    if (server0 >= 0 && server1 >= 0)
        std::snprintf(serverText, sizeof serverText, "%.2f %%", 100.0 * (server1 - server0) / wall);
    wxTheApp->Yield(true);
    std::printf(
        "%d x %d at %d fps, %.1f s: %.1f drawn a second; %.2f %% of a core "
        "(%.2f %% in the present callback); minor faults a picture %.1f (window thread %.1f, "
        "present callback %.1f, one picture %d pages); display server %s of a core\n",
        W, H, FPS, wall, drawn / wall, 100.0 * cpu / wall, 100.0 * feederCpu / wall,
        drawn > 0 ? faults / drawn : 0.0, drawn > 0 ? threadFaults / drawn : 0.0,
        drawn > 0 ? static_cast<double>(feederFaults) / drawn : 0.0, W * H * 4 / 4096, serverText);

    // Each step of one paint alone, median of STEP_ROUNDS, on the window's
    // thread (the callback too). Drawing is sent to the display in the step.
    std::vector<unsigned char> copy;
    const std::vector<unsigned char>& src = pictures[0];
    const double copyMs = StepMs([&] { copy.assign(src.begin(), src.end()); });
    const double clearMs = StepMs([&] {
        wxClientDC dc(video);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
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
        "%d x %d, one picture, median of %d, ms: copy in the callback %.2f; clear %.2f; "
        "whole picture (callback, Refresh, Update) %.2f (%.1f %% of a core at %d fps)\n",
        W, H, STEP_ROUNDS, copyMs, clearMs, paintMs, paintMs * FPS / 10.0, FPS);
    std::fflush(stdout);
    return true;
}

void Run() {
    CWxDispatcher dispatcher;
    CMessageBus::Instance().SetDispatcher(&dispatcher);
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
    auto* video = new CPreviewVideo(frame, wxID_ANY);
    frame->Show();
    for (const auto& s : SIZES)
        if (!Measure(frame, video, s.w, s.h)) break;
    frame->Destroy();
    wxTheApp->Yield(true);
    CMessageBus::Instance().SetDispatcher(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator as Ostrel runs it once its batch page is made: blocks of
    // 1 MiB and more come fresh from the system and go back when freed (see
    // COperateModel). --default-allocator leaves the allocator's own
    // threshold, which rises to the largest block freed and then keeps such
    // blocks in the heap.
    const bool defaultAllocator = argc > 1 && std::string(argv[1]) == "--default-allocator";
    if (!defaultAllocator) mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::printf("allocator: %s\n", defaultAllocator ? "default threshold"
                                                    : "blocks of 1 MiB and more fresh (as Ostrel)");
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
