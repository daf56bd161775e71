// Add/remove throughput of CZanListT (block-allocated nodes with a free
// list) against std::list (one heap node per element).
#include <benchmark/benchmark.h>

#include <list>

#include "zanlistt.h"

namespace {

// Fill to n at the tail, then drain from the head: a queue's pattern.
void BM_ZanListT_FillDrain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CZanListT<int> list(16);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) list.AddTail(i);
        int v = 0;
        while (list.RemoveHead(v) == 0) benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdList_FillDrain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::list<int> list;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) list.push_back(i);
        while (!list.empty()) {
            benchmark::DoNotOptimize(list.front());
            list.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Keep n elements and churn one in, one out: nodes are reused while the
// list never empties.
void BM_ZanListT_Churn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CZanListT<int> list(16);
    for (int i = 0; i < n; ++i) list.AddTail(i);
    int v = 0;
    for (auto _ : state) {
        list.AddTail(v);
        list.RemoveHead(v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdList_Churn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::list<int> list;
    for (int i = 0; i < n; ++i) list.push_back(i);
    int v = 0;
    for (auto _ : state) {
        list.push_back(v);
        v = list.front();
        list.pop_front();
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ZanListT_FillDrain)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdList_FillDrain)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ZanListT_Churn)->Arg(1024);
BENCHMARK(BM_StdList_Churn)->Arg(1024);

}  // namespace
