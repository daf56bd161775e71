// Named live streams: opening, delivery, detaching and flow notices.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zancore.h"

namespace {

// Threads: OnEvent runs on the producer's thread; m_lock guards m_events.
class CRecorder : public CZanObject {
public:
    // Runs on the producer's thread. For FRAME events p1 is the delivered CPacket, and its length
    // is recorded next to the event code.
    int OnEvent(CZanObject* /*sender*/, unsigned event, void* p1, void* /*p2*/) {
        // Checked before the lock and with atomics, so it counts any call that starts after the
        // test marked the listener detached.
        if (m_bDetached) ++m_nLate;
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(event);
        if (event == ZANSTREAM_EVENT_FRAME)
            m_lengths.push_back(static_cast<CPacket*>(p1)->FrameGetLength());
        return 0;
    }
    // Attach and Detach take the object and this handler as a pair; Detach must be given the same
    // pair that Attach received.
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CRecorder::OnEvent); }
    // Returns a copy taken under the lock, so the test thread can read while the producer keeps
    // appending.
    std::vector<unsigned> Events() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    std::vector<unsigned> Lengths() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lengths;
    }
    std::atomic<bool> m_bDetached{false};
    std::atomic<int> m_nLate{0};

private:
    std::mutex m_lock;
    std::vector<unsigned> m_events;
    std::vector<unsigned> m_lengths;
};

// Creates a frame with no data and the given length. The caller owns the returned reference and
// releases it after PutFrame, so delivery cannot depend on that reference.
CPacket* Frame(unsigned length) {
    CPacket* p = nullptr;
    CPacket::Create(p, ZAN_FRAME_VIDEO, nullptr, length);
    return p;
}

}  // namespace

TEST(ZanStream, OpenNeedsARegisteredName) {
    // A non-null start value, so the first check proves that a failed create writes nullptr.
    IZanStream* s = reinterpret_cast<IZanStream*>(1);
    EXPECT_EQ(ZanStreamCreate(&s, "no-such-stream", 1), -11);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(ZanStreamCreate(&s, "", 1), -4);
    EXPECT_EQ(ZanStreamCreate(nullptr, "x", 1), -4);

    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-open"), 0);
    IZanStreamSource* twin = nullptr;
    // A second source under a name that is already registered is refused.
    EXPECT_EQ(IZanStreamSource::Create(&twin, "cam-open"), -7);
    ASSERT_EQ(ZanStreamCreate(&s, "cam-open", 1), 0);
    // The stream count follows open views and drops when a view is released.
    EXPECT_EQ(src->GetStreamCount(), 1u);
    s->Release();
    EXPECT_EQ(src->GetStreamCount(), 0u);
    src->Release();
    // Once the source is released its name no longer opens.
    EXPECT_EQ(ZanStreamCreate(&s, "cam-open", 1), -11);
}

TEST(ZanStream, EveryViewGetsFramesThenTheEnd) {
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-deliver"), 0);
    IZanStream* a = nullptr;
    IZanStream* b = nullptr;
    ASSERT_EQ(ZanStreamCreate(&a, "cam-deliver", 1), 0);
    ASSERT_EQ(ZanStreamCreate(&b, "cam-deliver", 1), 0);
    CRecorder ra, rb;
    // The listening count counts attached listeners, not open views.
    EXPECT_EQ(src->GetListeningCount(), 0u);
    ASSERT_EQ(a->Attach(&ra, ra.Handler()), 0);
    EXPECT_EQ(src->GetListeningCount(), 1u);
    ASSERT_EQ(b->Attach(&rb, rb.Handler()), 0);
    EXPECT_EQ(src->GetListeningCount(), 2u);
    for (unsigned len : {10u, 0u, 3000u}) {
        CPacket* f = Frame(len);
        EXPECT_EQ(src->PutFrame(f), 0);
        f->Release();
    }
    // A null frame is refused, and a frame put after End is refused with a different code.
    EXPECT_EQ(src->PutFrame(nullptr), -4);
    EXPECT_EQ(src->End(), 0);
    CPacket* late = Frame(1);
    EXPECT_EQ(src->PutFrame(late), -7);
    late->Release();
    // b detaches before the source goes away, so rb hears no CLOSE, while ra does.
    b->Detach(&rb, rb.Handler());
    b->Release();
    src->Release();  // a is still open: it hears that the source went away
    for (CRecorder* r : {&ra, &rb}) EXPECT_EQ(r->Lengths(), (std::vector<unsigned>{10, 0, 3000}));
    EXPECT_EQ(ra.Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_FRAME, ZANSTREAM_EVENT_FRAME,
                                                  ZANSTREAM_EVENT_FRAME, ZANSTREAM_EVENT_END,
                                                  ZANSTREAM_EVENT_CLOSE}));
    EXPECT_EQ(rb.Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_FRAME, ZANSTREAM_EVENT_FRAME,
                                                  ZANSTREAM_EVENT_FRAME, ZANSTREAM_EVENT_END}));
    a->Release();
}

TEST(ZanStream, NoCallAfterDetachReturns) {
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-detach"), 0);
    IZanStream* s = nullptr;
    ASSERT_EQ(ZanStreamCreate(&s, "cam-detach", 1), 0);
    CRecorder r;
    ASSERT_EQ(s->Attach(&r, r.Handler()), 0);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> puts{0};
    std::thread producer([&] {
        CPacket* f = Frame(16);
        while (!stop) {
            src->PutFrame(f);
            ++puts;
        }
        f->Release();
    });
    while (r.Lengths().size() < 100) std::this_thread::yield();
    ASSERT_EQ(s->Detach(&r, r.Handler()), 0);
    // Set only after Detach returned, so m_nLate counts only calls that began after that point.
    r.m_bDetached = true;
    // Delivered count at detach; it must not grow afterwards.
    size_t seen = r.Lengths().size();
    // The producer keeps going against the detached listener for a while.
    unsigned from = puts;
    while (puts < from + 200) std::this_thread::yield();
    stop = true;
    producer.join();
    s->Release();
    // Detach must not return while a call into the listener is still able to start.
    EXPECT_EQ(r.m_nLate, 0);
    EXPECT_EQ(r.Lengths().size(), seen);
    src->Release();
}

TEST(ZanStream, FullAndLowNoticesHoldAndFreeTheProducer) {
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-flow"), 0);
    IZanStream* a = nullptr;
    IZanStream* b = nullptr;
    ASSERT_EQ(ZanStreamCreate(&a, "cam-flow", 1), 0);
    ASSERT_EQ(ZanStreamCreate(&b, "cam-flow", 1), 0);
    // With no view full, a zero-timeout WaitRoom returns 0 at once; while any view is full it
    // fails with -17.
    EXPECT_EQ(src->WaitRoom(0), 0);
    a->OnListFull();
    a->OnListFull();  // said twice, cleared once
    b->OnListFull();
    EXPECT_EQ(src->WaitRoom(0), -17);
    a->OnListLow();
    // a is clear, but b is still full, so the producer stays held.
    EXPECT_EQ(src->WaitRoom(0), -17);
    // Blocks without a time limit until no view is full.
    std::thread waiter([&] { EXPECT_EQ(src->WaitRoom(ZAN_INFINITE), 0); });
    b->Release();  // a view that goes away while full no longer holds anyone
    waiter.join();
    a->Release();
    src->Release();
}

namespace {

// Releases its own view from inside its first call.
class CSelfReleaser : public CZanObject {
public:
    int OnEvent(CZanObject* /*sender*/, unsigned event, void* /*p1*/, void* /*p2*/) {
        ++m_nCalls;
        m_last = event;
        // m_pView is cleared before Release, so a later call cannot release the view a second
        // time.
        if (m_pView) {
            IZanStream* v = m_pView;
            m_pView = nullptr;
            v->Release();
        }
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CSelfReleaser::OnEvent); }
    IZanStream* m_pView = nullptr;
    int m_nCalls = 0;
    unsigned m_last = 0;
};

}  // namespace

// A listener may close its own view while the view is calling it: the view
// outlives the call, later listeners of that view hear nothing more, and the
// other views go on.
TEST(ZanStream, ListenerReleasesItsOwnView) {
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-self"), 0);
    IZanStream* mine = nullptr;
    IZanStream* other = nullptr;
    ASSERT_EQ(ZanStreamCreate(&mine, "cam-self", 1), 0);
    ASSERT_EQ(ZanStreamCreate(&other, "cam-self", 1), 0);
    CSelfReleaser self;
    CRecorder after, elsewhere;
    self.m_pView = mine;
    // self is attached before after, so after would be called next in the same delivery.
    ASSERT_EQ(mine->Attach(&self, self.Handler()), 0);
    ASSERT_EQ(mine->Attach(&after, after.Handler()), 0);
    ASSERT_EQ(other->Attach(&elsewhere, elsewhere.Handler()), 0);
    for (int i = 0; i < 2; ++i) {
        CPacket* f = Frame(8);
        EXPECT_EQ(src->PutFrame(f), 0);
        f->Release();
    }
    // The second frame no longer reaches self, because its view was released during the first.
    EXPECT_EQ(self.m_nCalls, 1);
    EXPECT_TRUE(after.Events().empty());
    EXPECT_EQ(elsewhere.Lengths(), (std::vector<unsigned>{8, 8}));
    // Only other is still open after mine released itself.
    EXPECT_EQ(src->GetStreamCount(), 1u);
    other->Release();
    src->Release();
}

// Whenever a listener arrives, it hears of an end or a close that came
// before it, once.
TEST(ZanStream, LateListenerHearsTheEndOrClose) {
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-late"), 0);
    IZanStream* early = nullptr;
    ASSERT_EQ(ZanStreamCreate(&early, "cam-late", 1), 0);
    ASSERT_EQ(src->End(), 0);
    IZanStream* afterEnd = nullptr;
    ASSERT_EQ(ZanStreamCreate(&afterEnd, "cam-late", 1), 0);
    CRecorder a, b;
    ASSERT_EQ(afterEnd->Attach(&a, a.Handler()), 0);
    // Attaching to a view opened after End delivers the END right away.
    EXPECT_EQ(a.Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_END}));
    src->Release();
    EXPECT_EQ(a.Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_END, ZANSTREAM_EVENT_CLOSE}));
    ASSERT_EQ(early->Attach(&b, b.Handler()), 0);
    // b's view existed before End, yet only the CLOSE is delivered when b attaches after the
    // source went away.
    EXPECT_EQ(b.Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_CLOSE}));
    afterEnd->Release();
    early->Release();
}

// Views opened while the source goes away: each is either refused or
// hears the close, whichever side of the close it falls on.
TEST(ZanStream, NoViewMissesTheClose) {
    for (int round = 0; round < 200; ++round) {
        // A fresh name each round, so a registration left from one round cannot serve the next.
        std::string name = "cam-race-" + std::to_string(round);
        IZanStreamSource* src = nullptr;
        ASSERT_EQ(IZanStreamSource::Create(&src, name.c_str()), 0);
        struct tag_Opened {
            IZanStream* view;
            CRecorder* recorder;
        };
        // One list per opener thread, so push_back needs no lock.
        std::vector<tag_Opened> opened[2];
        std::atomic<int> count{0};
        std::vector<std::thread> openers;
        for (auto& mine : opened) {
            openers.emplace_back([&] {
                for (;;) {
                    IZanStream* s = nullptr;
                    // An opener stops at its first refusal, which comes once the source is gone.
                    if (ZanStreamCreate(&s, name.c_str(), 1) != 0) break;
                    auto* r = new CRecorder;
                    s->Attach(r, r->Handler());
                    mine.push_back({s, r});
                    ++count;
                }
            });
        }
        while (count < 4) std::this_thread::yield();
        src->Release();
        for (auto& t : openers) t.join();
        for (auto& mine : opened) {
            for (auto& o : mine) {
                // Every view that was opened must hear exactly one CLOSE, whichever side of the
                // release it fell on.
                EXPECT_EQ(o.recorder->Events(), (std::vector<unsigned>{ZANSTREAM_EVENT_CLOSE}))
                    << round;
                o.view->Release();
                delete o.recorder;
            }
        }
        // Stops at the first failing round rather than repeating the same failure 200 times.
        if (HasFailure()) break;
    }
}
