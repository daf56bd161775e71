// The on-screen keyboard at each layout tier: milliseconds from Create to the
// first frame on the display that shows it (read back from the X server),
// and from a key press to its text reaching the owner's handler.
//
// Tier 0 runs on ZAN_DISPLAY_TIER0, tier 1 on DISPLAY, tier 2 on
// ZAN_DISPLAY_TIER2; without that one a 3840 x 2160 Xvfb of its own is
// started for the run when Xvfb is installed. A tier without a display is
// reported as skipped.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivkeyboard.h"
#include "kivpage.h"
#include "kivparam.h"
#include "sdlscreen.h"

// Measures, for each display tier, how long the on-screen keyboard takes from Create until its key
// colour can be read back from the X server, and how long a pushed mouse click takes to reach the
// owner's text handler. main reads the three display names from the environment and, when DISPLAY
// is set and no tier-2 display is named, starts its own Xvfb for tier 2. It then points DISPLAY at
// each display in turn and calls RunTier. RunTier finds a key pixel on a probe keyboard, then
// times repeated creates and presses. Each press runs KivRun until CTypist's handler sets the flag
// that CRunUntil::IsClosed reports.
extern char** environ;

namespace {

constexpr int CREATES = 10, PRESSES = 50;
// The page background, in the same byte layout that Pixel returns; seeing it at the key point
// means no keyboard covers that point.
constexpr unsigned PAGE_COLOUR = 0xFF203040;

double Now() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One pixel of the display as 0xAABBGGRR.
unsigned Pixel(Display* d, int x, int y) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0);
    // The masks are assumed to put red in bits 16..23, green in 8..15 and blue in 0..7. For p =
    // 0x00112233 this gives r = 0x11, g = 0x22, b = 0x33, and the result is 0xFF332211.
    unsigned r = (p & img->red_mask) >> 16, g = (p & img->green_mask) >> 8, b = p & img->blue_mask;
    XDestroyImage(img);
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

bool WaitPixel(Display* d, int x, int y, unsigned colour, double& at) {
    // Polls every 200 µs for up to 10 s. at is set only on a match; on timeout it returns false
    // and leaves at as it was.
    double end = Now() + 10000;
    while (Now() < end) {
        if (Pixel(d, x, y) == colour) {
            at = Now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Ends KivRun from a handler: the loop stops once its root reports closed.
class CRunUntil : public IKivControl {
public:
    CRunUntil() : IKivControl("run-until", 2) {}
    bool IsClosed() override { return m_bDone; }
    std::atomic<bool> m_bDone{false};
};

class CTypist : public IKivControl {
public:
    CTypist() : IKivControl("typist", 2) {}
    // The event data is ignored, so a press counts once any text event reaches the handler,
    // whatever the text.
    int OnText(IKivControl*, void*) {
        m_dAt = Now();
        m_pRun->m_bDone = true;
        return 0;
    }
    double m_dAt = 0;
    CRunUntil* m_pRun = nullptr;
};

struct tag_Stats {
    double median, min, max;
};
// For an even count the median is the upper middle value: with 4 samples it is v[2].
tag_Stats Stats(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Push(Uint32 type, Uint32 window, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// One tier on the display now in DISPLAY.
void RunTier(const char* label) {
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("%s: Kiv did not start\n", label);
        return;
    }
    // x can be null. The tier is then reported as not shown, but the cleanup below still runs.
    Display* x = XOpenDisplay(nullptr);
    ISDLScreen* screen = SDLGetScreen(0);
    auto* page = new IKivPage("bench");
    tag_KivRect pr{0, 0, 1200, 600};
    page->Create(reinterpret_cast<IKivItem*>(uintptr_t{0}), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0,
                 &pr);
    page->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, true);
    IKivParam* param = page->GetParam();
    int w = 0, h = 0;
    param->GetKeyboardSize(w, h);
    const int KX = 20, KY = 20;
    // A point of key "1" (top left of the letter page) on the display, found
    // on a first keyboard: the first pixel of the key colour near its corner.
    unsigned keyColour = IKivKeyboard(4).GetColorBackgroundBtn(ZANCONTROL_STATE_NORMAL);
    // PX stays -1 when no key pixel is found, and the check after the probe turns that into "the
    // page did not show".
    int PX = -1, PY = -1;
    if (x) {
        IKivKeyboard probe(4);
        tag_KivRect kr{KX, KY, w, h}, view;
        probe.Create(page, KIVSTYLE_VISIBLE, 0, &kr);
        probe.GetViewRect(view);
        // The scan repeats for up to 10 s because the probe's first frame may not be on the
        // display yet. The chosen point is 2 px inside the first key-coloured pixel, so it lies
        // within the key rather than on its edge.
        for (double end = Now() + 10000; PX < 0 && Now() < end;) {
            XImage* area =
                XGetImage(x, DefaultRootWindow(x), view.x, view.y, 64, 64, AllPlanes, ZPixmap);
            for (int j = 0; area && PX < 0 && j < 64; ++j)
                for (int i = 0; PX < 0 && i < 64; ++i) {
                    unsigned long p = XGetPixel(area, i, j);
                    // Unlike Pixel, green is kept in place rather than shifted down. Red moves
                    // down 16 bits and blue up 16, which gives the same 0xAABBGGRR layout as
                    // keyColour.
                    unsigned c = ((p & area->red_mask) >> 16) | (p & area->green_mask) |
                                 (p & area->blue_mask) << 16 | 0xFFu << 24;
                    if (c == keyColour) PX = view.x + i + 2, PY = view.y + j + 2;
                }
            if (area) XDestroyImage(area);
        }
        probe.Delete();
    }
    double at = 0;
    // Seeing the page colour at the key point confirms that the probe is gone before any timing
    // starts.
    if (!x || !screen || PX < 0 || !WaitPixel(x, PX, PY, PAGE_COLOUR, at)) {
        std::printf("%s: the page did not show\n", label);
    } else {
        std::vector<double> creates;
        for (int i = 0; i < CREATES; ++i) {
            tag_KivRect kr{KX, KY, w, h};
            // t0 is taken before new, so the construction itself counts toward the Create time.
            double t0 = Now();
            auto* k = new IKivKeyboard(4);
            k->Create(page, KIVSTYLE_VISIBLE, 0, &kr);
            // A create whose key colour never appears within 10 s is dropped, so fewer than
            // CREATES samples can be reported.
            if (WaitPixel(x, PX, PY, keyColour, at)) creates.push_back(at - t0);
            k->Delete();
            k->Release();
            // Waits for the page colour again, so the next create starts with its key point
            // uncovered.
            WaitPixel(x, PX, PY, PAGE_COLOUR, at);
        }

        tag_KivRect kr{KX, KY, w, h};
        auto* k = new IKivKeyboard(4);
        k->Create(page, KIVSTYLE_VISIBLE, 0, &kr);
        WaitPixel(x, PX, PY, keyColour, at);
        CTypist typist;
        CRunUntil run;
        typist.m_pRun = &run;
        k->SetOwner(&typist);
        k->SetTextClicked(static_cast<KivEventHandler>(&CTypist::OnText));
        Uint32 window = SDL_GetWindowID(screen->GetWindow());
        // "q": the first key of the second row, a row and a half down.
        int qx = PX - 2 + w / 20, qy = PY - 2 + h * 3 / 10;
        std::vector<double> presses;
        for (int i = 0; i < PRESSES; ++i) {
            // m_dAt is reset to 0 before each press; if the handler never sets it, that press is
            // left out of the samples.
            run.m_bDone = false;
            typist.m_dAt = 0;
            double t0 = Now();
            Push(SDL_MOUSEBUTTONDOWN, window, qx, qy);
            Push(SDL_MOUSEBUTTONUP, window, qx, qy);
            // Handles the two pushed button events. It returns once the handler has set run's
            // flag.
            KivRun(&run);
            if (typist.m_dAt > 0) presses.push_back(typist.m_dAt - t0);
        }
        k->Delete();
        k->Release();

        tag_Stats c = Stats(creates), p = Stats(presses);
        std::printf(
            "%s, tier %d, keyboard %d x %d: Create to first frame %.1f ms (min %.1f, max %.1f, "
            "%zu of %d); key press to handler %.2f ms (min %.2f, max %.2f, %zu of %d)\n",
            label, param->GetResolution(), w, h, c.median, c.min, c.max, creates.size(), CREATES,
            p.median, p.min, p.max, presses.size(), PRESSES);
    }
    if (screen) screen->Release();
    page->Delete();
    page->Release();
    if (x) XCloseDisplay(x);
    // Repeats until KivInvalidate returns zero or less.
    while (KivInvalidate() > 0) {
    }
}

// A 3840 x 2160 Xvfb for tier 2, on the first free display number.
pid_t StartTier2(std::string& name) {
    // Display numbers 141 to 180 are tried; a number is treated as taken when its socket file
    // already exists.
    for (int n = 141; n < 181; ++n) {
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(sock.c_str(), F_OK) == 0) continue;
        name = ":" + std::to_string(n);
        const char* argv[] = {"Xvfb",      name.c_str(), "-screen",  "0",    "3840x2160x24",
                              "-nolisten", "tcp",        "-noreset", nullptr};
        pid_t pid = -1;
        // If the spawn fails, the function gives up at once without trying further numbers.
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return -1;
        // Waits up to 100 × 50 ms = 5 s for the server's socket to appear.
        for (int i = 0; i < 100 && access(sock.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (access(sock.c_str(), F_OK) == 0) return pid;
        // If the socket never appears, the server is killed and reaped, and -1 is returned.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return -1;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // An empty string stands for "no display", and that tier is skipped below.
    std::string tier1 = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string tier0 = std::getenv("ZAN_DISPLAY_TIER0") ? std::getenv("ZAN_DISPLAY_TIER0") : "";
    std::string tier2 = std::getenv("ZAN_DISPLAY_TIER2") ? std::getenv("ZAN_DISPLAY_TIER2") : "";
    pid_t own = -1;
    // A private tier-2 server is started only when DISPLAY is set and ZAN_DISPLAY_TIER2 is not.
    if (tier2.empty() && !tier1.empty()) own = StartTier2(tier2);
    const std::pair<const char*, std::string> displays[] = {
        {"tier-0 display", tier0}, {"tier-1 display", tier1}, {"tier-2 display", tier2}};
    for (const auto& [label, name] : displays) {
        if (name.empty()) {
            std::printf("%s: skipped, no display\n", label);
            continue;
        }
        // Overwrites DISPLAY so that XOpenDisplay(nullptr) in RunTier opens this tier's display.
        setenv("DISPLAY", name.c_str(), 1);
        RunTier(label);
    }
    // own is positive only when StartTier2 started a server, so an outside tier-2 display is never
    // killed.
    if (own > 0) {
        kill(own, SIGTERM);
        waitpid(own, nullptr, 0);
    }
    return 0;
}
