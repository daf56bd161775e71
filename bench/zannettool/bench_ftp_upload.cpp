// Upload speed of the FTP client on loopback, in the same run as the
// programs it is measured against:
// - one large file against curl -T, to pyftpdlib;
// - many small files, one job each, against one lftp mput of the same
//   files, to pyftpdlib and to vsftpd (when ZAN_FTP2_* names one).
//
//   bench_ftp_upload            1 GiB (ZAN_BENCH_FTP_BYTES overrides, e.g. 67108864)
//   ZAN_BENCH_FTP_CHUNK=65536   piece size of our client (default: the client's)
//   ZAN_BENCH_FTP_FILES=1000    number of small files (4 KiB each)
//
// Uses the servers of ZAN_FTP1_* and ZAN_FTP2_* (PORT/USER/PASS/ROOT) when
// set (scripts/bench.sh starts them), otherwise starts its own pyftpdlib on
// 127.0.0.1 and leaves vsftpd out.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "benchwaiter.h"
#include "zanftpclient.h"

namespace {

const char* const SERVER_PY = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user("bench", os.environ["ZAN_FTP_PASS"], sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = auth
logging.basicConfig(level=logging.WARNING)
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
)";

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string RandomHex() {
    FILE* f = fopen("/dev/urandom", "rb");
    unsigned char b[12] = {0};
    if (f) {
        (void)!fread(b, 1, sizeof(b), f);
        fclose(f);
    }
    std::string s;
    char h[3];
    for (unsigned char c : b) {
        snprintf(h, sizeof(h), "%02x", c);
        s += h;
    }
    return s;
}

// Counts the client's job results. Threads: OnResult runs on the client's
// worker; m_lock guards the counters.
class CCounter : public CZanObject {
public:
    int OnResult(CZanObject*, unsigned, void* p1, void*) {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_uDone;
        if ((int)(intptr_t)p1 != 0) ++m_uFailed;
        m_cond.notify_all();
        return 0;
    }
    // Waits until n results in all have come; the failures among them.
    unsigned WaitDone(unsigned n) {
        std::unique_lock<std::mutex> g(m_lock);
        m_cond.wait(g, [&] { return m_uDone >= n; });
        return m_uFailed;
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_uDone = m_uFailed = 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    unsigned m_uDone = 0, m_uFailed = 0;
};

struct tag_Server {
    const char* name;
    unsigned short port;
    std::string user, pass, root;
};

bool ServerFromEnv(int n, tag_Server& s) {
    std::string p = "ZAN_FTP" + std::to_string(n) + "_";
    const char* port = getenv((p + "PORT").c_str());
    const char* user = getenv((p + "USER").c_str());
    const char* pass = getenv((p + "PASS").c_str());
    const char* root = getenv((p + "ROOT").c_str());
    if (!port || !user || !pass || !root) return false;
    s.port = (unsigned short)atoi(port);
    s.user = user;
    s.pass = pass;
    s.root = root;
    return s.port != 0;
}

// Seconds our client takes to store every file of names (in local) into
// remote dir, one queued job each; negative on failure.
double OursMany(IZanFtpClient* client, CCounter& counter, const tag_Server& srv,
                const std::string& local, const std::vector<std::string>& names,
                const std::string& dir) {
    counter.Reset();
    double t0 = Now();
    unsigned sent = 0;
    for (const std::string& name : names) {
        IZanNetClientConn* conn = nullptr;
        // A full queue waits for the worker to take a job.
        while (client->CreateConn(conn, 0) == ZAN_ERR_FULL) counter.WaitDone(sent - 127);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        ftp->SetServer("127.0.0.1", srv.port);
        ftp->SetUserPasswd(srv.user.c_str(), srv.pass.c_str());
        ftp->SetDirTransfer(dir.c_str());
        ftp->SetFile(new IZanNetFileSendGeneral((local + "/" + name).c_str()));
        if (client->Send(conn) != 0) return -1;
        ++sent;
    }
    unsigned failed = counter.WaitDone(sent);
    double t = Now() - t0;
    if (failed) {
        fprintf(stderr, "%u of our %u small uploads failed\n", failed, sent);
        return -1;
    }
    return t;
}

// Seconds one lftp mput of every file in local into remote dir takes,
// login included; negative on failure. The credentials go in a private
// script file, not on the command line.
double LftpMany(const tag_Server& srv, const std::string& local, const std::string& dir,
                const std::string& script) {
    {
        std::ofstream f(script);
        f << "set cmd:fail-exit yes\n"
          << "set net:max-retries 1\n"
          << "set ftp:ssl-allow no\n"
          << "open -u " << srv.user << "," << srv.pass << " ftp://127.0.0.1:" << srv.port << "\n"
          << "mkdir -p " << dir << "\n"
          << "cd " << dir << "\n"
          << "lcd " << local << "\n"
          << "mput *\n";
    }
    chmod(script.c_str(), 0600);
    std::string cmd = "lftp -f '" + script + "' >/dev/null";
    double t0 = Now();
    int r = system(cmd.c_str());
    double t = Now() - t0;
    if (r != 0) {
        fprintf(stderr, "lftp mput failed: %d\n", r);
        return -1;
    }
    return t;
}

// Best of three alternating rounds of ours and lftp's on one server; each
// round stores into fresh folders.
bool CompareMany(IZanFtpClient* client, CCounter& counter, const tag_Server& srv,
                 const std::string& local, const std::vector<std::string>& names,
                 const std::string& work, const std::string& tag) {
    double bestOurs = 1e30, bestLftp = 1e30;
    for (int round = 0; round < 3; ++round) {
        std::string r = std::to_string(round);
        double a = OursMany(client, counter, srv, local, names, tag + "-many-ours" + r);
        double b = LftpMany(srv, local, tag + "-many-lftp" + r, work + "/lftp.script");
        std::string rm = "rm -rf '" + srv.root + "/" + tag + "-many-ours" + r + "' '" + srv.root +
                         "/" + tag + "-many-lftp" + r + "'";
        (void)!system(rm.c_str());
        if (a < 0 || b < 0) return false;
        if (a < bestOurs) bestOurs = a;
        if (b < bestLftp) bestLftp = b;
    }
    printf("%-8s %zu x 4 KiB: zannettool %.3f s, lftp mput %.3f s, ratio %.3f (goal >= 1)\n",
           srv.name, names.size(), bestOurs, bestLftp, bestLftp / bestOurs);
    return true;
}

}  // namespace

int main() {
    unsigned long long bytes = 1ull << 30;
    if (const char* e = getenv("ZAN_BENCH_FTP_BYTES")) bytes = strtoull(e, nullptr, 10);
    unsigned chunk = 0;
    if (const char* e = getenv("ZAN_BENCH_FTP_CHUNK")) chunk = (unsigned)strtoul(e, nullptr, 10);
    if (bytes == 0 || bytes > 0xFFFFFFFFull) {
        fprintf(stderr, "ZAN_BENCH_FTP_BYTES must be 1..4294967295\n");
        return 2;
    }

    char tmpl[] = "/tmp/zanbench-XXXXXX";
    std::string work = mkdtemp(tmpl);
    std::string user, pass, root;
    unsigned short port = 0;
    pid_t server = -1;
    const char* ep = getenv("ZAN_FTP1_PORT");
    if (ep && getenv("ZAN_FTP1_USER") && getenv("ZAN_FTP1_PASS") && getenv("ZAN_FTP1_ROOT")) {
        port = (unsigned short)atoi(ep);
        user = getenv("ZAN_FTP1_USER");
        pass = getenv("ZAN_FTP1_PASS");
        root = getenv("ZAN_FTP1_ROOT");
    } else {
        user = "bench";
        pass = RandomHex();
        root = work + "/root";
        mkdir(root.c_str(), 0700);
        std::ofstream(work + "/server.py") << SERVER_PY;
        std::string portFile = work + "/port";
        server = fork();
        if (server == 0) {
            setenv("ZAN_FTP_PASS", pass.c_str(), 1);
            execl("/usr/bin/python3", "python3", (work + "/server.py").c_str(), root.c_str(),
                  portFile.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && FileSize(portFile) <= 0; ++i) usleep(50000);
        std::ifstream(portFile) >> port;
        if (!port) {
            fprintf(stderr, "pyftpdlib did not start\n");
            return 1;
        }
    }

    // The payload: a pattern written once, in large blocks.
    std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 7)) {
        fprintf(stderr, "cannot write %s\n", local.c_str());
        return 1;
    }
    std::string netrc = work + "/netrc";
    WriteNetrc(netrc, user, pass);

    IZanFtpClient::Initialize(0);
    IZanFtpClient* client = IZanFtpClient::Instance();
    CWaiter waiter;
    client->Attach(&waiter, static_cast<ZanSignalHandler>(&CWaiter::OnResult));
    std::string tag = "bench" + std::to_string(getpid());

    auto ours = [&]() -> double {
        std::string remote = root + "/" + tag + "-ours/payload.bin";
        unlink(remote.c_str());
        IZanNetClientConn* conn = nullptr;
        client->CreateConn(conn, chunk);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        ftp->SetServer("127.0.0.1", port);
        ftp->SetUserPasswd(user.c_str(), pass.c_str());
        ftp->SetDirTransfer((tag + "-ours").c_str());
        ftp->SetFile(new IZanNetFileSendGeneral(local.c_str()));
        double t0 = Now();
        client->Send(conn);
        int r = waiter.Wait();
        double t = Now() - t0;
        if (r != 0 || FileSize(remote) != (long long)bytes) {
            fprintf(stderr, "our upload failed: %d\n", r);
            return -1;
        }
        unlink(remote.c_str());
        return t;
    };
    auto theirs = [&]() -> double {
        std::string remote = root + "/" + tag + "-curl/payload.bin";
        unlink(remote.c_str());
        std::string cmd = "curl -s -S --ftp-create-dirs --netrc-file " + netrc + " -T " + local +
                          " ftp://127.0.0.1:" + std::to_string(port) + "/" + tag +
                          "-curl/payload.bin";
        double t0 = Now();
        int r = system(cmd.c_str());
        double t = Now() - t0;
        if (r != 0 || FileSize(remote) != (long long)bytes) {
            fprintf(stderr, "curl upload failed: %d\n", r);
            return -1;
        }
        unlink(remote.c_str());
        return t;
    };

    // Alternate the two and keep each one's best run, so a passing hiccup
    // of the shared machine counts against neither.
    double bestOurs = 1e30, bestCurl = 1e30;
    for (int round = 0; round < 3; ++round) {
        double a = ours(), b = theirs();
        if (a < 0 || b < 0) return 1;
        if (a < bestOurs) bestOurs = a;
        if (b < bestCurl) bestCurl = b;
    }
    double mib = (double)bytes / (1024.0 * 1024.0);
    printf("bytes            %llu\n", bytes);
    printf("zannettool       %.1f MiB/s (%.3f s)\n", mib / bestOurs, bestOurs);
    printf("curl -T          %.1f MiB/s (%.3f s)\n", mib / bestCurl, bestCurl);
    printf("ratio            %.3f (goal >= 0.9)\n", bestCurl / bestOurs);
    unlink(local.c_str());

    // Many small files, one job each, against one lftp mput.
    unsigned files = 1000;
    if (const char* e = getenv("ZAN_BENCH_FTP_FILES")) files = (unsigned)strtoul(e, nullptr, 10);
    std::string smallDir = work + "/small";
    mkdir(smallDir.c_str(), 0700);
    std::vector<std::string> names;
    for (unsigned i = 0; i < files; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "f%05u.bin", i);
        names.push_back(name);
        if (!WritePayload(smallDir + "/" + name, 4096, i + 1)) return 1;
    }
    CCounter counter;
    client->Detach(&waiter, static_cast<ZanSignalHandler>(&CWaiter::OnResult));
    client->Attach(&counter, static_cast<ZanSignalHandler>(&CCounter::OnResult));
    tag_Server servers[2] = {{"pyftpdlib", port, user, pass, root}, {"vsftpd", 0, "", "", ""}};
    bool withVsftpd = ServerFromEnv(2, servers[1]);
    int failed = 0;
    for (int i = 0; i < (withVsftpd ? 2 : 1); ++i)
        if (!CompareMany(client, counter, servers[i], smallDir, names, work, tag)) failed = 1;
    if (!withVsftpd) printf("vsftpd   not measured (ZAN_FTP2_* unset)\n");
    IZanFtpClient::Invalidate();

    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::string rm =
        "rm -rf '" + work + "' '" + root + "/" + tag + "-ours' '" + root + "/" + tag + "-curl'";
    (void)!system(rm.c_str());
    return failed;
}
