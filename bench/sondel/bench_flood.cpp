// Real logins to a simulated device while one host floods it: 20,000
// connections opened and closed within 25 s, then 2,000 idle connections
// held, then connections that each begin a login for "admin" and stop
// somewhere (inside a frame header, after the Hello, trickling a byte at a
// time, after the start of the login), made again at once whenever they are
// dropped, 20 real logins 0.5 s apart during each. Prints the fastest, the
// median and the slowest login of each; goal: every login within 1 s at
// the device's usual password cost, and within the SDK's login wait under
// 300 stalled logins and at the highest cost a client accepts (2^16).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sondel.h"
#include "zantest/devsimproc.h"
#include "zantest/flood.h"
#include "zantest/loginflood.h"
#include "zantest/waitfor.h"

namespace {

const char* const IP = "127.0.76.1";
const char* const IP_COSTLY = "127.0.76.2";  // the highest password cost
constexpr double WITHIN_SDK_WAIT = 0;        // a goal of success alone

struct Figures {
    std::vector<double> ms;
    int failed = 0;
    std::string errors;  // the login error codes of the failures
};

void Login(Figures& f, const char* ip = IP) {
    const auto t0 = std::chrono::steady_clock::now();
    int err = 0;
    const long h = SondelLogin(ip, 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    f.ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (h == 0) {
        ++f.failed;
        // Appended in two steps: GCC 12 at -O3 takes " " + a temporary for
        // an overlapping copy (-Wrestrict).
        f.errors += ' ';
        f.errors += std::to_string(err);
    }
    SondelLogout(h);
}

// Prints one flood's line; true when its goal is met (every login within
// goalMs, or only every login when goalMs is WITHIN_SDK_WAIT).
bool Report(const char* what, Figures& f, double goalMs = 1000) {
    std::sort(f.ms.begin(), f.ms.end());
    const double fastest = f.ms.empty() ? 0 : f.ms.front();
    const double median = f.ms.empty() ? 0 : f.ms[f.ms.size() / 2];
    const double slowest = f.ms.empty() ? 0 : f.ms.back();
    const bool met = f.failed == 0 && (goalMs == WITHIN_SDK_WAIT || slowest < goalMs);
    printf("%-66s %zu logins, %d failed; median %.0f ms (%.0f-%.0f)  %s\n", what, f.ms.size(),
           f.failed, median, fastest, slowest, met ? "met" : "MISSED");
    if (f.failed > 0) printf("  login errors:%s\n", f.errors.c_str());
    return met;
}

// 20 real logins 0.5 s apart while `connections` stop at `stall`.
bool Flooded(const char* ip, zantest::LoginStall stall, int connections, const char* what,
             double goalMs = 1000) {
    zantest::CStalledLoginFlood flood(ip, 34567, "admin", stall);
    flood.Start(connections);
    // The flood is in place before the first real login.
    zantest::WaitFor([&] { return flood.Stalled() >= std::min(connections, 100); },
                     std::chrono::seconds(20));
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(500 * i));
        Login(f, ip);
    }
    char line[128];
    snprintf(line, sizeof line, "%s (%d stopped, %d dropped)", what, flood.Stalled(),
             flood.Dropped());
    return Report(line, f, goalMs);
}

}  // namespace

int main() {
    // One simulator per device, as each device is its own machine.
    zantest::CDevsimProcess sim, costly;
    if (!sim.Start(DEVSIM_PATH,
                   std::string("[device]\nip=") + IP + "\naccount=admin:Flood-pw1\n") ||
        !costly.Start(DEVSIM_PATH, std::string("[device]\nip=") + IP_COSTLY +
                                       "\naccount=admin:Flood-pw1\nscrypt_log_n=16\n")) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return 1;
    }
    bool ok = true;
    {
        zantest::CConnectionFlood flood(IP, 34567);
        const auto t0 = std::chrono::steady_clock::now();
        flood.Churn(20000, 800, 4);
        Figures f;
        while (!flood.ChurnDone()) Login(f);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        char what[96];
        snprintf(what, sizeof what, "churn of %d connections in %.1f s", flood.Churned(), s);
        ok = Report(what, f) && ok;
    }
    {
        zantest::CConnectionFlood flood(IP, 34567);
        const int held = flood.Hold(2000);
        Figures f;
        for (int i = 0; i < 20; ++i) Login(f);
        char what[96];
        snprintf(what, sizeof what, "%d idle connections held", held);
        ok = Report(what, f) && ok;
    }
    {
        zantest::CStalledLoginFlood flood(IP, 34567, "admin");
        flood.Start(40);
        // The flood holds every place before the first real login.
        zantest::WaitFor([&] { return flood.Stalled() >= 32; }, std::chrono::seconds(20));
        Figures f;
        for (int i = 0; i < 20; ++i) Login(f);
        char what[96];
        snprintf(what, sizeof what, "40 stalled logins (%d begun, %d dropped)", flood.Stalled(),
                 flood.Dropped());
        ok = Report(what, f) && ok;
    }
    using zantest::LoginStall;
    ok = Flooded(IP, LoginStall::HEADER, 500, "500 stalled frame headers") && ok;
    ok = Flooded(IP, LoginStall::AFTER_HELLO, 300, "300 Hellos then silence") && ok;
    ok = Flooded(IP, LoginStall::TRICKLE, 500, "500 slowloris") && ok;
    ok = Flooded(IP, LoginStall::IN_LOGIN, 100, "100 stalled logins") && ok;
    ok = Flooded(IP, LoginStall::IN_LOGIN, 300, "300 stalled logins, within the SDK's wait",
                 WITHIN_SDK_WAIT) &&
         ok;
    ok = Flooded(IP_COSTLY, LoginStall::AFTER_HELLO, 300,
                 "cost 2^16, 300 Hellos then silence, SDK's wait", WITHIN_SDK_WAIT) &&
         ok;
    ok = Flooded(IP_COSTLY, LoginStall::IN_LOGIN, 300, "cost 2^16, 300 stalled logins, SDK's wait",
                 WITHIN_SDK_WAIT) &&
         ok;
    printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
