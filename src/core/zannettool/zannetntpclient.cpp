// NTP client.
#include "zannetntpclient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>

#include "ntppacket.h"
#include "zanbuildday.h"
#include "zanstring.h"
#include "zansystime.h"
#include "zantime.h"

namespace {

const char* const TRACE_FILE = "src/core/zannettool/zannetntpclient";
constexpr uint32_t SEND_TIMEOUT_MS = 1000;
constexpr uint32_t REPLY_TIMEOUT_MS = 10000;
constexpr uint32_t STOP_SLICE_MS = 50;
constexpr uint32_t RETRY_MS = 60000;
constexpr uint32_t QUIT_WAIT_MS = 5000;
// Request and reply more than this far apart (by the local clock) are not
// one exchange.
constexpr int64_t EXCHANGE_MAX_MS = 60000;
constexpr int64_t NS_PER_SECOND = 1000000000;
constexpr int64_t NS_PER_MS = 1000000;
// The clock is set from one reply, so that reply alone must bound its error.
// The set time is at most half the round trip wrong: 1 s keeps it within
// half a second, and any NTP exchange that is not held up takes far less.
constexpr int64_t ROUND_TRIP_MAX_NS = NS_PER_SECOND;
// RFC 5905's MAXDIST: a server further than this from its reference clock
// (half its root delay plus its root dispersion) has no time worth setting.
constexpr int64_t ROOT_DISTANCE_MAX_NS = NS_PER_SECOND;
// Stratum 16 is unsynchronised, 17 to 255 are reserved; 0 is kiss-o'-death.
constexpr unsigned STRATUM_MAX = 15;
constexpr unsigned VERSION_MIN = 3, VERSION_MAX = 4;
// The last Unix second the system clock can hold (in nanoseconds, in time_t).
constexpr int64_t CLOCK_MAX_SECONDS =
    (int64_t)std::numeric_limits<time_t>::max() < INT64_MAX / NS_PER_SECOND - 1
        ? (int64_t)std::numeric_limits<time_t>::max()
        : INT64_MAX / NS_PER_SECOND - 1;
constexpr uint32_t REQUEST_ROOT = 0x00010000;
constexpr unsigned REQUEST_POLL = 4, REQUEST_PRECISION = 0xFA;

std::mutex s_instanceLock;

// The random low half of the transmit stamp: a reply must echo it, so an
// off-path sender cannot guess one that would be taken.
uint32_t RandomFraction() {
    static std::mutex lock;
    static std::random_device device;
    std::lock_guard<std::mutex> g(lock);
    return device();
}

// An NTP timestamp (32-bit seconds in some era, 32-bit fraction) as Unix
// nanoseconds: of the eras the seconds could be in, the one nearest to
// nearUnixNs, so the client keeps working past 2036-02-07 and a clock that
// restarted at 1970 is still set. False for a time before 1970 or past what
// the system clock can hold.
bool StampToUnixNS(uint64_t stamp, int64_t nearUnixNs, int64_t& unixNs) {
    int64_t nearNtp = nearUnixNs / NS_PER_SECOND + (int64_t)NTP_UNIX_OFFSET;
    int32_t diff = (int32_t)((uint32_t)(stamp >> 32) - (uint32_t)nearNtp);
    int64_t seconds = nearNtp + diff - (int64_t)NTP_UNIX_OFFSET;
    if (seconds < 0 || seconds > CLOCK_MAX_SECONDS) return false;
    // The fraction counts 2^-32 s; rounded to the nearest nanosecond.
    int64_t ns =
        (int64_t)(((stamp & 0xFFFFFFFFull) * (uint64_t)NS_PER_SECOND + (1ull << 31)) >> 32);
    unixNs = seconds * NS_PER_SECOND + ns;
    return true;
}

// The seconds of a stamp an unset clock gives: NTP's 0 or Unix's 0.
bool IsUnsetClock(uint32_t seconds) {
    return seconds == 0 || seconds == (uint32_t)NTP_UNIX_OFFSET;
}

// An NTP short-format value (16-bit seconds, 16-bit fraction) in ns.
int64_t ShortToNS(uint32_t value) {
    return (int64_t)(((uint64_t)value * (uint64_t)NS_PER_SECOND) >> 16);
}

}  // namespace

IZanNetNtpClient* IZanNetNtpClient::s_pInstance = nullptr;

IZanNetNtpClient::IZanNetNtpClient() : CZanThread("NTP Client", 0, 30) {}

IZanNetNtpClient::~IZanNetNtpClient() {
    m_bClosing = true;
    ThreadStop();
    {
        // Stop waits for a query under way; m_bClosing ends its wait.
        CZanGuard guard(m_timerLock);
        if (m_pTimer) {
            m_pTimer->Stop();
            m_pTimer->Release();
            m_pTimer = nullptr;
        }
    }
    CZanGuard guard(m_queryLock);
    delete m_pSocket;
    free(m_pServer);
}

int IZanNetNtpClient::Initialize() {
    IZanSysTime::Initialize();
    std::lock_guard<std::mutex> g(s_instanceLock);
    if (s_pInstance) return ZAN_ERR_STATE;
    s_pInstance = new IZanNetNtpClient();
    return s_pInstance->ThreadStart();
}

IZanNetNtpClient* IZanNetNtpClient::Instance() {
    return s_pInstance;
}

int IZanNetNtpClient::Invalidate() {
    {
        std::lock_guard<std::mutex> g(s_instanceLock);
        delete s_pInstance;
        s_pInstance = nullptr;
    }
    // Only now: a query still running always finds the setter.
    IZanSysTime::Invalidate();
    return ZAN_OK;
}

int IZanNetNtpClient::SetcClient(const char* server, unsigned short port, unsigned minutes,
                                 bool enable) {
    if (CZanString::IsEmpty(server)) return ZAN_ERR_ARG;
    // The period in milliseconds must fit the timer: no silent wrap-around.
    const uint64_t ms = (uint64_t)minutes * 60000u;
    if (enable && (minutes == 0 || ms >= ZAN_INFINITE)) return ZAN_ERR_ARG;
    CZanGuard timer(m_timerLock);
    {
        CZanGuard guard(m_mutex);
        if (!CZanString::IsEqual(m_pServer, server)) {
            free(m_pServer);
            m_pServer = CZanString::Clone(server);
        }
        m_uPort = port;
        m_uInterval = minutes;
    }
    SetTimer(minutes, enable);
    ResetState(0);
    SetState(enable ? 0 : 1);
    return ZAN_OK;
}

void IZanNetNtpClient::SetTimer(unsigned minutes, bool enable) {
    // Called with m_timerLock held, never m_mutex: Stop waits for a tick
    // whose query takes m_mutex.
    if (!m_pTimer) m_pTimer = IZanTimer::AcquireTimer();
    m_pTimer->Stop();
    if (enable)
        m_pTimer->Start(this, static_cast<ZanSignalHandler>(&IZanNetNtpClient::OnTimer),
                        minutes * 60000u, 0, true);
}

int IZanNetNtpClient::OnTimer(CZanObject* /*sender*/, unsigned /*event*/, void* /*param1*/,
                              void* /*param2*/) {
    UpdateTime();
    return 0;
}

int IZanNetNtpClient::UpdateTime() {
    char* server;
    unsigned short port;
    {
        CZanGuard guard(m_mutex);
        server = CZanString::Clone(m_pServer);
        port = m_uPort;
    }
    m_nLastResult = Query(server, port);
    free(server);
    return ZAN_OK;
}

int IZanNetNtpClient::Query(const char* server, unsigned short port) {
    if (CZanString::IsEmpty(server) || port == 0) return ZAN_ERR_ARG;
    CZanGuard guard(m_queryLock);
    if (!m_pSocket) m_pSocket = new CZanSocketUDP();
    // Connected: the system drops datagrams from any other address or port.
    int r = m_pSocket->OpenEx(server, port);
    if (r != ZAN_OK) return r;

    tag_NtpPacket request{};
    request.SetHeader(0, 3, NTP_MODE_CLIENT, 0, REQUEST_POLL, REQUEST_PRECISION);
    request.SetWord(NTP_WORD_ROOT_DELAY, REQUEST_ROOT);
    request.SetWord(NTP_WORD_ROOT_DISPERSION, REQUEST_ROOT);
    // All four stamps in nanoseconds: a clock read in milliseconds would
    // cost up to a millisecond, always late.
    const int64_t t1 = CZanTime::GetUnixTimeNS();
    const uint64_t transmit = (uint64_t)(uint32_t)(t1 / NS_PER_SECOND + (int64_t)NTP_UNIX_OFFSET)
                                  << 32 |
                              RandomFraction();
    request.SetStamp(NTP_WORD_TRANSMIT, transmit);
    r = m_pSocket->Send(&request, NTP_PACKET_SIZE, SEND_TIMEOUT_MS);
    tag_NtpPacket reply{};
    int64_t t4 = 0;
    if (r >= 0) r = Receive(transmit, &reply, t4);
    m_pSocket->Close();
    if (r != ZAN_OK) return r;
    // The arrival is the clock's reading less the time the reply waited to
    // be read; a clock that reads in whole milliseconds (an injected one)
    // can put that before the request went out, which no reply can be.
    t4 = std::max(t4, t1);

    // A server that is not synchronised itself has no time to give; nor has
    // one whose stamps count from 0 (an unset clock; RFC 5905 reserves 0 for
    // "time unknown") or from the Unix epoch (an unset clock of a system that
    // counts from 1970). A real server sends either second only once, in
    // 2036 and in 2106, which costs that one query.
    if (reply.Leap() == NTP_LEAP_UNSYNCHRONISED || reply.Stratum() == 0 ||
        reply.Stratum() > STRATUM_MAX || IsUnsetClock(reply.Word(NTP_WORD_RECEIVE)) ||
        IsUnsetClock(reply.Word(NTP_WORD_TRANSMIT)))
        return ZAN_ERR_FAIL;
    const int64_t span = EXCHANGE_MAX_MS * NS_PER_MS;
    if (t4 - t1 > span || t1 - t4 > span) return ZAN_ERR_FAIL;
    int64_t t2 = 0, t3 = 0;
    if (!StampToUnixNS(reply.Stamp(NTP_WORD_RECEIVE), t4, t2) ||
        !StampToUnixNS(reply.Stamp(NTP_WORD_TRANSMIT), t4, t3))
        return ZAN_ERR_FAIL;
    // No clock that keeps time stands before the day this library was built:
    // a server that does has lost its time (a device without a clock battery
    // that started again at 1970 or at its firmware's date, serving it). Our
    // own clock is not held to this: one that restarted at 1970 is set.
    const int64_t earliest = GetEarliestTime() * NS_PER_SECOND;
    if (t2 < earliest || t3 < earliest) return ZAN_ERR_FAIL;
    // RFC 5905: offset ((T2 - T1) + (T3 - T4)) / 2, delay (T4 - T1) - (T3 - T2).
    // A negative delay means the server's stamps are not of this exchange; a
    // long one leaves the offset up to half of it wrong.
    const int64_t offset = ((t2 - t1) + (t3 - t4)) / 2;
    const int64_t delay = (t4 - t1) - (t3 - t2);
    if (delay < 0 || delay > ROUND_TRIP_MAX_NS) return ZAN_ERR_FAIL;
    const int64_t rootDistance = (ShortToNS(reply.Word(NTP_WORD_ROOT_DELAY)) + delay) / 2 +
                                 ShortToNS(reply.Word(NTP_WORD_ROOT_DISPERSION));
    if (rootDistance > ROOT_DISTANCE_MAX_NS) return ZAN_ERR_FAIL;
    // The offset applies to the clock as it reads when it is set, not as it
    // read when the reply came; that time too must be one the clock holds.
    const int64_t at4 = t4 + offset;
    const int64_t now = CZanTime::GetUnixTimeNS() + offset;
    if (at4 < 0 || now < 0 || now / NS_PER_SECOND > CLOCK_MAX_SECONDS) return ZAN_ERR_FAIL;
    m_nLastOffsetNS = offset;
    m_nLastDelayNS = delay;

    // The clock is handed over in UTC: a local calendar time is ambiguous in
    // the hour repeated when summer time ends.
    CZanTime utc(nullptr, 1);
    utc.SetTime((long long)(at4 / NS_PER_SECOND));
    utc.SetMS((int)(at4 % NS_PER_SECOND / NS_PER_MS));
    utc.Dump();
    timespec ts{};
    ts.tv_sec = (time_t)(now / NS_PER_SECOND);
    ts.tv_nsec = (long)(now % NS_PER_SECOND);
    if (IZanSysTime* setter = IZanSysTime::Instance()) setter->UpdateSystemTime(ts);
    return ZAN_OK;
}

int64_t IZanNetNtpClient::GetEarliestTime() {
    return ZANNET_BUILD_DAY_UNIX;
}

int IZanNetNtpClient::Receive(uint64_t transmit, void* reply, int64_t& arrivedNs) {
    const uint64_t deadline = CZanTime::GetTimeMS() + REPLY_TIMEOUT_MS;
    for (;;) {
        if (m_bClosing) return ZAN_ERR_FAIL;
        uint64_t now = CZanTime::GetTimeMS();
        if (now >= deadline) return ZAN_SOCKET_ERR_TIMEOUT;
        uint32_t slice =
            deadline - now < STOP_SLICE_MS ? (uint32_t)(deadline - now) : STOP_SLICE_MS;
        unsigned char buf[256];
        int64_t waited = 0;
        int n = m_pSocket->RecvWaited(buf, sizeof(buf), slice, &waited);
        // When the reply came, not when this thread got to read it: on a
        // busy machine the two lie far apart, always the same way round.
        arrivedNs = CZanTime::GetUnixTimeNS() - waited;
        if (n == ZAN_SOCKET_ERR_TIMEOUT) continue;
        if (n < 0) return n;
        // Anything but a server's answer to this very request is dropped and
        // the wait goes on: a forged or late datagram cannot end the query.
        if (n != (int)NTP_PACKET_SIZE) continue;
        tag_NtpPacket p;
        memcpy(&p, buf, NTP_PACKET_SIZE);
        // A server answers a client's query in mode 4 (a broadcast is no
        // answer), in a version this client speaks.
        if (p.Version() < VERSION_MIN || p.Version() > VERSION_MAX) continue;
        if (p.Mode() != NTP_MODE_SERVER) continue;
        if (p.Stamp(NTP_WORD_ORIGINATE) != transmit) continue;
        memcpy(reply, &p, NTP_PACKET_SIZE);
        return ZAN_OK;
    }
}

unsigned IZanNetNtpClient::OnThread() {
    CZanMessageT message;
    while (IsRunning()) {
        if (ZanGetMessage(message, QUIT_WAIT_MS) == ZAN_OK && message.Command() == ZANMSG_QUIT)
            break;
        // A host that set an error on a client whose periodic query is off
        // gets one query a minute.
        if (GetError() != 0 && !CheckState(0)) {
            CZanGuard guard(m_timerLock);
            // Once: restarting an armed retry would query at every wake-up.
            if (m_pTimer && !(m_pTimer->IsStarted() && m_pTimer->GetInterval() == RETRY_MS)) {
                ZanPrintf("nexdbg=====>(%s):(%s)\n", TRACE_FILE, "IZanNetNtpClient::OnThread");
                m_pTimer->Stop();
                m_pTimer->Start(this, static_cast<ZanSignalHandler>(&IZanNetNtpClient::OnTimer),
                                RETRY_MS, 0, true);
            }
        }
    }
    return 0;
}
