// Batch runs over 256 simulated devices at the devices' own password cost:
// a reboot and a password change (logins included), whose wall time per
// device is set against one device's own time for the same steps, and a
// firmware upgrade of all of them, whose wall time is set against the
// slowest device's own upgrade (goal: a ratio near 1, the program adds no
// serial delay). Meanwhile a probe measures how long work queued on the
// user-interface thread waits (goal: p99 under 50 ms). Last, the memory of
// an upgrade of 32 and of 1000 devices with a 2 MB image (MemoryRun).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "batchtest.h"
#include "fleet.h"
#include "sondel.h"
#include "zantest/devsimproc.h"

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char* const PASSWORD = "Batch-pw1";
const char* const NEW_PASSWORD = "Batch-pw2";

// Queues a stamp on the user-interface thread every 2 ms and keeps how late
// each ran.
class CLatencyProbe {
public:
    explicit CLatencyProbe(batchtest::CUiThread& ui) : m_ui(ui) {
        m_thread = std::thread([this] {
            while (!m_bStop) {
                const auto queued = Clock::now();
                m_ui.RunLater([this, queued] {
                    std::lock_guard<std::mutex> lk(m_lock);
                    m_delays.push_back(MsSince(queued));
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~CLatencyProbe() { Stop(); }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // p99 and the largest delay in ms.
    void Figures(double& p99, double& max) {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<double> d = m_delays;
        std::sort(d.begin(), d.end());
        p99 = d.empty() ? 0 : d[std::min(d.size() - 1, d.size() * 99 / 100)];
        max = d.empty() ? 0 : d.back();
    }

private:
    batchtest::CUiThread& m_ui;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<double> m_delays;
};

struct Bench {
    batchtest::CUiThread ui;
    batchtest::CTestView view{ui};
    batchtest::CFnAsker asker{[](std::string& u, std::string& p) {
        u = "admin";
        p = PASSWORD;
        return true;
    }};
    CDeviceLogin login{asker};
    COperateModel model{login, view};
    CBatchTree::DeviceMap map;
    int runs = 0;

    Bench() { view.Attach(&model); }
    ~Bench() {
        model.WaitIdle();
        ui.Run([&] { view.Attach(nullptr); });
    }
    void Fill(const std::vector<devsim::DeviceSpec>& fleet) {
        for (const auto& d : fleet) {
            DeviceRecord& r = map[d.mac];
            r.m_strMac = d.mac;
            r.m_strIp = d.ip;
            r.m_nTcpPort = d.tcpPort;
        }
        ui.Run([&] {
            model.Tree().Refill(map);
            // Ticks are kept across refills: tick every device once.
            if (!model.Tree().RootChecked()) model.ClickCheck(CBatchTree::ROOT_ITEM);
        });
    }
    // Wall time of one run in ms; the counters through ok and bad.
    double Run(BatchOp op, const tag_BatchParams& params, int& ok, int& bad) {
        const auto t0 = Clock::now();
        int r = 0;
        ui.Run([&] { r = model.Start(op, params); });
        if (r != COperateModel::START_OK) return -1;
        view.WaitIdle(++runs);
        model.WaitIdle();
        const double ms = MsSince(t0);
        model.Counts(ok, bad);
        return ms;
    }
};

// One device's own time for a login and a step, through the SDK alone.
double OwnTime(const devsim::DeviceSpec& d, const char* password, int (*step)(long)) {
    const auto t0 = Clock::now();
    long h = SondelLogin(d.ip.c_str(), d.tcpPort, "admin", password, nullptr, nullptr, 0, nullptr);
    if (h == 0) return -1;
    step(h);
    return MsSince(t0);
}

// A figure of /proc/self/status in kB (or a count).
long StatusField(const char* name) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// A firmware upgrade of n devices at their own password cost with a 2 MB
// image: the process's resident size before, at its peak and after the run,
// and the most threads it had (goals: peak under 200 MB for 32 devices and
// under 300 MB for 1000, within 30 MB of the start after the run, threads
// bounded by a constant).
bool MemoryRun(size_t n, const char* base) {
    auto fleet = devsim::GenerateFleet(n, base);
    for (auto& d : fleet) {
        d.accounts = {{"admin", PASSWORD}};
        d.rebootMs = 100;
        d.upgradeMs = 3000;
    }
    zantest::CDevsimProcess sim;
    if (!sim.Start(DEVSIM_PATH, devsim::FleetText(fleet))) return false;
    const char* fw = "/tmp/bench_batch_fw2m.upf";
    {
        std::ofstream f(fw, std::ios::binary);
        f << "SNDLFW1\nversion=V9.9.8 Build:2026-12-15\n" << std::string(2u << 20, 'F');
    }
    Bench b;
    b.Fill(fleet);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusField("VmRSS");
    std::atomic<bool> stop{false};
    std::atomic<long> threads{0};
    std::thread sampler([&] {
        while (!stop) {
            threads = std::max(threads.load(), StatusField("Threads"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    tag_BatchParams params;
    params.path = fw;
    int good = 0, bad = 0;
    const double ms = b.Run(BATCH_UPGRADE, params, good, bad);
    stop = true;
    sampler.join();
    const long peak = StatusField("VmHWM"), after = StatusField("VmRSS");
    std::remove(fw);
    printf(
        "upgrade memory, %zu devices, 2 MB image   %.0f ms; %d ok, %d failed; resident %ld MB "
        "before, %ld MB peak, %ld MB after; at most %ld threads\n",
        n, ms, good, bad, before >> 10, peak >> 10, after >> 10, threads.load());
    const long limit = n <= 32 ? 200 : 300;
    return good == static_cast<int>(n) && (peak >> 10) < limit && after - before < 30 * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // "--memory": only the memory runs.
    if (argc > 1 && std::string(argv[1]) == "--memory") {
        SondelInit(0, nullptr);
        const bool met = MemoryRun(32, "127.0.72.1") && MemoryRun(1000, "127.0.74.1");
        printf("memory goals (peak < 200 MB for 32, < 300 MB for 1000, within 30 MB after): %s\n",
               met ? "met" : "MISSED");
        return met ? 0 : 1;
    }
    const size_t DEVICES = 256;
    auto fleet = devsim::GenerateFleet(DEVICES + 1, "127.0.70.1");
    for (auto& d : fleet) {
        d.accounts = {{"admin", PASSWORD}};
        d.rebootMs = 100;
        d.upgradeMs = 3000;
    }
    zantest::CDevsimProcess sim;
    if (!sim.Start(DEVSIM_PATH, devsim::FleetText(fleet))) {
        fprintf(stderr, "bench_batch: devsim did not start\n");
        return 1;
    }
    SondelInit(0, nullptr);
    // The last device is the reference for one device's own time.
    const devsim::DeviceSpec reference = fleet.back();
    fleet.pop_back();

    auto waitBack = [&](const char* password) {
        for (const auto& d : fleet) {
            for (int i = 0; i < 100; ++i) {
                long h = SondelLogin(d.ip.c_str(), d.tcpPort, "admin", password, nullptr, nullptr,
                                     0, nullptr);
                if (h) {
                    SondelLogout(h);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    };

    Bench b;
    b.Fill(fleet);
    bool ok = true;
    int good = 0, bad = 0;
    double p99 = 0, max = 0;

    {
        CLatencyProbe probe(b.ui);
        const double ms = b.Run(BATCH_REBOOT, {}, good, bad);
        probe.Stop();
        probe.Figures(p99, max);
        const double own = OwnTime(reference, PASSWORD, [](long h) { return SondelReboot(h); });
        printf(
            "reboot, %zu devices        %.0f ms, %.1f ms per device (one device alone %.1f ms, "
            "x%.2f); %d ok, %d failed; ui p99 %.1f ms, max %.1f ms\n",
            DEVICES, ms, ms / DEVICES, own, ms / DEVICES / own, good, bad, p99, max);
        ok = ok && good == static_cast<int>(DEVICES) && p99 < 50;
    }
    waitBack(PASSWORD);
    {
        tag_BatchParams params;
        params.currentPassword = PASSWORD;
        params.newPassword = NEW_PASSWORD;
        CLatencyProbe probe(b.ui);
        const double ms = b.Run(BATCH_PASSWORD, params, good, bad);
        probe.Stop();
        probe.Figures(p99, max);
        DeviceRecord ref;
        ref.m_strUser = "admin";
        const auto t0 = Clock::now();
        ref.m_hLogin = SondelLogin(reference.ip.c_str(), reference.tcpPort, "admin", PASSWORD,
                                   nullptr, nullptr, 0, nullptr);
        ChangeDevicePassword(ref, PASSWORD, NEW_PASSWORD);
        const double own = MsSince(t0);
        SondelLogout(ref.m_hLogin);
        printf(
            "password, %zu devices      %.0f ms, %.1f ms per device (one device alone %.1f ms, "
            "x%.2f); %d ok, %d failed; ui p99 %.1f ms, max %.1f ms\n",
            DEVICES, ms, ms / DEVICES, own, ms / DEVICES / own, good, bad, p99, max);
        ok = ok && good == static_cast<int>(DEVICES) && p99 < 50;
    }
    {
        // The devices stay logged in after the password change; log them out
        // so the upgrade logs in again, with the new password.
        for (auto& [mac, r] : b.map) {
            SondelLogout(r.m_hLogin);
            r.m_hLogin = 0;
            r.m_bLoggedIn = 0;
        }
        const char* fw = "/tmp/bench_batch_fw.upf";
        {
            std::ofstream f(fw, std::ios::binary);
            f << "SNDLFW1\nversion=V9.9.9 Build:2026-12-14\n" << std::string(256 << 10, 'F');
        }
        // The slowest device's own upgrade: the reference alone.
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            bool end = false;
        } done;
        long h = SondelLogin(reference.ip.c_str(), reference.tcpPort, "admin", NEW_PASSWORD,
                             nullptr, nullptr, 0, nullptr);
        const auto t0 = Clock::now();
        long u = SondelUpgradeOpen(
            h, fw,
            [](long, long, long total, long, void* p) {
                if (total != 0) return;
                auto* d = static_cast<Done*>(p);
                std::lock_guard<std::mutex> lk(d->m);
                d->end = true;
                d->cv.notify_all();
            },
            &done, 0);
        SondelUpgradeStart(u);
        {
            std::unique_lock<std::mutex> lk(done.m);
            done.cv.wait_for(lk, std::chrono::seconds(60), [&] { return done.end; });
        }
        const double own = MsSince(t0);
        SondelUpgradeClose(u);

        tag_BatchParams params;
        params.path = fw;
        // The run's credentials prompt gives the new password now.
        batchtest::CFnAsker asker2{[](std::string& user, std::string& p) {
            user = "admin";
            p = NEW_PASSWORD;
            return true;
        }};
        CDeviceLogin login2{asker2};
        batchtest::CTestView view2(b.ui);
        COperateModel model2(login2, view2);
        view2.Attach(&model2);
        b.ui.Run([&] {
            model2.Tree().Refill(b.map);
            if (!model2.Tree().RootChecked()) model2.ClickCheck(CBatchTree::ROOT_ITEM);
        });
        CLatencyProbe probe(b.ui);
        const auto t1 = Clock::now();
        int r = 0;
        b.ui.Run([&] { r = model2.Start(BATCH_UPGRADE, params); });
        view2.WaitIdle(1);
        model2.WaitIdle();
        const double ms = MsSince(t1);
        probe.Stop();
        probe.Figures(p99, max);
        model2.Counts(good, bad);
        b.ui.Run([&] { view2.Attach(nullptr); });
        printf(
            "upgrade, %zu devices       %.0f ms against one device's own %.0f ms (x%.2f); %d "
            "ok, %d failed; %d progress posts; ui p99 %.1f ms, max %.1f ms\n",
            DEVICES, ms, own, ms / own, good, bad, view2.m_nProgressPosts.load(), p99, max);
        ok = ok && r == COperateModel::START_OK && good == static_cast<int>(DEVICES) && p99 < 50;
        std::remove(fw);
    }
    const bool memory = MemoryRun(32, "127.0.72.1") && MemoryRun(1000, "127.0.74.1");
    printf("memory goals (peak < 200 MB for 32, < 300 MB for 1000, within 30 MB after): %s\n",
           memory ? "met" : "MISSED");
    ok = ok && memory;
    printf("goals (every device done, ui p99 < 50 ms): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
