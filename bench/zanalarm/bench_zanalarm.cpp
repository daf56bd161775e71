// Prints the cost of one worker pass (256 channels, the normal alarm and all
// 13 analytics kinds per channel, 16 ports) idle and with every source
// toggling, and the delay from NotifyChannelAlarmNormal to the listener's
// start event with the real 500 ms worker.
//
// The event center writes one trace line per event to standard error; it
// is sent to /dev/null here (pass -v to keep it), so the figures include
// formatting the lines but not a terminal.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "zanalarm.h"
#include "zanalarmchannel.h"
#include "zaneventcenter.h"

class CZanAlarmProbe {
public:
    static void RunPass(IZanAlarm* alarm) {
        struct tm now {};
        ZanAlarmGetLocalTime(&now);
        alarm->CheckPass(&now);
    }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kChannels = 256;
constexpr unsigned kPorts = 16;

class CStartWatcher : public CZanObject {
public:
    int OnEvent(CZanObject*, unsigned event, void* p1, void*) {
        auto* p = static_cast<tag_ZANEVENT_PARAM*>(p1);
        events.fetch_add(1, std::memory_order_relaxed);
        if (event == ZANALARM_EVENT_NORMAL && p->action == ZANEVENT_ACTION_START &&
            p->src == watched.load())
            startAt.store(Clock::now().time_since_epoch().count());
        return 0;
    }
    std::atomic<unsigned long> events{0};
    std::atomic<unsigned> watched{~0u};
    std::atomic<long long> startAt{0};
};

void ToggleAll(IZanAlarm* a, bool on, unsigned skipChannel = ~0u) {
    for (unsigned c = 0; c < kChannels; ++c) {
        if (c == skipChannel) continue;
        a->NotifyChannelAlarmNormal(c, 0, on, 0);
        for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k) a->NotifyChannelAlarmSmart(c, k, on, 0);
    }
    for (unsigned j = 0; j < kPorts; ++j) a->NotifyAlarmPort(0, on, j);
}

struct Stats {
    double mean, median, max;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {sum / v.size(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
    if (!verbose && !freopen("/dev/null", "w", stderr)) return 1;

    IZanAlarm::Initialize(kChannels, kPorts, 4);
    IZanAlarm* a = IZanAlarm::Instance();
    tag_MEKEVT_HANDLER* h = nullptr;
    MEKEVT_HANDLER_Alloc(&h);
    MEKEVT_HANDLER_Init(h, 4, kChannels);
    h->dwFlags = MEKEVT_HANDLER_ENABLE;
    for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k) a->EnableSmart(k, true);
    for (unsigned c = 0; c < kChannels; ++c) {
        a->SetChannelEventHandlerNormal(c, 0, h);
        for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k) a->SetChannelEventHandlerSmart(c, k, h);
    }
    for (unsigned j = 0; j < kPorts; ++j) a->SetEventHandlerPort(0, j, h);
    CStartWatcher watcher;
    a->Attach(&watcher, static_cast<ZanSignalHandler>(&CStartWatcher::OnEvent));

    // 1. Pass cost, driven on this thread.
    const int passes = 200;
    std::vector<double> idle, toggling;
    for (int i = 0; i < passes; ++i) {
        auto t0 = Clock::now();
        CZanAlarmProbe::RunPass(a);
        idle.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    unsigned long before = watcher.events.load();
    for (int i = 0; i < passes; ++i) {
        ToggleAll(a, i % 2 == 0);
        auto t0 = Clock::now();
        CZanAlarmProbe::RunPass(a);
        toggling.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    unsigned long perPass = (watcher.events.load() - before) / passes;
    Stats si = Summarise(idle), st = Summarise(toggling);
    printf("sources: %u channels x (normal + %u kinds) + %u ports = %u\n", kChannels,
           ZANALARM_SMART_KINDS, kPorts, kChannels * (1 + ZANALARM_SMART_KINDS) + kPorts);
    printf("pass idle:      mean %8.1f us  median %8.1f us  max %8.1f us\n", si.mean, si.median,
           si.max);
    printf("pass toggling:  mean %8.1f us  median %8.1f us  max %8.1f us  (%lu events/pass)\n",
           st.mean, st.median, st.max, perPass);
    fflush(stdout);

    // 2. Input-to-start delay with the real worker while the other channels
    // keep toggling from a host thread.
    ToggleAll(a, false);
    a->Start();
    std::atomic<bool> quit{false};
    const unsigned probeChannel = 7;
    std::thread noise([&] {
        bool on = true;
        while (!quit.load()) {
            ToggleAll(a, on, probeChannel);
            on = !on;
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
    });
    watcher.watched.store(ZanEventSrcChannel(probeChannel));
    std::vector<double> delays;
    const int samples = 12;
    for (int i = 0; i < samples; ++i) {
        // Spread the reports over the worker's period.
        std::this_thread::sleep_for(std::chrono::milliseconds(137 * (i % 4) + 50));
        watcher.startAt.store(0);
        auto t0 = Clock::now();
        a->NotifyChannelAlarmNormal(probeChannel, 0, true, 0);
        while (watcher.startAt.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Clock::time_point t1{Clock::duration(watcher.startAt.load())};
        delays.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        a->NotifyChannelAlarmNormal(probeChannel, 0, false, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // let the stop through
    }
    quit = true;
    noise.join();
    a->Stop();
    Stats sd = Summarise(delays);
    printf(
        "input to start: mean %8.1f ms  median %8.1f ms  max %8.1f ms  (%d samples, 500 ms "
        "worker period)\n",
        sd.mean, sd.median, sd.max, samples);

    a->Detach(&watcher, static_cast<ZanSignalHandler>(&CStartWatcher::OnEvent));
    IZanAlarm::Invalidate();
    MEKEVT_HANDLER_Free(&h);
    return 0;
}
