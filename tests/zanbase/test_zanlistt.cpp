// Lists and arrays: a seeded differential run against std::list over every
// position operation, ownership modes, and the documented edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <random>
#include <thread>
#include <vector>

#include "zanarrayt.h"
#include "zanlist.h"
#include "zanlistt.h"

namespace {

// Counts live instances so that ownership modes can be checked exactly.
struct Tracked {
    static inline int s_live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++s_live; }
    virtual ~Tracked() { --s_live; }
};

struct Counted : CZanObject, IZanRef {
    static inline int s_deleted = 0;
    ~Counted() override { ++s_deleted; }
};

// Checks that the list holds exactly the model's values, both directions,
// and that its memory follows the count.
template <typename L, typename V, typename Key>
void ExpectSame(const L& list, const std::list<V>& model, Key key) {
    ASSERT_EQ(list.GetCount(), model.size());
    ASSERT_EQ(list.IsEmpty(), model.empty());
    auto it = model.begin();
    for (auto pos = list.GetHead(); pos; pos = list.GetNext(pos), ++it) {
        ASSERT_NE(it, model.end());
        V v{};
        ASSERT_EQ(list.GetAt(pos, v), 0);
        ASSERT_EQ(key(v), key(*it));
    }
    ASSERT_EQ(it, model.end());
    auto rit = model.rbegin();
    for (auto pos = list.GetTail(); pos; pos = list.GetPrev(pos), ++rit) {
        ASSERT_NE(rit, model.rend());
        V v{};
        list.GetAt(pos, v);
        ASSERT_EQ(key(v), key(*rit));
    }
    if (model.empty()) {
        ASSERT_EQ(list.GetBlockCount(), 0u);
    } else {
        ASSERT_GE(list.GetBlockCount() * list.GetBlockSize(), list.GetCount());
    }
}

// One randomized run. make() builds a new element, drop() disposes of one
// the list handed back, key() reads it.
template <typename L, typename V, typename Make, typename Drop, typename Key>
void RunDifferential(L& list, unsigned seed, Make make, Drop drop, Key key, bool allowRemoveAll) {
    std::mt19937 rng(seed);
    std::list<V> model;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto at = [&](int i) { return std::next(model.begin(), i); };
    for (int step = 0; step < 3000; ++step) {
        int n = static_cast<int>(model.size());
        int op = pick(allowRemoveAll ? 15 : 14);
        switch (op) {
            case 0: {
                V v = make();
                list.AddHead(v);
                model.push_front(v);
                break;
            }
            case 1: {
                V v = make();
                list.AddTail(v);
                model.push_back(v);
                break;
            }
            case 2: {  // InsertNext, sometimes with a null position
                V v = make();
                if (n == 0 || pick(5) == 0) {
                    list.InsertNext(nullptr, v);
                    model.push_back(v);
                } else {
                    int i = pick(n);
                    auto pos = list.InsertNext(list.FindIndex(i), v);
                    model.insert(std::next(at(i)), v);
                    V got{};
                    ASSERT_EQ(list.GetAt(pos, got), 0);
                    ASSERT_EQ(key(got), key(v));
                }
                break;
            }
            case 3: {  // InsertPrev, sometimes with a null position
                V v = make();
                if (n == 0 || pick(5) == 0) {
                    list.InsertPrev(nullptr, v);
                    model.push_front(v);
                } else {
                    int i = pick(n);
                    list.InsertPrev(list.FindIndex(i), v);
                    model.insert(at(i), v);
                }
                break;
            }
            case 4:
            case 5: {  // RemoveAt
                V out{};
                if (n == 0) {
                    ASSERT_EQ(list.RemoveAt(nullptr, out), -1);
                    break;
                }
                int i = pick(n);
                ASSERT_EQ(list.RemoveAt(list.FindIndex(i), out), 0);
                ASSERT_EQ(key(out), key(*at(i)));
                model.erase(at(i));
                drop(out);
                break;
            }
            case 6: {
                V out{};
                if (n == 0) {
                    ASSERT_EQ(list.RemoveHead(out), -9);
                    break;
                }
                ASSERT_EQ(list.RemoveHead(out), 0);
                ASSERT_EQ(key(out), key(model.front()));
                model.pop_front();
                drop(out);
                break;
            }
            case 7: {
                V out{};
                if (n == 0) {
                    ASSERT_EQ(list.RemoveTail(out), -9);
                    break;
                }
                ASSERT_EQ(list.RemoveTail(out), 0);
                ASSERT_EQ(key(out), key(model.back()));
                model.pop_back();
                drop(out);
                break;
            }
            case 8: {  // Peek
                V h{}, t{};
                if (n == 0) {
                    ASSERT_EQ(list.PeekHead(h), -9);
                    ASSERT_EQ(list.PeekTail(t), -9);
                } else {
                    ASSERT_EQ(list.PeekHead(h), 0);
                    ASSERT_EQ(list.PeekTail(t), 0);
                    ASSERT_EQ(key(h), key(model.front()));
                    ASSERT_EQ(key(t), key(model.back()));
                }
                break;
            }
            case 9: {  // Find of a present value gives its first node
                if (n == 0) break;
                int i = pick(n);
                V v = *at(i);
                auto pos = list.Find(v);
                ASSERT_NE(pos, nullptr);
                int first = static_cast<int>(
                    std::distance(model.begin(), std::find(model.begin(), model.end(), v)));
                ASSERT_EQ(pos, list.FindIndex(first));
                break;
            }
            case 10: {  // FindIndex bounds
                ASSERT_EQ(list.FindIndex(-1), nullptr);
                ASSERT_EQ(list.FindIndex(n), nullptr);
                ASSERT_EQ(list.GetNext(nullptr), nullptr);
                ASSERT_EQ(list.GetPrev(nullptr), nullptr);
                if (n) {
                    ASSERT_EQ(list.FindIndex(0), list.GetHead());
                    ASSERT_EQ(list.FindIndex(n - 1), list.GetTail());
                }
                break;
            }
            case 11:
            case 12:
            case 13: {
                V v = make();
                list.AddTail(v);
                model.push_back(v);
                break;
            }
            case 14:  // RemoveAll hands each element to the ownership mode
                list.RemoveAll();
                model.clear();
                break;
        }
        ExpectSame(list, model, key);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Drain what is left through the hand-over path.
    V out{};
    while (list.RemoveHead(out) == 0) drop(out);
}

TEST(ZanListT, MatchesStdListOverRandomPositionOperations) {
    for (unsigned seed : {1u, 7u, 42u, 2024u}) {
        for (unsigned block : {0u, 1u, 3u, 16u}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " block " << block);
            CZanListT<int> list(block);
            int next = 0;
            RunDifferential<CZanListT<int>, int>(
                list, seed, [&] { return next++ % 50; }, [](int) {}, [](int v) { return v; }, true);
            EXPECT_EQ(list.GetBlockCount(), 0u);
        }
    }
}

// Ownership modes: 1 deletes, 2 frees, 0 and 3 leave elements alone.
struct ModeCase {
    int mode;
    bool dropsElements;
};

TEST(ZanListP, OwnershipModesOverRandomOperations) {
    const ModeCase cases[] = {{0, false}, {1, true}, {3, false}, {7, false}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        Tracked::s_live = 0;
        std::vector<Tracked*> all;  // for the modes that leave elements
        {
            CZanListP<Tracked> list(c.mode, 4);
            int next = 0;
            RunDifferential<CZanListP<Tracked>, Tracked*>(
                list, 99u + c.mode,
                [&] {
                    auto* t = new Tracked(next++);
                    all.push_back(t);
                    return t;
                },
                [](Tracked*) {}, [](Tracked* t) { return t->value; }, false);
            // Fill again and let the destructor decide.
            for (int i = 0; i < 20; ++i) {
                auto* t = new Tracked(i);
                all.push_back(t);
                list.AddTail(t);
            }
        }
        // Elements removed by RemoveAt/Head/Tail were handed out (never
        // deleted by the list); only the 20 left at destruction follow the mode.
        const int handedOut = static_cast<int>(all.size()) - 20;
        EXPECT_EQ(Tracked::s_live, c.dropsElements ? handedOut : static_cast<int>(all.size()));
        for (size_t i = 0; i < all.size(); ++i)
            if (!c.dropsElements || static_cast<int>(i) < handedOut) delete all[i];
        EXPECT_EQ(Tracked::s_live, 0);
    }
}

TEST(ZanListP, FreeModeReleasesWithFree) {
    CZanListP<char> list(ZAN_OWN_FREE, 0);
    for (int i = 0; i < 40; ++i) list.AddTail(static_cast<char*>(std::malloc(16)));
    char* kept = nullptr;
    ASSERT_EQ(list.RemoveHead(kept), 0);  // handed over, the list does not free it
    std::free(kept);
    list.RemoveAll();  // ASan reports a leak or a double free if this is wrong
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetBlockCount(), 0u);
}

// Values aligned wider than a pointer sit on their alignment in every node
// of every block (UBSan also checks each access).
template <size_t Align>
void CheckAlignedValues() {
    struct alignas(Align) Wide {
        double v[2];
    };
    CZanListT<Wide> list(3);  // small blocks: many of them
    for (int i = 0; i < 20; ++i) list.AddTail(Wide{{double(i), -double(i)}});
    int i = 0;
    for (auto pos = list.GetHead(); pos; pos = list.GetNext(pos), ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&pos->data) % Align, 0u) << "node " << i;
        Wide w{};
        ASSERT_EQ(list.GetAt(pos, w), ZAN_OK);
        EXPECT_EQ(w.v[0], double(i));
    }
    EXPECT_EQ(i, 20);
}

TEST(ZanListT, NodesAreAlignedForTheValueType) {
    CheckAlignedValues<16>();
    CheckAlignedValues<64>();
}

TEST(ZanListT, EdgeCases) {
    CZanListT<int> list(0);
    EXPECT_EQ(list.GetBlockSize(), 16u);
    for (int i = 0; i < 16; ++i) list.AddTail(100 + i);
    EXPECT_EQ(list.GetBlockCount(), 1u);
    list.AddTail(116);
    EXPECT_EQ(list.GetBlockCount(), 2u);

    int out = -1;
    EXPECT_EQ(list.GetAt(nullptr, out), -4);
    EXPECT_EQ(list.RemoveAt(nullptr, out), -1);
    EXPECT_EQ(list.FindIndex(17), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    EXPECT_EQ(list.Find(99), nullptr);

    // RemoveHead clears the value left in the node it frees.
    auto head = list.GetHead();
    EXPECT_EQ(list.RemoveHead(out), 0);
    EXPECT_EQ(out, 100);
    EXPECT_EQ(head->data, 0);

    // Emptying the list by removals frees every block; the next insertion
    // allocates a fresh one.
    while (list.RemoveTail(out) == 0) {
    }
    EXPECT_EQ(list.GetBlockCount(), 0u);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    auto a = list.InsertPrev(nullptr, 5);  // null: prepend
    auto b = list.InsertNext(nullptr, 6);  // null: append
    list.InsertPrev(nullptr, 4);
    EXPECT_EQ(list.GetBlockCount(), 1u);
    EXPECT_EQ(list.GetNext(a), b);
    EXPECT_EQ(list.FindIndex(0)->data, 4);
    EXPECT_EQ(list.GetTail(), b);
}

// The untyped list: positions are opaque handles, RemoveAll calls the
// subclass's OnDataFree for each element.
class FreeingList : public CZanList {
public:
    FreeingList() : CZanList(10) {}
    ~FreeingList() override { RemoveAll(); }
    void OnDataFree(void* data) override {
        ++m_nFreed;
        std::free(data);
    }
    int m_nFreed = 0;
};

TEST(ZanList, PositionOperationsAndOnDataFree) {
    FreeingList list;
    void* a = std::malloc(4);
    void* b = std::malloc(4);
    void* c = std::malloc(4);
    CZanList::POSITION pb = list.AddTail(b);
    list.InsertPrev(pb, a);
    list.InsertNext(pb, c);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[2], c);
    EXPECT_EQ(list[3], nullptr);
    EXPECT_EQ(list[-1], nullptr);
    EXPECT_EQ(list.GetAt(list.GetNext(list.GetHead())), b);
    EXPECT_EQ(list.Find(c), list.GetTail());
    void* out = nullptr;
    EXPECT_EQ(list.GetAt(nullptr, out), -4);
    ASSERT_EQ(list.RemoveAt(pb, out), 0);
    EXPECT_EQ(out, b);
    EXPECT_EQ(list.m_nFreed, 0);  // handed over, not freed
    std::free(out);
    list.RemoveAll();
    EXPECT_EQ(list.m_nFreed, 2);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetBlockCount(), 0u);
    EXPECT_EQ(list.RemoveHead(out), -9);
    EXPECT_EQ(list.PeekTail(out), -9);
}

TEST(ZanArray, GrowthFindFreeAndUsed) {
    CZanArrayT<int> arr(0);
    EXPECT_EQ(arr.GetSize(true), 0u);
    EXPECT_EQ(arr.FindFree(true), 0);  // may grow: first slot past the end
    arr[0] = 5;
    EXPECT_EQ(arr.GetSize(true), 8u);  // index + 8
    for (int i = 1; i < 8; ++i) arr[i] = i;
    EXPECT_EQ(arr.GetUsed(true), 8u);
    EXPECT_EQ(arr.FindFree(true), 8);  // full and unbounded: the size
    arr[8] = 1;
    EXPECT_EQ(arr.GetSize(false), 16u);
    EXPECT_EQ(arr[0], 5);  // old slots kept
    arr[3] = 0;
    EXPECT_EQ(arr.FindFree(false), 3);
    EXPECT_EQ(arr.GetUsed(false), 8u);
    arr.RemoveAll(true);
    EXPECT_EQ(arr.GetSize(true), 0u);
}

TEST(ZanArray, BoundedArrayStopsAtItsMaximum) {
    CZanArrayT<int> arr(10);
    arr[0] = 1;
    EXPECT_EQ(arr.GetSize(true), 8u);
    arr[8] = 1;  // 16 wanted, maximum 10
    EXPECT_EQ(arr.GetSize(true), 10u);
    for (int i = 0; i < 10; ++i) arr[i] = 1;
    EXPECT_EQ(arr.FindFree(true), -1);
}

TEST(ZanArrayDeathTest, GrowingPastTheMaximumIsFatalWithTrace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CZanArrayT<int> arr(10);
            arr[9] = 1;
            arr[10] = 1;
        },
        "inc/core/zanbase/zanarrayt====>\\(Func = CZanArrayT<int>::operator \\[\\], line = 53\\)");
    // Past the maximum while still below it in size: also refused, never a
    // write outside the slots.
    EXPECT_DEATH(
        {
            CZanArrayT<int> arr(10);
            arr[0] = 1;
            arr[12] = 1;
        },
        "line = 53");
}

TEST(ZanArray, OwnershipModesOnRemoveAll) {
    Tracked::s_live = 0;
    {
        CZanArrayP<Tracked> del(0, ZAN_OWN_DELETE);
        del[0] = new Tracked(1);
        del[5] = new Tracked(2);
        del.RemoveAll(true);
        EXPECT_EQ(Tracked::s_live, 0);
        del[2] = new Tracked(3);  // the destructor drops it too
    }
    EXPECT_EQ(Tracked::s_live, 0);
    {
        CZanArrayP<char> fr(0, ZAN_OWN_FREE);
        fr[1] = static_cast<char*>(std::malloc(8));
    }  // ASan reports the leak if not freed
    Tracked keep(7);
    {
        CZanArrayP<Tracked> none(0, ZAN_OWN_NONE);
        none[0] = &keep;
    }
    EXPECT_EQ(Tracked::s_live, 1);

    Counted::s_deleted = 0;
    auto* c1 = new Counted;
    auto* c2 = new Counted;
    c2->AddRef();  // someone else holds c2 as well
    {
        CZanArrayR<Counted> ref(0, ZAN_OWN_RELEASE);
        ref[0] = c1;
        ref[3] = c2;
        EXPECT_EQ(ref.GetUsed(true), 2u);
    }
    EXPECT_EQ(Counted::s_deleted, 1);
    EXPECT_EQ(c2->Release(), 0);
}

TEST(ZanArray, LockedSlotClaimsFromManyThreads) {
    CZanArrayT<int> arr(0);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&arr, t] {
            for (int i = 0; i < kEach; ++i) {
                arr.Lock();
                int slot = arr.FindFree(false);
                arr[static_cast<unsigned>(slot)] = t * kEach + i + 1;
                arr.Unlock();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(arr.GetUsed(true), static_cast<unsigned>(kThreads * kEach));
}

}  // namespace
