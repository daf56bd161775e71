/*
 * Tests the reference count and state word of the base object types. The count starts at one,
 * AddRef and Release return the new count, and the last Release deletes the object, even after
 * concurrent balanced pairs. State bits are addressed by index and survive concurrent updates.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zanobject.h"

namespace {

struct Counted : CZanObject, IZanRef {
    static inline std::atomic<int> s_deleted{0};
    ~Counted() override { s_deleted++; }
};

TEST(ZanRef, CountsFromOneAndDeletesAtZeroAcrossThreads) {
    Counted::s_deleted = 0;
    auto* obj = new Counted;
    EXPECT_EQ(obj->GetRef(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([obj] {
            for (int i = 0; i < 10000; ++i) {
                obj->AddRef();
                obj->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Counted::s_deleted.load(), 0);
    // All 80000 pairs balanced out, so the count is back at one.
    EXPECT_EQ(obj->AddRef(), 2);
    EXPECT_EQ(obj->Release(), 1);
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(Counted::s_deleted.load(), 1);
}

TEST(ZanState, BitsAreIndexesAndResetReplacesTheWord) {
    IZanState s;
    s.SetState(3);
    EXPECT_TRUE(s.CheckState(3));
    // ResetState replaces the whole word with 2, which is bit 1 alone.
    s.ResetState(2);
    EXPECT_TRUE(s.CheckState(1));
    EXPECT_FALSE(s.CheckState(3));
    EXPECT_FALSE(s.CheckState(40));
    s.ClearState(1);
    EXPECT_EQ(s.GetState(), 0u);
}

TEST(ZanState, ConcurrentSetAndClearLoseNoBit) {
    IZanState s;
    std::vector<std::thread> threads;
    for (unsigned b = 0; b < 8; ++b)
        threads.emplace_back([&s, b] {
            for (int i = 0; i < 20000; ++i) {
                s.SetState(b);
                s.ClearState(b);
            }
            // Each of the 8 threads ends with its own bit set, giving 0xFF.
            s.SetState(b);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.GetState(), 0xFFu);
}

}  // namespace
