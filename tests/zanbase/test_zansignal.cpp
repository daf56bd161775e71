/*
 * Tests a signal that keeps a list of object and member-handler pairs. Commit calls each pair in
 * attach order and returns how many it called. Listener's handler records its name and adds the
 * event to a counter passed as the first pointer. It can also detach itself or another listener,
 * or attach another, while it runs, so the list changes mid-Commit. Blocker holds its handler open
 * to check that Detach from another thread waits for a running call. Checked counts any call that
 * arrives after its Detach returned while threads attach, detach and commit at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zanmutex.h"
#include "zansignal.h"

namespace {

class Listener : public CZanObject {
public:
    explicit Listener(char n = '?') : name(n) {}
    char name;
    std::atomic<int> calls{0};
    std::string* order = nullptr;  // written only on the committing thread
    // What the handler does to the signal while it runs.
    IZanSignal* signal = nullptr;
    Listener* detachOther = nullptr;
    Listener* attachOther = nullptr;
    bool detachSelf = false;
    // Holds the result of the last Detach this handler made, and keeps its start value if it made
    // none.
    int lastDetach = 1;

    int OnSignal(CZanObject*, unsigned event, void* p1, void*) {
        calls++;
        if (order) *order += name;
        // With event 5 and three listeners, the sum ends at 15.
        if (p1) *static_cast<unsigned*>(p1) += event;
        if (detachSelf) lastDetach = signal->Detach(this, Handler());
        if (detachOther) lastDetach = signal->Detach(detachOther, Handler());
        if (attachOther) signal->Attach(attachOther, Handler());
        return 0;
    }
    int Other(CZanObject*, unsigned, void*, void*) { return 1; }
    // The cast turns a member of the derived class into the handler type the signal stores.
    static ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&Listener::OnSignal); }
    static ZanSignalHandler OtherHandler() {
        return static_cast<ZanSignalHandler>(&Listener::Other);
    }
};

TEST(ZanSignal, CommitCallsEveryListenerInAttachOrder) {
    // The constructor argument caps the number of listeners; 0 here allows any number, and 2 in
    // the next test allows two.
    IZanSignal s(0);
    Listener a('a'), b('b'), c('c');
    std::string order;
    for (Listener* l : {&a, &b, &c}) {
        l->order = &order;
        ASSERT_EQ(s.Attach(l, Listener::Handler()), ZAN_OK);
    }
    unsigned sum = 0;
    EXPECT_EQ(s.Commit(nullptr, 5, &sum, nullptr), 3);
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(sum, 15u);
    // The same object with another handler is another listener.
    EXPECT_EQ(s.Attach(&a, Listener::OtherHandler()), ZAN_OK);
    EXPECT_EQ(s.GetCount(), 4u);
    EXPECT_EQ(s.Detach(&a, Listener::OtherHandler()), ZAN_OK);

    // The copy holds the same three listeners, so its Commit calls them in the same order.
    IZanSignal copy(s);
    order.clear();
    EXPECT_EQ(copy.Commit(nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(order, "abc");
}

TEST(ZanSignal, ResultCodes) {
    IZanSignal s(2);
    Listener a, b, c;
    EXPECT_EQ(s.Attach(nullptr, Listener::Handler()), ZAN_ERR_ARG);
    EXPECT_EQ(s.Attach(&a, nullptr), ZAN_ERR_ARG);
    EXPECT_EQ(s.Attach(&a, Listener::Handler()), ZAN_OK);
    // Attaching an identical pair again is a state error, not a second entry.
    EXPECT_EQ(s.Attach(&a, Listener::Handler()), ZAN_ERR_STATE);
    EXPECT_EQ(s.Attach(&b, Listener::Handler()), ZAN_OK);
    // The cap of 2 is reached.
    EXPECT_EQ(s.Attach(&c, Listener::Handler()), ZAN_ERR_FULL);
    EXPECT_EQ(s.Detach(&c, Listener::Handler()), ZAN_ERR_NOTFOUND);
    EXPECT_EQ(s.Detach(nullptr, Listener::Handler()), ZAN_ERR_ARG);
    EXPECT_EQ(s.Detach(&a, Listener::Handler()), ZAN_OK);
    // Detaching a frees a slot, so c now fits.
    EXPECT_EQ(s.Attach(&c, Listener::Handler()), ZAN_OK);
    EXPECT_EQ(s.DetachAll(), ZAN_OK);
    // After DetachAll, Commit calls nobody and returns 0.
    EXPECT_EQ(s.Commit(nullptr, 0, nullptr, nullptr), 0);
}

TEST(ZanSignal, ListenersChangingTheListInsideCommit) {
    // a, b and c are attached; d is not.
    struct Case {
        const char* name;
        void (*setup)(Listener& a, Listener& b, Listener& c, Listener& d);
        const char* first;   // calls of the first Commit
        const char* second;  // calls of the next Commit
    };
    // A listener detached before its turn is skipped in the same Commit. One detached after its
    // call runs this time but not the next. One attached mid-Commit is first called by the next
    // Commit.
    const Case cases[] = {
        {"a detaches itself",
         [](Listener& a, Listener&, Listener&, Listener&) { a.detachSelf = true; }, "abc", "bc"},
        {"a detaches c before its turn",
         [](Listener& a, Listener&, Listener& c, Listener&) { a.detachOther = &c; }, "ab", "ab"},
        {"c detaches a after its call",
         [](Listener& a, Listener&, Listener& c, Listener&) { c.detachOther = &a; }, "abc", "bc"},
        {"b attaches d, called from the next Commit on",
         [](Listener&, Listener& b, Listener&, Listener& d) { b.attachOther = &d; }, "abc", "abcd"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IZanSignal s(0);
        Listener a('a'), b('b'), c('c'), d('d');
        std::string order;
        for (Listener* l : {&a, &b, &c, &d}) {
            l->order = &order;
            l->signal = &s;
        }
        for (Listener* l : {&a, &b, &c}) s.Attach(l, Listener::Handler());
        k.setup(a, b, c, d);
        // Commit returns the number of calls it made, which is the length of the expected string.
        EXPECT_EQ(s.Commit(nullptr, 0, nullptr, nullptr), static_cast<int>(strlen(k.first)));
        EXPECT_EQ(order, k.first);
        for (Listener* l : {&a, &b, &c}) {
            // Each Detach made inside a handler found its target.
            EXPECT_NE(l->lastDetach, ZAN_ERR_NOTFOUND);
            // The handler actions are reset so the second Commit runs unchanged; d stays attached
            // in the last case.
            l->detachSelf = false;
            l->detachOther = l->attachOther = nullptr;
        }
        order.clear();
        s.Commit(nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(order, k.second);
    }
}

// A listener whose handler blocks until released.
class Blocker : public CZanObject {
public:
    // true selects manual reset, so entered stays set once the handler signals it.
    CZanEvent entered{true};
    CZanEvent letGo{true};
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    int OnSignal(CZanObject*, unsigned, void*, void*) {
        inside = true;
        calls++;
        entered.Set();
        // Blocks inside Commit until the test sets letGo.
        letGo.Wait(ZAN_INFINITE);
        inside = false;
        return 0;
    }
    static ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&Blocker::OnSignal); }
};

TEST(ZanSignal, DetachFromAnotherThreadWaitsForTheRunningCall) {
    IZanSignal s(0);
    Blocker blocker;
    Listener after('x');
    s.Attach(&blocker, Blocker::Handler());
    s.Attach(&after, Listener::Handler());
    std::thread committer([&] { s.Commit(nullptr, 0, nullptr, nullptr); });
    // From here the committing thread is inside the blocker's handler.
    blocker.entered.Wait(ZAN_INFINITE);

    std::atomic<bool> detached{false};
    std::atomic<bool> insideAtReturn{true};
    std::thread detacher([&] {
        // The listener after the blocker is detached at once: it is not running.
        EXPECT_EQ(s.Detach(&after, Listener::Handler()), ZAN_OK);
        // This call must block until the blocker's handler returns.
        EXPECT_EQ(s.Detach(&blocker, Blocker::Handler()), ZAN_OK);
        insideAtReturn = blocker.inside.load();
        detached = true;
    });
    ZanSleepMS(30);
    // Still false after 30 ms, so Detach is waiting for the running call.
    EXPECT_FALSE(detached.load());
    blocker.letGo.Set();
    detacher.join();
    committer.join();
    // Detach returned only after the handler had left.
    EXPECT_FALSE(insideAtReturn.load());
    EXPECT_EQ(after.calls.load(), 0);  // detached before its turn came
    // Both listeners are detached, so nothing is left to call.
    EXPECT_EQ(s.Commit(nullptr, 0, nullptr, nullptr), 0);
}

// Commits run while other threads attach and detach; a listener must never
// be called once its Detach has returned.
class Checked : public CZanObject {
public:
    // Starts true so that a call before the first Attach also counts as late.
    std::atomic<bool> detached{true};
    std::atomic<int> lateCalls{0};
    int OnSignal(CZanObject*, unsigned, void*, void*) {
        // detached is set only after Detach returns, so any call seen here came too late.
        if (detached) lateCalls++;
        return 0;
    }
    static ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&Checked::OnSignal); }
};

TEST(ZanSignal, ConcurrentAttachDetachAndCommit) {
    IZanSignal s(0);
    constexpr int kChurners = 4;
    std::vector<Checked> listeners(kChurners * 4);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&] {
            while (!done) s.Commit(nullptr, 0, nullptr, nullptr);
        });
    for (int t = 0; t < kChurners; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // Each churner cycles through its own four listeners, so no two threads attach the
                // same one.
                Checked& l = listeners[t * 4 + round % 4];
                // Cleared before Attach so a call between Attach and Detach is not counted.
                l.detached = false;
                ASSERT_EQ(s.Attach(&l, Checked::Handler()), ZAN_OK);
                std::this_thread::yield();
                ASSERT_EQ(s.Detach(&l, Checked::Handler()), ZAN_OK);
                l.detached = true;
            }
        });
    // The churners are joined first, and only then are the committers told to stop.
    for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
    done = true;
    threads[0].join();
    threads[1].join();
    for (const Checked& l : listeners) EXPECT_EQ(l.lateCalls.load(), 0);
    // Every Attach was matched by a Detach, so no listeners remain.
    EXPECT_EQ(s.GetCount(), 0u);
}

}  // namespace
