// Accuracy of the NTP client against the local chronyd of
// scripts/services.d/40-ntp.sh (ZAN_NTP_PORT), which serves this machine's
// own clock, so the true offset is 0: the error of one query is how far the
// time handed to the clock setter is from the clock as the setter reads it.
// The same number of queries by python3-ntplib give its offsets beside ours.
// The setter only records: the machine's clock is never set.
//
//   bench_ntp                   200 queries (ZAN_BENCH_NTP_QUERIES overrides)
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "zannetntpclient.h"
#include "zansystime.h"

namespace {

const char* const NTPLIB_PY = R"(
import ntplib, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
c = ntplib.NTPClient()
errors = [abs(c.request("127.0.0.1", port=port, version=3).offset) for _ in range(n)]
print("%.6f %.6f" % (sum(errors) / n * 1000.0, max(errors) * 1000.0))
)";

std::mutex s_lock;
std::vector<double> s_errorsMs;

}  // namespace

int main() {
    const char* p = getenv("ZAN_NTP_PORT");
    if (!p) {
        printf("not measured (ZAN_NTP_PORT unset; scripts/bench.sh starts chronyd)\n");
        return 0;
    }
    const unsigned short port = (unsigned short)atoi(p);
    int queries = 200;
    if (const char* e = getenv("ZAN_BENCH_NTP_QUERIES")) queries = atoi(e);
    if (queries <= 0) return 2;

    IZanSysTime::SetClockSetter([](const timespec& t) {
        const int64_t now = CZanTime::GetUnixTimeNS();
        const int64_t given = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
        std::lock_guard<std::mutex> g(s_lock);
        s_errorsMs.push_back((double)(given - now) / 1e6);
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
    double delaySum = 0;
    for (int i = 0; i < queries; ++i) {
        client->UpdateTime();
        if (client->GetLastResult() != 0) {
            dup2(savedErr, 2);
            fprintf(stderr, "query %d failed: %d\n", i, client->GetLastResult());
            return 1;
        }
        delaySum += (double)client->GetLastDelayNS() / 1e6;
    }
    IZanNetNtpClient::Invalidate();
    IZanSysTime::SetClockSetter(nullptr);
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    if (devNull >= 0) close(devNull);
    double sum = 0, signedSum = 0, worst = 0;
    for (double e : s_errorsMs) {
        sum += std::fabs(e);
        signedSum += e;
        worst = std::fmax(worst, std::fabs(e));
    }
    const double n = (double)s_errorsMs.size();
    printf("queries          %d to chronyd on 127.0.0.1:%u\n", queries, port);
    printf(
        "zannettool       mean |error| %.4f ms (mean %+.4f, worst %.4f, mean delay %.4f ms)"
        " (goal < 0.05)\n",
        sum / n, signedSum / n, worst, delaySum / queries);

    char script[] = "/tmp/zanbench-ntp-XXXXXX";
    int fd = mkstemp(script);
    if (fd < 0) return 1;
    FILE* f = fdopen(fd, "w");
    fputs(NTPLIB_PY, f);
    fclose(f);
    std::string cmd = "/usr/bin/python3 " + std::string(script) + " " + std::to_string(port) + " " +
                      std::to_string(queries);
    FILE* out = popen(cmd.c_str(), "r");
    double mean = -1, max = -1;
    if (out) {
        if (fscanf(out, "%lf %lf", &mean, &max) != 2) mean = -1;
        pclose(out);
    }
    unlink(script);
    if (mean < 0) {
        printf("ntplib           not measured (python3-ntplib failed)\n");
        return 0;
    }
    printf("ntplib           mean |offset| %.4f ms (worst %.4f ms)\n", mean, max);
    return 0;
}
