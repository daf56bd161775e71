/*
 * Tests a queue of non-null opaque pointers with an optional capacity. Put fails at once when the
 * queue is full, and Get waits up to its timeout and sets the output to null on failure. Items
 * leave in the order they came. The last test runs four producers against four consumers and
 * checks that each item arrives exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zanqueue.h"

namespace {

// Gives each integer its own pointer value, so order and identity can be checked.
void* Item(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(ZanQueue, KeepsOrderRefusesNullAndReportsFull) {
    CZanQueue q(2);
    // Starts non-null to show that a failed Get clears it.
    void* out = Item(99);
    EXPECT_EQ(q.Get(out, 0), ZAN_ERR_EMPTY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(q.Put(nullptr), ZAN_ERR_ARG);
    EXPECT_EQ(q.Put(Item(1)), ZAN_OK);
    EXPECT_EQ(q.Put(Item(2)), ZAN_OK);
    EXPECT_TRUE(q.IsFull());
    EXPECT_EQ(q.Put(Item(3)), ZAN_ERR_FULL);
    EXPECT_EQ(q.GetCount(), 2u);
    ASSERT_EQ(q.Get(out, 0), ZAN_OK);
    EXPECT_EQ(out, Item(1));
    // Taking one out frees a slot, and 3 lands behind 2.
    EXPECT_EQ(q.Put(Item(3)), ZAN_OK);
    ASSERT_EQ(q.Get(out, 10), ZAN_OK);
    EXPECT_EQ(out, Item(2));
    ASSERT_EQ(q.Get(out, ZAN_INFINITE), ZAN_OK);
    EXPECT_EQ(out, Item(3));
    EXPECT_EQ(q.Get(out, 20), ZAN_ERR_EMPTY);
    EXPECT_TRUE(q.IsEmpty());

    // Capacity 0 means no bound, so a thousand puts all succeed.
    CZanQueue unbounded(0);
    for (uintptr_t i = 1; i <= 1000; ++i) ASSERT_EQ(unbounded.Put(Item(i)), ZAN_OK);
    EXPECT_EQ(unbounded.GetCount(), 1000u);
}

TEST(ZanQueue, WaitingGetWakesOnPut) {
    CZanQueue q(1);
    void* out = nullptr;
    std::thread producer([&] {
        ZanSleepMS(10);
        q.Put(Item(7));
    });
    EXPECT_EQ(q.Get(out, ZAN_INFINITE), ZAN_OK);
    EXPECT_EQ(out, Item(7));
    producer.join();
}

TEST(ZanQueue, ProducersAndConsumersPassEveryItemOnce) {
    constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 2000;
    CZanQueue q(16);
    // Indexed by item value; slot 0 stays unused because items start at 1.
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer + 1);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 1; i <= kPerProducer; ++i) {
                // Producer p puts p*2000+1 through (p+1)*2000, so all 8000 values are distinct.
                void* item = Item(static_cast<uintptr_t>(p * kPerProducer + i));
                while (q.Put(item) == ZAN_ERR_FULL) std::this_thread::yield();
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            void* out;
            while (taken.load() < kProducers * kPerProducer) {
                // The 5 ms timeout lets consumers recheck taken and stop once every item is
                // counted, instead of blocking on an empty queue.
                if (q.Get(out, 5) == ZAN_OK) {
                    seen[reinterpret_cast<uintptr_t>(out)]++;
                    taken++;
                }
            }
        });
    for (auto& t : threads) t.join();
    // A count of 0 means a lost item, and 2 a duplicate.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
    EXPECT_EQ(q.GetCount(), 0u);
}

}  // namespace
