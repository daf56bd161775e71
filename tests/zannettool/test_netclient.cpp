// Client core: job queue order, limits, defaults, and the reply reader.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "nettest.h"
#include "zantest/fastclock.h"
#include "zantest/loopback.h"
#include "zantest/scriptpeer.h"
#include "zannetclient.h"
#include "zantime.h"

namespace {

// A job that reports a fixed result; while its gate is closed the head
// step waits, so the worker can be held inside a job.
class CGate {
public:
    void Open() {
        std::lock_guard<std::mutex> g(m_lock);
        m_bOpen = true;
        m_cond.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> g(m_lock);
        m_cond.wait(g, [&] { return m_bOpen; });
    }
    void Entered() {
        std::lock_guard<std::mutex> g(m_lock);
        m_bEntered = true;
        m_cond.notify_all();
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> g(m_lock);
        m_cond.wait(g, [&] { return m_bEntered; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bOpen = false;
    bool m_bEntered = false;
};

class CTestConn : public IZanNetClientConn {
public:
    using IZanNetClientConn::IZanNetClientConn;
    int m_nResult = 0;
    CGate* m_pGate = nullptr;
    std::string m_strHostSeen;
    bool m_bWaitForStop = false;  // the data step runs until told to stop

    // Reply reader access for the reader tests.
    int Connect(unsigned short port) {
        m_pSocket = new CZanSocketTCP();
        return m_pSocket->Open("127.0.0.1", port);
    }
    using IZanNetClientConn::RecvResponse;
    using IZanNetClientConn::SendCommand;
    using IZanNetClientConn::WaitDelivered;
    int Send(const std::string& data, uint32_t ms) {
        return SendAll(m_pSocket, data.data(), (unsigned)data.size(), ms);
    }
    // Keeps the client's system from taking much more than bytes at once,
    // so a send waits for the peer.
    void LimitSendBuffer(int bytes) {
        setsockopt(m_pSocket->GetHandle(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
    }
    CZanSocketTCP* Socket() { return m_pSocket; }

private:
    int SendHead() override {
        m_strHostSeen = GetHost() ? GetHost() : "";
        if (m_pGate && !m_bWaitForStop) {
            m_pGate->Entered();
            m_pGate->Wait();
        }
        return m_nResult;
    }
    int SendData() override {
        if (!m_bWaitForStop) return 0;
        if (m_pGate) m_pGate->Entered();
        while (!IsStopped()) usleep(1000);
        return -1;
    }
    int SendTail() override { return 0; }
};

class CTestClient : public IZanNetClient {
public:
    explicit CTestClient(unsigned maxConns) : IZanNetClient("Test Client", maxConns) {}
    ~CTestClient() override { ThreadStop(); }

    // True while another thread holds the client's lock.
    bool LockedElsewhere() {
        if (m_mutex.Enter(0) != ZAN_OK) return true;
        m_mutex.Leave();
        return false;
    }

private:
    IZanNetClientConn* NewConn(unsigned chunkSize, bool isTest) override {
        return new CTestConn(chunkSize, isTest);
    }
};

CTestConn* NewJob(CTestClient& client, int result, bool test = false) {
    IZanNetClientConn* conn = nullptr;
    EXPECT_EQ(test ? client.CreateConnTest(conn, 0) : client.CreateConn(conn, 0), 0);
    auto* job = static_cast<CTestConn*>(conn);
    job->SetServer("127.0.0.1", 21);
    job->SetUserPasswd("u", "p");
    job->m_nResult = result;
    return job;
}

}  // namespace

TEST(NetClientQueue, TestJobRunsFirstAndEveryListenerHearsEveryResultInOrder) {
    CTestClient client(0);
    CResultListener a, b;
    ASSERT_EQ(client.Attach(&a, a.Handler()), 0);
    ASSERT_EQ(client.Attach(&b, b.Handler()), 0);
    // Queued before the worker starts, so the order is the worker's alone.
    for (int r : {-101, -102, -103}) ASSERT_EQ(client.Send(NewJob(client, r)), 0);
    ASSERT_EQ(client.Send(NewJob(client, -24, true)), 0);
    ASSERT_EQ(client.ThreadStart(), 0);
    ASSERT_TRUE(a.WaitCount(4));
    ASSERT_TRUE(b.WaitCount(4));
    for (CResultListener* l : {&a, &b}) {
        auto r = l->Results();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].result, -24);
        EXPECT_EQ(r[0].isTest, 1);
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(r[i].result, -100 - i);
            EXPECT_EQ(r[i].isTest, 0);
        }
        for (unsigned e : l->Events()) EXPECT_EQ(e, 0u);
    }
    EXPECT_EQ(client.Detach(&a, a.Handler()), 0);
}

TEST(NetClientQueue, FullQueueAndSecondTestAreRefused) {
    CTestClient client(2);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(client.Send(NewJob(client, 0)), 0);
    IZanNetClientConn* conn = reinterpret_cast<IZanNetClientConn*>(1);
    EXPECT_EQ(client.CreateConn(conn, 0), -8);
    EXPECT_EQ(conn, nullptr);

    // A job made before the queue filled is refused by Send and stays ours.
    CTestClient other(1);
    CTestConn* early = NewJob(other, 0);
    ASSERT_EQ(other.Send(NewJob(other, 0)), 0);
    EXPECT_EQ(other.Send(early), -8);
    IZanNetClientConn* mine = early;
    EXPECT_EQ(other.DestroyConn(mine), 0);
    EXPECT_EQ(mine, nullptr);

    CTestConn* t1 = NewJob(client, 0, true);
    CTestConn* t2 = NewJob(client, 0, true);
    ASSERT_EQ(client.Send(t1), 0);
    EXPECT_EQ(client.CreateConnTest(conn, 0), -17);
    EXPECT_EQ(client.Send(t2), -17);
    delete t2;
    EXPECT_EQ(client.Send(nullptr), -4);
    // Jobs left queued are deleted with the client, without listener calls.
}

TEST(NetClientQueue, WhileAJobRunsTheQueueHasRoomAgainAndTheTestJumpsAhead) {
    CTestClient client(2);
    CResultListener l;
    client.Attach(&l, l.Handler());
    CGate gate;
    CTestConn* first = NewJob(client, 1);
    first->m_pGate = &gate;
    ASSERT_EQ(client.Send(first), 0);
    ASSERT_EQ(client.ThreadStart(), 0);
    gate.WaitEntered();
    EXPECT_EQ(client.GetState(), 1u);
    ASSERT_EQ(client.Send(NewJob(client, 2)), 0);
    ASSERT_EQ(client.Send(NewJob(client, 3)), 0);
    IZanNetClientConn* conn = nullptr;
    EXPECT_EQ(client.CreateConn(conn, 0), -8);
    ASSERT_EQ(client.Send(NewJob(client, 9, true)), 0);
    gate.Open();
    ASSERT_TRUE(l.WaitCount(4));
    auto r = l.Results();
    std::vector<int> got;
    for (auto& x : r) got.push_back(x.result);
    EXPECT_EQ(got, (std::vector<int>{1, 9, 2, 3}));
}

// Shutting the client down stops the job it runs instead of waiting for a
// job that would never end on its own.
TEST(NetClientQueue, StoppingTheClientStopsTheRunningJob) {
    CTestClient client(0);
    CResultListener l;
    client.Attach(&l, l.Handler());
    CGate gate;
    CTestConn* job = NewJob(client, 0);
    job->m_bWaitForStop = true;
    job->m_pGate = &gate;
    ASSERT_EQ(client.Send(job), 0);
    ASSERT_EQ(client.Send(NewJob(client, 5)), 0);
    ASSERT_EQ(client.ThreadStart(), 0);
    gate.WaitEntered();
    client.ThreadStop();
    auto r = l.Results();
    ASSERT_EQ(r.size(), 1u);  // the queued job never ran
    EXPECT_EQ(r[0].result, -1);
}

// An idle worker sleeps until something comes: a stop request and a test
// job each wake it at once instead of at the end of a polling interval.
// Only the wake itself is timed (starting threads under a sanitizer on a
// loaded machine takes what it takes), and the median of twenty against a
// fraction of the 100 ms a polling worker would take on average.
TEST(NetClientQueue, IdleWorkerWakesAtOnce) {
    using Clock = std::chrono::steady_clock;
    auto median = [](std::vector<Clock::duration> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<Clock::duration> stops, tests;
    for (int i = 0; i < 20; ++i) {
        CTestClient client(0);
        ASSERT_EQ(client.ThreadStart(), 0);
        const auto t0 = Clock::now();
        client.ThreadStop();
        stops.push_back(Clock::now() - t0);
    }
    EXPECT_LT(median(stops), std::chrono::milliseconds(25));

    CTestClient client(0);
    CResultListener l;
    client.Attach(&l, l.Handler());
    ASSERT_EQ(client.ThreadStart(), 0);
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        ASSERT_EQ(client.Send(NewJob(client, i, true)), 0);
        ASSERT_TRUE(l.WaitCount((size_t)i + 1));
        tests.push_back(Clock::now() - t0);
    }
    EXPECT_LT(median(tests), std::chrono::milliseconds(25));
}

TEST(NetClientQueue, DefaultsReachOnlyJobsThatUseThem) {
    CTestClient client(0);
    CResultListener l;
    client.Attach(&l, l.Handler());
    EXPECT_EQ(client.SetServer(nullptr, 1), -4);
    EXPECT_EQ(client.SetServer("", 1), -4);
    EXPECT_EQ(client.SetUserPasswd("u", ""), -4);
    ASSERT_EQ(client.SetServer("127.0.0.2", 2121), 0);
    ASSERT_EQ(client.SetUserPasswd("du", "dp"), 0);

    // A job with nothing set still runs with the defaults; one without
    // defaults and without a host fails -1 without connecting.
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(client.CreateConn(conn, 0), 0);
    ASSERT_EQ(client.Send(conn), 0);
    ASSERT_EQ(client.CreateConn(conn, 0), 0);
    conn->SetUseDefault(false);
    ASSERT_EQ(client.Send(conn), 0);
    ASSERT_EQ(client.ThreadStart(), 0);
    ASSERT_TRUE(l.WaitCount(2));
    auto r = l.Results();
    EXPECT_EQ(r[0].result, 0);
    EXPECT_EQ(r[1].result, -1);
}

TEST(NetClientConn, SettersRefuseEmptyValuesAndLineBreaks) {
    CTestConn c;
    struct {
        const char* user;
        const char* pass;
        int expect;
    } rows[] = {
        {"u", "p", 0},    {nullptr, "p", -4},       {"u", nullptr, -4},
        {"", "p", -4},    {"u\r\nDELE x", "p", -4}, {"u", "p\nSITE x", -4},
        {"u", "p\r", -4},
    };
    for (auto& row : rows) EXPECT_EQ(c.SetUserPasswd(row.user, row.pass), row.expect) << row.user;
    EXPECT_EQ(c.SetServer("host\r\n", 21), -4);
    EXPECT_EQ(c.SetServer("127.0.0.1", 21), 0);
}

// One reply per call whatever the reads look like: multi-line replies are
// read to their closing line, and bytes after a reply wait for the next call.
TEST(NetClientConn, ReplyReaderReadsWholeRepliesAndKeepsTheRest) {
    struct {
        std::vector<std::string> chunks;
        std::vector<unsigned> codes;
        std::vector<std::string> texts;
    } rows[] = {
        {{"220 ready\r\n"}, {220}, {"ready"}},
        {{"22", "0 split", " reply\r\n"}, {220}, {"split reply"}},
        {{"230-Welcome\r\n230-second line\r\n 230 not the end\r\n230 done\r\n"},
         {230},
         {"Welcome\r\n230-second line\r\n 230 not the end\r\n230 done"}},
        {{"211-Features:\r\n SIZE\r\n", "211 End\r\n257 \"/\"\r\n"}, {211, 257}, {"", "\"/\""}},
        {{"331 pw\r\n230 ok\r\n250 cwd\r\n"}, {331, 230, 250}, {"pw", "ok", "cwd"}},
        {{"150 go\n226 done\n"}, {150, 226}, {"go", "done"}},
    };
    for (auto& row : rows) {
        zantest::CScriptPeer peer(row.chunks);
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0);
        for (size_t i = 0; i < row.codes.size(); ++i) {
            unsigned code = 0;
            CZanString text(0, 5);
            ASSERT_EQ(c.RecvResponse(code, &text), 0) << row.chunks[0];
            EXPECT_EQ(code, row.codes[i]);
            if (!row.texts[i].empty()) {
                EXPECT_EQ(std::string(text.GetBuffer()), row.texts[i]);
            }
        }
    }
}

TEST(NetClientConn, ReplyReaderMatchesCodesAndRefusesBadReplies) {
    {
        zantest::CScriptPeer peer({"226 ok\r\n250 ok\r\n550 no\r\n"});
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0);
        EXPECT_EQ(c.RecvResponse({"226", "250"}, nullptr), 0);
        EXPECT_EQ(c.RecvResponse({"226", "250"}, nullptr), 0);
        EXPECT_EQ(c.RecvResponse("226", nullptr), -1);
    }
    for (const char* bad : {"22\r\n", "hello\r\n", "2x0 no\r\n"}) {
        zantest::CScriptPeer peer({bad});
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0);
        unsigned code = 7;
        EXPECT_EQ(c.RecvResponse(code, nullptr), -1) << bad;
    }
    {
        // The peer leaves in the middle of a multi-line reply.
        zantest::CScriptPeer peer({"220-one\r\n"}, true);
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0);
        unsigned code = 0;
        EXPECT_LT(c.RecvResponse(code, nullptr), -1);
    }
}

TEST(NetClientConn, CommandsGoOutWhole) {
    zantest::CScriptPeer peer({});
    {
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0);
        std::string big(100000, 'x');
        ASSERT_EQ(c.SendCommand("NOOP", big.c_str()), 0);
    }
    peer.WaitReceived(100007);
    EXPECT_EQ(peer.Received().size(), 100007u);
}

namespace {

// A peer that reads a request through a small window at rate bytes a second
// (0: never), or, with burstGapMs, rate bytes at a time that far apart (a
// server with an upload rate limit), then answers "250 ok" once it has size
// bytes. With mss, it asks for segments of that size, as a path of small
// packets does.
class CSlowReader {
public:
    CSlowReader(size_t size, size_t rate, int mss = 0, unsigned burstGapMs = 0) {
        m_listen = zantest::ListenLoopback(m_port);
        int small = 4096;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        if (mss) setsockopt(m_listen, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(mss));
        m_thread = std::thread([this, size, rate, burstGapMs] {
            int c = -1;
            while (!m_stop && c < 0) {
                pollfd p{m_listen, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) c = accept(m_listen, nullptr, nullptr);
            }
            const auto start = std::chrono::steady_clock::now();
            size_t got = 0;
            char buf[4096];
            while (!m_stop && c >= 0 && got < size) {
                const double s =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double allowed = burstGapMs
                                           ? (double)rate * (1 + (unsigned)(s * 1000 / burstGapMs))
                                           : s * (double)rate;
                if ((double)got >= allowed) {
                    usleep(5000);
                    continue;
                }
                ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0) break;
                got += (size_t)n;
            }
            if (got == size) send(c, "250 ok\r\n", 8, MSG_NOSIGNAL);
            while (!m_stop) usleep(5000);
            if (c >= 0) close(c);
        });
    }
    ~CSlowReader() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    unsigned short Port() const { return m_port; }

private:
    int m_listen;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// The reply's wait counts from when the peer holds the request: a request
// that the client's system still holds for more than the reply time-out
// when it has been written (a mail crossing a slow link) is answered, not
// timed out. A peer that reads nothing times out within the stated bound.
// The client's clock runs five times fast, so its 10 s take 2 s.
TEST(NetClientConn, ReplyWaitStartsWhenThePeerHoldsTheRequest) {
    constexpr uint64_t FAST = 5;
    constexpr size_t RATE = 128 * 1024;
    zantest::CFastTickClock fast(FAST);
    struct {
        const char* what;
        size_t rate;
        int expect;
        uint64_t boundMs;  // real time the reply's wait may take
    } rows[] = {
        // Six seconds of reading: more than twice the reply time-out.
        {"slow reader", RATE, 0, 60000},
        {"stalled reader", 0, ZAN_SOCKET_ERR_TIMEOUT, ZANNET_REPLY_TIMEOUT_MS / FAST + 8000},
    };
    const std::string request(6 * RATE - 7, 'x');  // with "DATA " and the line end
    for (auto& row : rows) {
        CSlowReader peer(request.size() + 7, row.rate);
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0) << row.what;
        ASSERT_EQ(c.SendCommand("DATA", request.c_str()), 0) << row.what;
        const uint64_t start = CZanTime::GetSteadyMS();
        unsigned code = 0;
        EXPECT_EQ(c.RecvResponse(code, nullptr), row.expect) << row.what;
        EXPECT_LE(CZanTime::GetSteadyMS() - start, row.boundMs) << row.what;
        EXPECT_EQ(code, row.expect == 0 ? 250u : 0u) << row.what;
    }
}

// A send's time-out measures the peer's silence, not the socket's room.
// Over a path of small packets the client's system holds a few hundred KB
// and, once full, reports room only after a whole piece has been taken
// (about a second here): a request read slowly through a small window goes
// out whole, as the peer acknowledges bytes all the while. A peer that
// reads a few KiB at a time with pauses far longer than the silence
// allowed (an upload rate limit) is alive while its system answers the
// probes of its closed window: the send, and the wait for the end of what
// was sent, go through. A peer that reads nothing fails once its window
// has been closed for the final reply wait, not before.
TEST(NetClientConn, SendWaitsWhileThePeerAcknowledges) {
    constexpr uint32_t STILL_MS = 400;
    constexpr uint32_t PROGRAM_MS = 2500;
    constexpr size_t RATE = 64 * 1024;
    constexpr int MSS = 1000;
    constexpr size_t BURST = 16 * 1024;
    constexpr unsigned GAP_MS = 1000;
    static_assert(GAP_MS > 2 * STILL_MS && PROGRAM_MS > 2 * GAP_MS);
    // Well past what the client's system takes at once; eight seconds.
    const std::string line = "DATA " + std::string(8 * RATE, 'x') + "\r\n";
    // Three bursts.
    const std::string burstLine = "DATA " + std::string(3 * BURST - 7, 'x') + "\r\n";
    enum class EWait { SEND, DELIVERED };
    struct {
        const char* what;
        const std::string& data;
        size_t rate;
        int mss;
        unsigned gapMs;
        EWait wait;  // where the client waits for the peer
        int expect;
        uint64_t leastMs, mostMs;  // real time the send and the wait may take
    } rows[] = {
        {"slow reader", line, RATE, MSS, 0, EWait::SEND, 0, 0, 60000},
        {"reader in bursts, send", burstLine, BURST, 0, GAP_MS, EWait::SEND, 0, 0, 60000},
        {"reader in bursts, end", burstLine, BURST, 0, GAP_MS, EWait::DELIVERED, 0, 0, 60000},
        {"stalled reader", line, 0, MSS, 0, EWait::SEND, ZAN_SOCKET_ERR_TIMEOUT, PROGRAM_MS,
         PROGRAM_MS + 8000},
    };
    for (auto& row : rows) {
        CSlowReader peer(row.data.size(), row.rate, row.mss, row.gapMs);
        CTestConn c;
        ASSERT_EQ(c.Connect(peer.Port()), 0) << row.what;
        ASSERT_EQ(c.SetFinalReplyWait(PROGRAM_MS), 0) << row.what;
        if (row.wait == EWait::SEND && row.gapMs) c.LimitSendBuffer(4096);
        const uint64_t start = CZanTime::GetSteadyMS();
        int r = c.Send(row.data, STILL_MS);
        if (r == 0 && row.wait == EWait::DELIVERED) r = c.WaitDelivered(c.Socket(), STILL_MS);
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        EXPECT_EQ(r, row.expect) << row.what;
        EXPECT_GE(took, row.leastMs) << row.what;
        EXPECT_LE(took, row.mostMs) << row.what;
        if (row.expect != 0) continue;
        // The peer answers once it holds every byte.
        unsigned code = 0;
        EXPECT_EQ(c.RecvResponse(code, nullptr), 0) << row.what;
        EXPECT_EQ(code, 250u) << row.what;
    }
}

namespace {

// A listener that, once the host has begun to detach it, sends a job or
// changes a default, as listeners may.
class CBusyListener : public CZanObject {
public:
    int OnResult(CZanObject* /*sender*/, unsigned /*event*/, void* /*p1*/, void* /*p2*/) {
        if (m_bCalled.exchange(true)) return 0;
        m_gate.Entered();
        while (!m_bDetaching) std::this_thread::yield();
        // Give the host's Detach time to take whatever it takes; stop early
        // once it holds the client lock.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until && !m_pClient->LockedElsewhere())
            std::this_thread::yield();
        if (m_bSend)
            m_nSend = m_pClient->Send(NewJob(*m_pClient, 0));
        else
            m_nSend = m_pClient->SetServer("127.0.0.3", 25);
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CBusyListener::OnResult); }

    CTestClient* m_pClient = nullptr;
    bool m_bSend = false;
    CGate m_gate;
    std::atomic<bool> m_bCalled{false};
    std::atomic<bool> m_bDetaching{false};
    std::atomic<int> m_nSend{1};
};

}  // namespace

// The host detaches a listener that is inside Send or a setter: Detach
// waits for it, and nothing it waits on may wait for Detach.
TEST(NetClientQueue, DetachWhileTheListenerCallsTheClientReturns) {
    for (bool send : {true, false}) {
        CTestClient client(0);
        CBusyListener l;
        l.m_pClient = &client;
        l.m_bSend = send;
        ASSERT_EQ(client.Attach(&l, l.Handler()), 0);
        ASSERT_EQ(client.Send(NewJob(client, 0)), 0);
        ASSERT_EQ(client.ThreadStart(), 0);
        l.m_gate.WaitEntered();
        auto detached = std::async(std::launch::async, [&] {
            l.m_bDetaching = true;
            return client.Detach(&l, l.Handler());
        });
        if (detached.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "Detach deadlocked with the listener (send=" << send << ")";
            fflush(nullptr);
            _exit(1);  // both threads are stuck for good
        }
        EXPECT_EQ(detached.get(), 0);
        EXPECT_EQ(l.m_nSend, 0);
    }
}

// The library leaves the process's SIGPIPE alone, and a peer that is gone
// gives a send error instead of ending the process.
TEST(NetClientConn, PeerGoneIsAnErrorNotASignal) {
    // The default disposition (a runner may hand down an ignored one): a
    // send that raised the signal would end this test's process.
    signal(SIGPIPE, SIG_DFL);
    CTestClient client(0);
    ASSERT_EQ(client.ThreadStart(), 0);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);

    unsigned short port = 0;
    int listener = zantest::ListenLoopback(port);
    ASSERT_GE(listener, 0);
    CTestConn c;
    ASSERT_EQ(c.Connect(port), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    close(peer);
    close(listener);
    std::string big(1 << 20, 'x');
    int r = 0;
    for (int i = 0; i < 50 && r == 0; ++i) r = c.SendCommand("NOOP", big.c_str());
    EXPECT_TRUE(IZanNetClientConn::IsConnectionError(r)) << r;
}
