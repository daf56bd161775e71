// FTP uploads against the real servers started by scripts/services.d/20-ftp.sh
// (pyftpdlib as server 1, vsftpd as server 2), through a loopback proxy that
// counts and can cut the data connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "clip.h"
#include "ftpproxy.h"
#include "nettest.h"
#include "zancore.h"
#include "zanftpclient.h"
#include "zantest/process.h"
#include "zantest/waitfor.h"

namespace {

struct tag_Server {
    unsigned short port = 0;
    std::string user, pass, root;
};

bool ReadServer(int n, tag_Server& s) {
    std::string p = "ZAN_FTP" + std::to_string(n) + "_";
    const char* port = getenv((p + "PORT").c_str());
    const char* user = getenv((p + "USER").c_str());
    const char* pass = getenv((p + "PASS").c_str());
    const char* root = getenv((p + "ROOT").c_str());
    if (!port || !user || !pass || !root) return false;
    s = {(unsigned short)atoi(port), user, pass, root};
    return s.port != 0;
}

// Remote file size once the server has finished with a broken transfer.
long long SettledSize(const std::string& path) {
    long long last = -2;
    for (int i = 0; i < 50; ++i) {
        struct stat st;
        long long now = stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
        if (now == last) return now;
        last = now;
        usleep(100000);
    }
    return last;
}

// How the server n of scripts/services.d/20-ftp.sh recorded the last upload
// whose path ends in name, by its own log: "whole", "failed", or "" while
// it has recorded none (pyftpdlib: "completed=1" or "=0"; vsftpd: "OK
// UPLOAD" or "FAIL UPLOAD").
std::string Recorded(int n, const std::string& name) {
    const char* log = getenv(("ZAN_FTP" + std::to_string(n) + "_LOG").c_str());
    std::ifstream in(log ? log : "");
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find(name) == std::string::npos) continue;
        if (line.find("completed=1") != std::string::npos ||
            line.find("OK UPLOAD") != std::string::npos)
            last = "whole";
        if (line.find("completed=0") != std::string::npos ||
            line.find("FAIL UPLOAD") != std::string::npos)
            last = "failed";
    }
    return last;
}

// A file source that gives the first limit bytes of its file and then
// nothing until Go, as a live source whose producer has paused; IsWaiting
// says when it got there. Threads: the job's worker reads, the test calls
// IsWaiting and Go.
class CPausingSource : public IZanNetFileSendGeneral {
public:
    CPausingSource(const std::string& path, size_t limit)
        : IZanNetFileSendGeneral(path.c_str()), m_left(limit) {}
    int GetData(CZanString* out, unsigned max) override {
        if (m_go) return IZanNetFileSendGeneral::GetData(out, max);
        if (m_left == 0) {
            out->Empty();
            m_waiting = true;
            return ZAN_OK;
        }
        const int r = IZanNetFileSendGeneral::GetData(out, max < m_left ? max : (unsigned)m_left);
        m_left -= out->GetLength();
        return r;
    }
    bool IsWaiting() const { return m_waiting; }
    void Go() { m_go = true; }

private:
    size_t m_left;  // worker only
    std::atomic<bool> m_waiting{false}, m_go{false};
};

class FtpUpload : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ZAN_REQUIRE(ReadServer(GetParam(), m_server),
                    "FTP server " << GetParam() << " (ZAN_FTP" << GetParam() << "_*)");
        ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
        m_pClient = IZanFtpClient::Instance();
        ASSERT_EQ(m_pClient->Attach(&m_listener, m_listener.Handler()), 0);
        m_pProxy = new CFtpProxy(m_server.port);
        m_proxyPort = m_pProxy->Start();
        ASSERT_NE(m_proxyPort, 0);
        m_local = m_tmp.Path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_base = "t" + std::to_string(getpid()) + "_" + name;
    }
    void TearDown() override {
        IZanFtpClient::Invalidate();
        delete m_pProxy;
    }

    // Runs one upload job through the proxy and returns its result.
    int Upload(const std::string& dir, IZanNetFileSend* src, unsigned chunk = 0,
               bool viaProxy = true) {
        IZanNetClientConn* conn = nullptr;
        EXPECT_EQ(m_pClient->CreateConn(conn, chunk), 0);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        EXPECT_EQ(ftp->SetServer("127.0.0.1", viaProxy ? m_proxyPort : m_server.port), 0);
        EXPECT_EQ(ftp->SetUserPasswd(m_server.user.c_str(), m_server.pass.c_str()), 0);
        EXPECT_EQ(ftp->SetDirTransfer(dir.c_str()), 0);
        EXPECT_EQ(ftp->SetFile(src), 0);
        size_t before = m_listener.Results().size();
        EXPECT_EQ(m_pClient->Send(conn), 0);
        EXPECT_TRUE(m_listener.WaitCount(before + 1));
        return m_listener.Results().back().result;
    }
    // Writes bytes into a local file named name in its own folder sub.
    std::string Local(const std::string& sub, const std::string& name, const std::string& bytes) {
        std::string dir = m_local + "/" + sub;
        mkdir(dir.c_str(), 0700);
        std::string path = dir + "/" + name;
        WriteFile(path, bytes);
        return path;
    }
    std::string Remote(const std::string& dir, const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadFile(m_server.root + "/" + dir + "/" + name, bytes)) << dir << "/" << name;
        return bytes;
    }

    tag_Server m_server;
    IZanFtpClient* m_pClient = nullptr;
    CResultListener m_listener;
    CFtpProxy* m_pProxy = nullptr;
    unsigned short m_proxyPort = 0;
    zantest::TempDir m_tmp{"zannettest"};
    std::string m_local, m_base;
};

TEST_P(FtpUpload, BinaryFileLandsByteIdenticalInANewNestedDirectory) {
    const std::string bytes = BinaryPattern(300007, 3);
    const std::string dir = m_base + "/a/b/c";
    // An odd chunk size so pieces never line up with anything.
    ASSERT_EQ(Upload(dir, new IZanNetFileSendGeneral(Local("s", "bin.dat", bytes).c_str()), 7001),
              0);
    EXPECT_TRUE(Remote(dir, "bin.dat") == bytes);
    EXPECT_EQ(m_pProxy->DataBytes(), bytes.size());

    // An empty file is stored as an empty file.
    ASSERT_EQ(Upload(dir, new IZanNetFileSendGeneral(Local("e", "empty", "").c_str())), 0);
    EXPECT_EQ(Remote(dir, "empty"), "");

    // A long path of many levels needs no fixed buffer.
    std::string deep = m_base;
    for (int i = 0; i < 40; ++i) deep += "/level_of_some_length_" + std::to_string(i);
    ASSERT_GT(deep.size(), 300u);
    ASSERT_EQ(Upload(deep, new IZanNetFileSendGeneral(Local("d", "deep", "x\r\n").c_str())), 0);
    EXPECT_EQ(Remote(deep, "deep"), "x\r\n");

    // An absolute path is built from the server's root. Only pyftpdlib
    // shows the user a root of its own; vsftpd's is the machine's.
    if (GetParam() == 1) {
        const std::string abs = "/" + m_base + "/abs/x";
        ASSERT_EQ(Upload(abs, new IZanNetFileSendGeneral(Local("a", "abs", "z").c_str())), 0);
        EXPECT_EQ(Remote(m_base + "/abs/x", "abs"), "z");
    }
}

// The server's copy decides: a shorter one gets only the missing tail (its
// own differing prefix is kept, which proves nothing else was sent), an
// equal one is left alone, a longer one is refused and left alone.
TEST_P(FtpUpload, ResumeComparesTheServerCopyFirst) {
    const std::string bytes = BinaryPattern(200003, 5);
    const std::string dir = m_base;
    const size_t cut = 70001;
    std::string prefix = bytes.substr(0, cut);
    for (size_t i = 0; i < prefix.size(); i += 97) prefix[i] ^= 0x5A;
    ASSERT_EQ(Upload(dir, new IZanNetFileSendGeneral(Local("p", "f.bin", prefix).c_str())), 0);
    m_pProxy->ResetCounters();

    const std::string full = Local("f", "f.bin", bytes);
    ASSERT_EQ(Upload(dir, new IZanNetFileSendGeneral(full.c_str()), 4096), 0);
    EXPECT_EQ(m_pProxy->DataBytes(), bytes.size() - cut);
    EXPECT_TRUE(Remote(dir, "f.bin") == prefix + bytes.substr(cut));

    // Equal size: success, no data connection bytes, nothing changed.
    m_pProxy->ResetCounters();
    ASSERT_EQ(Upload(dir, new IZanNetFileSendGeneral(full.c_str())), 0);
    EXPECT_EQ(m_pProxy->DataBytes(), 0u);
    EXPECT_TRUE(Remote(dir, "f.bin") == prefix + bytes.substr(cut));

    // A longer remote copy, also against an empty local file, is neither
    // replaced nor cut: the job fails saying so, and the server's bytes stay.
    const std::string kept = prefix + bytes.substr(cut);
    for (const std::string& shorter : {bytes.substr(0, 1000), std::string()}) {
        m_pProxy->ResetCounters();
        EXPECT_EQ(Upload(dir, new IZanNetFileSendGeneral(Local("s", "f.bin", shorter).c_str())),
                  ZANFTP_ERR_REMOTE_LONGER);
        EXPECT_EQ(m_pProxy->DataBytes(), 0u);
        EXPECT_TRUE(Remote(dir, "f.bin") == kept);
    }
}

TEST_P(FtpUpload, CutDataConnectionFailsAndTheNextJobCompletesIt) {
    const std::string bytes = BinaryPattern(12u << 20, 7);
    const std::string path = Local("c", "cut.bin", bytes);
    m_pProxy->SetCutAfter(1u << 20);
    int r = Upload(m_base, new IZanNetFileSendGeneral(path.c_str()));
    EXPECT_NE(r, 0);
    EXPECT_EQ(m_pProxy->Cuts(), 1);

    long long kept = SettledSize(m_server.root + "/" + m_base + "/cut.bin");
    ASSERT_GE(kept, 0);
    ASSERT_LE(kept, 1 << 20);
    m_pProxy->SetCutAfter(0);
    m_pProxy->ResetCounters();
    ASSERT_EQ(Upload(m_base, new IZanNetFileSendGeneral(path.c_str())), 0);
    EXPECT_EQ(m_pProxy->DataBytes(), bytes.size() - (size_t)kept);
    EXPECT_TRUE(Remote(m_base, "cut.bin") == bytes);
}

// A job that ends before the server said it stored the file (here the
// application stops the client while the job waits on its source in
// mid-file) breaks the transfer off, and the server records the upload as
// failed, not as a whole file; the next job appends the rest to what it
// kept.
TEST_P(FtpUpload, StoppedJobIsRecordedFailedAndResumed) {
    ZAN_REQUIRE(getenv(("ZAN_FTP" + std::to_string(GetParam()) + "_LOG").c_str()),
                "the log of FTP server " << GetParam());
    const std::string bytes = BinaryPattern(1 << 20, 13);
    const std::string path = Local("s", "stopped.bin", bytes);
    auto* source = new CPausingSource(path, 256 * 1024);
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(m_pClient->CreateConn(conn, 0), 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ftp->SetServer("127.0.0.1", m_server.port);
    ftp->SetUserPasswd(m_server.user.c_str(), m_server.pass.c_str());
    ftp->SetDirTransfer(m_base.c_str());
    ftp->SetFile(source);
    ASSERT_EQ(m_pClient->Send(conn), 0);
    ASSERT_TRUE(zantest::WaitFor([&] { return source->IsWaiting(); }, std::chrono::seconds(30)));
    IZanFtpClient::Invalidate();
    ASSERT_EQ(m_listener.Results().size(), 1u);
    EXPECT_EQ(m_listener.Results()[0].result, -1);
    const std::string name = m_base + "/stopped.bin";
    EXPECT_TRUE(zantest::WaitFor([&] { return !Recorded(GetParam(), name).empty(); },
                                 std::chrono::seconds(20)));
    EXPECT_EQ(Recorded(GetParam(), name), "failed");

    const long long kept = SettledSize(m_server.root + "/" + name);
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 256 * 1024);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    m_pClient = IZanFtpClient::Instance();
    ASSERT_EQ(m_pClient->Attach(&m_listener, m_listener.Handler()), 0);
    ASSERT_EQ(Upload(m_base, new IZanNetFileSendGeneral(path.c_str()), 0, false), 0);
    EXPECT_TRUE(Remote(m_base, "stopped.bin") == bytes);
    EXPECT_TRUE(zantest::WaitFor([&] { return Recorded(GetParam(), name) == "whole"; },
                                 std::chrono::seconds(20)));
}

TEST_P(FtpUpload, TestJobProvesLoginAndCreatesTheDirectory) {
    struct {
        const char* pass;
        int expect;
    } rows[] = {{nullptr, 0}, {"wrong-password", -1}};
    for (auto& row : rows) {
        IZanNetClientConn* conn = nullptr;
        ASSERT_EQ(m_pClient->CreateConnTest(conn, 0), 0);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetServer("127.0.0.1", m_server.port);
        ftp->SetUserPasswd(m_server.user.c_str(), row.pass ? row.pass : m_server.pass.c_str());
        ftp->SetDirTransfer((m_base + "/probe/x").c_str());
        size_t before = m_listener.Results().size();
        ASSERT_EQ(m_pClient->Send(conn), 0);
        ASSERT_TRUE(m_listener.WaitCount(before + 1));
        EXPECT_EQ(m_listener.Results().back().result, row.expect);
        EXPECT_EQ(m_listener.Results().back().isTest, 1);
    }
    struct stat st;
    EXPECT_EQ(stat((m_server.root + "/" + m_base + "/probe/x").c_str(), &st), 0);
}

TEST_P(FtpUpload, ClientDefaultsReachQueuedJobs) {
    ASSERT_EQ(m_pClient->SetServer("127.0.0.1", m_server.port), 0);
    ASSERT_EQ(m_pClient->SetUserPasswd(m_server.user.c_str(), m_server.pass.c_str()), 0);
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(m_pClient->CreateConn(conn, 0), 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ASSERT_EQ(ftp->SetDirTransfer(m_base.c_str()), 0);
    ASSERT_EQ(ftp->SetFile(new IZanNetFileSendGeneral(Local("d", "def", "abc").c_str())), 0);
    ASSERT_EQ(m_pClient->Send(conn), 0);
    ASSERT_TRUE(m_listener.WaitCount(1));
    EXPECT_EQ(m_listener.Results()[0].result, 0);
    EXPECT_EQ(Remote(m_base, "def"), "abc");
}

// An independent reader of the length-prefixed records: every record must
// hold at least its 4-byte length and the records must tile the file.
const char* const RECORD_WALKER = R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = count = 0
while pos < len(data):
    if len(data) - pos < 4:
        sys.exit("truncated length at %d" % pos)
    (n,) = struct.unpack_from("<I", data, pos)
    if n < 4 or pos + n > len(data):
        sys.exit("bad record length %d at %d" % (n, pos))
    pos += n
    count += 1
print(count)
)";

TEST_P(FtpUpload, LiveClipUploadsInEveryFraming) {
    // More frames than the job's list holds, so the producer is held back,
    // but fewer bytes than its byte bound, which a live list meets by dropping.
    tag_Clip clip = MakeClip(70, 9);
    struct {
        const char* name;
        std::string expect;
    } rows[] = {{"clip.raw", clip.Plain()}, {"clip.dav", clip.Dav()}, {"clip.mp4", clip.Mp4()}};
    for (int i = 0; i < 3; ++i) {
        std::string stream = m_base + "-" + std::to_string(i);
        IZanStreamSource* src = nullptr;
        ASSERT_EQ(IZanStreamSource::Create(&src, stream.c_str()), 0);
        IZanNetFileSend* file = nullptr;
        if (i == 0) file = new IZanNetFileSendVideo(stream.c_str(), rows[i].name);
        if (i == 1) file = new IZanNetFileSendDav(stream.c_str(), rows[i].name);
        if (i == 2) file = new IZanNetFileSendMp4(stream.c_str(), rows[i].name);
        // The producer starts once the job has opened the stream and holds
        // back whenever the job's frame list is full.
        std::thread producer([&] {
            for (int w = 0; w < 60000 && src->GetListeningCount() == 0; ++w) usleep(1000);
            for (CPacket* f : clip.frames) {
                EXPECT_EQ(src->WaitRoom(60000), 0);
                src->PutFrame(f);
            }
            src->End();
        });
        int r = Upload(m_base + "/live", file, 3000, false);
        producer.join();
        src->Release();
        ASSERT_EQ(r, 0) << rows[i].name;
        EXPECT_TRUE(Remote(m_base + "/live", rows[i].name) == rows[i].expect) << rows[i].name;
    }
    EXPECT_TRUE(clip.Unchanged());

    std::string walker = m_local + "/walk.py";
    WriteFile(walker, RECORD_WALKER);
    std::string cmd =
        "/usr/bin/python3 " + walker + " " + m_server.root + "/" + m_base + "/live/clip.mp4 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {0};
    (void)!fgets(line, sizeof(line), p);
    EXPECT_EQ(pclose(p), 0) << line;
    EXPECT_EQ(atoi(line), (int)clip.DeliveredCount()) << line;
    clip.Free();
}

// A stream that is not there fails the job before anything is stored; a
// live source cannot resume a file the server already holds.
TEST_P(FtpUpload, LiveSourceFailuresEndTheJobCleanly) {
    EXPECT_EQ(Upload(m_base, new IZanNetFileSendVideo("no-such-stream", "x.raw")), -11);
    ASSERT_EQ(Upload(m_base, new IZanNetFileSendGeneral(Local("h", "held.raw", "abc").c_str())), 0);
    std::string stream = m_base + "-held";
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, stream.c_str()), 0);
    m_pProxy->ResetCounters();
    EXPECT_EQ(Upload(m_base, new IZanNetFileSendVideo(stream.c_str(), "held.raw")), -1);
    EXPECT_EQ(m_pProxy->DataBytes(), 0u);
    EXPECT_EQ(Remote(m_base, "held.raw"), "abc");
    src->Release();
}

// A source that is no regular file fails its job at once, as a missing
// file does, and stores nothing; the client stays free for the next job.
TEST_P(FtpUpload, SpecialFileSourceFailsAtOnce) {
    for (const auto& [what, path] : zantest::OddFiles(m_tmp)) {
        int r = 0;
        // Generous: the job logs in first, on a loaded machine.
        EXPECT_TRUE(zantest::ReturnsWithin(m_tmp, std::chrono::seconds(20), [&, p = path] {
            r = Upload(m_base, new IZanNetFileSendGeneral(p.c_str()));
        })) << what;
        EXPECT_EQ(r, -20) << what;
        struct stat st;
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_NE(stat((m_server.root + "/" + m_base + "/" + name).c_str(), &st), 0) << what;
    }
    ASSERT_EQ(Upload(m_base, new IZanNetFileSendGeneral(Local("n", "after", "ok").c_str())), 0);
    EXPECT_EQ(Remote(m_base, "after"), "ok");
}

// Jobs queued for one server and account run on one connection and one
// login, each with its own result; a job that fails before it touches the
// connection leaves it for the next job, one that fails later takes it along,
// and a kept one is closed after a short idle time and when the client
// stops.
TEST_P(FtpUpload, QueuedJobsShareOneLogin) {
    struct {
        std::string dir, name, bytes;
        bool missing;  // the source file does not exist
    } rows[] = {
        {m_base + "/one", "f0", "zero", false},  {m_base + "/one", "f1", "one", false},
        {m_base + "/two/x", "f2", "two", false}, {m_base + "/two/x", "f3", "", true},
        {m_base + "/one", "f4", "four", false},  {m_base + "/one", "f5", "five", false},
    };
    for (auto& row : rows) {
        std::string path = m_local + "/missing-" + row.name;
        if (!row.missing) path = Local("q", row.name, row.bytes);
        IZanNetClientConn* conn = nullptr;
        ASSERT_EQ(m_pClient->CreateConn(conn, 0), 0);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        ftp->SetServer("127.0.0.1", m_proxyPort);
        ftp->SetUserPasswd(m_server.user.c_str(), m_server.pass.c_str());
        ftp->SetDirTransfer(row.dir.c_str());
        ftp->SetFile(new IZanNetFileSendGeneral(path.c_str()));
        ASSERT_EQ(m_pClient->Send(conn), 0);
    }
    ASSERT_TRUE(m_listener.WaitCount(std::size(rows)));
    auto results = m_listener.Results();
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(results[i].result, rows[i].missing ? -20 : 0) << rows[i].name;
        if (!rows[i].missing) {
            EXPECT_EQ(Remote(rows[i].dir, rows[i].name), rows[i].bytes);
        }
    }
    // The missing source fails before any network work: one login serves
    // every job.
    EXPECT_EQ(m_pProxy->Sessions(), 1);

    auto waitClosed = [&] {
        for (int i = 0; i < 3000 && m_pProxy->OpenSessions() > 0; ++i) usleep(10000);
        return m_pProxy->OpenSessions() == 0;
    };
    EXPECT_TRUE(waitClosed()) << "an idle kept connection stays open";
    ASSERT_EQ(Upload(m_base, new IZanNetFileSendGeneral(Local("l", "last", "x").c_str())), 0);
    EXPECT_EQ(m_pProxy->Sessions(), 2);
    // The same user with the anonymous flag is another account: it logs in
    // afresh, and these servers refuse anonymous logins.
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(m_pClient->CreateConn(conn, 0), 0);
    auto* anon = static_cast<IZanFtpConn*>(conn);
    anon->SetUseDefault(false);
    anon->SetServer("127.0.0.1", m_proxyPort);
    anon->SetUserPasswd(m_server.user.c_str(), m_server.pass.c_str());
    anon->SetAnonymous(true);
    anon->SetDirTransfer(m_base.c_str());
    anon->SetFile(new IZanNetFileSendGeneral(Local("a", "anon", "x").c_str()));
    ASSERT_EQ(m_pClient->Send(conn), 0);
    ASSERT_TRUE(m_listener.WaitCount(std::size(rows) + 2));
    EXPECT_EQ(m_listener.Results().back().result, -1);
    EXPECT_EQ(m_pProxy->Sessions(), 3);
    IZanFtpClient::Invalidate();
    EXPECT_TRUE(waitClosed()) << "a kept connection outlives the client";
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpUpload, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == 1 ? std::string("pyftpdlib") : "vsftpd";
                         });

// Queues one upload of local file path into dir on server s; finalWaitMs
// other than 0 replaces the job's final reply wait.
void QueueUpload(const tag_Server& s, const std::string& dir, const std::string& path,
                 uint32_t finalWaitMs = 0) {
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(IZanFtpClient::Instance()->CreateConn(conn, 0), 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    if (finalWaitMs) {
        ASSERT_EQ(ftp->SetFinalReplyWait(finalWaitMs), 0);
    }
    ftp->SetServer("127.0.0.1", s.port);
    ftp->SetUserPasswd(s.user.c_str(), s.pass.c_str());
    ftp->SetDirTransfer(dir.c_str());
    ftp->SetFile(new IZanNetFileSendGeneral(path.c_str()));
    ASSERT_EQ(IZanFtpClient::Instance()->Send(conn), 0);
}

// Times the server whose log is at path said it takes a file: 150, or 125
// where the data connection was open before the command.
size_t TransfersTaken(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string s = all.str();
    size_t n = 0;
    for (const char* reply : {"-> 150 ", "-> 125 "})
        for (size_t at = s.find(reply); at != std::string::npos; at = s.find(reply, at + 1)) ++n;
    return n;
}

// Server 3 of scripts/services.d/20-ftp.sh is a pyftpdlib held to an upload
// rate behind a wide receive buffer: its system takes a whole file at once
// and its program reads it for seconds, showing nothing. Reading within
// the final reply wait, it stores the file (0). Stopped with SIGSTOP once
// it has the file (a server that hangs), it holds the job for the final
// reply wait the application set, whatever the file's size, and the job
// fails with a time-out; the job queued behind it, to another server, then
// runs. Only this test stops the server.
TEST(FtpHeldServer, ReadingIsAwaitedAndAHangIsLetGoAtTheFinalReplyWait) {
    tag_Server held, other;
    ZAN_REQUIRE(ReadServer(3, held) && getenv("ZAN_FTP3_PID") && getenv("ZAN_FTP3_LOG"),
                "the rate-limited FTP server 3 (ZAN_FTP3_*)");
    ZAN_REQUIRE(ReadServer(1, other), "FTP server 1 (ZAN_FTP1_*)");
    const pid_t pid = (pid_t)atoi(getenv("ZAN_FTP3_PID"));
    const std::string log = getenv("ZAN_FTP3_LOG");
    zantest::TempDir tmp("zannettest");
    const std::string dir = "t" + std::to_string(getpid()) + "_held";
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CResultListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    struct tag_Restore {
        pid_t pid;
        ~tag_Restore() {
            kill(pid, SIGCONT);
            IZanFtpClient::Invalidate();
        }
    } restore{pid};

    // Three reads of the server's, seconds apart, after its system took the
    // whole file.
    const std::string slow = BinaryPattern(192 * 1024, 11);
    WriteFile(tmp / "slow.bin", slow);
    QueueUpload(held, dir, tmp / "slow.bin");
    ASSERT_TRUE(l.WaitCount(1));
    EXPECT_EQ(l.Results()[0].result, 0);
    std::string stored;
    EXPECT_TRUE(ReadFile(held.root + "/" + dir + "/slow.bin", stored));
    EXPECT_TRUE(stored == slow) << stored.size() << " of " << slow.size() << " bytes stored";

    WriteFile(tmp / "big.bin", BinaryPattern(1 << 20, 12));
    WriteFile(tmp / "next.bin", "next");
    const size_t opened = TransfersTaken(log);
    QueueUpload(held, dir, tmp / "big.bin", 3000);
    QueueUpload(other, dir, tmp / "next.bin");
    // The server has said it takes the file: the data goes to its system.
    ASSERT_TRUE(
        zantest::WaitFor([&] { return TransfersTaken(log) > opened; }, std::chrono::seconds(30)));
    ASSERT_TRUE(zantest::HoldProcess(pid));
    // Generous beside the 3 s; the client before held 1 MiB for 1,027 s.
    EXPECT_TRUE(
        zantest::WaitFor([&] { return l.Results().size() == 3; }, std::chrono::seconds(40)));
    kill(pid, SIGCONT);
    IZanFtpClient::Invalidate();
    std::vector<int> results;
    for (auto& r : l.Results()) results.push_back(r.result);
    EXPECT_EQ(results, (std::vector<int>{0, ZAN_SOCKET_ERR_TIMEOUT, 0}));
    std::string next;
    EXPECT_TRUE(ReadFile(other.root + "/" + dir + "/next.bin", next));
    EXPECT_EQ(next, "next");

    // Stopped in mid-file, while the client still writes a file far larger
    // than the systems' buffers, it is let go at the final reply wait too,
    // counted from its last progress (the client before gave up 120 s after
    // it), and the transfer is broken off: the server, once it goes on,
    // records the upload as failed. The source pauses after its first MiB,
    // which the server's system takes at once; the server is stopped then,
    // and the rest goes on.
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    CResultListener mid;
    IZanFtpClient::Instance()->Attach(&mid, mid.Handler());
    WriteFile(tmp / "huge.bin", BinaryPattern(32 << 20, 14));
    auto* source = new CPausingSource(tmp / "huge.bin", 1 << 20);
    IZanNetClientConn* conn = nullptr;
    ASSERT_EQ(IZanFtpClient::Instance()->CreateConn(conn, 0), 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ASSERT_EQ(ftp->SetFinalReplyWait(3000), 0);
    ftp->SetServer("127.0.0.1", held.port);
    ftp->SetUserPasswd(held.user.c_str(), held.pass.c_str());
    ftp->SetDirTransfer(dir.c_str());
    ftp->SetFile(source);
    ASSERT_EQ(IZanFtpClient::Instance()->Send(conn), 0);
    ASSERT_TRUE(zantest::WaitFor([&] { return source->IsWaiting(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(zantest::HoldProcess(pid));
    source->Go();
    EXPECT_TRUE(
        zantest::WaitFor([&] { return mid.Results().size() == 1; }, std::chrono::seconds(40)));
    kill(pid, SIGCONT);
    ASSERT_EQ(mid.Results().size(), 1u);
    EXPECT_EQ(mid.Results()[0].result, ZAN_SOCKET_ERR_TIMEOUT);
    const std::string name = dir + "/huge.bin";
    EXPECT_TRUE(
        zantest::WaitFor([&] { return !Recorded(3, name).empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(Recorded(3, name), "failed");
}

// Servers 4 (vsftpd) and 5 (pyftpdlib) of scripts/services.d/20-ftp.sh read
// uploads at 32 KB/s, their systems far ahead of them. A job with a wait of
// 1 s gives such a server up while it still reads (-103): vsftpd, which has
// the end of the file already, reads on and stores it whole; pyftpdlib drops
// the rest at the job's ABOR. The same upload queued at once finds the file
// on vsftpd still growing, and vsftpd holds its transfer until the older
// one ends. Whatever the server made of the first job, the second stores the
// source byte for byte and says 0 (the client before appended the tail
// after vsftpd's end: 0 for a file longer than the source).
class FtpRetry : public ::testing::TestWithParam<int> {};

TEST_P(FtpRetry, RetryWhileTheServerStillWritesEndsWithTheSource) {
    const int n = GetParam();
    tag_Server s;
    ZAN_REQUIRE(ReadServer(n, s), "the rate-limited FTP server " << n << " (ZAN_FTP" << n << "_*)");
    zantest::TempDir tmp("zannettest");
    const std::string dir = "t" + std::to_string(getpid()) + "_retry" + std::to_string(n);
    const std::string bytes = BinaryPattern(256 * 1024, 21);
    WriteFile(tmp / "retry.bin", bytes);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    struct tag_Restore {
        ~tag_Restore() { IZanFtpClient::Invalidate(); }
    } restore;
    CResultListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    QueueUpload(s, dir, tmp / "retry.bin", 1000);
    ASSERT_TRUE(l.WaitCount(1));
    EXPECT_EQ(l.Results()[0].result, ZAN_SOCKET_ERR_TIMEOUT);
    QueueUpload(s, dir, tmp / "retry.bin");
    ASSERT_TRUE(l.WaitCount(2));
    const std::string path = s.root + "/" + dir + "/retry.bin";
    std::string stored;
    EXPECT_TRUE(ReadFile(path, stored));
    EXPECT_EQ(l.Results()[1].result, 0)
        << stored.size() << " of " << bytes.size() << " bytes stored";
    EXPECT_TRUE(stored == bytes) << stored.size() << " of " << bytes.size() << " bytes stored";
    // And so it stays once every transfer of it has ended.
    IZanFtpClient::Invalidate();
    EXPECT_EQ(SettledSize(path), (long long)bytes.size());
    EXPECT_TRUE(ReadFile(path, stored) && stored == bytes);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpRetry, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == 4 ? std::string("vsftpd") : "pyftpdlib";
                         });

// Nothing a caller passes can add a command to the control connection.
TEST(FtpConn, LineBreaksInNamesAreRefused) {
    IZanFtpConn conn;
    for (const char* dir : {"a\r\nDELE b", "a\nb", "a\r"})
        EXPECT_EQ(conn.SetDirTransfer(dir), -4) << dir;
    EXPECT_EQ(conn.SetDirTransfer(""), -4);
    EXPECT_EQ(conn.SetDirTransfer(nullptr), -4);
    EXPECT_EQ(conn.SetDirTransfer("a/b"), 0);
    EXPECT_EQ(conn.SetUserPasswd("user\r\nRMD x", "p"), -4);
    EXPECT_EQ(conn.SetUserPasswd("user", "p\nDELE x"), -4);
    auto* bad = new IZanNetFileSendGeneral("/tmp/x\r\nDELE y");
    EXPECT_EQ(conn.SetFile(bad), -4);
    delete bad;
    EXPECT_EQ(conn.SetFile(nullptr), -4);
    // The same source given twice is kept, not freed.
    auto* good = new IZanNetFileSendGeneral("/tmp/x");
    EXPECT_EQ(conn.SetFile(good), 0);
    EXPECT_EQ(conn.SetFile(good), 0);
}

TEST(FtpClient, SingletonLifecycle) {
    EXPECT_EQ(IZanFtpClient::Invalidate(), 0);
    EXPECT_EQ(IZanFtpClient::Instance(), nullptr);
    ASSERT_EQ(IZanFtpClient::Initialize(0), 0);
    IZanFtpClient* first = IZanFtpClient::Instance();
    EXPECT_EQ(IZanFtpClient::Initialize(3), -7);
    EXPECT_EQ(IZanFtpClient::Instance(), first);
    EXPECT_EQ(IZanFtpClient::Invalidate(), 0);
    EXPECT_EQ(IZanFtpClient::Instance(), nullptr);
}

}  // namespace
