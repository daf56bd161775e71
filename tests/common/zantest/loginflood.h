// A host that holds a device's login places: each of its connections begins
// a login for one account and stops at a chosen point, and is made again
// whenever the device drops it. The peer of the simulator's hostile-login
// tests and benchmark, beside the connection flood of flood.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zantest {

// Where each connection of a flood stops.
enum class LoginStall {
    HEADER,       // the first two bytes of a frame header, then silence
    AFTER_HELLO,  // a valid Hello, the device's challenge read, then silence
    TRICKLE,      // the Hello and the start of a login a byte at a time, slowly,
                  // then silence: always speaking, never done
    IN_LOGIN,     // a valid Hello and the start of a login, then silence
};

// Threads: one per connection, from Start until Stop; the counters are
// atomic; m_lock guards m_bStopping and m_open (the sockets Stop shuts
// down to wake their threads, which wait on them without a time-out so
// that thousands of silent connections cost no processor); the rest
// belongs to the caller's thread.
class CStalledLoginFlood {
public:
    CStalledLoginFlood(const std::string& ip, uint16_t port, const std::string& user,
                       LoginStall stall = LoginStall::IN_LOGIN);
    ~CStalledLoginFlood();
    CStalledLoginFlood(const CStalledLoginFlood&) = delete;
    CStalledLoginFlood& operator=(const CStalledLoginFlood&) = delete;

    // Starts `connections` such connections, each on its own thread.
    void Start(int connections);
    // Connections that reached their stop and were left there so far (for
    // TRICKLE: that began trickling), over every connection made.
    int Stalled() const { return m_nStalled.load(); }
    // Connections the device dropped or refused (each is made again).
    int Dropped() const { return m_nDropped.load(); }
    // Closes every connection and makes no more.
    void Stop();

private:
    void Run();
    bool Begin(int fd);
    // Lists a connected socket for Stop to shut down; false once stopping.
    bool Track(int fd);
    void Untrack(int fd);

    std::string m_strIp;
    uint16_t m_nPort;
    std::string m_strUser;
    LoginStall m_stall;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nStalled{0};
    std::atomic<int> m_nDropped{0};
    std::mutex m_lock;
    bool m_bStopping = false;
    std::set<int> m_open;
};

}  // namespace zantest
