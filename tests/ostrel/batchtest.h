// Fixture pieces of the batch-run tests and benchmark: a user-interface
// thread of our own (the message bus's dispatcher), a page stand-in that
// keeps the texts a run shows, and a fleet of simulated devices.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batchrun.h"
#include "devlogin.h"
#include "messagebus.h"
#include "sondel.h"
#include "zantest/devsimproc.h"
#include "zantest/waitfor.h"

namespace batchtest {

// Ends every session of a simulated device as a restart does: another
// login reboots it, after changing the admin password from `before` to
// `after` when they differ; true once the device is back and takes `after`.
inline bool RestartDevice(const DeviceRecord& rec, const std::string& before,
                          const std::string& after) {
    auto login = [&rec](const std::string& password) {
        unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
        int error = 0;
        return SondelLogin(rec.m_strIp.c_str(), rec.m_nTcpPort, "admin", password.c_str(), info,
                           &error, 0, nullptr);
    };
    DeviceRecord other = rec;
    other.m_strUser = "admin";
    other.m_hLogin = login(before);
    if (other.m_hLogin == 0) return false;
    const bool changed =
        before == after || ChangeDevicePassword(other, before, after) == PASSWORD_CHANGED;
    const bool rebooted = SondelReboot(other.m_hLogin) == 1;
    SondelLogout(other.m_hLogin);
    return changed && rebooted &&
           zantest::WaitFor(
               [&] {
                   const long h = login(after);
                   if (h != 0) SondelLogout(h);
                   return h != 0;
               },
               std::chrono::seconds(10));
}

// Ends every session of a simulated fleet as a restart of its devices
// does, the simulator starting again on `fleet` with the admin password of
// each device named in `passwords` (by IP) replaced: a change this process
// never saw, as one made by another program. True once the fleet is back.
inline bool RestartFleet(zantest::CDevsimProcess& sim, const std::string& fleet,
                         const std::vector<std::pair<std::string, std::string>>& passwords) {
    std::string text = fleet;
    for (const auto& [ip, password] : passwords) {
        const std::string line = "\nip=" + ip + "\n";
        const size_t at = text.find(line);
        if (at == std::string::npos) return false;
        // A device's own account line replaces the default ones.
        text.insert(at + line.size(), "account=admin:" + password + "\n");
    }
    sim.Stop();
    return sim.Start(DEVSIM_PATH, text);
}

// A credentials dialog that answers through a function.
class CFnAsker : public ILoginAsker {
public:
    explicit CFnAsker(std::function<bool(std::string& user, std::string& password)> fn)
        : m_fn(std::move(fn)) {}
    bool Ask(const tag_LoginRequest&, std::string& user, std::string& password) override {
        return m_fn(user, password);
    }

private:
    std::function<bool(std::string&, std::string&)> m_fn;
};

// A thread that runs queued work, standing in for the toolkit's event loop.
// Threads: RunLater from any thread; m_lock guards m_queue and m_bStop.
class CUiThread : public IUiDispatcher {
public:
    CUiThread() {
        m_thread = std::thread([this] { Loop(); });
        CMessageBus::Instance().SetDispatcher(this);
    }
    ~CUiThread() override {
        CMessageBus::Instance().SetDispatcher(nullptr);
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_bStop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool IsUiThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }
    void RunLater(std::function<void()> work) override {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_queue.push_back(std::move(work));
        }
        m_cv.notify_all();
    }
    // Runs work there and waits for it.
    void Run(const std::function<void()>& work) {
        CMessageBus::Instance().RunOnUiThread([&]() -> intptr_t {
            work();
            return 1;
        });
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lk(m_lock);
        for (;;) {
            m_cv.wait(lk, [this] { return m_bStop || !m_queue.empty(); });
            if (m_queue.empty()) return;
            auto work = std::move(m_queue.front());
            m_queue.pop_front();
            lk.unlock();
            work();
            lk.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_bStop = false;
    std::thread m_thread;
};

// The page as a run sees it: texts go into the model's tree on the
// user-interface thread, progress reports back to the model there.
// Threads: counters atomic; m_lock guards m_history and the end flag.
class CTestView : public IBatchView {
public:
    explicit CTestView(CUiThread& ui) : m_ui(ui) {}
    void Attach(COperateModel* model) { m_model = model; }

    void ItemResult(uint64_t generation, size_t item, const tag_BatchResult& result) override {
        m_ui.Run([&] {
            if (m_model == nullptr || m_model->Tree().Generation() != generation) return;
            if (item >= m_model->Tree().Count()) return;
            m_model->Tree().SetResult(item, result);
            std::lock_guard<std::mutex> lk(m_lock);
            m_history[item].push_back(m_model->Tree().Item(item).text);
        });
    }
    void ShowCompleted(int iconKind) override {
        if (m_onCompleted) m_onCompleted();
        m_nCompletedIcon = iconKind;
        ++m_nCompleted;
    }
    void PortsChanged() override { ++m_nPortsChanged; }
    void BusyChanged(bool busy) override {
        if (busy) return;
        std::lock_guard<std::mutex> lk(m_lock);
        ++m_nIdle;
        m_cv.notify_all();
    }
    void PostProgress(uint64_t run, size_t device, int value) override {
        ++m_nProgressPosts;
        m_ui.RunLater([this, run, device, value] {
            if (m_model != nullptr) m_model->OnUpgradeProgress(run, device, value);
        });
    }

    // Waits until the run that is going now has cleared its busy flag.
    void WaitIdle(int idleCount) {
        std::unique_lock<std::mutex> lk(m_lock);
        m_cv.wait(lk, [&] { return m_nIdle >= idleCount; });
    }
    std::vector<std::u16string> History(size_t item) {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_history[item];
    }
    void ClearHistory() {
        std::lock_guard<std::mutex> lk(m_lock);
        m_history.clear();
    }

    std::function<void()> m_onCompleted;
    std::atomic<int> m_nCompleted{0};
    std::atomic<int> m_nCompletedIcon{0};
    std::atomic<int> m_nPortsChanged{0};
    std::atomic<int> m_nProgressPosts{0};

private:
    CUiThread& m_ui;
    COperateModel* m_model = nullptr;
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_nIdle = 0;
    std::map<size_t, std::vector<std::u16string>> m_history;
};

}  // namespace batchtest
