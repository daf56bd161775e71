// The FTP job's exact dialogue against a scripted server: what it sends,
// which replies end it, and where its data connection goes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

#include "ftpscriptserver.h"
#include "nettest.h"
#include "zantest/fastclock.h"
#include "zantest/loopback.h"
#include "zantest/scriptpeer.h"
#include "zantest/waitfor.h"
#include "zanftpclient.h"
#include "zantime.h"

namespace {

// Accepts one data connection and keeps what arrives on it.
class CDataSink {
public:
    CDataSink() {
        m_listen = zantest::ListenLoopback(m_port);
        m_thread = std::thread([this] {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            char buf[65536];
            ssize_t n;
            while ((n = recv(c, buf, sizeof(buf), 0)) > 0) m_data.append(buf, (size_t)n);
            close(c);
        });
    }
    ~CDataSink() {
        // Wakes a wait for a connection that never came.
        shutdown(m_listen, SHUT_RDWR);
        Join();
        close(m_listen);
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // The passive reply naming an address that is not the control host: the
    // job must use the control host anyway.
    std::string Reply() const {
        return "227 Entering Passive Mode (10,9,8,7," + std::to_string(m_port >> 8) + "," +
               std::to_string(m_port & 0xFF) + ").\r\n";
    }
    std::string m_data;

private:
    int m_listen;
    unsigned short m_port = 0;
    std::thread m_thread;
};

class CListener : public CResultListener {};

// A server whose greeting never ends: one more "220-" line every few
// milliseconds until the test is over.
class CTrickler {
public:
    CTrickler() {
        m_listen = zantest::ListenLoopback(m_port);
        m_thread = std::thread([this] {
            int c = -1;
            while (!m_stop && c < 0) {
                pollfd p{m_listen, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) c = accept(m_listen, nullptr, nullptr);
            }
            if (c < 0) return;
            m_bConnected = true;
            while (!m_stop && send(c, "220-still here\r\n", 16, MSG_NOSIGNAL) == 16) usleep(5000);
            close(c);
        });
    }
    ~CTrickler() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    unsigned short Port() const { return m_port; }
    bool Connected() const { return m_bConnected; }

private:
    int m_listen;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false}, m_bConnected{false};
    std::thread m_thread;
};

// Sends one upload job of an empty file to the running client; its result
// goes to l.
void SendJob(unsigned short port, CListener& l) {
    static zantest::TempDir s_tmp;
    WriteFile(s_tmp / "empty", "");
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    IZanNetClientConn* conn = nullptr;
    IZanFtpClient::Instance()->CreateConn(conn, 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ftp->SetServer("127.0.0.1", port);
    ftp->SetUserPasswd("u", "secret");
    ftp->SetDirTransfer("up");
    ftp->SetFile(new IZanNetFileSendGeneral((s_tmp / "empty").c_str()));
    IZanFtpClient::Instance()->Send(conn);
}

// Invalidate, failing the test (and ending the process, whose worker is
// stuck for good) when it does not return.
void InvalidateOrDie(const char* what) {
    auto done = std::async(std::launch::async, [] { return IZanFtpClient::Invalidate(); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "Invalidate hangs against " << what;
        fflush(nullptr);
        _exit(1);
    }
}

int RunJob(unsigned short port, const char* user, bool anonymous, const std::string& file) {
    IZanFtpClient::Initialize(0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    IZanNetClientConn* conn = nullptr;
    IZanFtpClient::Instance()->CreateConn(conn, 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ftp->SetServer("127.0.0.1", port);
    if (user) ftp->SetUserPasswd(user, "secret");
    ftp->SetAnonymous(anonymous);
    ftp->SetDirTransfer("up");
    ftp->SetFile(new IZanNetFileSendGeneral(file.c_str()));
    IZanFtpClient::Instance()->Send(conn);
    l.WaitCount(1);
    IZanFtpClient::Invalidate();
    return l.Results()[0].result;
}

}  // namespace

TEST(FtpDialogue, RepliesDecideTheJob) {
    zantest::TempDir tmp;
    const std::string dir = tmp.Path();
    const std::string content = "a\r\nb\0c"s;
    WriteFile(dir + "/f.bin", content);
    const std::string head = "USER u\r\nPASS secret\r\nTYPE I\r\nPWD\r\nCWD up\r\nSIZE f.bin\r\n";
    const std::string login[] = {
        "220-Welcome\r\n220 ready\r\n", "331 pw\r\n", "230 in\r\n", "200 binary\r\n",
        "257 \"/home/u\" is cwd\r\n",   "250 ok\r\n"};
    struct {
        const char* what;
        const char* user;
        bool anonymous;
        std::vector<std::string> tail;  // replies after the login and CWD
        bool passive;                   // the tail continues with PASV and data
        int expect;
        std::string sent;  // commands the job sends
    } rows[] = {
        // After the server's word the stored size decides: the source's, or
        // a failure.
        {"new file",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "226 done\r\n", "213 6\r\n"},
         true,
         0,
         head + "PASV\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        {"new file stored short",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "226 done\r\n", "213 5\r\n"},
         true,
         ZANFTP_ERR_STORED_SIZE,
         head + "PASV\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        // A server that hides its uploads: its word stands for a file
        // stored afresh.
        {"new file, stored size not told",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "226 done\r\n", "550 hidden\r\n"},
         true,
         0,
         head + "PASV\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        // The tail goes where the server's size said, not to the file's
        // end at the time.
        {"shorter remote copy",
         "u",
         false,
         {"213 2\r\n", "", "350 restarting\r\n", "150 go\r\n", "250 done\r\n", "213 6\r\n"},
         true,
         0,
         head + "PASV\r\nREST 2\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        // Something else wrote to the file meanwhile.
        {"resumed file stored long",
         "u",
         false,
         {"213 2\r\n", "", "350 restarting\r\n", "150 go\r\n", "226 done\r\n", "213 8\r\n"},
         true,
         ZANFTP_ERR_STORED_SIZE,
         head + "PASV\r\nREST 2\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        {"resumed file, stored size not told",
         "u",
         false,
         {"213 2\r\n", "", "350 restarting\r\n", "150 go\r\n", "226 done\r\n", "550 hidden\r\n"},
         true,
         ZANFTP_ERR_STORED_SIZE,
         head + "PASV\r\nREST 2\r\nSTOR f.bin\r\nSIZE f.bin\r\n"},
        {"refused at the end",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "451 lost\r\n"},
         true,
         -1,
         head + "PASV\r\nSTOR f.bin\r\n"},
        // Nothing to send: no passive connection either.
        {"equal remote copy", "u", false, {"213 6\r\n"}, false, 0, head},
        // A longer remote copy is never replaced or cut, and the job says
        // what it met before any transfer opens.
        {"longer remote copy", "u", false, {"213 7\r\n"}, false, ZANFTP_ERR_REMOTE_LONGER, head},
        {"remote copy past 4 GiB",
         "u",
         false,
         {"213 4294967302\r\n"},
         false,
         ZANFTP_ERR_REMOTE_LONGER,
         head},
        {"SIZE not understood", "u", false, {"500 what\r\n"}, false, -1, head},
        {"STOR refused",
         "u",
         false,
         {"550 none\r\n", "", "553 denied\r\n"},
         true,
         -1,
         head + "PASV\r\nSTOR f.bin\r\n"},
    };
    for (auto& row : rows) {
        CDataSink sink;
        std::vector<std::string> script(std::begin(login), std::end(login));
        for (const std::string& r : row.tail) script.push_back(r.empty() ? sink.Reply() : r);
        std::string sent;
        int result;
        {
            zantest::CScriptPeer peer(script);
            result = RunJob(peer.Port(), row.user, row.anonymous, dir + "/f.bin");
            // A job that succeeded left its login for the next one; the
            // client says goodbye on it when it stops. One whose last reply
            // did not answer its SIZE is out of step, and dropped.
            if (row.expect == 0 && row.tail.back().compare(0, 4, "213 ") == 0)
                row.sent += "QUIT\r\n";
            peer.WaitReceived(row.sent.size());
            sent = peer.Received();
        }
        EXPECT_EQ(result, row.expect) << row.what;
        EXPECT_EQ(sent, row.sent) << row.what;
        if (!row.passive) continue;
        sink.Join();
        // Every transfer that began carried the source from where it began.
        if (std::count(row.tail.begin(), row.tail.end(), "150 go\r\n")) {
            std::string expect =
                row.sent.find("REST") != std::string::npos ? content.substr(2) : content;
            EXPECT_EQ(sink.m_data, expect) << row.what;
        }
    }
}

// A server that will not write at an offset, refusing REST or the STOR
// after it, is asked to append the tail instead: the only resume it
// offers. One that refuses that too fails the job, the file untouched.
TEST(FtpDialogue, ServerThatWillNotWriteAtAnOffsetIsAskedToAppend) {
    zantest::TempDir tmp;
    const std::string bytes = BinaryPattern(10000, 9);
    WriteFile(tmp / "f.bin", bytes);
    mkdir((tmp / "head").c_str(), 0700);
    WriteFile(tmp / "head/f.bin", bytes.substr(0, 3000));
    struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> refused;  // command, reply
        int expect;
        const char* sent;  // after the SIZE that finds the head
    } rows[] = {
        {"REST refused",
         {{"REST", "502 not here\r\n"}},
         0,
         "PASV\r\nREST 3000\r\nPASV\r\nAPPE f.bin\r\nSIZE f.bin\r\n"},
        {"STOR after REST refused",
         {{"STOR", "451 restart not permitted, try APPE\r\n"}},
         0,
         "PASV\r\nREST 3000\r\nSTOR f.bin\r\nPASV\r\nAPPE f.bin\r\nSIZE f.bin\r\n"},
        {"APPE refused too",
         {{"STOR", "553 no\r\n"}, {"APPE", "553 no\r\n"}},
         -1,
         "PASV\r\nREST 3000\r\nSTOR f.bin\r\nPASV\r\nAPPE f.bin\r\n"},
    };
    for (auto& row : rows) {
        CFtpScriptServer server(EFtpQuirk::NONE);
        // The head goes up as f.bin first, the way a cut upload leaves it.
        ASSERT_EQ(RunJob(server.Port(), "u", false, tmp / "head/f.bin"), 0) << row.what;
        for (auto& [command, reply] : row.refused) server.Answer(command, reply);
        const size_t before = server.Commands().size();
        EXPECT_EQ(RunJob(server.Port(), "u", false, tmp / "f.bin"), row.expect) << row.what;
        const std::string sent = server.Commands().substr(before);
        EXPECT_NE(sent.find(std::string("SIZE f.bin\r\n") + row.sent), std::string::npos)
            << row.what << ": " << sent;
        EXPECT_TRUE(server.Files()["/up/f.bin"] ==
                    (row.expect == 0 ? bytes : bytes.substr(0, 3000)))
            << row.what;
    }
}

TEST(FtpDialogue, LoginRules) {
    zantest::TempDir tmp;
    const std::string dir = tmp.Path();
    WriteFile(dir + "/f.bin", "x");
    const std::string after =
        "TYPE I\r\nPWD\r\nCWD up\r\nSIZE f.bin\r\nPASV\r\nSTOR f.bin\r\nSIZE f.bin\r\n";
    struct {
        const char* user;
        bool anonymous;
        std::vector<std::string> replies;  // "" stands for the passive reply
        int expect;
        std::string sent;
    } rows[] = {
        // No user, or the anonymous flag over a given user: anonymous login.
        {nullptr,
         false,
         {"220 hi\r\n", "331 pw\r\n", "530 no\r\n"},
         -1,
         "USER anonymous\r\nPASS anonymous\r\n"},
        {"u",
         true,
         {"220 hi\r\n", "331 pw\r\n", "530 no\r\n"},
         -1,
         "USER anonymous\r\nPASS anonymous\r\n"},
        // A server that wants no password says 230 at once: no PASS.
        {"u",
         false,
         {"220 hi\r\n", "230 in\r\n", "200 binary\r\n", "257 \"/\"\r\n", "250 ok\r\n",
          "550 none\r\n", "", "150 go\r\n", "226 done\r\n", "213 1\r\n"},
         0,
         "USER u\r\n" + after + "QUIT\r\n"},
        {"u", false, {"220 hi\r\n", "530 no\r\n"}, -1, "USER u\r\n"},
        // Without binary mode the upload would not be byte-exact: stop.
        {"u",
         false,
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "504 no\r\n"},
         -1,
         "USER u\r\nPASS secret\r\nTYPE I\r\n"},
    };
    for (auto& row : rows) {
        CDataSink sink;
        std::vector<std::string> script;
        for (const std::string& r : row.replies) script.push_back(r.empty() ? sink.Reply() : r);
        zantest::CScriptPeer peer(script);
        EXPECT_EQ(RunJob(peer.Port(), row.user, row.anonymous, dir + "/f.bin"), row.expect)
            << row.sent;
        peer.WaitReceived(row.sent.size());
        EXPECT_EQ(peer.Received(), row.sent);
    }
}

// Jobs queued for one server and account share one connection and one
// login; the next job only moves when its directory differs, proves a
// connection that sat idle with a NOOP, and a job for another account logs
// in afresh. Every command goes out alone, its reply read before the next.
// The idle time runs on the test's clock.
TEST(FtpDialogue, QueuedJobsShareTheLogin) {
    zantest::TempDir tmp;
    WriteFile(tmp / "a.bin", "a");
    WriteFile(tmp / "b.bin", "b");
    const std::string sent =
        "USER u\r\nPASS secret\r\nTYPE I\r\nPWD\r\nCWD up\r\n"
        "SIZE a.bin\r\nPASV\r\nSTOR a.bin\r\nSIZE a.bin\r\n"
        "SIZE b.bin\r\nPASV\r\nSTOR b.bin\r\nSIZE b.bin\r\n"
        "NOOP\r\nCWD /\r\nCWD other\r\nSIZE a.bin\r\nPASV\r\nSTOR a.bin\r\nSIZE a.bin\r\n"
        "QUIT\r\n";
    std::atomic<uint64_t> clock{1000000};
    CZanTime::SetTickClock([&] { return clock.load(); });
    // The client and the clock go back whatever fails on the way.
    struct tag_Restore {
        ~tag_Restore() {
            IZanFtpClient::Invalidate();
            CZanTime::SetTickClock(nullptr);
        }
    } restore;
    CFtpScriptServer server(EFtpQuirk::NONE);
    zantest::CScriptPeer other({"220 hi\r\n", "331 pw\r\n", "530 no\r\n"});
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    auto send = [&](unsigned short port, const char* user, const char* dir, const char* file) {
        IZanNetClientConn* conn = nullptr;
        IZanFtpClient::Instance()->CreateConn(conn, 0);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetServer("127.0.0.1", port);
        ftp->SetUserPasswd(user, "secret");
        ftp->SetDirTransfer(dir);
        ftp->SetFile(new IZanNetFileSendGeneral((tmp / file).c_str()));
        IZanFtpClient::Instance()->Send(conn);
    };
    send(server.Port(), "u", "up", "a.bin");
    send(server.Port(), "u", "up", "b.bin");
    ASSERT_TRUE(l.WaitCount(2));
    clock += 1000;  // idle, but not long enough to be closed
    send(server.Port(), "u", "other", "a.bin");
    ASSERT_TRUE(l.WaitCount(3));
    send(other.Port(), "v", "up", "a.bin");
    ASSERT_TRUE(l.WaitCount(4));
    other.WaitReceived(14);
    IZanFtpClient::Invalidate();
    CZanTime::SetTickClock(nullptr);
    server.WaitCommands(sent.size());
    std::vector<int> results;
    for (auto& r : l.Results()) results.push_back(r.result);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1}));
    EXPECT_EQ(server.Commands(), sent);
    EXPECT_EQ(server.Logins(), 1);
    EXPECT_EQ(server.Together(), 0);
    EXPECT_EQ(other.Received(), "USER v\r\nPASS secret\r\n");
    EXPECT_EQ(server.Files(), (std::map<std::string, std::string>{
                                  {"/up/a.bin", "a"}, {"/up/b.bin", "b"}, {"/other/a.bin", "a"}}));
}

// A stop request ends whatever the job waits for: a reply that never ends,
// or a server that never answers a command.
TEST(FtpDialogue, InvalidateEndsEveryWait) {
    {
        CTrickler peer;
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        SendJob(peer.Port(), l);
        while (!peer.Connected()) usleep(1000);
        InvalidateOrDie("an endless greeting");
        ASSERT_EQ(l.Results().size(), 1u);
        EXPECT_EQ(l.Results()[0].result, -1);
    }
    {
        zantest::CScriptPeer peer({"220 hi\r\n"});
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        SendJob(peer.Port(), l);
        while (peer.Received().empty()) usleep(1000);
        InvalidateOrDie("a silent server");
        ASSERT_EQ(l.Results().size(), 1u);
        EXPECT_EQ(l.Results()[0].result, -1);
    }
}

// However it trickles in, a reply has one deadline: the reader gives up
// with a time-out. The reader's clock runs fast here so the test need not
// sit the deadline out.
TEST(FtpDialogue, EndlessReplyTimesOut) {
    std::atomic<uint64_t> fake{1};
    CZanTime::SetTickClock([&] { return fake += 250; });
    CTrickler peer;
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener l;
    SendJob(peer.Port(), l);
    ASSERT_TRUE(l.WaitCount(1));
    IZanFtpClient::Invalidate();
    CZanTime::SetTickClock(nullptr);
    EXPECT_EQ(l.Results()[0].result, ZAN_SOCKET_ERR_TIMEOUT);
}

namespace {

// Queues one upload of local file path into "up" on port; from the client's
// view each is a job like any other.
// finalWaitMs other than 0 replaces the job's final reply wait; source,
// when given, replaces the plain file source of path.
void QueueUpload(unsigned short port, const std::string& path, uint32_t finalWaitMs = 0,
                 IZanNetFileSend* source = nullptr) {
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(IZanFtpClient::Instance()->CreateConn(conn, 0), 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    if (finalWaitMs) {
        ASSERT_EQ(ftp->SetFinalReplyWait(finalWaitMs), 0);
    }
    ftp->SetServer("127.0.0.1", port);
    ftp->SetUserPasswd("u", "secret");
    ftp->SetDirTransfer("up");
    ftp->SetFile(source ? source : new IZanNetFileSendGeneral(path.c_str()));
    ASSERT_EQ(IZanFtpClient::Instance()->Send(conn), 0);
}

// A file source that tells the server once the job has written the whole
// file: the job stops its source only after the last byte went out.
class CToldSource : public IZanNetFileSendGeneral {
public:
    CToldSource(const std::string& path, CFtpScriptServer& server)
        : IZanNetFileSendGeneral(path.c_str()), m_server(server) {}
    int GetData(CZanString* out, unsigned max) override {
        const int r = IZanNetFileSendGeneral::GetData(out, max);
        if (r == ZAN_ERR_EOF) m_bEnd = true;
        return r;
    }
    int Stop() override {
        if (m_bEnd) m_server.BreakData();
        return IZanNetFileSendGeneral::Stop();
    }

private:
    CFtpScriptServer& m_server;
    bool m_bEnd = false;
};

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<int> ResultsOf(CListener& l) {
    std::vector<int> results;
    for (auto& r : l.Results()) results.push_back(r.result);
    return results;
}

}  // namespace

// The final reply is awaited from the moment the server holds the file, not
// from the last write: a file that the client's system still holds for more
// than the reply time-out when it ends (a server reading SLOW_DATA_RATE
// through a small window) is stored whole with result 0, and so is one that
// a server reads BURST_BYTES at a time with pauses longer than the time the
// server's system may leave a question unanswered (an upload rate limit:
// the window stays closed, the system answers every probe), within a final
// reply wait shorter than the whole upload. A server that stops reading,
// with the whole file in the systems' buffers or in mid-file, fails the job
// with a time-out once it has shown no progress for the job's final reply
// wait, not before and not later; a stop request ends that wait at once,
// and the next job works. A server whose system takes the whole file in at
// once and whose program reads it, showing nothing, for longer than the
// reply time-out but within the final reply wait stores it whole with
// result 0 too. The client's clock runs ten times fast here, so its 10 s
// limits take 1 s.
TEST(FtpDialogue, ReplyWaitStartsWhenTheServerHoldsTheFile) {
    constexpr uint64_t FAST = 10;
    constexpr uint32_t PROGRAM_MS = 40000;  // 4 s of real time
    static_assert(BURST_GAP_MS * FAST > ZANNET_STANDSTILL_MS + 4000);
    static_assert(PROGRAM_MS > 2 * BURST_GAP_MS * FAST);
    // Six real seconds of reading: more than twice the reply time-out, and
    // well within the final reply wait.
    const size_t slowSize = 6 * SLOW_DATA_RATE;
    static_assert(6 * 1000 > 2 * ZANNET_REPLY_TIMEOUT_MS / FAST);
    static_assert(6 * 1000 * 2 < ZANFTP_FINAL_REPLY_MS / FAST);
    struct {
        const char* what;
        EFtpQuirk quirk;
        size_t size;
        uint32_t finalWaitMs;  // 0: the job's own
        int expect;
        uint64_t leastMs, mostMs;  // real time from queueing to the result
    } rows[] = {
        {"slow reader", EFtpQuirk::SLOW_DATA, slowSize, 0, 0, 0, 60000},
        {"reader in bursts", EFtpQuirk::BURST_DATA, 5 * BURST_BYTES, PROGRAM_MS, 0, 0, 60000},
        // The whole file fits in the systems' buffers: the client is left
        // waiting for its acknowledgement, which never comes.
        {"stalled reader", EFtpQuirk::DEAF_DATA, 256 * 1024, PROGRAM_MS, ZAN_SOCKET_ERR_TIMEOUT,
         PROGRAM_MS / FAST, PROGRAM_MS / FAST + 5000},
        // Far more than the buffers hold: the client still writes.
        {"reader stalled in mid-file", EFtpQuirk::DEAF_DATA, 32 << 20, PROGRAM_MS,
         ZAN_SOCKET_ERR_TIMEOUT, PROGRAM_MS / FAST, PROGRAM_MS / FAST + 5000},
        {"slow reader behind a wide buffer", EFtpQuirk::WIDE_SLOW_DATA, slowSize, 0, 0, 0, 60000},
    };
    zantest::TempDir tmp;
    zantest::CFastTickClock fast(FAST);
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    for (auto& row : rows) {
        const std::string bytes = BinaryPattern(row.size, 3);
        WriteFile(tmp / "f.bin", bytes);
        CFtpScriptServer server(row.quirk);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        const uint64_t start = CZanTime::GetSteadyMS();
        QueueUpload(server.Port(), tmp / "f.bin", row.finalWaitMs);
        ASSERT_TRUE(l.WaitCount(1)) << row.what;
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        IZanFtpClient::Invalidate();
        EXPECT_EQ(l.Results()[0].result, row.expect) << row.what;
        EXPECT_GE(took, row.leastMs) << row.what;
        EXPECT_LE(took, row.mostMs) << row.what;
        if (row.expect == 0) {
            auto files = server.Files();
            EXPECT_EQ(files.size(), 1u) << row.what;
            EXPECT_TRUE(files["/up/f.bin"] == bytes)
                << row.what << ": " << files["/up/f.bin"].size() << " of " << bytes.size()
                << " bytes stored";
        }
    }
    // A stop request ends the wait on a closed window at once; the next job
    // works.
    WriteFile(tmp / "g.bin", "next");
    CFtpScriptServer deaf(EFtpQuirk::DEAF_DATA), next(EFtpQuirk::NONE);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    QueueUpload(deaf.Port(), tmp / "f.bin");
    ASSERT_TRUE(
        zantest::WaitFor([&] { return deaf.Commands().find("STOR f.bin") != std::string::npos; },
                         std::chrono::seconds(30)));
    InvalidateOrDie("a server that reads nothing");
    ASSERT_EQ(l.Results().size(), 1u);
    EXPECT_EQ(l.Results()[0].result, -1);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener after;
    IZanFtpClient::Instance()->Attach(&after, after.Handler());
    QueueUpload(next.Port(), tmp / "g.bin");
    ASSERT_TRUE(after.WaitCount(1));
    EXPECT_EQ(ResultsOf(after), (std::vector<int>{0}));
    EXPECT_EQ(next.Files()["/up/g.bin"], "next");
}

// A server whose system takes the whole file into its buffer and whose
// program then neither reads it nor answers (a hung or stopped server)
// holds the job for the final reply wait the application set, whatever the
// file's size, and fails it with a time-out; the job queued behind it, to
// another server, then runs.
TEST(FtpDialogue, ServerThatHangsHoldingTheFileIsLetGoAtTheFinalReplyWait) {
    constexpr uint32_t WAIT_MS = 3000;
    zantest::TempDir tmp;
    WriteFile(tmp / "g.bin", "next");
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    for (size_t size : {size_t{64} << 10, size_t{1} << 20}) {
        WriteFile(tmp / "f.bin", BinaryPattern(size, 5));
        CFtpScriptServer hung(EFtpQuirk::WIDE_DEAF_DATA), next(EFtpQuirk::NONE);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        QueueUpload(hung.Port(), tmp / "f.bin", WAIT_MS);
        QueueUpload(next.Port(), tmp / "g.bin");
        // Generous beside the 3 s; the client before held 64 KiB for 67 s.
        EXPECT_TRUE(
            zantest::WaitFor([&] { return l.Results().size() == 2; }, std::chrono::seconds(40)))
            << size << " bytes";
        IZanFtpClient::Invalidate();
        EXPECT_EQ(ResultsOf(l), (std::vector<int>{ZAN_SOCKET_ERR_TIMEOUT, 0})) << size << " bytes";
        EXPECT_EQ(next.Files()["/up/g.bin"], "next") << size << " bytes";
    }
}

// Once the server holds the whole file, its 226 may come long after (a
// slow disk, an upload hook): a late one decides the job (0, the file
// stored once), not the commands' reply time-out. A server that never
// answers still fails the job with a time-out at the end of the final
// wait; one that closes or resets the control connection fails it at once;
// one that resets the data connection after reading it all and says 226
// stored it (0); a stop request ends the wait at once. The next job in the
// queue works every time. The client's clock runs five times fast: the 226
// that comes LATE_REPLY_MS late is three times that late for it, past the
// commands' 10 s.
TEST(FtpDialogue, FinalReplyIsAwaitedOnceTheServerHoldsTheFile) {
    constexpr uint64_t FAST = 5;
    constexpr uint32_t SHORT_WAIT_MS = 20000;  // 4 s of real time
    static_assert(LATE_REPLY_MS * FAST > ZANNET_REPLY_TIMEOUT_MS + 4000);
    static_assert(LATE_REPLY_MS * FAST + 30000 < ZANFTP_FINAL_REPLY_MS);
    struct {
        const char* what;
        EFtpQuirk quirk;
        uint32_t finalWaitMs;  // 0: the job's own
        int expect;
        uint64_t leastMs, mostMs;  // real time from queueing to the result
    } rows[] = {
        {"226 15 s late", EFtpQuirk::LATE_226, 0, 0, LATE_REPLY_MS, 30000},
        {"no reply", EFtpQuirk::SILENT_AFTER_DATA, SHORT_WAIT_MS, ZAN_SOCKET_ERR_TIMEOUT,
         SHORT_WAIT_MS / FAST, SHORT_WAIT_MS / FAST + 8000},
        {"closed without a reply", EFtpQuirk::CLOSE_AFTER_DATA, 0, ZAN_SOCKET_ERR_IO, 0, 8000},
        {"reset", EFtpQuirk::RESET_AFTER_DATA, 0, ZAN_SOCKET_ERR_IO, 0, 8000},
        // A reset data connection is no failure where the server says it
        // stored the file.
        {"data connection reset after the end, then 226", EFtpQuirk::RESET_DATA_THEN_226, 0, 0, 0,
         8000},
    };
    zantest::TempDir tmp;
    const std::string bytes = BinaryPattern(256 * 1024, 9);
    WriteFile(tmp / "f.bin", bytes);
    WriteFile(tmp / "g.bin", "next");
    zantest::CFastTickClock fast(FAST);
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    for (auto& row : rows) {
        CFtpScriptServer server(row.quirk), next(EFtpQuirk::NONE);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        const uint64_t start = CZanTime::GetSteadyMS();
        QueueUpload(server.Port(), tmp / "f.bin", row.finalWaitMs);
        QueueUpload(next.Port(), tmp / "g.bin");
        ASSERT_TRUE(l.WaitCount(1)) << row.what;
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        ASSERT_TRUE(l.WaitCount(2)) << row.what;
        IZanFtpClient::Invalidate();
        EXPECT_EQ(ResultsOf(l), (std::vector<int>{row.expect, 0})) << row.what;
        EXPECT_GE(took, row.leastMs) << row.what;
        EXPECT_LE(took, row.mostMs) << row.what;
        // Every server stored the file whole, once.
        EXPECT_EQ(Occurrences(server.Commands(), "STOR f.bin"), 1u) << row.what;
        EXPECT_TRUE(server.Files()["/up/f.bin"] == bytes) << row.what;
        EXPECT_EQ(next.Files()["/up/g.bin"], "next") << row.what;
    }
    // A stop request ends the wait at once.
    CFtpScriptServer silent(EFtpQuirk::SILENT_AFTER_DATA);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    QueueUpload(silent.Port(), tmp / "f.bin");
    ASSERT_TRUE(
        zantest::WaitFor([&] { return silent.Files().size() == 1; }, std::chrono::seconds(30)));
    InvalidateOrDie("a server that holds its reply back");
    ASSERT_EQ(l.Results().size(), 1u);
    EXPECT_EQ(l.Results()[0].result, -1);
}

// A refusal the server sends as it breaks off a file (a full disk) decides
// the job as every refusal does (-1), so the application can tell it from
// a broken link; a data connection that breaks without a word stays a
// connection error, as soon as the time for a refusal is up, whether the
// break meets the client while it writes (a file far larger than the
// systems' buffers) or after it has written the last byte and waits for
// the server to acknowledge the rest, or after the server's system
// acknowledged the whole file. A refusal while the file still goes out ends
// the send at once, even where the server keeps the data connection open
// and reads no more. Only a file the server holds whole and reads waits
// for the final reply.
TEST(FtpDialogue, ReplyDuringTheTransferDecidesTheJob) {
    constexpr size_t BIG = 16 << 20, SMALL = 256 * 1024;
    // Long enough that a job left waiting for the final reply, or on a
    // closed window, shows.
    constexpr uint32_t FINAL_MS = 30000;
    constexpr uint64_t MOST_MS = 15000;  // real time from queueing to the result
    struct {
        const char* what;
        EFtpQuirk quirk;
        size_t size;
        int expect;
    } rows[] = {
        {"disk full", EFtpQuirk::FULL_DURING_DATA, BIG, ZAN_ERR_FAIL},
        {"broken link", EFtpQuirk::BREAK_DURING_DATA, BIG, ZAN_SOCKET_ERR_IO},
        {"disk full after the last byte", EFtpQuirk::FULL_AFTER_WRITTEN, SMALL, ZAN_ERR_FAIL},
        {"broken link after the last byte", EFtpQuirk::BREAK_AFTER_WRITTEN, SMALL,
         ZAN_SOCKET_ERR_IO},
        {"disk full, the data connection kept open", EFtpQuirk::FULL_KEEPING_DATA, BIG,
         ZAN_ERR_FAIL},
        {"broken link after the whole file was acknowledged", EFtpQuirk::WIDE_RESET_WHEN_TOLD,
         SMALL, ZAN_SOCKET_ERR_IO},
    };
    zantest::TempDir tmp;
    WriteFile(tmp / "big.bin", BinaryPattern(BIG, 5));
    WriteFile(tmp / "small.bin", BinaryPattern(SMALL, 5));
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    for (auto& row : rows) {
        CFtpScriptServer server(row.quirk);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        const std::string path = row.size == BIG ? tmp / "big.bin" : tmp / "small.bin";
        const uint64_t start = CZanTime::GetSteadyMS();
        QueueUpload(server.Port(), path, FINAL_MS, new CToldSource(path, server));
        ASSERT_TRUE(l.WaitCount(1)) << row.what;
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        IZanFtpClient::Invalidate();
        EXPECT_EQ(l.Results()[0].result, row.expect) << row.what;
        EXPECT_LE(took, MOST_MS) << row.what;
    }
}

namespace {

// A file source whose reading fails once it has given limit bytes.
class CFailingSource : public IZanNetFileSendGeneral {
public:
    CFailingSource(const std::string& path, size_t limit)
        : IZanNetFileSendGeneral(path.c_str()), m_left(limit) {}
    int GetData(CZanString* out, unsigned max) override {
        if (m_left == 0) return ZAN_ERR_SHORTREAD;
        const int r = IZanNetFileSendGeneral::GetData(out, max < m_left ? max : (unsigned)m_left);
        m_left -= out->GetLength();
        return r;
    }

private:
    size_t m_left;
};

}  // namespace

// A job that ends before the server said it stored the whole file (a stop
// request, a server that stops reading for the final reply wait, a source
// that fails in mid-file) breaks the transfer off: ABOR first, then, once a
// server that reads no command during a transfer has had a moment to
// answer, a reset of the data connection, never its orderly end, which a
// server takes for the end of the file. The job keeps its own result. A job
// that sends the whole file ends the data connection in order and sends no
// ABOR.
TEST(FtpDialogue, JobThatEndsShortBreaksTheTransferOff) {
    constexpr size_t SIZE = 512 * 1024;
    enum class EEnd { STOP, STALL, SOURCE_FAILS, WHOLE };
    struct {
        const char* what;
        EEnd end;
        int expect;
        std::vector<std::string> events;  // what reaches the server, in order
    } rows[] = {
        {"stop request", EEnd::STOP, ZAN_ERR_FAIL, {"ABOR", "reset"}},
        {"server stops reading", EEnd::STALL, ZAN_SOCKET_ERR_TIMEOUT, {"ABOR", "reset"}},
        {"source fails", EEnd::SOURCE_FAILS, ZAN_ERR_SHORTREAD, {"ABOR", "reset"}},
        {"whole file", EEnd::WHOLE, 0, {"end"}},
    };
    zantest::TempDir tmp;
    const std::string bytes = BinaryPattern(SIZE, 4);
    WriteFile(tmp / "f.bin", bytes);
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    for (auto& row : rows) {
        CFtpScriptServer server(EFtpQuirk::WATCH_DATA);
        if (row.end == EEnd::STALL) server.StallAt(64 * 1024);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        QueueUpload(server.Port(), tmp / "f.bin", row.end == EEnd::STALL ? 2000 : 0,
                    row.end == EEnd::SOURCE_FAILS ? new CFailingSource(tmp / "f.bin", 128 * 1024)
                                                  : nullptr);
        if (row.end == EEnd::STOP) {
            ASSERT_TRUE(zantest::WaitFor(
                [&] { return server.Commands().find("STOR f.bin") != std::string::npos; },
                std::chrono::seconds(30)))
                << row.what;
            InvalidateOrDie("a server that reads slowly");
        }
        ASSERT_TRUE(l.WaitCount(1)) << row.what;
        IZanFtpClient::Invalidate();
        EXPECT_EQ(ResultsOf(l), (std::vector<int>{row.expect})) << row.what;
        EXPECT_TRUE(zantest::WaitFor([&] { return server.Events().size() >= row.events.size(); },
                                     std::chrono::seconds(10)))
            << row.what;
        EXPECT_EQ(server.Events(), row.events) << row.what;
        if (row.end == EEnd::WHOLE) {
            EXPECT_TRUE(server.Files()["/up/f.bin"] == bytes) << row.what;
        }
    }
}

// A kept connection the server has closed or left a line on is not handed
// to the next job, and one that fails that job before its data has started
// gives way to a fresh connection: six of six files are stored, each whole
// and once. A server that reads one command at a time gets one command at a
// time. A server that does not know NOOP answers it with 500 or 502: that
// reply is the NOOP's, never a job's. A job that fails on the fresh
// connection too keeps its own result.
TEST(FtpDialogue, KeptConnectionIsLookedAtAndRedoneOnce) {
    zantest::TempDir tmp;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        WriteFile(tmp / names.back(), "content-" + std::to_string(i) + "!");
    }
    struct {
        const char* what;
        EFtpQuirk quirk;
        bool idle;            // each job waits long enough for the NOOP check
        const char* refused;  // SIZE refused for this file on every connection
        std::vector<int> expect;
        int logins;
        const char* noop = "200 ok\r\n";  // the server's reply to NOOP
    } rows[] = {
        {"closed after 226", EFtpQuirk::CLOSE_AFTER_226, false, "", {0, 0, 0, 0, 0, 0}, 6},
        {"421 after 226", EFtpQuirk::CLOSING_AFTER_226, false, "", {0, 0, 0, 0, 0, 0}, 6},
        {"stray 226", EFtpQuirk::STRAY_226, false, "", {0, 0, 0, 0, 0, 0}, 6},
        {"stray 213 later", EFtpQuirk::STRAY_213_LATER, false, "", {0, 0, 0, 0, 0, 0}, 6},
        {"two replies to NOOP", EFtpQuirk::NOOP_TWICE, true, "", {0, 0, 0, 0, 0, 0}, 6},
        {"one command per read", EFtpQuirk::ONE_LINE_PER_READ, false, "", {0, 0, 0, 0, 0, 0}, 1},
        // Refused on the kept connection, then on a fresh one: -1, and the
        // job after it logs in afresh.
        {"refused twice", EFtpQuirk::NONE, false, "f3.bin", {0, 0, 0, -1, 0, 0}, 3},
        {"NOOP unknown (502)", EFtpQuirk::NONE, false, "", {0, 0, 0, 0, 0, 0}, 1, "502 no\r\n"},
        {"NOOP unknown (500)", EFtpQuirk::NONE, false, "", {0, 0, 0, 0, 0, 0}, 1, "500 what\r\n"},
        {"NOOP unknown (502), one command per read",
         EFtpQuirk::ONE_LINE_PER_READ,
         false,
         "",
         {0, 0, 0, 0, 0, 0},
         1,
         "502 no\r\n"},
        {"NOOP unknown (500), one command per read",
         EFtpQuirk::ONE_LINE_PER_READ,
         false,
         "",
         {0, 0, 0, 0, 0, 0},
         1,
         "500 what\r\n"},
        {"NOOP unknown (502), idle",
         EFtpQuirk::NONE,
         true,
         "",
         {0, 0, 0, 0, 0, 0},
         1,
         "502 no\r\n"},
    };
    for (auto& row : rows) {
        CFtpScriptServer server(row.quirk, row.noop);
        if (*row.refused) server.Refuse(row.refused);
        // Idle time runs on the test's clock, so only the idle row sends NOOP.
        std::atomic<uint64_t> clock{1000000};
        if (row.idle) CZanTime::SetTickClock([&] { return clock.load(); });
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        for (size_t i = 0; i < names.size(); ++i) {
            QueueUpload(server.Port(), tmp / names[i]);
            if (!row.idle) continue;
            ASSERT_TRUE(l.WaitCount(i + 1)) << row.what;
            clock += 1000;
        }
        EXPECT_TRUE(l.WaitCount(names.size())) << row.what;
        InvalidateOrDie(row.what);
        CZanTime::SetTickClock(nullptr);
        EXPECT_EQ(ResultsOf(l), row.expect) << row.what;
        EXPECT_EQ(server.Logins(), row.logins) << row.what;
        auto files = server.Files();
        const std::string commands = server.Commands();
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string path = "/up/" + names[i];
            if (row.expect[i] != 0) {
                EXPECT_EQ(files.count(path), 0u) << row.what << " " << path;
                continue;
            }
            EXPECT_EQ(files[path], "content-" + std::to_string(i) + "!") << row.what << " " << path;
            EXPECT_EQ(Occurrences(commands, "STOR " + names[i] + "\r\n"), 1u)
                << row.what << " " << path;
        }
    }
}

namespace {

// Three files of 4 KiB, each of its own bytes, for the tests below.
struct tag_ThreeFiles {
    zantest::TempDir tmp;
    std::vector<std::string> names, contents;
    tag_ThreeFiles() {
        for (unsigned i = 0; i < 3; ++i) {
            names.push_back("g" + std::to_string(i) + ".bin");
            contents.push_back(BinaryPattern(4096, i + 11));
            WriteFile(tmp / names.back(), contents.back());
        }
    }
};

}  // namespace

// Servers that answer a NOOP in a way of their own (421 while keeping the
// connection, 202, 250, 503, a line that is no reply) or answer commands
// that arrive together out of order. The job sends one command at a time and
// no probe, so each of three queued uploads is stored once and byte-exact on
// one login. Where a kept connection sat idle and is proved with a NOOP, an
// odd answer costs a fresh login, never a job.
TEST(FtpDialogue, OddNoopRepliesAndOrderStoreEveryUploadOnce) {
    tag_ThreeFiles three;
    const std::string login = "USER u\r\nPASS secret\r\nTYPE I\r\nPWD\r\nCWD up\r\n";
    struct {
        const char* what;
        EFtpQuirk quirk;
        const char* noop;  // the server's reply to NOOP
        int loginsIdle;    // logins when every job finds the connection idle
    } rows[] = {
        {"NOOP answered 421, connection kept", EFtpQuirk::NONE, "421 busy\r\n", 3},
        {"NOOP answered 202", EFtpQuirk::NONE, "202 not needed\r\n", 3},
        {"NOOP answered 250", EFtpQuirk::NONE, "250 fine\r\n", 3},
        {"NOOP answered 503", EFtpQuirk::NONE, "503 bad sequence\r\n", 3},
        {"NOOP answered with a line that is no reply", EFtpQuirk::NONE, "hello there\r\n", 3},
        {"commands that arrive together answered out of order", EFtpQuirk::OUT_OF_ORDER,
         "500 what\r\n", 1},
    };
    for (auto& row : rows) {
        for (bool idle : {false, true}) {
            const std::string what = std::string(row.what) + (idle ? ", idle" : "");
            CFtpScriptServer server(row.quirk, row.noop);
            std::atomic<uint64_t> clock{1000000};
            if (idle) CZanTime::SetTickClock([&] { return clock.load(); });
            ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
            CListener l;
            IZanFtpClient::Instance()->Attach(&l, l.Handler());
            for (size_t i = 0; i < three.names.size(); ++i) {
                QueueUpload(server.Port(), three.tmp / three.names[i]);
                if (!idle) continue;
                ASSERT_TRUE(l.WaitCount(i + 1)) << what;
                clock += 1000;  // past the NOOP check, short of closing
            }
            EXPECT_TRUE(l.WaitCount(three.names.size())) << what;
            InvalidateOrDie(what.c_str());
            CZanTime::SetTickClock(nullptr);
            EXPECT_EQ(ResultsOf(l), (std::vector<int>{0, 0, 0})) << what;
            EXPECT_EQ(server.Logins(), idle ? row.loginsIdle : 1) << what;
            // Never two commands in one read: each went out after the reply
            // to the one before.
            EXPECT_EQ(server.Together(), 0) << what;
            const std::string commands = server.Commands();
            EXPECT_EQ(commands.compare(0, login.size(), login), 0) << what << ": " << commands;
            auto files = server.Files();
            EXPECT_EQ(files.size(), three.names.size()) << what;
            for (size_t i = 0; i < three.names.size(); ++i) {
                EXPECT_TRUE(files["/up/" + three.names[i]] == three.contents[i])
                    << what << " " << three.names[i];
                EXPECT_EQ(Occurrences(commands, "STOR " + three.names[i] + "\r\n"), 1u)
                    << what << " " << three.names[i];
            }
        }
    }
}

// A server that refuses PWD (500, 502) fails every job with -1 as soon as it
// says so: the three jobs together end well within one reply time-out, and
// nothing is stored.
TEST(FtpDialogue, RefusedPwdFailsAtOnce) {
    tag_ThreeFiles three;
    for (const char* refusal : {"500 what\r\n", "502 not here\r\n"}) {
        CFtpScriptServer server(EFtpQuirk::NONE);
        server.Answer("PWD", refusal);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        CListener l;
        IZanFtpClient::Instance()->Attach(&l, l.Handler());
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : three.names) QueueUpload(server.Port(), three.tmp / name);
        EXPECT_TRUE(l.WaitCount(three.names.size())) << refusal;
        const auto took = std::chrono::steady_clock::now() - start;
        InvalidateOrDie(refusal);
        EXPECT_EQ(ResultsOf(l), (std::vector<int>{-1, -1, -1})) << refusal;
        EXPECT_LT(took, std::chrono::milliseconds(ZANNET_REPLY_TIMEOUT_MS)) << refusal;
        EXPECT_EQ(server.Logins(), 3) << refusal;
        EXPECT_TRUE(server.Files().empty()) << refusal;
        EXPECT_EQ(server.Commands().find("CWD"), std::string::npos) << refusal;
    }
}

// A source that cannot be read ends its job before any network work: it
// costs no connection or login, and the kept connection serves the job
// after it. A file whose size is not its length (0 while it holds bytes, a
// page while it holds a line) is refused rather than stored empty or cut.
TEST(FtpDialogue, UnreadableSourceCostsNoLogin) {
    zantest::TempDir tmp;
    WriteFile(tmp / "a.bin", "aaa");
    WriteFile(tmp / "b.bin", "bbb");
    CFtpScriptServer server(EFtpQuirk::NONE);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    QueueUpload(server.Port(), tmp / "missing.bin");
    ASSERT_TRUE(l.WaitCount(1));
    EXPECT_EQ(server.Connections(), 0);
    for (const std::string& path :
         {tmp / "a.bin", std::string("/proc/self/status"), std::string("/sys/class/net/lo/address"),
          tmp / "missing.bin", tmp / "b.bin"})
        QueueUpload(server.Port(), path);
    EXPECT_TRUE(l.WaitCount(6));
    InvalidateOrDie("a plain server");
    EXPECT_EQ(ResultsOf(l), (std::vector<int>{-20, 0, -20, -20, -20, 0}));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Logins(), 1);
    EXPECT_EQ(server.Files(),
              (std::map<std::string, std::string>{{"/up/a.bin", "aaa"}, {"/up/b.bin", "bbb"}}));
    EXPECT_EQ(server.Commands().find("status"), std::string::npos);
    EXPECT_EQ(server.Commands().find("address"), std::string::npos);
}

// Anonymous uploads share one login as a named account's do, however the
// job asks for anonymous: the flag on the job (over a user it was given),
// no user at all, or the client's default flag (over a default user). A job
// whose account differs from the kept login's, even by the anonymous flag
// alone over the same user, logs in afresh as its own account.
TEST(FtpDialogue, AnonymousJobsShareTheLogin) {
    enum class EAccount { NAMED, FLAG, NO_USER, CLIENT_DEFAULT };
    const EAccount every[] = {EAccount::FLAG, EAccount::NO_USER, EAccount::CLIENT_DEFAULT};
    struct {
        const char* what;
        std::vector<EAccount> jobs;
        std::vector<std::string> users;  // the USER lines the server sees, in order
    } rows[] = {
        {"anonymous flag on the job", std::vector<EAccount>(12, EAccount::FLAG), {"anonymous"}},
        {"no user on the job", std::vector<EAccount>(12, EAccount::NO_USER), {"anonymous"}},
        {"anonymous client default",
         std::vector<EAccount>(12, EAccount::CLIENT_DEFAULT),
         {"anonymous"}},
        {"every way, interleaved", {}, {"anonymous"}},
        {"named, anonymous over the same user, named",
         {EAccount::NAMED, EAccount::FLAG, EAccount::FLAG, EAccount::NAMED},
         {"u", "anonymous", "u"}},
    };
    for (int i = 0; i < 4; ++i) rows[3].jobs.insert(rows[3].jobs.end(), every, every + 3);
    zantest::TempDir tmp;
    for (auto& row : rows) {
        CFtpScriptServer server(EFtpQuirk::NONE);
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        IZanFtpClient* client = IZanFtpClient::Instance();
        CListener l;
        client->Attach(&l, l.Handler());
        // Only the jobs that use the defaults take them.
        client->SetServer("127.0.0.1", server.Port());
        client->SetUserPasswd("u", "secret");
        client->SetAnonymous(true);
        std::vector<std::string> names, contents;
        for (size_t i = 0; i < row.jobs.size(); ++i) {
            names.push_back("h" + std::to_string(i) + ".bin");
            contents.push_back(BinaryPattern(4096, (unsigned)i + 31));
            WriteFile(tmp / names.back(), contents.back());
            IZanNetClientConn* conn = nullptr;
            ASSERT_EQ(client->CreateConn(conn, 0), 0);
            auto* ftp = static_cast<IZanFtpConn*>(conn);
            if (row.jobs[i] != EAccount::CLIENT_DEFAULT) {
                ftp->SetUseDefault(false);
                ftp->SetServer("127.0.0.1", server.Port());
            }
            if (row.jobs[i] == EAccount::NAMED || row.jobs[i] == EAccount::FLAG)
                ftp->SetUserPasswd("u", "secret");
            ftp->SetAnonymous(row.jobs[i] == EAccount::FLAG);
            ftp->SetDirTransfer("up");
            ftp->SetFile(new IZanNetFileSendGeneral((tmp / names.back()).c_str()));
            ASSERT_EQ(client->Send(conn), 0);
        }
        EXPECT_TRUE(l.WaitCount(row.jobs.size())) << row.what;
        InvalidateOrDie(row.what);
        EXPECT_EQ(ResultsOf(l), std::vector<int>(row.jobs.size(), 0)) << row.what;
        const std::string commands = server.Commands();
        std::vector<std::string> users;
        for (size_t at = commands.find("USER "); at != std::string::npos;
             at = commands.find("USER ", at + 1))
            users.push_back(commands.substr(at + 5, commands.find("\r\n", at) - at - 5));
        EXPECT_EQ(users, row.users) << row.what;
        EXPECT_EQ(server.Logins(), (int)row.users.size()) << row.what;
        EXPECT_EQ(Occurrences(commands, "PASS anonymous\r\n"),
                  (size_t)std::count(row.users.begin(), row.users.end(), "anonymous"))
            << row.what;
        auto files = server.Files();
        EXPECT_EQ(files.size(), names.size()) << row.what;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(files["/up/" + names[i]] == contents[i]) << row.what << " " << names[i];
            EXPECT_EQ(Occurrences(commands, "STOR " + names[i] + "\r\n"), 1u)
                << row.what << " " << names[i];
        }
    }
}
