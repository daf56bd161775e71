// What both upload benchmarks need: a waiter for the client's job result
// and a wall clock in seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "zanobject.h"

// Threads: OnResult runs on the client's worker; m_lock guards m_bDone and
// m_nResult.
class CWaiter : public CZanObject {
public:
    int OnResult(CZanObject*, unsigned, void* p1, void*) {
        std::lock_guard<std::mutex> g(m_lock);
        m_nResult = (int)(intptr_t)p1;
        m_bDone = true;
        m_cond.notify_all();
        return 0;
    }
    int Wait() {
        std::unique_lock<std::mutex> g(m_lock);
        m_cond.wait(g, [&] { return m_bDone; });
        m_bDone = false;
        return m_nResult;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bDone = false;
    int m_nResult = 0;
};

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
