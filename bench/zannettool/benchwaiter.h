// What both upload benchmarks need: a waiter for the client's job result,
// a wall clock in seconds, the payload file and curl's credentials file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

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

// A payload of `bytes` pseudo-random bytes (the seed picks the pattern),
// written in large blocks. False when the file cannot be written.
inline bool WritePayload(const std::string& path, unsigned long long bytes, unsigned seed) {
    std::vector<char> block(1 << 20);
    unsigned x = seed;
    for (char& c : block) c = (char)((x = x * 1103515245u + 12345u) >> 16);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (unsigned long long left = bytes; left && ok;) {
        size_t n = left < block.size() ? (size_t)left : block.size();
        ok = fwrite(block.data(), 1, n, f) == n;
        left -= n;
    }
    return fclose(f) == 0 && ok;
}

// curl reads the credentials from a private file, not from its argv.
inline void WriteNetrc(const std::string& path, const std::string& user, const std::string& pass) {
    std::ofstream(path) << "machine 127.0.0.1 login " << user << " password " << pass << "\n";
    chmod(path.c_str(), 0600);
}
