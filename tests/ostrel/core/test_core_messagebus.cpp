// The message bus between the main window and the pages, with a queue
// standing in for the user-interface thread's event loop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messagebus.h"

namespace {

// A user-interface thread of its own: runs queued work in order.
class LoopDispatcher : public IUiDispatcher {
public:
    // The loop thread starts here and enters Run; m_thread is declared after the mutex, condition
    // variable and queue, so they exist before Run uses them.
    LoopDispatcher() : m_thread([this] { Run(); }) {}
    ~LoopDispatcher() override {
        // An empty function is the stop signal: queued behind pending work, it lets Run finish
        // everything earlier and return, so join ends.
        RunLater({});
        m_thread.join();
    }
    bool IsUiThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }
    void RunLater(std::function<void()> work) override {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(work));
        m_wake.notify_one();
    }
    // Waits until everything queued so far has run.
    void Drain() {
        // The marker goes behind everything already queued and Run takes jobs in order, so once it
        // sets done all earlier work has finished; called from a queued job, Drain would wait
        // forever.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        RunLater([&] {
            std::lock_guard l(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_lock);
                // The job is moved out under the lock and run after releasing it, so a job may
                // itself call RunLater.
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!work) return;
            work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
};

class MessageBusTest : public ::testing::Test {
protected:
    // The bus is one shared instance, so each test points it at its own loop; TearDown drops the
    // handlers and drains before clearing it, while ui still lives.
    void SetUp() override { bus.SetDispatcher(&ui); }
    void TearDown() override {
        bus.Unregister(OSTREL_PAGE_DEVINFO);
        bus.Unregister(OSTREL_PAGE_OPERATE);
        ui.Drain();
        bus.SetDispatcher(nullptr);
    }
    CMessageBus& bus = CMessageBus::Instance();
    LoopDispatcher ui;
};

TEST_F(MessageBusTest, PostRunsLaterOnTheUiThreadInOrder) {
    // Read only after Drain, whose mutex hand-off orders the ui thread's writes before the checks.
    std::vector<uintptr_t> seen;  // touched on the ui thread only
    bool onUi = true;
    bus.Register(OSTREL_PAGE_DEVINFO, WM_LANGUAGE_CHANGED, [&](uintptr_t w, intptr_t) {
        onUi = onUi && ui.IsUiThread();
        seen.push_back(w);
        return 1;
    });
    for (uintptr_t i = 0; i < 5; ++i)
        EXPECT_TRUE(bus.Post(OSTREL_PAGE_DEVINFO, WM_LANGUAGE_CHANGED, i, 0));
    ui.Drain();
    EXPECT_EQ(seen, (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onUi);
}

TEST_F(MessageBusTest, SendFromWorkerRunsOnUiThreadAndWaits) {
    struct PortSettings {
        int http, tcp;
    };
    // The first argument points into a worker's stack; that holds only because Send blocks the
    // worker until the handler returns, giving 80 + i for worker i.
    bus.Register(OSTREL_PAGE_OPERATE, WM_OPERATE_PORT, [&](uintptr_t w, intptr_t) -> intptr_t {
        EXPECT_TRUE(ui.IsUiThread());
        const auto* p = reinterpret_cast<const PortSettings*>(w);
        return p->http + p->tcp;
    });
    std::vector<std::thread> workers;
    std::vector<intptr_t> results(8);
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&, i] {
            PortSettings ports{80, i};  // lives on the worker's stack during the send
            results[i] = bus.Send(OSTREL_PAGE_OPERATE, WM_OPERATE_PORT,
                                  reinterpret_cast<uintptr_t>(&ports), 0);
        });
    }
    for (auto& w : workers) w.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], 80 + i);
}

TEST_F(MessageBusTest, SendOnTheUiThreadCallsDirectly) {
    bus.Register(OSTREL_PAGE_DEVINFO, WM_DEVICE_RENAMED, [](uintptr_t, intptr_t) { return 7; });
    intptr_t inner = 0;
    // The outer Send comes from the test thread and runs this handler on the ui thread; a queued
    // inner Send there would leave the loop waiting on its own job.
    bus.Register(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, [&](uintptr_t, intptr_t) {
        // A handler that sends again must not wait for itself.
        inner = bus.Send(OSTREL_PAGE_DEVINFO, WM_DEVICE_RENAMED, 0, 0);
        return 1;
    });
    EXPECT_EQ(bus.Send(OSTREL_PAGE_OPERATE, WM_SEARCH_DONE, 0, 0), 1);
    EXPECT_EQ(inner, 7);
}

TEST_F(MessageBusTest, AbsentReceiversAreNotTold) {
    // No handler is registered for this page: Post reports false and Send answers 0.
    EXPECT_FALSE(bus.Post(OSTREL_PAGE_CALCULATOR, WM_RELAYOUT, 0, 0));
    EXPECT_EQ(bus.Send(OSTREL_PAGE_CALCULATOR, WM_RELAYOUT, 0, 0), 0);
    // A receiver that leaves before a queued post is delivered never sees it.
    int calls = 0;
    bus.Register(OSTREL_PAGE_DEVINFO, WM_RELAYOUT, [&](uintptr_t, intptr_t) { return ++calls; });
    std::mutex gate;
    // The test holds gate, so the next job blocks the ui thread; the post waits behind it,
    // Unregister runs before delivery, and calls stays 0.
    gate.lock();
    ui.RunLater([&] { std::lock_guard l(gate); });  // holds the ui thread
    EXPECT_TRUE(bus.Post(OSTREL_PAGE_DEVINFO, WM_RELAYOUT, 0, 0));
    bus.Unregister(OSTREL_PAGE_DEVINFO);
    gate.unlock();
    ui.Drain();
    EXPECT_EQ(calls, 0);
}

TEST_F(MessageBusTest, WorkOfAWorkerRunsOnTheUiThreadWithTheWorkersArguments) {
    std::string seen;
    std::thread worker([&] {
        const std::string text = "on the worker's stack";
        // text on the worker's stack is captured by reference; RunOnUiThread returns the job's 42
        // only after it ran.
        const intptr_t r = bus.RunOnUiThread([&]() -> intptr_t {
            seen = ui.IsUiThread() ? text : "wrong thread";
            return 42;
        });
        EXPECT_EQ(r, 42);
    });
    worker.join();
    EXPECT_EQ(seen, "on the worker's stack");
}

// A user-interface thread that has ended: queued work is destroyed unrun.
class EndedDispatcher : public IUiDispatcher {
public:
    bool IsUiThread() const override { return false; }
    void RunLater(std::function<void()> work) override { work = nullptr; }
};

TEST(MessageBus, WorkDroppedAtShutdownGivesTheCallersAnswer) {
    CMessageBus& bus = CMessageBus::Instance();
    EndedDispatcher ended;
    bus.SetDispatcher(&ended);
    bool ran = false;
    // The second argument is the answer when the job is dropped: 2 here, with ran false; Send
    // likewise gives 0 rather than the handler's 5.
    EXPECT_EQ(bus.RunOnUiThread(
                  [&]() -> intptr_t {
                      ran = true;
                      return 1;
                  },
                  2),
              2);
    EXPECT_FALSE(ran);
    bus.Register(OSTREL_PAGE_DEVINFO, WM_RELAYOUT, [](uintptr_t, intptr_t) { return 5; });
    EXPECT_EQ(bus.Send(OSTREL_PAGE_DEVINFO, WM_RELAYOUT, 0, 0), 0);
    bus.Unregister(OSTREL_PAGE_DEVINFO);
    bus.SetDispatcher(nullptr);
}

TEST(MessageBus, MessageValuesMatchTheWindowMessages) {
    EXPECT_EQ(WM_UPGRADE_PROGRESS, 0x401u);
    EXPECT_EQ(WM_LANGUAGE_CHANGED, 0x403u);
    EXPECT_EQ(WM_SEARCH_PARAM_CHANGED, 0x410u);
    EXPECT_EQ(WM_PORTS_CHANGED, 0x413u);
}

}  // namespace
