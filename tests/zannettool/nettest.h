// Helpers shared by the network-client tests: a listener that records job
// results and test data patterns (folders and files come from tests/common).
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "zanobject.h"
#include "zantest/require.h"
#include "zantest/tempdir.h"

// Runs a command and gives its standard output; status gets its exit code.
inline std::string RunCommand(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int st = pclose(p);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Records every (result, isTest) the client reports, in order.
// Threads: OnResult runs on the client's worker; m_lock guards m_results.
class CResultListener : public CZanObject {
public:
    struct tag_Result {
        int result;
        int isTest;
    };

    int OnResult(CZanObject* /*sender*/, unsigned event, void* p1, void* p2) {
        std::lock_guard<std::mutex> g(m_lock);
        m_results.push_back({(int)(intptr_t)p1, (int)(intptr_t)p2});
        m_events.push_back(event);
        m_cond.notify_all();
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CResultListener::OnResult); }

    // Waits for n results in all; a hung job fails the test instead of
    // hanging it (the limit is a safety net, not a speed check).
    bool WaitCount(size_t n) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cond.wait_for(g, std::chrono::seconds(120), [&] { return m_results.size() >= n; });
    }
    std::vector<tag_Result> Results() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_results;
    }
    std::vector<unsigned> Events() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<tag_Result> m_results;
    std::vector<unsigned> m_events;
};

using zantest::ReadFile;
using zantest::WriteFile;

// Every byte value, CR LF pairs and lone CRs and LFs, in a pseudo-random
// order, so any line-end rewriting or truncation shows. Written through a
// pointer: the sanitizer builds compile test code unoptimised, where a
// string grown a character at a time takes a second for 12 MiB.
inline std::string BinaryPattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    char* p = s.data();
    size_t n = 0;
    for (int i = 0; i < 256 && n < size; ++i) p[n++] = (char)i;
    const char* ends = "\r\n\n\r\r\n";
    for (size_t i = 0; n < size && ends[i]; ++i) p[n++] = ends[i];
    unsigned x = seed * 2654435761u + 1;
    while (n < size) {
        x = x * 1103515245u + 12345u;
        unsigned v = (x >> 16) & 0xFF;
        if (v % 17 == 0 && n + 2 <= size) {
            p[n++] = '\r';
            p[n++] = '\n';
            continue;
        }
        p[n++] = (char)v;
    }
    return s;
}
