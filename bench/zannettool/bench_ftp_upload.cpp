// Upload speed of the FTP client on loopback against the programs it is
// measured by, in the same run, on pyftpdlib and on vsftpd (when ZAN_FTP2_*
// names one):
// - one large file against curl -T;
// - many small files, one job each, against one lftp mput of the same files.
//
// Every round is cold on both sides: curl and lftp start afresh and log in,
// and our client is started afresh, so it logs in once and no connection
// kept from an earlier round helps it. The two sides alternate (ours first
// in even rounds, theirs first in odd ones); the median of the rounds and
// their spread (lowest to highest) are printed.
//
//   bench_ftp_upload            256 MiB (ZAN_BENCH_FTP_BYTES overrides, e.g. 67108864)
//   ZAN_BENCH_FTP_CHUNK=65536   piece size of our client (default: the client's)
//   ZAN_BENCH_FTP_FILES=1000    number of small files (4 KiB each)
//   ZAN_BENCH_FTP_ROUNDS=5      rounds of each side (at least 5)
//
// Uses the servers of ZAN_FTP1_* and ZAN_FTP2_* (PORT/USER/PASS/ROOT) when
// set (scripts/bench.sh starts them), otherwise starts its own pyftpdlib on
// 127.0.0.1 and leaves vsftpd out.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// Counts the client's job results. The waiter is woken only once the count
// it waits for is reached, so it does not take turns with the worker on
// every job. Threads: OnResult runs on the client's worker; m_lock guards
// the counters.
class CCounter : public CZanObject {
public:
    int OnResult(CZanObject*, unsigned, void* p1, void*) {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_uDone;
        if ((int)(intptr_t)p1 != 0) ++m_uFailed;
        if (m_uDone == m_uWanted) m_cond.notify_all();
        return 0;
    }
    // Waits until n results in all have come; the failures among them.
    unsigned WaitDone(unsigned n) {
        std::unique_lock<std::mutex> g(m_lock);
        m_uWanted = n;
        m_cond.wait(g, [&] { return m_uDone >= n; });
        return m_uFailed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    unsigned m_uDone = 0, m_uFailed = 0, m_uWanted = 0;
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

// Seconds a fresh client takes to run the jobs queue() sends, counted from
// its start to the last result; negative when any job failed.
double OursCold(unsigned jobs, const std::function<bool(IZanFtpClient*)>& queue) {
    CCounter counter;
    double t0 = Now();
    // Room for every job at once, as a host that queues them all would make.
    if (IZanFtpClient::Initialize(jobs) != 0) return -1;
    IZanFtpClient* client = IZanFtpClient::Instance();
    client->Attach(&counter, static_cast<ZanSignalHandler>(&CCounter::OnResult));
    bool sent = queue(client);
    unsigned failed = sent ? counter.WaitDone(jobs) : jobs;
    double t = Now() - t0;
    IZanFtpClient::Invalidate();
    if (failed) {
        fprintf(stderr, "%u of our %u uploads failed\n", failed, jobs);
        return -1;
    }
    return t;
}

// Queues one job storing local file path into remote dir on srv.
bool Queue(IZanFtpClient* client, const tag_Server& srv, const std::string& path,
           const std::string& dir, unsigned chunk) {
    IZanNetClientConn* conn = nullptr;
    if (client->CreateConn(conn, chunk) != 0) return false;
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ftp->SetUseDefault(false);
    ftp->SetServer("127.0.0.1", srv.port);
    ftp->SetUserPasswd(srv.user.c_str(), srv.pass.c_str());
    ftp->SetDirTransfer(dir.c_str());
    ftp->SetFile(new IZanNetFileSendGeneral(path.c_str()));
    if (client->Send(conn) == 0) return true;
    client->DestroyConn(conn);
    return false;
}

// Seconds our client takes to store every file of names (in local) into
// remote dir, one queued job each; negative on failure.
double OursMany(const tag_Server& srv, const std::string& local,
                const std::vector<std::string>& names, const std::string& dir) {
    return OursCold((unsigned)names.size(), [&](IZanFtpClient* client) {
        for (const std::string& name : names) {
            if (!Queue(client, srv, local + "/" + name, dir, 0)) return false;
        }
        return true;
    });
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

// Seconds our client takes to store the one large file local into remote
// dir; negative on failure or when the server holds another size.
double OursLarge(const tag_Server& srv, const std::string& local, const std::string& dir,
                 unsigned long long bytes, unsigned chunk) {
    const std::string remote = srv.root + "/" + dir + "/payload.bin";
    unlink(remote.c_str());
    double t =
        OursCold(1, [&](IZanFtpClient* client) { return Queue(client, srv, local, dir, chunk); });
    if (t >= 0 && FileSize(remote) != (long long)bytes) {
        fprintf(stderr, "our upload stored %lld bytes\n", FileSize(remote));
        t = -1;
    }
    unlink(remote.c_str());
    return t;
}

double CurlLarge(const tag_Server& srv, const std::string& local, const std::string& dir,
                 unsigned long long bytes, const std::string& netrc) {
    const std::string remote = srv.root + "/" + dir + "/payload.bin";
    unlink(remote.c_str());
    std::string cmd = "curl -s -S --ftp-create-dirs --netrc-file " + netrc + " -T " + local +
                      " ftp://127.0.0.1:" + std::to_string(srv.port) + "/" + dir + "/payload.bin";
    double t0 = Now();
    int r = system(cmd.c_str());
    double t = Now() - t0;
    if (r != 0 || FileSize(remote) != (long long)bytes) {
        fprintf(stderr, "curl upload failed: %d\n", r);
        t = -1;
    }
    unlink(remote.c_str());
    return t;
}

struct tag_Spread {
    double median, low, high;
};

tag_Spread Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// Runs rounds of ours and theirs, alternating which goes first; round gets
// the round number. Prints both medians, spreads and the ratio of the
// medians (theirs over ours: above 1 means ours is faster). False when a
// run failed.
bool Compare(const char* what, const char* peer, int rounds, const std::function<double(int)>& ours,
             const std::function<double(int)>& theirs) {
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        double x, y;
        if (round % 2 == 0) {
            x = ours(round);
            y = theirs(round);
        } else {
            y = theirs(round);
            x = ours(round);
        }
        if (x < 0 || y < 0) return false;
        a.push_back(x);
        b.push_back(y);
    }
    tag_Spread sa = Spread(a), sb = Spread(b);
    printf("%s, %d cold rounds each, alternating:\n", what, rounds);
    printf("  zannettool  median %.3f s  (%.3f .. %.3f)\n", sa.median, sa.low, sa.high);
    printf("  %-10s  median %.3f s  (%.3f .. %.3f)\n", peer, sb.median, sb.low, sb.high);
    printf("  ratio of the medians %.3f (goal >= 1)\n", sb.median / sa.median);
    fflush(stdout);
    return true;
}

}  // namespace

int main() {
    unsigned long long bytes = 256ull << 20;
    if (const char* e = getenv("ZAN_BENCH_FTP_BYTES")) bytes = strtoull(e, nullptr, 10);
    unsigned chunk = 0;
    if (const char* e = getenv("ZAN_BENCH_FTP_CHUNK")) chunk = (unsigned)strtoul(e, nullptr, 10);
    int rounds = 5;
    if (const char* e = getenv("ZAN_BENCH_FTP_ROUNDS")) rounds = atoi(e);
    if (bytes == 0 || bytes > 0xFFFFFFFFull) {
        fprintf(stderr, "ZAN_BENCH_FTP_BYTES must be 1..4294967295\n");
        return 2;
    }
    if (rounds < 5) {
        fprintf(stderr, "ZAN_BENCH_FTP_ROUNDS must be at least 5\n");
        return 2;
    }

    char tmpl[] = "/tmp/zanbench-XXXXXX";
    std::string work = mkdtemp(tmpl);
    tag_Server servers[2] = {{"pyftpdlib", 0, "", "", ""}, {"vsftpd", 0, "", "", ""}};
    pid_t server = -1;
    if (!ServerFromEnv(1, servers[0])) {
        tag_Server& s = servers[0];
        s.user = "bench";
        s.pass = RandomHex();
        s.root = work + "/root";
        mkdir(s.root.c_str(), 0700);
        std::ofstream(work + "/server.py") << SERVER_PY;
        std::string portFile = work + "/port";
        server = fork();
        if (server == 0) {
            setenv("ZAN_FTP_PASS", s.pass.c_str(), 1);
            execl("/usr/bin/python3", "python3", (work + "/server.py").c_str(), s.root.c_str(),
                  portFile.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && FileSize(portFile) <= 0; ++i) usleep(50000);
        std::ifstream(portFile) >> s.port;
        if (!s.port) {
            fprintf(stderr, "pyftpdlib did not start\n");
            return 1;
        }
    }
    const bool withVsftpd = ServerFromEnv(2, servers[1]);

    // The payloads: written once, so both sides read them from the cache.
    std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 7)) {
        fprintf(stderr, "cannot write %s\n", local.c_str());
        return 1;
    }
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
    std::string tag = "bench" + std::to_string(getpid());
    int failed = 0;
    for (int i = 0; i < (withVsftpd ? 2 : 1); ++i) {
        const tag_Server& srv = servers[i];
        std::string netrc = work + "/netrc" + std::to_string(i);
        WriteNetrc(netrc, srv.user, srv.pass);
        char what[128];
        snprintf(what, sizeof(what), "%s, one file of %llu bytes", srv.name, bytes);
        if (!Compare(
                what, "curl -T", rounds,
                [&](int) { return OursLarge(srv, local, tag + "-ours", bytes, chunk); },
                [&](int) { return CurlLarge(srv, local, tag + "-curl", bytes, netrc); }))
            failed = 1;
        snprintf(what, sizeof(what), "%s, %u files of 4 KiB", srv.name, files);
        auto clear = [&](const std::string& dir) {
            (void)!system(("rm -rf '" + srv.root + "/" + dir + "'").c_str());
        };
        if (!Compare(
                what, "lftp mput", rounds,
                [&](int r) {
                    std::string dir = tag + "-many-ours" + std::to_string(r);
                    double t = OursMany(srv, smallDir, names, dir);
                    clear(dir);
                    return t;
                },
                [&](int r) {
                    std::string dir = tag + "-many-lftp" + std::to_string(r);
                    double t = LftpMany(srv, smallDir, dir, work + "/lftp.script");
                    clear(dir);
                    return t;
                }))
            failed = 1;
        clear(tag + "-ours");
        clear(tag + "-curl");
    }
    if (!withVsftpd) printf("vsftpd not measured (ZAN_FTP2_* unset)\n");

    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    (void)!system(("rm -rf '" + work + "'").c_str());
    return failed;
}
