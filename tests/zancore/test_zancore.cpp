// Named live streams: opening, delivery, detaching and flow notices.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "zancore.h"

namespace {

// Threads: OnEvent runs on the producer's thread; m_lock guards m_events.
class CRecorder : public CZanObject {
public:
    int OnEvent(CZanObject* /*sender*/, unsigned event, void* p1, void* /*p2*/) {
        if (m_bDetached) ++m_nLate;
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(event);
        if (event == ZANSTREAM_EVENT_FRAME)
            m_lengths.push_back(static_cast<CPacket*>(p1)->FrameGetLength());
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CRecorder::OnEvent); }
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

CPacket* Frame(unsigned length) {
    CPacket* p = nullptr;
    CPacket::Create(p, ZAN_FRAME_VIDEO, nullptr, length);
    return p;
}

}  // namespace

TEST(ZanStream, OpenNeedsARegisteredName) {
    IZanStream* s = reinterpret_cast<IZanStream*>(1);
    EXPECT_EQ(ZanStreamCreate(&s, "no-such-stream", 1), -11);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(ZanStreamCreate(&s, "", 1), -4);
    EXPECT_EQ(ZanStreamCreate(nullptr, "x", 1), -4);

    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, "cam-open"), 0);
    IZanStreamSource* twin = nullptr;
    EXPECT_EQ(IZanStreamSource::Create(&twin, "cam-open"), -7);
    ASSERT_EQ(ZanStreamCreate(&s, "cam-open", 1), 0);
    EXPECT_EQ(src->GetStreamCount(), 1u);
    s->Release();
    EXPECT_EQ(src->GetStreamCount(), 0u);
    src->Release();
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
    EXPECT_EQ(src->PutFrame(nullptr), -4);
    EXPECT_EQ(src->End(), 0);
    CPacket* late = Frame(1);
    EXPECT_EQ(src->PutFrame(late), -7);
    late->Release();
    b->Detach(&rb, rb.Handler());
    b->Release();
    src->Release();  // a is still open: it hears that the source went away
    for (CRecorder* r : {&ra, &rb}) EXPECT_EQ(r->Lengths(), (std::vector<unsigned>{10, 0, 3000}));
    EXPECT_EQ(ra.Events(), (std::vector<unsigned>{2106, 2106, 2106, 2109, 2111}));
    EXPECT_EQ(rb.Events(), (std::vector<unsigned>{2106, 2106, 2106, 2109}));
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
    r.m_bDetached = true;
    size_t seen = r.Lengths().size();
    // The producer keeps going against the detached listener for a while.
    unsigned from = puts;
    while (puts < from + 200) std::this_thread::yield();
    stop = true;
    producer.join();
    s->Release();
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
    EXPECT_EQ(src->WaitRoom(0), 0);
    a->OnListFull();
    a->OnListFull();  // said twice, cleared once
    b->OnListFull();
    EXPECT_EQ(src->WaitRoom(0), -17);
    a->OnListLow();
    EXPECT_EQ(src->WaitRoom(0), -17);
    std::thread waiter([&] { EXPECT_EQ(src->WaitRoom(ZAN_INFINITE), 0); });
    b->Release();  // a view that goes away while full no longer holds anyone
    waiter.join();
    a->Release();
    src->Release();
}
