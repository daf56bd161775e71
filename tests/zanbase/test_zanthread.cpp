#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zanmutex.h"
#include "zanthread.h"

namespace {

// A render-style loop: polls messages every 5 ms until quit or stop.
class Worker : public CZanThread {
public:
    explicit Worker(const char* name, unsigned maxMessages = 30)
        : CZanThread(name, 0, maxMessages) {}
    ~Worker() override { ThreadStop(); }

    std::mutex mutex;
    std::vector<unsigned> commands;  // guarded by mutex
    std::vector<std::string> hooks;  // guarded by mutex
    std::string osName;              // written on the worker before it ends
    std::atomic<bool> bodyEnded{false};
    std::atomic<bool> stopSelf{false};
    CZanEvent gotMessage{false};

protected:
    int OnThreadStart() override { return Hook("start"); }
    int OnThreadStop() override { return Hook("stop"); }
    int OnThreadClose() override { return Hook("close"); }
    unsigned OnThread() override {
        Hook("body");
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof(buf));
        osName = buf;
        CZanMessageT msg;
        while (IsRunning()) {
            if (ZanGetMessage(msg, 5) != ZAN_OK) continue;
            if (msg.Command() == ZANMSG_QUIT) break;
            {
                std::lock_guard<std::mutex> lock(mutex);
                commands.push_back(msg.Command());
            }
            gotMessage.Set();
            if (stopSelf) ThreadStop();  // must not wait for itself
        }
        ZanSleepMS(10);  // the owner's ThreadStop must wait for this
        bodyEnded = true;
        return 0;
    }

private:
    int Hook(const char* name) {
        std::lock_guard<std::mutex> lock(mutex);
        hooks.push_back(name);
        return 0;
    }
};

TEST(ZanThread, RunsMessagesInOrderAndStopJoinsAfterTheBody) {
    Worker w("worker");
    EXPECT_EQ(w.IsRunning(), 0);
    EXPECT_EQ(w.ThreadStop(), ZAN_OK);  // stop without start is harmless
    ASSERT_EQ(w.ThreadStart(), ZAN_OK);
    EXPECT_NE(w.IsRunning(), 0);
    EXPECT_EQ(w.ThreadStart(), ZAN_ERR_STATE);
    for (unsigned c = 10; c < 15; ++c) ASSERT_EQ(w.ZanPostMessage(c, &w, nullptr), ZAN_OK);
    while (true) {
        w.gotMessage.Wait(ZAN_INFINITE);
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.commands.size() == 5) break;
    }
    EXPECT_EQ(w.ThreadStop(), ZAN_OK);
    EXPECT_TRUE(w.bodyEnded.load());
    EXPECT_EQ(w.IsRunning(), 0);
    EXPECT_EQ(w.ThreadStop(), ZAN_OK);
    EXPECT_EQ(w.commands, (std::vector<unsigned>{10, 11, 12, 13, 14}));
    EXPECT_EQ(w.hooks, (std::vector<std::string>{"start", "body", "stop", "close"}));

    // A stopped thread starts again.
    w.bodyEnded = false;
    ASSERT_EQ(w.ThreadStart(), ZAN_OK);
    w.ZanPostMessage(20);
    // The event may still be set from the first run, so wait for the command itself.
    while (true) {
        w.gotMessage.Wait(ZAN_INFINITE);
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.commands.size() == 6) break;
    }
    EXPECT_EQ(w.ThreadStop(), ZAN_OK);
    EXPECT_TRUE(w.bodyEnded.load());
    EXPECT_EQ(w.commands.back(), 20u);
}

TEST(ZanThread, NamesAreCutToTheKernelLimit) {
    struct Case {
        const char* name;
        const char* os;
    };
    const Case cases[] = {
        {"FTP Client", "FTP Client"},
        {"123456789012345", "123456789012345"},
        {"SDLScreen-1-and-more", "SDLScreen-1-and"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Worker w(c.name);
        ASSERT_EQ(w.ThreadStart(), ZAN_OK);
        w.ThreadStop();
        EXPECT_EQ(w.osName, c.os);
        EXPECT_STREQ(w.GetName(), c.name);
    }
}

TEST(ZanThread, GetMessageTimesOutAndPostRespectsTheLimit) {
    CZanThread t("idle", 0, 2);  // never started: only its queue is used
    CZanMessageT msg(77);
    EXPECT_EQ(t.ZanGetMessage(msg, 0), ZAN_ERR_EMPTY);
    EXPECT_EQ(t.ZanGetMessage(msg, 20), ZAN_ERR_EMPTY);
    EXPECT_EQ(msg.Command(), 77u);  // untouched on time-out
    int a = 0, b = 0;
    EXPECT_EQ(t.ZanPostMessage(CZanMessageT(5, &a, &b)), ZAN_OK);
    EXPECT_EQ(t.ZanPostMessage(6), ZAN_OK);
    EXPECT_EQ(t.ZanPostMessage(7), ZAN_ERR_FULL);
    EXPECT_EQ(t.GetMessageCount(), 2u);
    ASSERT_EQ(t.ZanGetMessage(msg, ZAN_INFINITE), ZAN_OK);
    EXPECT_EQ(msg.Command(), 5u);
    EXPECT_EQ(msg.Param1(), &a);
    EXPECT_EQ(msg.Param2(), &b);
}

// Leaves its messages alone, so ThreadStop has to cancel them.
class Sleeper : public CZanThread {
public:
    Sleeper() : CZanThread("sleeper", 0, 30) {}
    ~Sleeper() override { ThreadStop(); }
    std::vector<unsigned> cancelled;
    CZanEvent wake{true};

protected:
    int OnThreadStop() override { return wake.Set(); }
    int OnMessageCancel(CZanMessageT* msg) override {
        cancelled.push_back(msg->Command());
        return 0;
    }
    unsigned OnThread() override {
        wake.Wait(ZAN_INFINITE);
        return 0;
    }
};

TEST(ZanThread, StopCancelsMessagesThatWereNeverTaken) {
    Sleeper s;
    ASSERT_EQ(s.ThreadStart(), ZAN_OK);
    s.ZanPostMessage(3);
    s.ZanPostMessage(4);
    s.ThreadStop();
    EXPECT_EQ(s.cancelled, (std::vector<unsigned>{3, 4}));
    EXPECT_EQ(s.GetMessageCount(), 0u);
}

TEST(ZanThread, StopFromInsideTheThreadDoesNotDeadlock) {
    Worker w("selfstop");
    w.stopSelf = true;
    ASSERT_EQ(w.ThreadStart(), ZAN_OK);
    w.ZanPostMessage(1000);
    w.gotMessage.Wait(ZAN_INFINITE);
    // The loop ends on its own; the owner's stop joins it.
    EXPECT_EQ(w.ThreadStop(), ZAN_OK);
    EXPECT_TRUE(w.bodyEnded.load());
    EXPECT_EQ(w.IsRunning(), 0);
}

TEST(ZanThread, DefaultBodyEndsOnStopAndCopyIsIdle) {
    CZanThread t("plain", 0, 30);
    ASSERT_EQ(t.ThreadStart(), ZAN_OK);
    t.ZanPostMessage(9);
    CZanThread copy(t);
    EXPECT_STREQ(copy.GetName(), "plain");
    EXPECT_EQ(copy.IsRunning(), 0);
    EXPECT_EQ(t.ThreadStop(), ZAN_OK);
    EXPECT_EQ(t.IsRunning(), 0);
}

// Calls handed to a group run side by side, each on a thread of its own:
// Run comes back while they block, and Join waits for every one.
TEST(ZanThreadGroup, CallsRunSideBySideAndJoinWaitsForEach) {
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    int underWay = 0, done = 0;
    CZanThreadGroup group;
    for (int i = 0; i < 4; ++i)
        group.Run([&] {
            std::unique_lock<std::mutex> lk(lock);
            ++underWay;
            wake.notify_all();
            wake.wait(lk, [&] { return released; });
            ++done;
        });
    {
        std::unique_lock<std::mutex> lk(lock);
        EXPECT_TRUE(wake.wait_for(lk, std::chrono::seconds(10), [&] { return underWay == 4; }))
            << "the calls did not run side by side";
    }
    std::thread release([&] {
        std::lock_guard<std::mutex> lk(lock);
        released = true;
        wake.notify_all();
    });
    group.Join();
    release.join();
    EXPECT_EQ(4, done);
    // The group takes calls again after a Join.
    group.Run([&] { ++done; });
    group.Join();
    EXPECT_EQ(5, done);
}

}  // namespace
