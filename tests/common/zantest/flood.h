// A host that floods one TCP address with connections: idle ones held open,
// and a churn of connections opened and closed at once, from threads of its
// own. The peer of the simulator's flood test and benchmark.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zantest {

// Threads: the churn threads run until their share is done or Stop; the
// counters are atomic; the rest belongs to the caller's thread.
class CConnectionFlood {
public:
    CConnectionFlood(const std::string& ip, uint16_t port);
    ~CConnectionFlood();
    CConnectionFlood(const CConnectionFlood&) = delete;
    CConnectionFlood& operator=(const CConnectionFlood&) = delete;

    // Opens count connections that send nothing and stay open until Stop;
    // gives how many were opened.
    int Hold(int count);
    // Opens and at once closes total connections over the given threads, at
    // most perSecond a second in all (0: as fast as they go).
    void Churn(int total, int perSecond, int threads = 2);
    // Connections the churn has opened and closed so far.
    int Churned() const { return m_nChurned.load(); }
    bool ChurnDone() const { return m_nRunning.load() == 0; }
    // Ends the churn and closes the held connections.
    void Stop();

private:
    std::string m_strIp;
    uint16_t m_nPort;
    std::vector<int> m_held;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nChurned{0};
    std::atomic<int> m_nRunning{0};
};

}  // namespace zantest
