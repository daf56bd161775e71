// Accuracy of the NTP client against the local chronyd of
// scripts/services.d/40-ntp.sh (ZAN_NTP_PORT), which serves this machine's
// own clock, so the true offset is 0: the error of one query is the clock
// offset it computes from its four stamps, ((T2 - T1) + (T3 - T4)) / 2.
// python3-ntplib computes the same quantity from its own stamps: both sides
// measure that offset, both warm (one process each, one query first that is
// not counted), in rounds that alternate which side goes first. Printed per
// side: the median over the rounds of the round's mean |offset|, the spread
// (lowest to highest round), and the median round trip. The time our client
// hands the clock setter is printed beside, for our side only (ntplib sets
// no clock). The setter only records: the machine's clock is never set.
//
//   bench_ntp      15 rounds of 20 queries a side (ZAN_BENCH_NTP_ROUNDS and
//                  ZAN_BENCH_NTP_QUERIES override)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zannetntpclient.h"
#include "zansystime.h"

namespace {

// Reads a count per line, answers with that many "offset delay" pairs in
// seconds on one line.
const char* const NTPLIB_PY = R"(
import ntplib, sys
port = int(sys.argv[1])
c = ntplib.NTPClient()
for line in sys.stdin:
    out = []
    for _ in range(int(line)):
        r = c.request("127.0.0.1", port=port, version=3)
        out.append("%.9f %.9f" % (r.offset, r.delay))
    print(" ".join(out), flush=True)
)";

std::mutex s_lock;
std::vector<double> s_setErrorsMs;

// ntplib in a process of its own, kept for the whole run.
class CNtplib {
public:
    bool Start(const std::string& script, unsigned short port) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        m_pid = fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            const std::string p = std::to_string(port);
            execl("/usr/bin/python3", "python3", script.c_str(), p.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
        return m_to && m_from;
    }
    ~CNtplib() {
        if (m_to) fclose(m_to);
        if (m_from) fclose(m_from);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    // n queries; their offsets and delays in ms. False when ntplib failed.
    bool Query(int n, std::vector<double>& offsetsMs, std::vector<double>& delaysMs) {
        fprintf(m_to, "%d\n", n);
        fflush(m_to);
        std::string line;
        char buf[4096];
        while (fgets(buf, sizeof(buf), m_from)) {
            line += buf;
            if (!line.empty() && line.back() == '\n') break;
        }
        std::istringstream s(line);
        double offset, delay;
        int got = 0;
        while (s >> offset >> delay) {
            offsetsMs.push_back(offset * 1000.0);
            delaysMs.push_back(delay * 1000.0);
            ++got;
        }
        return got == n;
    }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MeanAbs(const std::vector<double>& v, size_t from) {
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i) sum += std::fabs(v[i]);
    return v.size() > from ? sum / (double)(v.size() - from) : 0;
}

struct tag_Side {
    std::vector<double> offsetsMs, delaysMs, roundMeans;
};

void Print(const char* name, const tag_Side& s) {
    const auto [lo, hi] = std::minmax_element(s.roundMeans.begin(), s.roundMeans.end());
    printf("%-16s median |offset| %.4f ms (rounds %.4f to %.4f), median round trip %.4f ms\n", name,
           Median(s.roundMeans), *lo, *hi, Median(s.delaysMs));
}

}  // namespace

int main() {
    const char* p = getenv("ZAN_NTP_PORT");
    if (!p) {
        printf("not measured (ZAN_NTP_PORT unset; scripts/bench.sh starts chronyd)\n");
        return 0;
    }
    const unsigned short port = (unsigned short)atoi(p);
    int rounds = 15, queries = 20;
    if (const char* e = getenv("ZAN_BENCH_NTP_ROUNDS")) rounds = atoi(e);
    if (const char* e = getenv("ZAN_BENCH_NTP_QUERIES")) queries = atoi(e);
    if (rounds <= 0 || queries <= 0) return 2;

    char script[] = "/tmp/zanbench-ntp-XXXXXX";
    int fd = mkstemp(script);
    if (fd < 0) return 1;
    FILE* f = fdopen(fd, "w");
    fputs(NTPLIB_PY, f);
    fclose(f);
    CNtplib ntplib;
    const bool haveNtplib = ntplib.Start(script, port);

    IZanSysTime::SetClockSetter([](const timespec& t) {
        const int64_t now = CZanTime::GetUnixTimeNS();
        const int64_t given = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
        std::lock_guard<std::mutex> g(s_lock);
        s_setErrorsMs.push_back((double)(given - now) / 1e6);
        return 0;
    });
    // Each query traces the time it sets on standard error; not here.
    fflush(stderr);
    const int savedErr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) dup2(devNull, 2);
    IZanNetNtpClient::Initialize();
    IZanNetNtpClient* client = IZanNetNtpClient::Instance();
    client->SetcClient("127.0.0.1", port, 60, false);

    tag_Side ours, theirs;
    bool ntplibOk = haveNtplib;
    auto runOurs = [&](int n, bool count) {
        const size_t from = ours.offsetsMs.size();
        for (int i = 0; i < n; ++i) {
            client->UpdateTime();
            if (client->GetLastResult() != 0) return false;
            if (!count) continue;
            ours.offsetsMs.push_back((double)client->GetLastOffsetNS() / 1e6);
            ours.delaysMs.push_back((double)client->GetLastDelayNS() / 1e6);
        }
        if (count) ours.roundMeans.push_back(MeanAbs(ours.offsetsMs, from));
        return true;
    };
    auto runTheirs = [&](int n, bool count) {
        if (!ntplibOk) return;
        tag_Side warm;
        tag_Side& into = count ? theirs : warm;
        const size_t from = into.offsetsMs.size();
        ntplibOk = ntplib.Query(n, into.offsetsMs, into.delaysMs);
        if (ntplibOk && count) theirs.roundMeans.push_back(MeanAbs(theirs.offsetsMs, from));
    };
    // Both warm: a first query each that is not counted.
    bool ok = runOurs(1, false);
    runTheirs(1, false);
    {
        std::lock_guard<std::mutex> g(s_lock);
        s_setErrorsMs.clear();
    }
    for (int r = 0; ok && r < rounds; ++r) {
        if (r % 2 == 0) {
            ok = runOurs(queries, true);
            runTheirs(queries, true);
        } else {
            runTheirs(queries, true);
            ok = ok && runOurs(queries, true);
        }
    }
    const int lastResult = client->GetLastResult();
    IZanNetNtpClient::Invalidate();
    IZanSysTime::SetClockSetter(nullptr);
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    if (devNull >= 0) close(devNull);
    unlink(script);
    if (!ok) {
        fprintf(stderr, "a query of ours failed: %d\n", lastResult);
        return 1;
    }

    printf("queries          %d rounds of %d a side, alternating, to chronyd on 127.0.0.1:%u\n",
           rounds, queries, port);
    Print("zannettool", ours);
    std::vector<double> setAbs;
    for (double e : s_setErrorsMs) setAbs.push_back(std::fabs(e));
    printf("zannettool set   median |time set - clock| %.4f ms (goal < 0.05), worst %.4f ms\n",
           Median(setAbs), setAbs.empty() ? 0 : *std::max_element(setAbs.begin(), setAbs.end()));
    if (!ntplibOk || theirs.roundMeans.size() != (size_t)rounds) {
        printf("ntplib           not measured (python3-ntplib failed)\n");
        return 0;
    }
    Print("ntplib", theirs);
    const double m = Median(theirs.roundMeans);
    if (m > 0)
        printf("ratio            %.3f (median |offset| ours / ntplib)\n",
               Median(ours.roundMeans) / m);
    return 0;
}
