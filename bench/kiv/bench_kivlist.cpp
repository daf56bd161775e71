// The list control with 10,000 rows of 4 columns on SDL's software
// renderer: the time to fill it, then the wheel paged to the end and back,
// the host waiting for the frame that shows each page. Prints the fill time,
// frames per second, the slowest wheel step to its frame and render-thread
// CPU. Goal: each wheel step presented within 33 ms. Then a list of 100,000
// rows: the time of SetSelectedRow to its last row and back to the first,
// the call alone and from the call to the frame that shows the row (goal:
// the frame under 5 ms each). The screen is idle between rounds, so the
// first frame after the call is the one that draws it.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kiv.h"
#include "kivbench.h"
#include "kivcontrol.h"
#include "kivlistctrl.h"
#include "kivpage.h"
#include "kivscreenlink.h"

namespace {

constexpr int ROWS = 10000, COLUMNS = 4, LONG_ROWS = 100000;

// The first row shown.
class CBenchList : public IKivListCtrl {
public:
    CBenchList() : IKivListCtrl("bench") {}
    int TopRow() const { return m_nTopRow; }
};

}  // namespace

int main() {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    IKivPage* page = screen.m_pPage;
    CBenchFrameCounter* counter = screen.m_pCounter;
    auto* list = new CBenchList;
    tag_KivRect lr{20, 20, 1200, 800};
    // Each wait counts from before the change: a frame presented before the
    // count was read would otherwise be waited for in vain.
    int shown = counter->Frames();
    if (list->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
        std::printf("the list did not come up\n");
        return 1;
    }
    counter->WaitFrames(shown + 1);

    double fill0 = BenchSeconds();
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
    shown = counter->Frames();
    list->Refresh();
    double fill = BenchSeconds() - fill0;
    counter->WaitFrames(shown + 1);

    tag_KivRect v;
    list->GetViewRect(v);
    tag_KivPoint at{v.x + v.w / 2, v.y + v.h / 2};
    int steps = 0, frames = counter->Frames();
    std::vector<double> times;
    double cpu0 = counter->RenderCpuSeconds(), t0 = BenchSeconds();
    for (int direction : {-1, 1}) {
        for (;;) {
            int want = counter->Frames() + 1;
            double s0 = BenchSeconds();
            bool moved;
            {
                CKivRenderGuard guard(page);
                int before = list->TopRow();
                list->OnMouseWheel(0, at, direction);
                moved = list->TopRow() != before;
            }
            if (!moved) break;
            counter->WaitFrames(want);
            times.push_back(BenchSeconds() - s0);
            ++steps;
        }
    }
    std::sort(times.begin(), times.end());
    double worst = times.empty() ? 0 : times.back();
    double p95 = times.empty() ? 0 : times[times.size() * 95 / 100];
    int late = static_cast<int>(times.end() - std::upper_bound(times.begin(), times.end(), 0.033));
    double secs = BenchSeconds() - t0, cpu = counter->RenderCpuSeconds() - cpu0;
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

    // The page holding the row is reached with one layout, however far down,
    // that places only the rows in view, whatever the number of columns.
    for (int columns : {1, COLUMNS}) {
        auto* big = new CBenchList;
        if (big->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &lr) != 0) {
            std::printf("the long list did not come up\n");
            return 1;
        }
        big->SetCapacity(LONG_ROWS, static_cast<unsigned>(columns));
        for (int row = 0; row < LONG_ROWS; ++row) {
            std::snprintf(text, sizeof text, "%d", row + 1);
            for (int c = 0; c < columns; ++c) big->SetItemText(text, row, c, false);
        }
        shown = counter->Frames();
        big->Refresh();
        counter->WaitFrames(shown + 1);
        // The call and the call to its frame, to the last row and back in
        // turn, so both directions see the same screen.
        std::vector<double> toLast, toFirst, toLastFrame, toFirstFrame;
        int lastTop = 0;
        auto select = [&](int row, std::vector<double>& call, std::vector<double>& frame) {
            const int want = counter->Frames() + 1;
            const double s0 = BenchSeconds();
            big->SetSelectedRow(row);
            call.push_back(BenchSeconds() - s0);
            counter->WaitFrames(want);
            frame.push_back(BenchSeconds() - s0);
        };
        for (int round = 0; round < 21; ++round) {
            select(LONG_ROWS - 1, toLast, toLastFrame);
            lastTop = big->TopRow();
            select(0, toFirst, toFirstFrame);
        }
        auto print = [](const char* what, std::vector<double>& t, const char* goal) {
            std::sort(t.begin(), t.end());
            std::printf("  %s: median %.3f ms, fastest %.3f, slowest %.3f (%zu rounds)%s\n", what,
                        t[t.size() / 2] * 1000, t.front() * 1000, t.back() * 1000, t.size(), goal);
        };
        std::printf("list control (%d rows x %d columns; last row's page at top row %d)\n",
                    LONG_ROWS, columns, lastTop);
        print("SetSelectedRow to the last row, the call", toLast, "");
        print("SetSelectedRow to the last row, to its frame", toLastFrame, " (goal under 5)");
        print("SetSelectedRow back to the first row, the call", toFirst, "");
        print("SetSelectedRow back to the first row, to its frame", toFirstFrame,
              " (goal under 5)");
        big->Delete();
        big->Release();
    }
    screen.Stop();
    return 0;
}
