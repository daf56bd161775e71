// 16 video tiles of 704 x 576, each fed at 25 frames a second by its own
// pump thread with analytics, on one screen. Prints the frames delivered,
// the frames uploaded and presented, and the CPU time of the screen's
// render thread over the run.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framepump.h"
#include "kiv.h"
#include "kivpage.h"
#include "kivvideoview.h"
#include "sdlscreen.h"

namespace {

class CountingTile : public IKivVideoView {
public:
    CountingTile() : IKivVideoView("bench") {}
    bool OnKivDrawVideo() override {
        const bool r = IKivVideoView::OnKivDrawVideo();
        if (r) m_nPresented.fetch_add(1);
        return r;
    }
    // A tile marked by a new frame mostly uploads it here, in the pass's
    // paint before anything is presented (a tile without a picture yet
    // paints its look instead, once).
    bool OnKivDraw() override {
        const bool dirty = IsDirty();
        const bool r = IKivVideoView::OnKivDraw();
        if (dirty && r) m_nPresented.fetch_add(1);
        return r;
    }
    std::atomic<unsigned> m_nPresented{0};
};

// utime + stime in clock ticks of the threads with that name (the render
// thread and the helpers it started, which inherit its name), or -1.
long ThreadTicks(const std::string& name) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    long ticks = -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(dir + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(dir + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        ticks = (ticks < 0 ? 0 : ticks) + utime + stime;
    }
    closedir(d);
    return ticks;
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_kivvideo: no display (DISPLAY unset), nothing measured\n");
        return 0;
    }
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) return 1;
    auto* page = new IKivPage("bench");
    tag_KivRect pr{0, 0, 1280, 1024};
    page->Create(reinterpret_cast<IKivItem*>(uintptr_t(0)), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0,
                 &pr);
    std::vector<CountingTile*> tiles;
    std::vector<std::unique_ptr<CKivFramePump>> pumps;
    for (int i = 0; i < 16; ++i) {
        auto* t = new CountingTile();
        tag_KivRect r{(i % 4) * 320, (i / 4) * 256, 320, 256};
        t->Create(page, KIVSTYLE_VIDEODC | KIVSTYLE_CHILD | KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0,
                  &r);
        tiles.push_back(t);
        pumps.push_back(std::make_unique<CKivFramePump>(704, 576, 25, true,
                                                        [t](CZanFrame* f) { t->KivDraw(f); }));
    }
    const int seconds = 5;
    const long hz = sysconf(_SC_CLK_TCK);
    // The render thread carries the screen's name (the kernel keeps 15 characters).
    std::string thread;
    if (ISDLScreen* screen = SDLGetScreen(0)) {
        thread = std::string(static_cast<CZanThread*>(screen)->GetName()).substr(0, 15);
        screen->Release();
    }
    const long before = ThreadTicks(thread);
    const auto start = std::chrono::steady_clock::now();
    for (auto& p : pumps) p->Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto& p : pumps) p->Stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = ThreadTicks(thread);
    unsigned delivered = 0, presented = 0;
    for (auto& p : pumps) delivered += p->GetDelivered();
    for (CountingTile* t : tiles) presented += t->m_nPresented.load();
    std::printf("16 tiles 704x576 @25 fps for %.1f s: delivered %u, presented %u (%.1f%%)\n", wall,
                delivered, presented, delivered ? 100.0 * presented / delivered : 0.0);
    if (before >= 0 && after >= 0)
        std::printf("render thread CPU: %.2f s (%.0f%% of one core)\n", double(after - before) / hz,
                    100.0 * double(after - before) / hz / wall);
    for (CountingTile* t : tiles) {
        t->Delete();
        t->Release();
    }
    page->Delete();
    page->Release();
    while (KivInvalidate() > 0) {
    }
    return 0;
}
