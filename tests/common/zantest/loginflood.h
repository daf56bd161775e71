// A host that holds a device's login places: each of its connections sends
// a valid Hello and the start of a login for one account and then falls
// silent, and is made again whenever the device drops it. The peer of the
// simulator's stalled-login test and benchmark, beside the connection flood
// of flood.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zantest {

// Threads: one per connection, from Start until Stop; the counters are
// atomic; the rest belongs to the caller's thread.
class CStalledLoginFlood {
public:
    CStalledLoginFlood(const std::string& ip, uint16_t port, const std::string& user);
    ~CStalledLoginFlood();
    CStalledLoginFlood(const CStalledLoginFlood&) = delete;
    CStalledLoginFlood& operator=(const CStalledLoginFlood&) = delete;

    // Starts `connections` such connections, each on its own thread.
    void Start(int connections);
    // Logins begun and left silent so far, over every connection made.
    int Stalled() const { return m_nStalled.load(); }
    // Connections the device dropped or refused (each is made again).
    int Dropped() const { return m_nDropped.load(); }
    // Closes every connection and makes no more.
    void Stop();

private:
    void Run();

    std::string m_strIp;
    uint16_t m_nPort;
    std::string m_strUser;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nStalled{0};
    std::atomic<int> m_nDropped{0};
};

}  // namespace zantest
