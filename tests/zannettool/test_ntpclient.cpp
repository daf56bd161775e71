// NTP client and system-time setter: against the local chronyd of
// scripts/services.d/40-ntp.sh (cross-checked with python3-ntplib), against
// a scripted server that forges replies, and past 2036 under libfaketime.
// The clock setter is always replaced: no test sets the machine's clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../src/core/zannettool/ntppacket.h"
#include "nettest.h"
#include "zannetntpclient.h"
#include "zansystime.h"

namespace {

// Records every time the clock setter is given. Threads: the setter runs on
// the querying thread; m_lock guards m_times.
class CClock {
public:
    CClock() {
        IZanSysTime::SetClockSetter([this](const timespec& t) {
            const int64_t now = CZanTime::GetUnixTimeNS();
            const int64_t given = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
            std::lock_guard<std::mutex> g(m_lock);
            m_times.push_back(given / 1000000);
            m_ahead.push_back(given - now);
            return m_nResult.load();
        });
    }
    ~CClock() { IZanSysTime::SetClockSetter(nullptr); }
    // Each time given, in Unix ms.
    std::vector<int64_t> Times() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_times;
    }
    // How far each time given was ahead of the clock when it was given, ns.
    std::vector<int64_t> Ahead() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ahead;
    }
    std::atomic<int> m_nResult{0};

private:
    std::mutex m_lock;
    std::vector<int64_t> m_times, m_ahead;
};

// Counts the setter's listener calls. Threads: OnSet runs on the querying
// thread; the counters are atomics.
class CSetListener : public CZanObject {
public:
    int OnSet(CZanObject* /*sender*/, unsigned event, void*, void*) {
        ++m_nCalls;
        m_nEvent = (int)event;
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CSetListener::OnSet); }
    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nEvent{-1};
};

int64_t NowMS() {
    return CZanTime::GetUnixTimeMS();
}

// The wall clock as the peers read it: never the one a test injects into
// the client.
int64_t RealNowNS() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Unix ns (before 1970 too) as an NTP timestamp, seconds modulo the era.
uint64_t NtpStamp(int64_t unixNs) {
    int64_t seconds = unixNs / 1000000000, ns = unixNs % 1000000000;
    if (ns < 0) {
        ns += 1000000000;
        --seconds;
    }
    uint64_t fraction = ((uint64_t)ns << 32) / 1000000000;
    return ((uint64_t)(seconds + (int64_t)NTP_UNIX_OFFSET) & 0xFFFFFFFFull) << 32 | fraction;
}

int UdpSocket(unsigned short& port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, (sockaddr*)&a, sizeof(a));
    getsockname(fd, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    return fd;
}

// One reply a scripted server sends: built from the request it answers.
struct tag_Reply {
    int64_t serverOffsetMs;      // the server's clock minus ours
    int64_t serverOffsetNs = 0;  // and this much more
    unsigned leap = 0, version = 3, mode = NTP_MODE_SERVER, stratum = 2;
    bool wrongOriginate = false;
    bool otherPort = false;  // sent from another socket
    bool zeroTransmit = false;
    int64_t seconds = -1;  // when set: the receive and transmit seconds, fractions kept
    unsigned size = NTP_PACKET_SIZE;
    uint32_t rootDelay = 0, rootDispersion = 0;  // 16.16 seconds
    int64_t answerAfterMs = 0;                   // transmit stamp this much after the receive stamp
    int holdMs = 0;                              // sent this long after it was stamped
};

// A scripted NTP server on loopback: answers the first request with the
// given replies in order.
class CNtpPeer {
public:
    explicit CNtpPeer(std::vector<tag_Reply> replies) : m_replies(std::move(replies)) {
        m_fd = UdpSocket(m_port);
        m_other = UdpSocket(m_otherPort);
        m_thread = std::thread([this] { Run(); });
    }
    ~CNtpPeer() {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
        close(m_other);
    }
    unsigned short Port() const { return m_port; }

private:
    void Run() {
        tag_NtpPacket req{};
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return;
        if (recvfrom(m_fd, &req, sizeof(req), 0, (sockaddr*)&from, &len) != NTP_PACKET_SIZE) return;
        for (const tag_Reply& r : m_replies) {
            tag_NtpPacket out{};
            out.SetHeader(r.leap, r.version, r.mode, r.stratum, 4, 0xEC);
            uint64_t origin = req.Stamp(NTP_WORD_TRANSMIT);
            out.SetStamp(NTP_WORD_ORIGINATE, r.wrongOriginate ? origin ^ 1 : origin);
            out.SetWord(NTP_WORD_ROOT_DELAY, r.rootDelay);
            out.SetWord(NTP_WORD_ROOT_DISPERSION, r.rootDispersion);
            int64_t t = RealNowNS() + r.serverOffsetMs * 1000000 + r.serverOffsetNs;
            uint64_t receive = NtpStamp(t);
            uint64_t transmit = NtpStamp(t + r.answerAfterMs * 1000000);
            if (r.seconds >= 0) {
                receive = (uint64_t)r.seconds << 32 | (receive & 0xFFFFFFFFull);
                transmit = (uint64_t)r.seconds << 32 | (transmit & 0xFFFFFFFFull);
            }
            out.SetStamp(NTP_WORD_RECEIVE, receive);
            out.SetStamp(NTP_WORD_TRANSMIT, r.zeroTransmit ? 0 : transmit);
            // The server holding its answer: what the client must not take.
            if (r.holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.holdMs));
            char buf[64] = {0};
            memcpy(buf, &out, sizeof(out));
            sendto(r.otherPort ? m_other : m_fd, buf, r.size, 0, (sockaddr*)&from, len);
        }
    }

    std::vector<tag_Reply> m_replies;
    int m_fd, m_other;
    unsigned short m_port = 0, m_otherPort = 0;
    std::thread m_thread;
};

class NtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(IZanNetNtpClient::Initialize(), 0);
        m_pClient = IZanNetNtpClient::Instance();
        ASSERT_EQ(IZanSysTime::Instance()->AttachCB(&m_listener, m_listener.Handler()), 0);
    }
    void TearDown() override {
        IZanTimer::SetManualMode(false);
        IZanNetNtpClient::Invalidate();
    }
    // One query now against 127.0.0.1:port.
    int Query(unsigned short port) {
        EXPECT_EQ(m_pClient->SetcClient("127.0.0.1", port, 60, false), 0);
        EXPECT_EQ(m_pClient->UpdateTime(), 0);
        return m_pClient->GetLastResult();
    }

    CClock m_clock;
    CSetListener m_listener;
    IZanNetNtpClient* m_pClient = nullptr;
};

const int64_t AHEAD_MS = 1000000;    // the genuine server's clock runs ahead this much
const int64_t FORGED_MS = 50000000;  // what a forged reply claims

}  // namespace

TEST_F(NtpClient, AgreesWithNtplibAgainstChronyAndSetsTheClockOnce) {
    const char* p = getenv("ZAN_NTP_PORT");
    ZAN_REQUIRE(p, "chronyd (ZAN_NTP_PORT)");
    const unsigned short port = (unsigned short)atoi(p);
    ASSERT_EQ(Query(port), 0);
    auto times = m_clock.Times();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_LT(std::llabs(times[0] - NowMS()), 1000);
    EXPECT_EQ(m_listener.m_nCalls, 1);
    EXPECT_EQ(m_listener.m_nEvent, 1);

    int status = 0;
    std::string out = RunCommand(
        "/usr/bin/python3 -c \"import ntplib; print(ntplib.NTPClient().request('127.0.0.1', "
        "port=" +
            std::to_string(port) + ", version=3).offset)\"",
        status);
    ASSERT_EQ(status, 0) << out;
    const double theirs = atof(out.c_str()) * 1000.0;
    EXPECT_LT(std::fabs((double)m_pClient->GetLastOffsetMS() - theirs), 10.0)
        << "ours " << m_pClient->GetLastOffsetMS() << " ms, ntplib " << theirs << " ms";
}

// A datagram that does not answer this very request is dropped and the
// genuine answer still counts; an answer from a server that is not
// synchronised, or one whose stamps cannot bound the error of the time it
// gives, is refused. Either way nothing forged reaches the clock.
TEST_F(NtpClient, ForgedAndUnsynchronisedRepliesNeverSetTheClock) {
    tag_Reply genuine{AHEAD_MS};
    auto forged = [](const std::function<void(tag_Reply&)>& edit) {
        tag_Reply r{FORGED_MS};
        edit(r);
        return r;
    };
    // Just inside the 2^31 s that the era nearest our clock reaches back.
    const int64_t years68Ms = -(int64_t)68 * 31556952 * 1000;
    struct {
        const char* what;
        tag_Reply forged;
        bool thenGenuine;  // the real answer follows the forged one
    } rows[] = {
        {"wrong originate", forged([](tag_Reply& r) { r.wrongOriginate = true; }), true},
        {"another source port", forged([](tag_Reply& r) { r.otherPort = true; }), true},
        {"47 bytes", forged([](tag_Reply& r) { r.size = 47; }), true},
        {"client mode", forged([](tag_Reply& r) { r.mode = NTP_MODE_CLIENT; }), true},
        {"broadcast mode", forged([](tag_Reply& r) { r.mode = NTP_MODE_BROADCAST; }), true},
        {"version 2", forged([](tag_Reply& r) { r.version = 2; }), true},
        {"version 5", forged([](tag_Reply& r) { r.version = 5; }), true},
        {"version 7", forged([](tag_Reply& r) { r.version = 7; }), true},
        {"leap 3", forged([](tag_Reply& r) { r.leap = NTP_LEAP_UNSYNCHRONISED; }), false},
        {"stratum 0", forged([](tag_Reply& r) { r.stratum = 0; }), false},
        {"stratum 16", forged([](tag_Reply& r) { r.stratum = 16; }), false},
        {"stratum 17", forged([](tag_Reply& r) { r.stratum = 17; }), false},
        {"stratum 255", forged([](tag_Reply& r) { r.stratum = 255; }), false},
        {"zero transmit", forged([](tag_Reply& r) { r.zeroTransmit = true; }), false},
        {"seconds 0", forged([](tag_Reply& r) { r.seconds = 0; }), false},
        // An unset device clock that counts from the Unix epoch.
        {"1970-01-01 00:00:00", forged([](tag_Reply& r) { r.seconds = NTP_UNIX_OFFSET; }), false},
        // A server whose clock started again at 1970, or stands at 2000: it
        // is before this library was built.
        {"1970-01-01 00:00:01", forged([](tag_Reply& r) { r.seconds = NTP_UNIX_OFFSET + 1; }),
         false},
        {"1970-01-02 00:00:00", forged([](tag_Reply& r) { r.seconds = NTP_UNIX_OFFSET + 86400; }),
         false},
        {"2000-01-01 00:00:00",
         forged([](tag_Reply& r) { r.seconds = NTP_UNIX_OFFSET + 946684800; }), false},
        {"a second before the build day", forged([](tag_Reply& r) {
             r.seconds = (int64_t)NTP_UNIX_OFFSET + IZanNetNtpClient::GetEarliestTime() - 1;
         }),
         false},
        {"68 years back", forged([&](tag_Reply& r) { r.serverOffsetMs = years68Ms; }), false},
        {"negative round trip", forged([](tag_Reply& r) { r.answerAfterMs = 6000 * 1000; }), false},
        {"largest root delay and dispersion", forged([](tag_Reply& r) {
             r.rootDelay = 0xFFFFFFFF;
             r.rootDispersion = 0xFFFFFFFF;
         }),
         false},
        {"root dispersion 1.5 s", forged([](tag_Reply& r) { r.rootDispersion = 0x00018000; }),
         false},
        {"root delay 2.5 s", forged([](tag_Reply& r) { r.rootDelay = 0x00028000; }), false},
        // Longer than the 1 s round trip the client takes.
        {"reply held 1.3 s", forged([](tag_Reply& r) { r.holdMs = 1300; }), false},
    };
    for (auto& row : rows) {
        std::vector<tag_Reply> script = {row.forged};
        if (row.thenGenuine) script.push_back(genuine);
        size_t before = m_clock.Times().size();
        int result;
        {
            CNtpPeer peer(script);
            result = Query(peer.Port());
        }
        auto times = m_clock.Times();
        if (row.thenGenuine) {
            EXPECT_EQ(result, 0) << row.what;
            ASSERT_EQ(times.size(), before + 1) << row.what;
            EXPECT_LT(std::llabs(times.back() - (NowMS() + AHEAD_MS)), 2000) << row.what;
            EXPECT_NEAR((double)m_pClient->GetLastOffsetMS(), (double)AHEAD_MS, 2000) << row.what;
        } else {
            EXPECT_EQ(result, -1) << row.what;
            EXPECT_EQ(times.size(), before) << row.what;
        }
    }
}

// The earliest time a server may give is the day the library was built: a
// server at its first second is believed, and the clock is set to it.
TEST_F(NtpClient, AServerAtTheBuildDayStillSetsTheClock) {
    const int64_t earliest = IZanNetNtpClient::GetEarliestTime();
    // Built today or earlier, on a whole day.
    ASSERT_LE(earliest, RealNowNS() / 1000000000);
    ASSERT_EQ(earliest % 86400, 0);
    tag_Reply reply{0};
    reply.seconds = (int64_t)NTP_UNIX_OFFSET + earliest;
    {
        CNtpPeer peer({reply});
        EXPECT_EQ(Query(peer.Port()), 0);
    }
    auto times = m_clock.Times();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_LT(std::llabs(times[0] - earliest * 1000), 2000);
}

// The step has no bound: a device whose clock restarted at 1970 is set to
// the server's time, decades ahead.
TEST_F(NtpClient, AClockThatRestartedAt1970IsStillSet) {
    const int64_t realStartMs = RealNowNS() / 1000000;
    // Our clock runs from 1970-01-01 00:16:40 UTC.
    CZanTime::SetClock([realStartMs] { return RealNowNS() / 1000000 - realStartMs + 1000000; });
    int result;
    {
        CNtpPeer peer({tag_Reply{0}});
        result = Query(peer.Port());
    }
    CZanTime::SetClock(nullptr);
    EXPECT_EQ(result, 0);
    auto times = m_clock.Times();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_LT(std::llabs(times[0] - RealNowNS() / 1000000), 2000);
}

// A clock that reads in whole milliseconds can put the reply's arrival (the
// reading less the time it waited to be read) before the request went out:
// here ours stands still, so every query saw a negative round trip.
TEST_F(NtpClient, AClockInWholeMillisecondsStillSetsTheTime) {
    const int64_t frozenMs = RealNowNS() / 1000000;
    CZanTime::SetClock([frozenMs] { return frozenMs; });
    int result;
    {
        CNtpPeer peer({tag_Reply{0}});
        result = Query(peer.Port());
    }
    CZanTime::SetClock(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_clock.Times().size(), 1u);
}

// The four time stamps and the time handed to the setter keep the fraction
// of a millisecond. The scripted server's clock is 0.4 ms ahead of ours and
// it stamps receipt and answer at one instant, so the standard offset is
// off by at most half the round trip; the setter gets that offset on the
// clock as it reads when setting it.
TEST_F(NtpClient, OffsetAndSetTimeKeepTheFractionOfAMillisecond) {
    const int64_t ahead = 400000;
    for (int i = 0; i < 5; ++i) {
        tag_Reply reply{0};
        reply.serverOffsetNs = ahead;
        CNtpPeer peer({reply});
        ASSERT_EQ(Query(peer.Port()), 0);
        const int64_t offset = m_pClient->GetLastOffsetNS();
        const int64_t delay = m_pClient->GetLastDelayNS();
        ASSERT_GE(delay, 0);
        EXPECT_LE(std::llabs(offset - ahead), delay / 2 + 2) << "delay " << delay << " ns";
        // Read after the time was computed, the clock can only have moved on.
        EXPECT_LE(m_clock.Ahead().back(), offset + 1000);
    }
    // Times passed through milliseconds would all be whole ones.
    bool fraction = false;
    for (int64_t a : m_clock.Ahead()) fraction |= a % 1000000 != 0;
    EXPECT_TRUE(fraction);
}

// The timer drives the queries; a period that would not fit the timer's
// milliseconds is refused instead of wrapping, and a refused call keeps the
// settings before it.
TEST_F(NtpClient, TimerQueriesEveryPeriodUntilDisabled) {
    const char* p = getenv("ZAN_NTP_PORT");
    ZAN_REQUIRE(p, "chronyd (ZAN_NTP_PORT)");
    const unsigned short port = (unsigned short)atoi(p);
    IZanTimer::SetManualMode(true);
    ASSERT_EQ(m_pClient->SetcClient("127.0.0.1", port, 60, true), 0);
    IZanTimer::TickAll(1);  // the first query comes at once
    EXPECT_EQ(m_clock.Times().size(), 1u);
    EXPECT_EQ(m_pClient->SetcClient("127.0.0.1", port, 71583, true), -4);  // > 2^32 ms
    EXPECT_EQ(m_pClient->SetcClient("127.0.0.1", port, 0, true), -4);
    EXPECT_EQ(m_pClient->SetcClient("", port, 60, true), -4);
    IZanTimer::TickAll(60 * 60000);
    EXPECT_EQ(m_clock.Times().size(), 2u);
    ASSERT_EQ(m_pClient->SetcClient("127.0.0.1", port, 60, false), 0);
    IZanTimer::TickAll(3 * 60 * 60000);
    EXPECT_EQ(m_clock.Times().size(), 2u);
    EXPECT_EQ(m_pClient->SetcClient("127.0.0.1", port, 71582, true), 0);  // fits
}

// 02:30 on the last Sunday of October happens twice in Berlin; the clock
// must get the instant the server meant (00:30 UTC), not the later reading
// of the hour. The year after the library's build day, as no earlier time
// is taken from a server.
TEST_F(NtpClient, SetsTheRightInstantInTheRepeatedHour) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const time_t earliest = (time_t)IZanNetNtpClient::GetEarliestTime();
    tm built{}, day{};
    gmtime_r(&earliest, &built);
    day.tm_year = built.tm_year + 1;
    day.tm_mon = 9;  // October
    day.tm_mday = 31;
    day.tm_min = 30;
    time_t last = timegm(&day);
    gmtime_r(&last, &day);
    const int64_t meant = ((int64_t)last - (int64_t)day.tm_wday * 86400) * 1000;
    {
        CNtpPeer peer({tag_Reply{meant - NowMS()}});
        EXPECT_EQ(Query(peer.Port()), 0);
    }
    auto times = m_clock.Times();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_LT(std::llabs(times[0] - meant), 1000) << "off by " << times[0] - meant << " ms";
}

// Past 2036-02-07 the 32-bit NTP seconds wrap; the client unfolds them into
// the right era. This test runs itself again with its clock moved to 2036
// by libfaketime, against chronyd (which keeps the real time) and against
// a scripted server whose clock is past 2036 as well.
TEST_F(NtpClient, WorksPast2036) {
    const char* p = getenv("ZAN_NTP_PORT");
    ZAN_REQUIRE(p, "chronyd (ZAN_NTP_PORT)");
    const unsigned short port = (unsigned short)atoi(p);
    if (const char* real = getenv("ZAN_NTP_REAL_MS")) {
        // The run under the moved clock.
        ASSERT_GT(NowMS(), 2085978496000LL);  // 2036-02-07 06:28:16 UTC
        // chronyd still lives in the real time; a server that lives past
        // 2036 too sends seconds of the next era.
        ASSERT_EQ(Query(port), 0);
        {
            CNtpPeer peer({tag_Reply{AHEAD_MS}});
            ASSERT_EQ(Query(peer.Port()), 0);
        }
        auto times = m_clock.Times();
        ASSERT_EQ(times.size(), 2u);
        EXPECT_LT(std::llabs(times[0] - atoll(real)), 5000);
        EXPECT_LT(std::llabs(times[1] - (NowMS() + AHEAD_MS)), 5000);
        return;
    }
    const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    ZAN_REQUIRE(access(lib, R_OK) == 0, "libfaketime");
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // Under ASan the allocator's first look at the clock (for returning
    // memory to the system) would start libfaketime, which allocates: with
    // that return off, the run cannot wait on itself.
    std::string cmd = std::string("ZAN_NTP_REAL_MS=") + std::to_string(NowMS()) +
                      " FAKETIME='@2036-03-01 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1"
                      " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:"
                      "allocator_release_to_os_interval_ms=-1 LD_PRELOAD=" +
                      lib + " '" + self + "' --gtest_filter=NtpClient.WorksPast2036 2>&1";
    int status = 0;
    std::string out = RunCommand(cmd, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(SysTime, ListenersHearOnlyClocksActuallySet) {
    ASSERT_EQ(IZanSysTime::Initialize(), 0);
    IZanSysTime* st = IZanSysTime::Instance();
    EXPECT_EQ(IZanSysTime::Initialize(), -7);
    EXPECT_EQ(IZanSysTime::Instance(), st);
    CClock clock;
    CSetListener l;
    ASSERT_EQ(st->AttachCB(&l, l.Handler()), 0);
    CZanTime t;
    EXPECT_EQ(st->UpdateSystemTime(nullptr), -4);
    clock.m_nResult = -1;  // the system refuses
    EXPECT_EQ(st->UpdateSystemTime(&t), 0);
    EXPECT_EQ(l.m_nCalls, 0);
    clock.m_nResult = 0;
    EXPECT_EQ(st->UpdateSystemTime(&t), 0);
    EXPECT_EQ(l.m_nCalls, 1);
    EXPECT_EQ(l.m_nEvent, 1);
    ASSERT_EQ(st->DetachCB(&l, l.Handler()), 0);
    EXPECT_EQ(st->UpdateSystemTime(&t), 0);
    EXPECT_EQ(l.m_nCalls, 1);
    EXPECT_EQ(clock.Times().size(), 3u);
    EXPECT_EQ(IZanSysTime::Invalidate(), 0);
    EXPECT_EQ(IZanSysTime::Instance(), nullptr);
}
