// NTP client: queries one server over UDP (version 3, client mode) every
// configured number of minutes on the base library's timer and has the
// system-time setter set the clock from each accepted reply.
#pragma once

#include <atomic>
#include <cstdint>

#include "zanmutex.h"
#include "zanobject.h"
#include "zansocket.h"
#include "zanthread.h"
#include "zantimer.h"

// Threads: host threads call SetcClient, UpdateTime and the statics; the
// timer thread runs OnTimer (one query a tick); the "NTP Client" thread
// only waits for its quit message and re-arms the timer when a host set an
// error. m_mutex guards the server, port and interval; m_timerLock the
// timer (never held by a query, so stopping the timer can wait for one);
// m_queryLock serialises queries and guards the socket. The last result
// and offset are atomics.
class ZAN_EXPORT IZanNetNtpClient : public CZanThread, public IZanState {
public:
    static int Initialize();
    static IZanNetNtpClient* Instance();
    static int Invalidate();

    // Stores the server and, when enable, queries it at once and then every
    // minutes. -4 (nothing changes) for an empty server, or when enabling
    // with 0 minutes or a period beyond the timer's 32-bit milliseconds.
    int SetcClient(const char* server, unsigned short port, unsigned minutes, bool enable);
    // One query now, on the caller's thread. 0 (the outcome is in
    // GetLastResult).
    int UpdateTime();

    // Outcome of the last query: 0 when it set the clock, else why not (-4
    // no server, -1 refused reply, a socket code).
    int GetLastResult() const { return m_nLastResult; }
    // Clock offset (server minus local) the last accepted reply gave, in ms
    // (rounded toward zero) and in ns, and the round-trip delay in ns.
    int64_t GetLastOffsetMS() const { return m_nLastOffsetNS / 1000000; }
    int64_t GetLastOffsetNS() const { return m_nLastOffsetNS; }
    int64_t GetLastDelayNS() const { return m_nLastDelayNS; }
    // The earliest time a server may give, in Unix seconds: 00:00 UTC of the
    // day the library was built. A reply that stands before it is refused.
    static int64_t GetEarliestTime();

protected:
    int OnTimer(CZanObject* sender, unsigned event, void* param1, void* param2);
    unsigned OnThread() override;

private:
    IZanNetNtpClient();
    ~IZanNetNtpClient() override;

    int Query(const char* server, unsigned short port);
    // Waits for the reply to the request with the given transmit stamp;
    // replies that do not match it are dropped. 0 with the accepted reply
    // and the Unix time in ns it was read at.
    int Receive(uint64_t transmit, void* reply, int64_t& arrivedNs);
    void SetTimer(unsigned minutes, bool enable);

    CZanMutex m_mutex;
    char* m_pServer = nullptr;
    unsigned short m_uPort = 0;
    unsigned m_uInterval = 0;
    CZanMutex m_timerLock;
    IZanTimer* m_pTimer = nullptr;
    CZanMutex m_queryLock;
    CZanSocketUDP* m_pSocket = nullptr;
    std::atomic<int> m_nLastResult{ZAN_ERR_FAIL};
    std::atomic<int64_t> m_nLastOffsetNS{0};
    std::atomic<int64_t> m_nLastDelayNS{0};
    std::atomic<bool> m_bClosing{false};

    static IZanNetNtpClient* s_pInstance;
};
