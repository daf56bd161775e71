// Real logins to a simulated device while one host floods it: 20,000
// connections opened and closed within 25 s, then 2,000 idle connections
// held, then 40 connections that each begin a login for "admin" and fall
// silent, made again whenever they are dropped. Prints the slowest and the
// median login of each (goal: every login within 1 s).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sondel.h"
#include "zantest/devsimproc.h"
#include "zantest/flood.h"
#include "zantest/loginflood.h"
#include "zantest/waitfor.h"

namespace {

const char* const IP = "127.0.76.1";

struct Figures {
    std::vector<double> ms;
    int failed = 0;
    std::string errors;  // the login error codes of the failures
};

void Login(Figures& f) {
    const auto t0 = std::chrono::steady_clock::now();
    int err = 0;
    const long h = SondelLogin(IP, 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    f.ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (h == 0) {
        ++f.failed;
        f.errors += " " + std::to_string(err);
    }
    SondelLogout(h);
}

bool Report(const char* what, Figures& f) {
    std::sort(f.ms.begin(), f.ms.end());
    const double median = f.ms.empty() ? 0 : f.ms[f.ms.size() / 2];
    const double slowest = f.ms.empty() ? 0 : f.ms.back();
    printf("%-44s %zu logins, %d failed; median %.0f ms, slowest %.0f ms\n", what, f.ms.size(),
           f.failed, median, slowest);
    if (f.failed > 0) printf("  login errors:%s\n", f.errors.c_str());
    return f.failed == 0 && slowest < 1000;
}

}  // namespace

int main() {
    zantest::CDevsimProcess sim;
    if (!sim.Start(DEVSIM_PATH,
                   std::string("[device]\nip=") + IP + "\naccount=admin:Flood-pw1\n")) {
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
    printf("goal (every login within 1 s): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
