// Frames per second and render-thread CPU of a check-box group of 1,024
// boxes wheeled 50 times with SDL's software renderer: each notch moves
// every box by one visible page, and the host waits for the frame that
// shows it. The direction turns where the content ends. Goal: 30 frames a
// second or more.
#include <SDL.h>

#include <cstdio>

#include "kiv.h"
#include "kivbench.h"
#include "kivcheckboxgroup.h"
#include "kivcontrol.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "kivscrollbar.h"

namespace {

constexpr int BOXES = 1024, LIMIT = 64, WHEELS = 50, WARMUP = 5;

}  // namespace

int main() {
    CBenchScreen screen;
    if (!screen.Start(true)) return 1;
    IKivPage* page = screen.m_pPage;
    CBenchFrameCounter* counter = screen.m_pCounter;
    auto* group = new IKivCheckBoxGroup(BOXES, LIMIT);
    tag_KivRect gr{20, 20, 1200, 800};
    if (group->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &gr) != 0 ||
        !group->GetScrollBar()) {
        std::printf("the group did not come up with a scroll bar\n");
        return 1;
    }
    counter->WaitFrames(counter->Frames() + 1);  // the group painted

    int direction = -1, moved = 0, frames = 0;
    double cpu0 = 0, t0 = 0;
    for (int w = -WARMUP; w < WHEELS; ++w) {
        if (w == 0) {
            cpu0 = counter->RenderCpuSeconds();
            t0 = BenchSeconds();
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
    double secs = BenchSeconds() - t0, cpu = counter->RenderCpuSeconds() - cpu0;
    frames = counter->Frames() - frames;
    std::printf("check-box group (%d boxes), %d wheel notches, software renderer\n", BOXES, WHEELS);
    std::printf("  %8.1f frames/s (goal: at least 30), %6.2f ms render-thread CPU per frame\n",
                secs > 0 ? WHEELS / secs : 0.0, frames > 0 ? cpu * 1000 / frames : 0.0);
    std::printf("  %d frames presented, %d notches moved the boxes\n", frames, moved);

    group->Delete();
    group->Release();
    screen.Stop();
    return 0;
}
