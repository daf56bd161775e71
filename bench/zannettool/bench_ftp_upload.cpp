// Upload speed of the FTP client on loopback against the programs it is
// measured by, in the same run, on pyftpdlib and on vsftpd (when ZAN_FTP2_*
// names one):
// - one large file against curl -T;
// - many small files, one job each, against one lftp mput of the same files;
// - and the small files once more on a pyftpdlib of its own that leaves
//   Nagle's algorithm on (no TCP_NODELAY), as many servers do: a reply that
//   follows another unasked (226 after 150) then waits for the client's
//   acknowledgement of the first, which the client may delay.
//
// Both sides are timed alike: each is a program of its own (ours is
// zanftpput, beside this one), started with posix_spawn without a shell,
// timed from the spawn to its exit, its output thrown away. Every round is
// therefore cold on both sides: each starts afresh and logs in, and no
// connection kept from an earlier round helps ours. The two sides alternate
// (ours first in even rounds, theirs first in odd ones); each side's median
// and spread (lowest to highest) are printed, and the ratio of the two
// runs of each round: its median, the 95 % interval of that median, and
// the verdict on the goal (at least 1; missed when the interval lies below
// 1). On a loaded machine single rounds scatter widely (0.27 to 2.4 for one
// file on pyftpdlib at a load of 25): the rounds below make the interval
// narrow enough to read.
//
//   bench_ftp_upload            256 MiB (ZAN_BENCH_FTP_BYTES overrides, e.g. 67108864)
//   ZAN_BENCH_FTP_CHUNK=65536   piece size of our client (default: the client's)
//   ZAN_BENCH_FTP_FILES=1000    number of small files (4 KiB each)
//   ZAN_BENCH_FTP_ROUNDS=9      rounds of each side for every line (at least
//                               9); by default 41 for the large file, 21
//                               for the small files and 11 for the server
//                               without TCP_NODELAY, whose rounds scatter
//                               little
//   ZAN_BENCH_FTP_NAGLE_FILES=100  number of small files for the server
//                               without TCP_NODELAY (each can cost 40 ms)
//
// Uses the servers of ZAN_FTP1_* and ZAN_FTP2_* (PORT/USER/PASS/ROOT) when
// set (scripts/bench.sh starts them), otherwise starts its own pyftpdlib on
// 127.0.0.1 and leaves vsftpd out. The pyftpdlib without TCP_NODELAY is
// always its own.
//
//   ZAN_BENCH_FTP_LINK=1mbit    instead of all that: files of 1 and 4 MiB
//                               against curl -T over a slow link, the
//                               loopback of a network namespace of the
//                               benchmark's own held to that rate by tc's
//                               token bucket (needs root), to a pyftpdlib
//                               of its own in the namespace. Both sides must
//                               store every file whole. Below 256 kbit/s
//                               (64kbit, say) one file of 512 KiB over a
//                               link like a modem's uplink instead: packets
//                               of 1500 bytes and a queue of 300 KB. Here
//                               ZAN_BENCH_FTP_ROUNDS may be as low as 3.
//   ZAN_BENCH_FTP_QUEUE=300kb   with ZAN_BENCH_FTP_LINK (256kbit, say): one
//                               file of 1 MiB over packets of 1500 bytes and
//                               a tc queue of that size, every upload in a
//                               network namespace of its own (no state of
//                               the system's left from the run before);
//                               prints how many runs of each side took
//                               longer than ZAN_BENCH_FTP_SLOW_S (40) s.
//                               ZAN_BENCH_FTP_LANES=4 runs that many rounds
//                               at a time (the link is shaped, the
//                               processor idles; at most 8);
//                               ZAN_BENCH_FTP_CC=cubic gives the link's
//                               connections that congestion control (the
//                               system's default otherwise).
//   ZAN_BENCH_FTP_THROTTLE=8192 instead of all that: one file (128 KiB;
//                               ZAN_BENCH_FTP_BYTES overrides) against curl
//                               -T to servers with an upload rate limit of
//                               that many bytes a second, which read in
//                               bursts and hold their window closed in
//                               between: a pyftpdlib of its own whose data
//                               connections are ThrottledDTPHandler with
//                               read_limit at the rate, and, when the
//                               test peers run (ZAN_RUN_DIR), a vsftpd of
//                               its own on their vsftpd's configuration
//                               with local_max_rate at the rate (it reads
//                               64 KiB at a time). Both sides must store the
//                               file whole; ZAN_BENCH_FTP_ROUNDS may be as
//                               low as 3.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "benchwaiter.h"

namespace {

const char* const SERVER_PY = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user("bench", os.environ["ZAN_FTP_PASS"], sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.tcp_no_delay = sys.argv[3] == "nodelay"
if len(sys.argv) > 4:
    from pyftpdlib.handlers import ThrottledDTPHandler
    ThrottledDTPHandler.read_limit = int(sys.argv[4])
    FTPHandler.dtp_handler = ThrottledDTPHandler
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

// One run of a side: seconds from the spawn to the exit (negative on
// failure), and the processor time it used (user and system), which the
// load of the machine changes far less than the elapsed time.
struct tag_Run {
    double wall, cpu;
};

// Runs args[0] (looked up on PATH unless it names a path; no shell) with
// "NAME=value" entries of extra added to the environment and its output
// thrown away; the wall time is negative when it cannot start or exits
// other than with 0. Both sides of every comparison are timed here.
tag_Run Timed(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    const double t0 = Now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    rusage usage{};
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    const double t = Now() - t0;
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed: spawn %d, status %d\n", args[0].c_str(), spawned, status);
        return {-1, 0};
    }
    auto seconds = [](const timeval& v) { return (double)v.tv_sec + (double)v.tv_usec / 1e6; };
    return {t, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Our side: zanftpput storing the files into remote dir on srv, one queued
// job each.
tag_Run Ours(const std::string& program, const tag_Server& srv, const std::string& dir,
             unsigned chunk, const std::vector<std::string>& files) {
    std::vector<std::string> args = {program, std::to_string(srv.port), srv.user, dir,
                                     std::to_string(chunk)};
    args.insert(args.end(), files.begin(), files.end());
    return Timed(args, {"ZAN_FTP_PASS=" + srv.pass});
}

// Seconds one lftp mput of every file in local into remote dir takes,
// login included; negative on failure. The credentials go in a private
// script file, not on the command line.
tag_Run LftpMany(const tag_Server& srv, const std::string& local, const std::string& dir,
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
    return Timed({"lftp", "-f", script});
}

// Seconds ours takes to store the one large file local into remote dir;
// negative on failure or when the server holds another size.
tag_Run OursLarge(const std::string& program, const tag_Server& srv, const std::string& local,
                  const std::string& dir, unsigned long long bytes, unsigned chunk) {
    const std::string remote = srv.root + "/" + dir + "/payload.bin";
    unlink(remote.c_str());
    tag_Run t = Ours(program, srv, dir, chunk, {local});
    if (t.wall >= 0 && FileSize(remote) != (long long)bytes) {
        fprintf(stderr, "our upload stored %lld bytes\n", FileSize(remote));
        t.wall = -1;
    }
    unlink(remote.c_str());
    return t;
}

tag_Run CurlLarge(const tag_Server& srv, const std::string& local, const std::string& dir,
                  unsigned long long bytes, const std::string& netrc) {
    const std::string remote = srv.root + "/" + dir + "/payload.bin";
    unlink(remote.c_str());
    tag_Run t = Timed({"curl", "-s", "-S", "--ftp-create-dirs", "--netrc-file", netrc, "-T", local,
                       "ftp://127.0.0.1:" + std::to_string(srv.port) + "/" + dir + "/payload.bin"});
    if (t.wall >= 0 && FileSize(remote) != (long long)bytes) {
        fprintf(stderr, "curl stored %lld bytes\n", FileSize(remote));
        t.wall = -1;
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

// The median of v and the interval that holds the median of what v is a
// sample of with 95 % confidence, whatever its distribution: the order
// statistics k and n + 1 - k, k the largest rank with at most 2.5 % of a
// binomial of n halves below it. With fewer than 6 values no such rank
// exists: the interval is then the whole range, and exact is false.
tag_Spread MedianInterval(std::vector<double> v, bool& exact) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    double term = std::pow(0.5, (double)n), below = 0;
    size_t k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        term = term * (double)(n - k) / (double)(k + 1);
        ++k;
    }
    exact = k > 0;
    return k ? tag_Spread{median, v[k - 1], v[n - k]} : tag_Spread{median, v.front(), v.back()};
}

// Runs rounds of ours and theirs, alternating which goes first; round gets
// the round number. Prints both medians, spreads and the median processor
// time of each side, and the ratio (theirs over ours: above 1 means ours is
// faster) from each round's pair: the two runs of a round come one after
// the other, under the same load, so their ratio holds where the medians of
// runs apart do not. The goal is a ratio of at least 1; it is missed when
// ours is shown slower, the 95 % interval of the ratio's median lying
// wholly below 1, and met otherwise. False when a run failed.
bool Compare(const char* what, const char* peer, int rounds,
             const std::function<tag_Run(int)>& ours, const std::function<tag_Run(int)>& theirs) {
    std::vector<double> a, b, cpuA, cpuB, ratio;
    for (int round = 0; round < rounds; ++round) {
        tag_Run x, y;
        if (round % 2 == 0) {
            x = ours(round);
            y = theirs(round);
        } else {
            y = theirs(round);
            x = ours(round);
        }
        if (x.wall < 0 || y.wall < 0) return false;
        a.push_back(x.wall);
        b.push_back(y.wall);
        cpuA.push_back(x.cpu);
        cpuB.push_back(y.cpu);
        ratio.push_back(y.wall / x.wall);
    }
    const tag_Spread sa = Spread(a), sb = Spread(b), sr = Spread(ratio);
    bool exact = false;
    const tag_Spread ci = MedianInterval(ratio, exact);
    printf("%s, %d cold rounds each, alternating, each side a spawned program:\n", what, rounds);
    printf("  zannettool  median %.3f s  (%.3f .. %.3f), processor %.3f s\n", sa.median, sa.low,
           sa.high, Spread(cpuA).median);
    printf("  %-10s  median %.3f s  (%.3f .. %.3f), processor %.3f s\n", peer, sb.median, sb.low,
           sb.high, Spread(cpuB).median);
    if (exact)
        printf(
            "  ratio %s/zannettool of each round: median %.3f (95 %% interval %.3f .. %.3f), "
            "rounds %.3f .. %.3f\n",
            peer, sr.median, ci.low, ci.high, sr.low, sr.high);
    else
        printf(
            "  ratio %s/zannettool of each round: median %.3f (no 95 %% interval from %d "
            "rounds: the rounds' range %.3f .. %.3f stands for it)\n",
            peer, sr.median, rounds, sr.low, sr.high);
    printf("  goal: ratio >= 1, missed when the interval lies below 1: %s\n",
           ci.high >= 1 ? "met" : "MISSED");
    fflush(stdout);
    return true;
}

// Starts a pyftpdlib of the bench's own in work (its root and files named
// after name), with TCP_NODELAY on its connections or without; fills srv. The
// process id, or -1; srv.port stays 0 when it did not start.
pid_t StartPyftpdlib(const std::string& work, const std::string& name, bool nodelay,
                     tag_Server& srv, unsigned readLimit = 0) {
    srv.user = "bench";
    srv.pass = RandomHex();
    srv.root = work + "/root-" + name;
    mkdir(srv.root.c_str(), 0700);
    const std::string script = work + "/server.py";
    if (FileSize(script) <= 0) std::ofstream(script) << SERVER_PY;
    const std::string portFile = work + "/port-" + name;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("ZAN_FTP_PASS", srv.pass.c_str(), 1);
        const std::string limit = std::to_string(readLimit);
        execl("/usr/bin/python3", "python3", script.c_str(), srv.root.c_str(), portFile.c_str(),
              nodelay ? "nodelay" : "nagle", readLimit ? limit.c_str() : (char*)nullptr,
              (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && FileSize(portFile) <= 0; ++i) usleep(50000);
    std::ifstream(portFile) >> srv.port;
    if (!srv.port) fprintf(stderr, "pyftpdlib (%s) did not start\n", name.c_str());
    return pid;
}

// True for a tc rate ("64kbit", "1mbit") below 256 kbit/s.
bool IsBelow256k(const char* rate) {
    char* unit = nullptr;
    double bits = strtod(rate, &unit);
    if (unit && (*unit == 'k' || *unit == 'K')) bits *= 1e3;
    if (unit && (*unit == 'm' || *unit == 'M')) bits *= 1e6;
    return bits < 256e3;
}

// Files of 1 and 4 MiB (one of 512 KiB below 256 kbit/s) to a pyftpdlib of its own over the
// loopback of a new network namespace held to rate (a tc rate such as "1mbit"), ours against curl
// -T. The client's system may hold many seconds of a file when the file ends; both sides must still
// store it whole. 0 when both did.
int SlowLink(const std::string& program, const std::string& work, const char* rate, int rounds,
             unsigned chunk) {
    if (unshare(CLONE_NEWNET) != 0) {
        perror("a network namespace of its own (run as root)");
        return 1;
    }
    // Loopback keeps its packets of 64 KiB (the bucket holds one and a
    // bit, its queue a second's worth): the sender's window then grows to
    // many seconds of the link, as over an uplink with deep buffers, and
    // a file ends long before the server has it. A modem's uplink below
    // 256 kbit/s carries packets of 1500 bytes through a deep queue.
    const bool modem = IsBelow256k(rate);
    std::vector<std::vector<std::string>> setup = {{"ip", "link", "set", "lo", "up"}};
    if (modem) {
        setup.push_back({"ip", "link", "set", "lo", "mtu", "1500"});
        setup.push_back({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst",
                         "16kb", "limit", "300kb"});
    } else {
        setup.push_back({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst",
                         "80kb", "latency", "1s"});
    }
    for (const auto& command : setup)
        if (Timed(command).wall < 0) return 1;
    tag_Server srv{"pyftpdlib", 0, "", "", ""};
    const pid_t pid = StartPyftpdlib(work, "slow", true, srv);
    if (!srv.port) return 1;
    const std::string netrc = work + "/netrc-slow";
    WriteNetrc(netrc, srv.user, srv.pass);
    int failed = 0;
    const std::vector<unsigned long long> sizes =
        modem ? std::vector<unsigned long long>{512ull << 10}
              : std::vector<unsigned long long>{1ull << 20, 4ull << 20};
    for (unsigned long long bytes : sizes) {
        // Both sides store it as payload.bin, where they look for it.
        const std::string folder = work + "/slow-" + std::to_string(bytes);
        const std::string local = folder + "/payload.bin";
        mkdir(folder.c_str(), 0700);
        if (!WritePayload(local, bytes, 11)) return 1;
        char what[128];
        snprintf(what, sizeof(what), "pyftpdlib over a link of %s, one file of %llu bytes", rate,
                 bytes);
        if (!Compare(
                what, "curl -T", rounds,
                [&](int) { return OursLarge(program, srv, local, "slow-ours", bytes, chunk); },
                [&](int) { return CurlLarge(srv, local, "slow-curl", bytes, netrc); }))
            failed = 1;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return failed;
}

// One upload of local (bytes long) by one side ("ours" or "curl") over a
// fresh namespace's loopback held to rate with a tc queue of queue, to a
// pyftpdlib of its own there: seconds, negative on failure.
double FreshRun(const std::string& program, const std::string& work, const std::string& name,
                const char* rate, const char* queue, const char* cc, bool ours,
                const std::string& local, unsigned long long bytes, unsigned chunk) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        double t = -1;
        if (unshare(CLONE_NEWNET) == 0) {
            std::vector<std::vector<std::string>> setup = {
                {"ip", "link", "set", "lo", "up"},
                {"ip", "link", "set", "lo", "mtu", "1500"},
                {"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst", "16kb",
                 "limit", queue}};
            if (cc)
                setup.push_back({"ip", "route", "replace", "local", "127.0.0.1", "dev", "lo",
                                 "proto", "kernel", "scope", "host", "src", "127.0.0.1", "table",
                                 "local", "congctl", cc});
            bool ready = true;
            for (const auto& command : setup) ready = ready && Timed(command).wall >= 0;
            tag_Server srv{"pyftpdlib", 0, "", "", ""};
            const pid_t server = ready ? StartPyftpdlib(work, name, true, srv) : -1;
            if (srv.port) {
                const std::string netrc = work + "/netrc-" + name;
                WriteNetrc(netrc, srv.user, srv.pass);
                t = ours ? OursLarge(program, srv, local, "fresh", bytes, chunk).wall
                         : CurlLarge(srv, local, "fresh", bytes, netrc).wall;
            }
            if (server > 0) {
                kill(server, SIGTERM);
                waitpid(server, nullptr, 0);
            }
        } else {
            perror("a network namespace of its own (run as root)");
        }
        (void)!write(fds[1], &t, sizeof(t));
        _exit(0);
    }
    close(fds[1]);
    double t = -1;
    if (child < 0 || read(fds[0], &t, sizeof(t)) != (ssize_t)sizeof(t)) t = -1;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return t;
}

// rounds of ours and curl -T, alternating which goes first, every upload
// in a fresh namespace (FreshRun), lanes rounds at a time. Prints each
// side's median, spread and the runs slower than slowS. 0 when every run
// stored the file whole.
int FreshLink(const std::string& program, const std::string& work, const char* rate,
              const char* queue, int rounds, unsigned chunk) {
    const char* cc = getenv("ZAN_BENCH_FTP_CC");
    int lanes = 1;
    if (const char* e = getenv("ZAN_BENCH_FTP_LANES")) lanes = std::clamp(atoi(e), 1, 8);
    double slowS = 40;
    if (const char* e = getenv("ZAN_BENCH_FTP_SLOW_S")) slowS = atof(e);
    const unsigned long long bytes = 1ull << 20;
    const std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 13)) return 1;
    // Written before the lanes start, so none reads it half written.
    std::ofstream(work + "/server.py") << SERVER_PY;
    // Each lane writes "round side seconds" lines to a file of its own.
    std::vector<pid_t> children;
    for (int lane = 0; lane < lanes; ++lane) {
        const pid_t pid = fork();
        if (pid == 0) {
            FILE* out = fopen((work + "/lane" + std::to_string(lane)).c_str(), "w");
            if (!out) _exit(1);
            for (int round = lane; round < rounds; round += lanes) {
                for (int k = 0; k < 2; ++k) {
                    const bool ours = (round % 2 == 0) == (k == 0);
                    char name[32];
                    snprintf(name, sizeof(name), "r%d%c", round, ours ? 'o' : 'c');
                    const double t =
                        FreshRun(program, work, name, rate, queue, cc, ours, local, bytes, chunk);
                    fprintf(out, "%d %d %.3f\n", round, ours ? 1 : 0, t);
                    fflush(out);
                }
            }
            fclose(out);
            _exit(0);
        }
        if (pid > 0) children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    std::vector<double> runs[2];
    int failed = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        FILE* in = fopen((work + "/lane" + std::to_string(lane)).c_str(), "r");
        if (!in) continue;
        int round = 0, ours = 0;
        double t = 0;
        while (fscanf(in, "%d %d %lf", &round, &ours, &t) == 3) {
            if (t < 0)
                ++failed;
            else
                runs[ours ? 0 : 1].push_back(t);
        }
        fclose(in);
    }
    printf(
        "pyftpdlib over a link of %s with a queue of %s%s%s, one file of %llu bytes, %d "
        "rounds a side, alternating, each upload in a namespace of its own, %d at a time:\n",
        rate, queue, cc ? ", congestion control " : "", cc ? cc : "", bytes, rounds, lanes);
    auto slowRuns = [&](int side) {
        return std::count_if(runs[side].begin(), runs[side].end(),
                             [&](double t) { return t > slowS; });
    };
    const char* names[2] = {"zannettool", "curl -T"};
    for (int side = 0; side < 2; ++side) {
        if (runs[side].empty()) continue;
        const tag_Spread sp = Spread(runs[side]);
        const long slow = slowRuns(side);
        printf("  %-10s  median %.3f s  (%.3f .. %.3f), slower than %.0f s: %ld of %zu\n",
               names[side], sp.median, sp.low, sp.high, slowS, slow, runs[side].size());
    }
    if (failed) printf("  %d runs failed or stored the file other than whole\n", failed);
    printf("  goal: ours slower than %.0f s in no more runs than curl -T: %s\n", slowS,
           !failed && slowRuns(0) <= slowRuns(1) ? "met" : "MISSED");
    fflush(stdout);
    return failed || (int)(runs[0].size() + runs[1].size()) != 2 * rounds ? 1 : 0;
}

// A vsftpd of the bench's own on the configuration of the test peers'
// vsftpd (its account, root and login service), on another port, with
// local_max_rate at rate. The process id, or -1 when the peers' vsftpd is
// not running here.
pid_t StartThrottledVsftpd(const std::string& work, unsigned rate, tag_Server& srv) {
    const char* run = getenv("ZAN_RUN_DIR");
    if (!run || !ServerFromEnv(2, srv)) return -1;
    std::ifstream in(std::string(run) + "/vsftpd.conf");
    if (!in) return -1;
    // A port of the system's choosing, free once its socket is closed.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (probe < 0 || bind(probe, (sockaddr*)&a, sizeof(a)) != 0 ||
        getsockname(probe, (sockaddr*)&a, &len) != 0)
        return -1;
    close(probe);
    srv.port = ntohs(a.sin_port);
    const unsigned pasv = 10000 + (srv.port % 100) * 100;
    const std::string conf = work + "/vsftpd-throttled.conf";
    std::ofstream out(conf);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = line.substr(0, line.find('='));
        if (key == "listen_port" || key == "pasv_min_port" || key == "pasv_max_port" ||
            key == "vsftpd_log_file" || key == "local_max_rate")
            continue;
        out << line << "\n";
    }
    out << "listen_port=" << srv.port << "\npasv_min_port=" << pasv
        << "\npasv_max_port=" << pasv + 99 << "\nvsftpd_log_file=" << work
        << "/vsftpd-throttled.log\nlocal_max_rate=" << rate << "\n";
    out.close();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/vsftpd", "vsftpd", conf.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Up once it takes a connection.
    for (int i = 0; i < 200; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        a.sin_port = htons(srv.port);
        const bool up = c >= 0 && connect(c, (sockaddr*)&a, sizeof(a)) == 0;
        if (c >= 0) close(c);
        if (up) return pid;
        usleep(50000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

// One file of bytes against curl -T to a pyftpdlib and a vsftpd that read
// uploads at rate bytes a second. 0 when both sides stored it whole every
// time.
int Throttled(const std::string& program, const std::string& work, unsigned rate,
              unsigned long long bytes, int rounds, unsigned chunk) {
    const std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 17)) return 1;
    int failed = 0;
    tag_Server servers[2] = {{"pyftpdlib", 0, "", "", ""}, {"vsftpd", 0, "", "", ""}};
    const pid_t pids[2] = {StartPyftpdlib(work, "throttled", true, servers[0], rate),
                           StartThrottledVsftpd(work, rate, servers[1])};
    const char* how[2] = {"ThrottledDTPHandler.read_limit", "local_max_rate"};
    for (int i = 0; i < 2; ++i) {
        if (pids[i] < 0 || !servers[i].port) {
            printf("%s with a rate limit not measured (%s)\n", servers[i].name,
                   i ? "ZAN_RUN_DIR's vsftpd not running" : "did not start");
            failed = i == 0;
            continue;
        }
        const std::string netrc = work + "/netrc-throttled" + std::to_string(i);
        WriteNetrc(netrc, servers[i].user, servers[i].pass);
        char what[160];
        snprintf(what, sizeof(what), "%s at %s=%u, one file of %llu bytes", servers[i].name, how[i],
                 rate, bytes);
        const std::string tag = "throttled" + std::to_string(getpid());
        if (!Compare(
                what, "curl -T", rounds,
                [&](int) {
                    return OursLarge(program, servers[i], local, tag + "-ours", bytes, chunk);
                },
                [&](int) { return CurlLarge(servers[i], local, tag + "-curl", bytes, netrc); }))
            failed = 1;
        Timed({"rm", "-rf", servers[i].root + "/" + tag + "-ours",
               servers[i].root + "/" + tag + "-curl"});
        kill(pids[i], SIGTERM);
        waitpid(pids[i], nullptr, 0);
    }
    return failed;
}

}  // namespace

int main(int, char** argv) {
    // zanftpput is built beside this program.
    std::string program = argv[0];
    program = program.find('/') == std::string::npos
                  ? "zanftpput"
                  : program.substr(0, program.rfind('/') + 1) + "zanftpput";
    unsigned long long bytes = 256ull << 20;
    if (const char* e = getenv("ZAN_BENCH_FTP_BYTES")) bytes = strtoull(e, nullptr, 10);
    unsigned chunk = 0;
    if (const char* e = getenv("ZAN_BENCH_FTP_CHUNK")) chunk = (unsigned)strtoul(e, nullptr, 10);
    int rounds = 9, largeRounds = 41, manyRounds = 21, nagleRounds = 11;
    if (const char* e = getenv("ZAN_BENCH_FTP_ROUNDS"))
        rounds = largeRounds = manyRounds = nagleRounds = atoi(e);
    if (bytes == 0 || bytes > 0xFFFFFFFFull) {
        fprintf(stderr, "ZAN_BENCH_FTP_BYTES must be 1..4294967295\n");
        return 2;
    }
    // Over a slow link, or to a server with a rate limit, a round takes
    // minutes.
    const char* throttle = getenv("ZAN_BENCH_FTP_THROTTLE");
    if (throttle && !getenv("ZAN_BENCH_FTP_BYTES")) bytes = 128ull << 10;
    const int least = getenv("ZAN_BENCH_FTP_LINK") || throttle ? 3 : 9;
    if (rounds < least) {
        fprintf(stderr, "ZAN_BENCH_FTP_ROUNDS must be at least %d\n", least);
        return 2;
    }

    char tmpl[] = "/tmp/zanbench-XXXXXX";
    std::string work = mkdtemp(tmpl);
    if (throttle) {
        const int failed = Throttled(program, work, (unsigned)strtoul(throttle, nullptr, 10), bytes,
                                     rounds, chunk);
        Timed({"rm", "-rf", work});
        return failed;
    }
    if (const char* rate = getenv("ZAN_BENCH_FTP_LINK")) {
        const char* queue = getenv("ZAN_BENCH_FTP_QUEUE");
        const int failed = queue ? FreshLink(program, work, rate, queue, rounds, chunk)
                                 : SlowLink(program, work, rate, rounds, chunk);
        Timed({"rm", "-rf", work});
        return failed;
    }
    tag_Server servers[3] = {{"pyftpdlib", 0, "", "", ""},
                             {"vsftpd", 0, "", "", ""},
                             {"pyftpdlib without TCP_NODELAY", 0, "", "", ""}};
    std::vector<pid_t> started;
    if (!ServerFromEnv(1, servers[0])) {
        started.push_back(StartPyftpdlib(work, "own", true, servers[0]));
        if (!servers[0].port) return 1;
    }
    started.push_back(StartPyftpdlib(work, "nagle", false, servers[2]));
    if (!servers[2].port) return 1;
    const bool withVsftpd = ServerFromEnv(2, servers[1]);

    // The payloads: written once, so both sides read them from the cache.
    std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 7)) {
        fprintf(stderr, "cannot write %s\n", local.c_str());
        return 1;
    }
    unsigned files = 1000, nagleFiles = 100;
    if (const char* e = getenv("ZAN_BENCH_FTP_FILES")) files = (unsigned)strtoul(e, nullptr, 10);
    if (const char* e = getenv("ZAN_BENCH_FTP_NAGLE_FILES"))
        nagleFiles = (unsigned)strtoul(e, nullptr, 10);
    // Files of 4 KiB in a folder of their own, for lftp's mput of all of it.
    auto smallFiles = [&](const std::string& dir, unsigned n, std::vector<std::string>& paths) {
        mkdir(dir.c_str(), 0700);
        for (unsigned i = 0; i < n; ++i) {
            char name[32];
            snprintf(name, sizeof(name), "f%05u.bin", i);
            paths.push_back(dir + "/" + name);
            if (!WritePayload(paths.back(), 4096, i + 1)) return false;
        }
        return true;
    };
    std::vector<std::string> paths, naglePaths;
    const std::string smallDir = work + "/small", nagleDir = work + "/small-nagle";
    if (!smallFiles(smallDir, files, paths) || !smallFiles(nagleDir, nagleFiles, naglePaths))
        return 1;
    std::string tag = "bench" + std::to_string(getpid());
    int failed = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && !withVsftpd) continue;
        const tag_Server& srv = servers[i];
        // The server without TCP_NODELAY only matters where replies are
        // many and small.
        const bool nagle = i == 2;
        std::string netrc = work + "/netrc" + std::to_string(i);
        WriteNetrc(netrc, srv.user, srv.pass);
        char what[128];
        snprintf(what, sizeof(what), "%s, one file of %llu bytes", srv.name, bytes);
        if (!nagle &&
            !Compare(
                what, "curl -T", largeRounds,
                [&](int) { return OursLarge(program, srv, local, tag + "-ours", bytes, chunk); },
                [&](int) { return CurlLarge(srv, local, tag + "-curl", bytes, netrc); }))
            failed = 1;
        const std::vector<std::string>& many = nagle ? naglePaths : paths;
        const std::string& manyDir = nagle ? nagleDir : smallDir;
        snprintf(what, sizeof(what), "%s, %zu files of 4 KiB", srv.name, many.size());
        auto clear = [&](const std::string& dir) { Timed({"rm", "-rf", srv.root + "/" + dir}); };
        if (!Compare(
                what, "lftp mput", nagle ? nagleRounds : manyRounds,
                [&](int r) {
                    std::string dir = tag + "-many-ours" + std::to_string(r);
                    tag_Run t = Ours(program, srv, dir, 0, many);
                    clear(dir);
                    return t;
                },
                [&](int r) {
                    std::string dir = tag + "-many-lftp" + std::to_string(r);
                    tag_Run t = LftpMany(srv, manyDir, dir, work + "/lftp.script");
                    clear(dir);
                    return t;
                }))
            failed = 1;
        clear(tag + "-ours");
        clear(tag + "-curl");
    }
    if (!withVsftpd) printf("vsftpd not measured (ZAN_FTP2_* unset)\n");

    for (pid_t pid : started) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    Timed({"rm", "-rf", work});
    return failed;
}
