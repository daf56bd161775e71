// Real logins to a simulated device while one host floods it: 20,000
// connections opened and closed within 25 s, then 2,000 idle connections
// held, then connections that each begin a login for "admin" and stop
// somewhere (inside a frame header, after the Hello, trickling a byte at a
// time, after the start of the login), made again at once whenever they are
// dropped, 20 real logins 0.5 s apart during each (2,000 stalled after their
// Hello: more than a device keeps waiting). Prints the fastest, the median
// and the slowest login of each; goal: every login within 1 s at the
// device's usual password cost, and within the SDK's login wait under 300
// stalled logins and at the highest cost a client accepts (2^16).
//
// Then searches of eight devices and logins to the first, which stretches
// passwords at 2^16, first alone and then while one logged-in client sends
// that device password changes back to back (each with a wrong old
// password, so each costs the device a key derivation); goal: the search
// answers within 10 ms of their usual time (medians), and no login fails.
//
// Last, logins to a healthy device alone, then beside 4 and 16 hung devices
// (they take a connection and answer nothing), each with a session polled
// by a thread of its own with a 2 s query, as an application polls its
// devices; goal: every healthy login within 1 s, as alone.
// `bench_flood --hung` runs only these.
//
// Then a slow device (it answers every request, and a login's result,
// after 3 s, or 4 s), one session: calls with a wait too short for it,
// then calls with more; goal: every call whose wait covers the answer time
// and what is left of the one answer still owed gets its answer. And N
// logins at once (N = 8, 32, 128) to one healthy device at the highest
// password cost, as a batch tool makes them; goal: every one succeeds.
// Between them, callers back to back on one session of a slow device (2 of
// them with 4 s waits at 3 s an answer, 8 with 3 s waits at 2 s), for 30 s:
// the answers that reach a caller still waiting against what the device
// could answer; goal in SlowCallers.
// `bench_flood --slow` runs only these.
//
// Last, sessions of one account on a device at the highest password cost
// (1 polled with 300 ms waits; 8 and 32 with waits of 50 to 200 ms), back
// to back as a live status view polls, with a session check of each every
// 3 s beside them, after the link dropped every connection and after the
// device restarted asking for a new salt. Prints the sessions that answer
// again, when the last did, the checks that said the device was away and
// the client's CPU time against one login's; goal: all answer within 10 s
// of the device being back, and no check says it is away.
// `bench_flood --drop` runs only these.
//
// With `--lockout` alone: sessions (8 and 32, of one account or of four) on
// a device at the highest password cost that locks an account after two or
// three wrong tries, polled with 1 s waits after the link dropped every
// connection or the device restarted. Prints the sessions back, when the
// last was, the sessions lost, the accounts locked and the client's CPU
// time; goal: all back within 10 s, none lost, none locked.
// Then, with `--flap` (`--lockout` runs a short form of it): 32 and 48
// logins at once with the right password over a link adding 100 ms to
// each answer, lock after 2; goal: every login in, no try counted. Then 32
// and 64 sessions of one account through a link adding 300 ms to every
// answer, dropped once, each polled with waits of 1 to 1.5 s; goal: every
// session answers within 5 s of the drop. Then the flapping link: 1, 8, 32
// and 64 sessions of one account, and 8, 32 and 64 over four, lock after 2
// and 3, the link adding 100 or 300 ms to every answer and aborting every
// connection at random every 2 to 5 s for 3 minutes while each session is
// polled back to back with waits of 100 to 300 ms; then the link is steady
// with its delay kept and each session is polled with waits of 1 to 1.5 s.
// Prints the tries the device counted wrong, the accounts locked, the most
// attempts of one account in flight, the sessions back and when (the
// median, and the last of each round) after the link steadied, and the
// application's own logins refused; goal: no try counted, no account
// locked, every session back, every own login in. `bench_flood --flap
// [rounds [seconds [sessions accounts lock-after delay-ms]]]` (10 rounds of
// 180 s by default; one setting alone when given, 0 seconds for one drop);
// `bench_flood --logins N` runs N logins at once alone. `--cuts [N]` (and
// `--lockout`, first) cuts N logins with the right password at each step
// of the login; goal: no try counted, no lock. `--guesses` (and
// `--lockout`) sends 32 wrong passwords at once to devices that lock after
// 2, 3 and 5; goal: exactly that many tries counted, one lock.
// `--proofs [seconds]` polls a held session on a device that restarted (so
// it knows no ticket, and each renewal logs in with the password) whose
// link cuts, then one whose link falls silent, right after each password
// proof, for 600 s by default, on devices that lock after 3 tries for 10
// minutes and after 2 for 30 s; goal: no more proofs than the lock-out
// allows a guesser at the device in that time, and the session never lost.
// `--rough [seconds [sessions accounts lock-after]]`: sessions (64 of one
// account, 32 of four) on a device at cost 2^16 that locks after 2 tries,
// through a link that cuts at each frame, either way, with probability
// 0.02 (so now and then between a proof and its result) and delays each
// frame of the device's by 100 to 300 ms, for 600 s by default; each
// session polled with waits of 300 to 1500 ms and checked every 1 to 3 s;
// then the link stops cutting (its delay kept) for 30 s. Goal: no session
// lost, no try counted, no lock, every session answering within 5 s of the
// link steadying.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sondel.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "zantest/deviceproxy.h"
#include "zantest/devsimproc.h"
#include "zantest/flood.h"
#include "zantest/loginflood.h"
#include "zantest/waitfor.h"

namespace {

constexpr double WITHIN_SDK_WAIT = 0;  // a goal of success alone
// How much slower search answers may come while a client keeps a device
// deriving passwords.
constexpr double SEARCH_SLACK_MS = 10;

struct Figures {
    std::vector<double> ms;
    int failed = 0;
    std::string errors;  // the login error codes of the failures
};

void Login(Figures& f, const std::string& ip) {
    const auto t0 = std::chrono::steady_clock::now();
    int err = 0;
    const long h = SondelLogin(ip.c_str(), 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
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

// The median of `ms`, which it sorts.
double Median(std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
}

// Prints one line of figures; true when its goal is met (every login, or
// search, within goalMs, or only every one when goalMs is WITHIN_SDK_WAIT).
bool Report(const char* what, Figures& f, double goalMs = 1000, const char* kind = "logins") {
    const double median = Median(f.ms);
    const double fastest = f.ms.empty() ? 0 : f.ms.front();
    const double slowest = f.ms.empty() ? 0 : f.ms.back();
    const bool met = f.failed == 0 && (goalMs == WITHIN_SDK_WAIT || slowest < goalMs);
    printf("%-66s %zu %s, %d failed; median %.1f ms (%.1f-%.1f)  %s\n", what, f.ms.size(), kind,
           f.failed, median, fastest, slowest, met ? "met" : "MISSED");
    if (f.failed > 0) printf("  errors:%s\n", f.errors.c_str());
    return met;
}

// 20 real logins 0.5 s apart while `connections` stop at `stall`.
bool Flooded(const std::string& ip, zantest::LoginStall stall, int connections, const char* what,
             double goalMs = 1000) {
    zantest::CStalledLoginFlood flood(ip, 34567, "admin", stall);
    flood.Start(connections);
    // The flood is in place before the first real login; one larger than
    // the device's waiting list has filled it.
    const int inPlace = connections > 1024 ? 1024 : std::min(connections, 100);
    zantest::WaitFor([&] { return flood.Stalled() >= inPlace; }, std::chrono::seconds(20));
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

// One search of the fleet of `devices`, which ends once all have answered:
// its time, or a failure when one was missing.
void Search(Figures& f, int devices) {
    std::vector<char> buf(static_cast<size_t>(devices) * SONDEL_SEARCH_ENTRY_SIZE);
    int count = 0;
    const auto t0 = std::chrono::steady_clock::now();
    SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 2, 3000);
    f.ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (count != devices) {
        ++f.failed;
        f.errors += " found " + std::to_string(count);
    }
}

// Logs in to `ip` and sends password changes with a wrong old password
// back to back until `stop`; counts the changes sent.
void ChangePasswords(const std::string& ip, const std::atomic<bool>& stop,
                     std::atomic<int>& changes) {
    int err = 0;
    const long h = SondelLogin(ip.c_str(), 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    std::vector<char> block(SONDEL_USERINFO_SIZE, 0);
    if (h == 0 || SondelGetUserInfo(h, block.data(), 30000) != 1) {
        fprintf(stderr, "bench_flood: the password changer cannot log in (%d)\n", err);
        return;
    }
    const uint8_t* e =
        sondel::FindUserInfoAccount(reinterpret_cast<const uint8_t*>(block.data()), "admin");
    if (e == nullptr) return;
    std::vector<char> nw(e, e + SONDEL_USERINFO_ENTRY_SIZE), old = nw;
    strncpy(nw.data() + sondel::USERINFO_PASSWORD, "Never-pw1", sondel::USERINFO_FIELD - 1);
    strncpy(old.data() + sondel::USERINFO_PASSWORD, "Wrong-pw1", sondel::USERINFO_FIELD - 1);
    while (!stop) {
        SondelSetUserInfo(h, 6, nw.data(), old.data(), 30000);
        ++changes;
    }
    SondelLogout(h);
}

// Searches and logins to the first device, 20 and 10 in turns, 50 ms
// apart: alone, then while a client keeps that device deriving passwords.
bool PasswordChanges() {
    constexpr int DEVICES = 8;
    zantest::CDevsimProcess sim;
    const std::string busy = sim.Block().Ip(1);
    std::string fleet =
        "[defaults]\naccount=admin:Flood-pw1\n[device]\nip=" + busy + "\nscrypt_log_n=16\n";
    for (unsigned i = 2; i <= DEVICES; ++i) fleet += "[device]\nip=" + sim.Block().Ip(i) + "\n";
    if (!sim.Start(DEVSIM_PATH, fleet)) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    sim.ExportDiscovery();
    auto measure = [&](Figures& searches, Figures& logins) {
        for (int i = 0; i < 20; ++i) {
            Search(searches, DEVICES);
            if (i % 2 == 0) Login(logins, busy);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    Figures usualSearches, usualLogins, searches, logins;
    measure(usualSearches, usualLogins);
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread changer([&] { ChangePasswords(busy, stop, changes); });
    // The changer is logged in and sending before the first search.
    zantest::WaitFor([&] { return changes.load() > 0; }, std::chrono::seconds(30));
    measure(searches, logins);
    stop = true;
    changer.join();
    const double usual = Median(usualSearches.ms);
    char what[128];
    snprintf(what, sizeof what, "usual: searches of %d devices", DEVICES);
    Report(what, usualSearches, WITHIN_SDK_WAIT, "searches");
    Report("usual: logins to the first, cost 2^16", usualLogins, WITHIN_SDK_WAIT);
    snprintf(what, sizeof what, "%d password changes back to back: searches, <= %.0f ms",
             changes.load(), usual + SEARCH_SLACK_MS);
    const bool searched = Report(what, searches, WITHIN_SDK_WAIT, "searches") &&
                          usualSearches.failed == 0 &&
                          Median(searches.ms) <= usual + SEARCH_SLACK_MS;
    const bool loggedIn =
        Report("password changes back to back: logins to that device", logins, WITHIN_SDK_WAIT);
    printf("%-66s %s\n", "password changes back to back: searches within 10 ms, no login failed",
           searched && loggedIn ? "met" : "MISSED");
    return searched && loggedIn;
}

// 20 logins to `healthy` while `hung` devices each hold a session that a
// thread of its own polls (a query with a 2 s wait, back to back).
bool BesideHung(zantest::CDevsimProcess& sim, const std::string& healthy, unsigned hung) {
    std::vector<std::unique_ptr<zantest::CDeviceProxy>> proxies;
    std::vector<long> sessions;
    for (unsigned i = 0; i < hung; ++i) {
        // Each hung device a proxy of its own in front of the simulator,
        // which passes its session's login and then hangs.
        proxies.push_back(
            std::make_unique<zantest::CDeviceProxy>(sim.Block().Ip(10 + i), healthy, 34567));
        int err = 0;
        sessions.push_back(SondelLogin(proxies.back()->Ip().c_str(), proxies.back()->Port(),
                                       "admin", "Flood-pw1", nullptr, &err, 0, nullptr));
        if (sessions.back() == 0) {
            fprintf(stderr, "bench_flood: no session through hung device %u (%d)\n", i, err);
            return false;
        }
    }
    for (auto& p : proxies) {
        p->SetMode(zantest::CDeviceProxy::HANG);
        p->Drop();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (long h : sessions)
        pollers.emplace_back([&stop, h] {
            while (!stop) {
                char ver[64];
                int len = 0;
                SondelQueryInfo(h, 50, ver, sizeof ver, &len, 2000);
            }
        });
    // Every hung device holds a call that waits on it.
    zantest::WaitFor(
        [&] {
            for (auto& p : proxies)
                if (p->Accepted() < 2) return false;
            return true;
        },
        std::chrono::seconds(30));
    Figures f;
    for (int i = 0; i < 20; ++i) Login(f, healthy);
    stop = true;
    for (auto& p : proxies) {
        p->SetMode(zantest::CDeviceProxy::REFUSE);
        p->Drop();
    }
    for (auto& t : pollers) t.join();
    for (long h : sessions) SondelLogout(h);
    char what[96];
    if (hung == 0)
        snprintf(what, sizeof what, "hung devices: a healthy login alone");
    else
        snprintf(what, sizeof what, "hung devices: a healthy login beside %u hung", hung);
    return Report(what, f);
}

bool HungDevices() {
    zantest::CDevsimProcess sim;
    const std::string healthy = sim.Block().Ip(1);
    if (!sim.Start(DEVSIM_PATH, "[device]\nip=" + healthy + "\naccount=admin:Flood-pw1\n")) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    // A first login starts both sides up (the SDK's threads, the device's
    // first answers); no line counts it.
    Figures warm;
    Login(warm, healthy);
    bool ok = true;
    for (unsigned hung : {0u, 4u, 16u}) ok = BesideHung(sim, healthy, hung) && ok;
    return ok;
}

// One session on a device that answers after answerMs: a query with each
// of the short waits, then one with each of the later waits, back to back.
// The later calls make the line; its goal, when `goal` is set, is that each
// of them is answered.
bool SlowCalls(zantest::CDevsimProcess& sim, unsigned host, int answerMs,
               const std::vector<int>& shortWaits, const std::vector<int>& ampleWaits, bool goal) {
    const std::string ip = sim.Block().Ip(host);
    int err = 0;
    const long h = SondelLogin(ip.c_str(), 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    if (h == 0) {
        fprintf(stderr, "bench_flood: no session on the slow device (%d)\n", err);
        return false;
    }
    auto query = [&](Figures& f, int waitMs) {
        char ver[64];
        int len = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int r = SondelQueryInfo(h, 50, ver, sizeof ver, &len, waitMs);
        f.ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (r != 1) {
            ++f.failed;
            f.errors += ' ';
            f.errors += std::to_string(waitMs);
        }
    };
    Figures timedOut, ample;
    for (int w : shortWaits) query(timedOut, w);
    for (int w : ampleWaits) query(ample, w);
    SondelLogout(h);
    std::string waits;
    for (int w : ampleWaits) {
        if (!waits.empty()) waits += ',';
        waits += std::to_string(w / 1000);
    }
    char what[128];
    snprintf(what, sizeof what, "slow device (%d s): after %zu of %d ms, waits %s s",
             answerMs / 1000, shortWaits.size(), shortWaits.front(), waits.c_str());
    printf("%-66s %zu of %zu short calls failed (right)\n", "",
           static_cast<size_t>(timedOut.failed), shortWaits.size());
    if (!ample.errors.empty()) ample.errors = " waits (ms) of the failed:" + ample.errors;
    if (!goal) {
        const double median = Median(ample.ms);
        printf("%-66s %zu calls, %d failed; median %.1f ms (%.1f-%.1f)  figures only\n", what,
               ample.ms.size(), ample.failed, median, ample.ms.front(), ample.ms.back());
        if (ample.failed > 0) printf("  %s\n", ample.errors.c_str());
        return true;
    }
    return Report(what, ample, WITHIN_SDK_WAIT, "calls");
}

// `callers` threads calling back to back with `waitMs` waits on one
// session of a device that answers after `answerMs`, for `durationMs`.
// Prints the answers that reached a caller against what the device could
// answer in the time, the longest any caller went without an answer and
// the slowest call; goal: at least four in five answered, no caller
// without an answer for more than twice its fair share of the device (the
// callers times the answer time: each caller's turn in a fair round), none
// past its wait.
bool SlowCallers(zantest::CDevsimProcess& sim, unsigned host, int answerMs, int callers, int waitMs,
                 int durationMs) {
    const std::string ip = sim.Block().Ip(host);
    int err = 0;
    const long h = SondelLogin(ip.c_str(), 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    if (h == 0) {
        fprintf(stderr, "bench_flood: no session on the slow device (%d)\n", err);
        return false;
    }
    const int64_t start = sondel::NowMs();
    std::vector<int> answered(static_cast<size_t>(callers), 0);
    std::vector<int64_t> longestGap(static_cast<size_t>(callers), 0),
        slowest(static_cast<size_t>(callers), 0);
    std::vector<std::thread> ts;
    for (int i = 0; i < callers; ++i)
        ts.emplace_back([&, i] {
            const size_t k = static_cast<size_t>(i);
            int64_t last = start;
            char ver[64];
            int len = 0;
            while (sondel::NowMs() - start < durationMs) {
                const int64_t t0 = sondel::NowMs();
                const bool ok = SondelQueryInfo(h, 50, ver, sizeof ver, &len, waitMs) == 1;
                const int64_t t1 = sondel::NowMs();
                slowest[k] = std::max(slowest[k], t1 - t0);
                if (ok) {
                    ++answered[k];
                    longestGap[k] = std::max(longestGap[k], t1 - last);
                    last = t1;
                }
            }
            longestGap[k] = std::max(longestGap[k], sondel::NowMs() - last);
        });
    for (auto& t : ts) t.join();
    const double seconds = static_cast<double>(sondel::NowMs() - start) / 1000;
    SondelLogout(h);
    int total = 0;
    for (int a : answered) total += a;
    const int64_t gap = *std::max_element(longestGap.begin(), longestGap.end());
    const int64_t slow = *std::max_element(slowest.begin(), slowest.end());
    const double could = seconds * 1000 / answerMs;
    const bool met =
        total >= 0.8 * std::floor(could) && gap <= 2 * callers * answerMs && slow <= waitMs + 100;
    char what[128];
    snprintf(what, sizeof what, "slow device (%d ms): %d callers, waits %d ms, %.0f s", answerMs,
             callers, waitMs, seconds);
    printf(
        "%-66s %d answered of %.1f it could; longest without one %.1f s; slowest call %lld ms  "
        "%s\n",
        what, total, could, static_cast<double>(gap) / 1000, static_cast<long long>(slow),
        met ? "met" : "MISSED");
    return met;
}

// `count` logins at once to `ip`, each on a thread of its own.
bool LoginsAtOnce(const std::string& ip, int count) {
    Figures f;
    std::vector<Figures> each(static_cast<size_t>(count));
    std::vector<std::thread> ts;
    for (auto& e : each) ts.emplace_back([&e, &ip] { Login(e, ip); });
    for (auto& t : ts) t.join();
    for (auto& e : each) {
        f.ms.insert(f.ms.end(), e.ms.begin(), e.ms.end());
        f.failed += e.failed;
        f.errors += e.errors;
    }
    char what[96];
    snprintf(what, sizeof what, "%d logins at once, cost 2^16", count);
    return Report(what, f, WITHIN_SDK_WAIT);
}

bool SlowAndBusy() {
    zantest::CDevsimProcess sim;
    const std::string fleet =
        "[defaults]\naccount=admin:Flood-pw1\n[device]\nip=" + sim.Block().Ip(1) +
        "\nslow_ms=3000\n[device]\nip=" + sim.Block().Ip(2) +
        "\nslow_ms=4000\n[device]\nip=" + sim.Block().Ip(3) +
        "\nscrypt_log_n=16\n[device]\nip=" + sim.Block().Ip(4) +
        "\nslow_ms=3000\n[device]\nip=" + sim.Block().Ip(5) + "\nslow_ms=2000\n";
    if (!sim.Start(DEVSIM_PATH, fleet)) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    // Each wait of a goal line covers the answer time and the most that can
    // be left of one owed answer (the answer time less the short wait).
    bool ok = SlowCalls(sim, 1, 3000, {1000, 1000}, {6000, 6000, 6000, 6000}, true);
    SlowCalls(sim, 2, 4000, {500, 500}, {2000, 3000, 4000, 5000, 6000, 6000}, false);
    ok = SlowCalls(sim, 2, 4000, {500, 500}, {8000, 8000, 8000}, true) && ok;
    ok = SlowCallers(sim, 4, 3000, 2, 4000, 30000) && ok;
    ok = SlowCallers(sim, 5, 2000, 8, 3000, 30000) && ok;
    for (int n : {8, 32, 128}) ok = LoginsAtOnce(sim.Block().Ip(3), n) && ok;
    return ok;
}

// The CPU time this process has used, in seconds.
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The event the sessions come back from: the device restarted (asking for
// a new salt) or the link between them dropped every connection.
bool Interrupt(zantest::CDevsimProcess& sim, const std::string& fleet, zantest::CDeviceProxy& proxy,
               bool restart) {
    if (!restart) {
        proxy.Drop();
        return true;
    }
    sim.Stop();
    if (sim.Start(DEVSIM_PATH, fleet)) return true;
    fprintf(stderr, "bench_flood: devsim did not start again\n");
    return false;
}

// `sessions` sessions through a proxy in front of a device at cost 2^16,
// polled back to back with waits from shortestMs to longestMs after
// `restart` (the device restarted, asking for a new salt) or the link
// dropping every connection.
bool DroppedSessions(int sessions, int shortestMs, int longestMs, bool restart) {
    constexpr double GOAL_S = 10;
    constexpr int GIVE_UP_MS = 30000, CHECK_EVERY_MS = 3000;
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    // Room for every session of the case and the one login measured alone.
    const std::string fleet =
        "[device]\nip=" + ip + "\naccount=admin:Flood-pw1\nscrypt_log_n=16\nmax_sessions=64\n";
    if (!sim.Start(DEVSIM_PATH, fleet)) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    auto login = [&] {
        int err = 0;
        const long h = SondelLogin(proxy.Ip().c_str(), proxy.Port(), "admin", "Flood-pw1", nullptr,
                                   &err, 0, nullptr);
        if (h == 0) fprintf(stderr, "bench_flood: no session through the proxy (%d)\n", err);
        return h;
    };
    // One login's CPU time, alone: the unit the case's is told in.
    double cpu0 = CpuSeconds();
    SondelLogout(login());
    const double oneLogin = CpuSeconds() - cpu0;
    std::vector<long> handles;
    for (int i = 0; i < sessions; ++i) {
        handles.push_back(login());
        if (handles.back() == 0) return false;
    }
    if (!Interrupt(sim, fleet, proxy, restart)) return false;
    cpu0 = CpuSeconds();
    const int64_t back0 = sondel::NowMs();
    std::atomic<int> ended{0};
    std::vector<int64_t> backMs(static_cast<size_t>(sessions), -1);
    std::vector<std::thread> pollers;
    for (int i = 0; i < sessions; ++i)
        pollers.emplace_back([&, i] {
            const int waitMs = sessions == 1
                                   ? shortestMs
                                   : shortestMs + (longestMs - shortestMs) * i / (sessions - 1);
            char ver[64];
            int len = 0;
            while (sondel::NowMs() - back0 < GIVE_UP_MS) {
                if (SondelQueryInfo(handles[static_cast<size_t>(i)], 50, ver, sizeof ver, &len,
                                    waitMs) == 1) {
                    backMs[static_cast<size_t>(i)] = sondel::NowMs() - back0;
                    break;
                }
            }
            ++ended;
        });
    int checks = 0, away = 0;
    std::thread checker([&] {
        int64_t next = sondel::NowMs();
        while (ended.load() < sessions) {
            if (sondel::NowMs() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            next += CHECK_EVERY_MS;
            for (long h : handles) {
                ++checks;
                if (SondelSessionCheck(h) == SONDEL_SESSION_UNREACHABLE) ++away;
            }
        }
    });
    for (auto& t : pollers) t.join();
    checker.join();
    const double cpu = CpuSeconds() - cpu0;
    for (long h : handles) SondelLogout(h);
    const int back = static_cast<int>(
        std::count_if(backMs.begin(), backMs.end(), [](int64_t ms) { return ms >= 0; }));
    const int64_t last = *std::max_element(backMs.begin(), backMs.end());
    const bool met = back == sessions && last <= GOAL_S * 1000 && away == 0;
    char what[128];
    snprintf(what, sizeof what, "%s, cost 2^16: %d session%s, waits %d-%d ms",
             restart ? "device restarted" : "link dropped", sessions, sessions == 1 ? "" : "s",
             shortestMs, longestMs);
    char when[48] = "none in 30 s";
    if (back > 0)
        snprintf(when, sizeof when, "the %s at %.2f s", back == sessions ? "last" : "last back",
                 static_cast<double>(last) / 1000);
    printf(
        "%-66s %d of %d back, %s; %d of %d checks away; CPU %.2f s = %.1f logins (%.2f s)  "
        "%s\n",
        what, back, sessions, when, away, checks, cpu, oneLogin > 0 ? cpu / oneLogin : 0.0,
        oneLogin, met ? "met" : "MISSED");
    return met;
}

// The name of account i of a fleet made by StartAccounts.
std::string AccountUser(int i) {
    return "user" + std::to_string(i);
}

// One device at cost 2^16 that holds `accounts` accounts of one password
// (AccountUser(0) on), locks one after `lockAfter` wrong tries for 10
// minutes and admits `maxSessions` sessions; started, with its fleet text
// in *fleet for a restart.
bool StartAccounts(zantest::CDevsimProcess& sim, int accounts, int lockAfter, int maxSessions,
                   std::string* fleet = nullptr) {
    std::string text = "[device]\nip=" + sim.Block().Ip(1) +
                       "\nscrypt_log_n=16\nmax_sessions=" + std::to_string(maxSessions) +
                       "\nlock_after=" + std::to_string(lockAfter) + "\nlock_ms=600000\n";
    for (int a = 0; a < accounts; ++a) text += "account=" + AccountUser(a) + ":Flood-pw1\n";
    if (fleet) *fleet = text;
    if (sim.Start(DEVSIM_PATH, text)) return true;
    fprintf(stderr, "bench_flood: devsim did not start\n");
    return false;
}

// `sessions` sessions over `accounts` accounts through a proxy in front of
// a device at cost 2^16 that locks an account after `lockAfter` wrong
// tries, each polled back to back with 1 s waits after `restart` (the
// device restarted, asking for a new salt) or the link dropping every
// connection. Goal: every session back within 10 s, none lost, no account
// locked.
bool LockOutSessions(int sessions, int accounts, int lockAfter, bool restart) {
    constexpr double GOAL_S = 10;
    constexpr int GIVE_UP_MS = 30000, WAIT_MS = 1000;
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    std::string fleet;
    if (!StartAccounts(sim, accounts, lockAfter, 64, &fleet)) return false;
    auto user = AccountUser;
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    auto login = [&](const std::string& host, int port, int i, int* error) {
        int err = 0;
        const long h = SondelLogin(host.c_str(), port, user(i % accounts).c_str(), "Flood-pw1",
                                   nullptr, &err, 0, nullptr);
        if (error) *error = err;
        return h;
    };
    double cpu0 = CpuSeconds();
    SondelLogout(login(proxy.Ip(), proxy.Port(), 0, nullptr));
    const double oneLogin = CpuSeconds() - cpu0;
    std::vector<long> handles;
    for (int i = 0; i < sessions; ++i) {
        handles.push_back(login(proxy.Ip(), proxy.Port(), i, nullptr));
        if (handles.back() == 0) {
            fprintf(stderr, "bench_flood: no session through the proxy\n");
            return false;
        }
    }
    if (!Interrupt(sim, fleet, proxy, restart)) return false;
    cpu0 = CpuSeconds();
    const int64_t back0 = sondel::NowMs();
    std::vector<int64_t> backMs(static_cast<size_t>(sessions), -1);
    std::vector<std::thread> pollers;
    for (int i = 0; i < sessions; ++i)
        pollers.emplace_back([&, i] {
            const long h = handles[static_cast<size_t>(i)];
            char ver[64];
            int len = 0;
            while (sondel::NowMs() - back0 < GIVE_UP_MS &&
                   SondelSessionCheck(h) != SONDEL_SESSION_LOST) {
                if (SondelQueryInfo(h, 50, ver, sizeof ver, &len, WAIT_MS) == 1) {
                    backMs[static_cast<size_t>(i)] = sondel::NowMs() - back0;
                    break;
                }
            }
        });
    for (auto& t : pollers) t.join();
    const double cpu = CpuSeconds() - cpu0;
    int lost = 0;
    for (long h : handles) lost += SondelSessionCheck(h) == SONDEL_SESSION_LOST;
    for (long h : handles) SondelLogout(h);
    int locked = 0;
    for (int a = 0; a < accounts; ++a) {
        int err = 0;
        const long h = login(ip, 34567, a, &err);
        locked += h == 0 && err == SONDEL_LOGIN_LOCKED;
        SondelLogout(h);
    }
    const int back = static_cast<int>(
        std::count_if(backMs.begin(), backMs.end(), [](int64_t ms) { return ms >= 0; }));
    const int64_t last = *std::max_element(backMs.begin(), backMs.end());
    const bool met = back == sessions && last <= GOAL_S * 1000 && lost == 0 && locked == 0;
    char what[128];
    snprintf(what, sizeof what, "lock after %d, %s: %d sessions of %d account%s, waits 1 s",
             lockAfter, restart ? "device restarted" : "link dropped", sessions, accounts,
             accounts == 1 ? "" : "s");
    char when[48] = "none in 30 s";
    if (back > 0)
        snprintf(when, sizeof when, "the %s at %.2f s", back == sessions ? "last" : "last back",
                 static_cast<double>(last) / 1000);
    printf("%-68s %d of %d back, %s; %d lost, %d locked; CPU %.2f s = %.1f logins  %s\n", what,
           back, sessions, when, lost, locked, cpu, oneLogin > 0 ? cpu / oneLogin : 0.0,
           met ? "met" : "MISSED");
    return met;
}

// One setting of the flapping link: `sessions` sessions over `accounts`
// accounts on a device at cost 2^16 that locks an account after
// `lockAfter` wrong tries, through a proxy that adds `delayMs` to every
// answer and, for `flapS` seconds, aborts every connection at random
// intervals of 2 to 5 s (once, at the start, for 0) while each session is
// polled back to back with waits of 100 to 300 ms; then the link is steady
// with its delay kept, and each session is polled with waits of 1 to 1.5 s
// until it answers. See the file's opening comment.
struct FlapSetting {
    int sessions, accounts, lockAfter, delayMs, flapS;
};

struct FlapFigures {
    int tries = 0, locked = 0, peak = 0, back = 0, refused = 0;
    std::vector<double> backMs;  // of the sessions back, from the link steadying
};

bool FlappingLink(const FlapSetting& f, unsigned seed, FlapFigures& out) {
    constexpr int FLAP_SHORTEST_MS = 100, FLAP_LONGEST_MS = 300;
    constexpr int STEADY_SHORTEST_MS = 1000, STEADY_LONGEST_MS = 1500, GIVE_UP_MS = 60000;
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!StartAccounts(sim, f.accounts, f.lockAfter, 64)) return false;
    auto user = AccountUser;
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    std::vector<long> handles;
    for (int i = 0; i < f.sessions; ++i) {
        int err = 0;
        handles.push_back(SondelLogin(proxy.Ip().c_str(), proxy.Port(),
                                      user(i % f.accounts).c_str(), "Flood-pw1", nullptr, &err, 0,
                                      nullptr));
        if (handles.back() == 0) {
            fprintf(stderr, "bench_flood: no session through the proxy (%d)\n", err);
            return false;
        }
    }
    proxy.SetAnswerDelay(f.delayMs);
    std::atomic<int64_t> steadyAt{0};
    std::vector<int64_t> backMs(static_cast<size_t>(f.sessions), -1);
    if (f.flapS == 0) {
        // One drop, the sessions polled as on a steady link from then.
        proxy.Drop();
        steadyAt = sondel::NowMs();
    }
    std::vector<std::thread> pollers;
    for (int i = 0; i < f.sessions; ++i)
        pollers.emplace_back([&, i] {
            const int spread = std::max(1, f.sessions - 1);
            const int flapWait =
                FLAP_SHORTEST_MS + (FLAP_LONGEST_MS - FLAP_SHORTEST_MS) * i / spread;
            const int steadyWait =
                STEADY_SHORTEST_MS + (STEADY_LONGEST_MS - STEADY_SHORTEST_MS) * i / spread;
            const long h = handles[static_cast<size_t>(i)];
            char ver[64];
            int len = 0;
            for (;;) {
                const int64_t steady = steadyAt.load();
                if (steady != 0 && sondel::NowMs() - steady > GIVE_UP_MS) return;
                if (SondelQueryInfo(h, 50, ver, sizeof ver, &len, steady ? steadyWait : flapWait) ==
                        1 &&
                    steady != 0) {
                    backMs[static_cast<size_t>(i)] = sondel::NowMs() - steady;
                    return;
                }
            }
        });
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> every(2000, 5000);
    const int64_t flapEnd = sondel::NowMs() + int64_t{f.flapS} * 1000;
    while (sondel::NowMs() < flapEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(every(random)));
        proxy.Drop();
    }
    if (f.flapS != 0) steadyAt = sondel::NowMs();
    for (auto& t : pollers) t.join();
    for (long h : handles) SondelLogout(h);
    out.tries = zantest::CDevsimProcess::Count(ip, "wrong_tries");
    out.locked = zantest::CDevsimProcess::Count(ip, "locks");
    out.peak = zantest::CDevsimProcess::Count(ip, "peak_attempts");
    for (int a = 0; a < f.accounts; ++a) {
        int err = 0;
        const long h =
            SondelLogin(ip.c_str(), 34567, user(a).c_str(), "Flood-pw1", nullptr, &err, 0, nullptr);
        out.refused += h == 0;
        SondelLogout(h);
    }
    for (int64_t ms : backMs)
        if (ms >= 0) out.backMs.push_back(static_cast<double>(ms));
    out.back = static_cast<int>(out.backMs.size());
    return true;
}

// Rounds of one setting; prints one line. Goal: no try counted, no
// account locked, every session back (within 5 s of the link steadying
// after a single drop), every own login in.
bool FlappingRounds(const FlapSetting& f, int rounds) {
    constexpr double ONE_DROP_GOAL_MS = 5000;
    int tries = 0, locked = 0, peak = 0, back = 0, refused = 0, failed = 0;
    std::vector<double> lastMs, allMs;
    for (int r = 0; r < rounds; ++r) {
        FlapFigures got;
        if (!FlappingLink(f, static_cast<unsigned>(r + 1), got)) {
            ++failed;
            continue;
        }
        tries += got.tries;
        locked += got.locked;
        peak = std::max(peak, got.peak);
        back += got.back;
        refused += got.refused;
        allMs.insert(allMs.end(), got.backMs.begin(), got.backMs.end());
        lastMs.push_back(
            got.backMs.empty() ? 0 : *std::max_element(got.backMs.begin(), got.backMs.end()));
    }
    const int want = f.sessions * rounds;
    const double median = Median(allMs);
    const double lastMedian = Median(lastMs);
    const double last = lastMs.empty() ? 0 : lastMs.back();  // sorted by Median
    bool met = failed == 0 && tries == 0 && locked == 0 && back == want && refused == 0;
    if (f.flapS == 0) met = met && last <= ONE_DROP_GOAL_MS;
    char what[160];
    if (f.flapS == 0)
        snprintf(what, sizeof what, "one drop, +%d ms, lock after %d: %d sessions of %d account%s",
                 f.delayMs, f.lockAfter, f.sessions, f.accounts, f.accounts == 1 ? "" : "s");
    else
        snprintf(what, sizeof what,
                 "flapping %d s, +%d ms, lock after %d: %d sessions of %d account%s", f.flapS,
                 f.delayMs, f.lockAfter, f.sessions, f.accounts, f.accounts == 1 ? "" : "s");
    printf(
        "%-72s %d round%s: %d tries counted, %d locked, peak %d in flight; %d of %d back, median "
        "%.2f s, the last per round median %.2f s (up to %.2f s) after the link steadied; %d own "
        "logins refused  %s\n",
        what, rounds, rounds == 1 ? "" : "s", tries, locked, peak, back, want, median / 1000,
        lastMedian / 1000, last / 1000, refused, met ? "met" : "MISSED");
    fflush(stdout);
    return met;
}

// `count` logins at once, right password, one account, through a link that
// adds 100 ms to every answer, to a device at cost 2^16 that locks after 2
// wrong tries; goal: every login in, no try counted, no lock.
bool LoginsOverASlowLink(int count) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    const std::string fleet = "[device]\nip=" + ip +
                              "\naccount=admin:Flood-pw1\nscrypt_log_n=16\nmax_sessions=64\n"
                              "lock_after=2\nlock_ms=600000\n";
    if (!sim.Start(DEVSIM_PATH, fleet)) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    proxy.SetAnswerDelay(100);
    std::vector<Figures> each(static_cast<size_t>(count));
    std::vector<long> handles(static_cast<size_t>(count), 0);
    std::vector<std::thread> ts;
    for (int i = 0; i < count; ++i)
        ts.emplace_back([&, i] {
            Figures& f = each[static_cast<size_t>(i)];
            const auto t0 = std::chrono::steady_clock::now();
            int err = 0;
            handles[static_cast<size_t>(i)] = SondelLogin(proxy.Ip().c_str(), proxy.Port(), "admin",
                                                          "Flood-pw1", nullptr, &err, 0, nullptr);
            f.ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            if (handles[static_cast<size_t>(i)] == 0) {
                ++f.failed;
                f.errors += ' ';
                f.errors += std::to_string(err);
            }
        });
    for (auto& t : ts) t.join();
    for (long h : handles) SondelLogout(h);
    Figures f;
    for (auto& e : each) {
        f.ms.insert(f.ms.end(), e.ms.begin(), e.ms.end());
        f.failed += e.failed;
        f.errors += e.errors;
    }
    const int tries = zantest::CDevsimProcess::Count(ip, "wrong_tries");
    const int locks = zantest::CDevsimProcess::Count(ip, "locks");
    char what[128];
    snprintf(what, sizeof what, "%d logins at once over +100 ms, lock after 2 (%d tries, %d locks)",
             count, tries, locks);
    return Report(what, f, WITHIN_SDK_WAIT) && tries == 0 && locks == 0;
}

// `rounds` rounds of each setting; flapS seconds of flapping (180: the
// long form).
bool FlappingLinks(int rounds, int flapS) {
    bool ok = true;
    for (int count : {32, 48}) ok = LoginsOverASlowLink(count) && ok;
    for (int sessions : {32, 64}) ok = FlappingRounds({sessions, 1, 2, 300, 0}, rounds) && ok;
    for (int delayMs : {100, 300})
        for (int lockAfter : {2, 3})
            for (const auto& [sessions, accounts] :
                 {std::pair{1, 1}, {8, 1}, {32, 1}, {64, 1}, {8, 4}, {32, 4}, {64, 4}})
                ok = FlappingRounds({sessions, accounts, lockAfter, delayMs, flapS}, rounds) && ok;
    return ok;
}

// Logins with the right password through a link cut at each step of the
// login, `cuts` times a step, to a device at cost 2^16 that locks an
// account after 2 wrong tries: right after the client's Hello, its
// account's name, its share or its proof reached the device, and right
// after the device's challenge, costs, answer or result reached the
// client. Then a login straight to the device. Goal: the device counts no
// try, locks nothing, and the last login gets in.
bool CutsAtEachStep(int cuts) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!sim.Start(DEVSIM_PATH, "[device]\nip=" + ip +
                                    "\naccount=admin:Flood-pw1\nscrypt_log_n=16\nlock_after=2\n"
                                    "lock_ms=600000\n")) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    int logins = 0, in = 0;
    for (int step = 1; step <= 4; ++step)
        for (bool device : {false, true})
            for (int c = 0; c < cuts; ++c) {
                if (device)
                    proxy.DropAfterDeviceFrames(step);
                else
                    proxy.DropAfterClientFrames(step);
                int err = 0;
                const long h = SondelLogin(proxy.Ip().c_str(), proxy.Port(), "admin", "Flood-pw1",
                                           nullptr, &err, 0, nullptr);
                ++logins;
                in += h != 0;
                SondelLogout(h);
            }
    int err = 0;
    const long own =
        SondelLogin(ip.c_str(), 34567, "admin", "Flood-pw1", nullptr, &err, 0, nullptr);
    SondelLogout(own);
    const int tries = zantest::CDevsimProcess::Count(ip, "wrong_tries");
    const int locks = zantest::CDevsimProcess::Count(ip, "locks");
    const bool met = tries == 0 && locks == 0 && own != 0;
    printf(
        "%-66s %d logins cut (%d of them in): %d tries counted, %d locked, "
        "own login %s  %s\n",
        "cuts at each step of a login, cost 2^16, lock after 2", logins, in, tries, locks,
        own != 0 ? "in" : "refused", met ? "met" : "MISSED");
    fflush(stdout);
    return met;
}

// `count` logins with a wrong password at once, to a device at cost 2^16
// that locks an account after lockAfter wrong tries. Goal: the device
// counts exactly lockAfter tries, and one lock; no more logins than that
// are told the password is wrong.
bool WrongAtOnce(int count, int lockAfter) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!sim.Start(DEVSIM_PATH, "[device]\nip=" + ip +
                                    "\naccount=admin:Flood-pw1\nscrypt_log_n=16\nlock_after=" +
                                    std::to_string(lockAfter) + "\nlock_ms=600000\n")) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    std::vector<int> errors(static_cast<size_t>(count), 0);
    std::vector<std::thread> ts;
    for (int i = 0; i < count; ++i)
        ts.emplace_back([&, i] {
            SondelLogout(SondelLogin(ip.c_str(), 34567, "admin", "Wrong-pw1", nullptr,
                                     &errors[static_cast<size_t>(i)], 0, nullptr));
        });
    for (auto& t : ts) t.join();
    const int tries = zantest::CDevsimProcess::Count(ip, "wrong_tries");
    const int locks = zantest::CDevsimProcess::Count(ip, "locks");
    const auto told = [&](int code) {
        return static_cast<int>(std::count(errors.begin(), errors.end(), code));
    };
    const int wrong = told(SONDEL_LOGIN_WRONG_PASSWORD);
    const bool met = tries == lockAfter && locks == 1 && wrong <= lockAfter;
    char what[96];
    snprintf(what, sizeof what, "%d wrong passwords at once, cost 2^16, lock after %d", count,
             lockAfter);
    printf(
        "%-66s %d tries counted, %d locked; told: %d wrong, %d locked, %d unanswered, %d other  "
        "%s\n",
        what, tries, locks, wrong, told(SONDEL_LOGIN_LOCKED), told(SONDEL_LOGIN_CONNECT),
        count - wrong - told(SONDEL_LOGIN_LOCKED) - told(SONDEL_LOGIN_CONNECT),
        met ? "met" : "MISSED");
    fflush(stdout);
    return met;
}

// A held session (right password) on a device that restarted since its
// login (so it knows no ticket, and each renewal logs in with the
// password) whose link cuts every connection right after the client's
// password proof reached the device (silent: holds back everything the
// device says after it, until the client gives up), polled with a query
// every 200 ms for `seconds`. Each such proof would let whoever plays the
// device test a password guess. Prints the proofs the link got against
// what the device's lock-out (lockAfter tries, then locked for lockMs)
// allows a guesser at the device in that time, and whether the session
// read as lost; goal: no more, and never lost.
bool UnansweredProofs(bool silent, int seconds, int lockAfter, int lockMs) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!sim.Start(DEVSIM_PATH, "[device]\nip=" + ip + "\naccount=admin:Flood-pw1\nlock_after=" +
                                    std::to_string(lockAfter) +
                                    "\nlock_ms=" + std::to_string(lockMs) + "\n")) {
        fprintf(stderr, "bench_flood: devsim did not start\n");
        return false;
    }
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    int err = 0;
    const long h = SondelLogin(proxy.Ip().c_str(), proxy.Port(), "admin", "Flood-pw1", nullptr,
                               &err, 0, nullptr);
    // The device restarts: it forgets its tickets.
    if (h == 0 || SondelReboot(h) != 1) {
        fprintf(stderr, "bench_flood: no session through the proxy (%d)\n", err);
        return false;
    }
    const int64_t start = sondel::NowMs(), end = start + int64_t{seconds} * 1000;
    int lostChecks = 0, checks = 0;
    char ver[64];
    int len = 0;
    // Every connection the session makes: Hello, the ticket the device
    // does not know, account name, share and proof, the fifth frame being
    // the password's proof. (A call that makes no connection leaves the
    // cut armed for the next.)
    auto arm = [&] {
        if (silent)
            proxy.HoldDeviceAfterClientFrames(5);
        else
            proxy.DropAfterClientFrames(5);
    };
    while (sondel::NowMs() < end) {
        arm();
        SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000);
        arm();
        ++checks;
        lostChecks += SondelSessionCheck(h) == SONDEL_SESSION_LOST;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const int64_t took = sondel::NowMs() - start;
    SondelLogout(h);
    // The proofs the link got (the device may never read one the link cut
    // right after it).
    const int proofs = proxy.ClientFramesCut();
    const int64_t allowed = int64_t{lockAfter} * (took / lockMs + 1);
    const bool met = proofs <= allowed && lostChecks == 0;
    char what[128];
    snprintf(what, sizeof what, "link %s after each password proof, lock after %d for %d s, %d s",
             silent ? "silent" : "cut", lockAfter, lockMs / 1000, seconds);
    printf(
        "%-72s %d proofs; a guesser at the device gets %lld in that time; lost at %d of %d "
        "checks  %s\n",
        what, proofs, static_cast<long long>(allowed), lostChecks, checks, met ? "met" : "MISSED");
    fflush(stdout);
    return met;
}

// Sessions over the rough link (see the file's opening comment): `sessions`
// of `accounts` accounts for `roughS` seconds, then 30 s of the link
// without cuts. Prints the sessions a check ever found lost, the tries and
// locks the device counted, and when the sessions answered after the link
// steadied.
bool RoughLink(int sessions, int accounts, int lockAfter, int roughS, unsigned seed) {
    constexpr double CUT_CHANCE = 0.02;
    constexpr int DELAY_MIN_MS = 100, DELAY_MAX_MS = 300, STEADY_S = 30;
    constexpr int64_t BACK_GOAL_MS = 5000;
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!StartAccounts(sim, accounts, lockAfter, 160)) return false;
    auto user = AccountUser;
    zantest::CDeviceProxy proxy(sim.Block().Ip(2), ip, 34567);
    std::vector<long> handles(static_cast<size_t>(sessions), 0);
    {
        std::vector<std::thread> ts;
        for (int t = 0; t < 8; ++t)
            ts.emplace_back([&, t] {
                for (int i = t; i < sessions; i += 8) {
                    int err = 0;
                    handles[static_cast<size_t>(i)] =
                        SondelLogin(proxy.Ip().c_str(), proxy.Port(), user(i % accounts).c_str(),
                                    "Flood-pw1", nullptr, &err, 0, nullptr);
                }
            });
        for (auto& t : ts) t.join();
    }
    if (std::count(handles.begin(), handles.end(), 0L) > 0) {
        fprintf(stderr, "bench_flood: not every session logged in through the proxy\n");
        for (long h : handles) SondelLogout(h);
        return false;
    }
    proxy.SetRoughLink(CUT_CHANCE, DELAY_MIN_MS, DELAY_MAX_MS, seed);
    std::atomic<int64_t> steadyAt{0};
    std::atomic<int> answered{0}, failed{0};
    std::vector<int> lost(static_cast<size_t>(sessions), 0);
    std::vector<int64_t> backMs(static_cast<size_t>(sessions), -1);
    std::vector<std::thread> pollers;
    for (int i = 0; i < sessions; ++i)
        pollers.emplace_back([&, i] {
            std::mt19937 random(seed * 1000 + static_cast<unsigned>(i));
            std::uniform_int_distribution<int> wait(300, 1500), checkEvery(1000, 3000);
            const long h = handles[static_cast<size_t>(i)];
            char ver[64];
            int len = 0;
            int64_t nextCheck = sondel::NowMs() + checkEvery(random);
            for (;;) {
                const int64_t steady = steadyAt.load();
                if (steady != 0 && sondel::NowMs() - steady > STEADY_S * 1000) return;
                const bool ok = SondelQueryInfo(h, 50, ver, sizeof ver, &len, wait(random)) == 1;
                if (steady == 0) ++(ok ? answered : failed);
                if (ok && steady != 0) {
                    backMs[static_cast<size_t>(i)] = sondel::NowMs() - steady;
                    return;
                }
                if (sondel::NowMs() >= nextCheck) {
                    lost[static_cast<size_t>(i)] |= SondelSessionCheck(h) == SONDEL_SESSION_LOST;
                    nextCheck = sondel::NowMs() + checkEvery(random);
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(roughS));
    proxy.SetRoughLink(0, DELAY_MIN_MS, DELAY_MAX_MS, seed);
    steadyAt = sondel::NowMs();
    for (auto& t : pollers) t.join();
    int lostNow = 0;
    for (int i = 0; i < sessions; ++i)
        lostNow += lost[static_cast<size_t>(i)] |=
            SondelSessionCheck(handles[static_cast<size_t>(i)]) == SONDEL_SESSION_LOST;
    for (long h : handles) SondelLogout(h);
    const int tries = zantest::CDevsimProcess::Count(ip, "wrong_tries");
    const int locks = zantest::CDevsimProcess::Count(ip, "locks");
    std::vector<double> back;
    for (int64_t ms : backMs)
        if (ms >= 0) back.push_back(static_cast<double>(ms));
    const double median = Median(back);
    const double last = back.empty() ? 0 : back.back();
    const bool met = lostNow == 0 && tries == 0 && locks == 0 &&
                     static_cast<int>(back.size()) == sessions && last <= BACK_GOAL_MS;
    char what[128];
    snprintf(what, sizeof what,
             "rough link %d s (cuts 2%%/frame, +100-300 ms), lock after %d: %d sessions of %d "
             "account%s",
             roughS, lockAfter, sessions, accounts, accounts == 1 ? "" : "s");
    printf(
        "%-80s %d lost, %d tries, %d locked; calls while rough: %d answered, %d failed; %zu of "
        "%d back after the link steadied, median %.2f s, last %.2f s  %s\n",
        what, lostNow, tries, locks, answered.load(), failed.load(), back.size(), sessions,
        median / 1000, last / 1000, met ? "met" : "MISSED");
    fflush(stdout);
    return met;
}

bool LockOut() {
    bool ok = true;
    ok = CutsAtEachStep(5) && ok;
    for (int lockAfter : {2, 3, 5}) ok = WrongAtOnce(32, lockAfter) && ok;
    ok = FlappingLinks(1, 30) && ok;
    for (bool restart : {false, true})
        for (int lockAfter : {2, 3})
            for (int sessions : {8, 32})
                ok = LockOutSessions(sessions, 1, lockAfter, restart) && ok;
    ok = LockOutSessions(32, 4, 2, true) && ok;
    return ok;
}

bool Dropped() {
    bool ok = true;
    for (bool restart : {false, true}) {
        ok = DroppedSessions(1, 300, 300, restart) && ok;
        ok = DroppedSessions(8, 50, 200, restart) && ok;
        ok = DroppedSessions(32, 50, 200, restart) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--drop") == 0) {
        const bool ok = Dropped();
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--lockout") == 0) {
        const bool ok = LockOut();
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--flap") == 0) {
        // --flap [rounds [seconds [sessions accounts lock-after delay-ms]]]:
        // 10 rounds of 180 s each of every setting by default; with a
        // setting, that one alone (0 seconds: one drop).
        const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
        const int flapS = argc > 3 ? std::max(0, atoi(argv[3])) : 180;
        const bool ok =
            argc > 7
                ? FlappingRounds({std::max(1, atoi(argv[4])), std::max(1, atoi(argv[5])),
                                  std::max(1, atoi(argv[6])), std::max(0, atoi(argv[7])), flapS},
                                 rounds)
                : FlappingLinks(rounds, std::max(1, flapS));
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--guesses") == 0) {
        bool ok = true;
        for (int lockAfter : {2, 3, 5}) ok = WrongAtOnce(32, lockAfter) && ok;
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--proofs") == 0) {
        // --proofs [seconds]: the link that cuts, then the one silent,
        // after each password proof (600 s each by default), on a device
        // locking after 3 tries for 10 minutes, then after 2 for 30 s.
        const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 600;
        bool ok = true;
        for (const auto& [lockAfter, lockMs] : {std::pair{3, 600000}, {2, 30000}})
            for (bool silent : {false, true})
                ok = UnansweredProofs(silent, seconds, lockAfter, lockMs) && ok;
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--rough") == 0) {
        // --rough [seconds [sessions accounts lock-after]]: 600 s of the
        // rough link by default, 64 sessions of one account and 32 of four.
        const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 600;
        bool ok = true;
        if (argc > 5)
            ok = RoughLink(std::max(1, atoi(argv[3])), std::max(1, atoi(argv[4])),
                           std::max(1, atoi(argv[5])), seconds, 1);
        else
            for (const auto& [sessions, accounts] : {std::pair{64, 1}, {32, 4}})
                ok = RoughLink(sessions, accounts, 2, seconds, 1) && ok;
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--cuts") == 0) {
        // --cuts [N]: N cut logins at each step (5 by default) alone.
        const bool ok = CutsAtEachStep(argc > 2 ? std::max(1, atoi(argv[2])) : 5);
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 2 && strcmp(argv[1], "--logins") == 0) {
        // --logins N: N logins at once over +100 ms alone.
        const bool ok = LoginsOverASlowLink(std::max(1, atoi(argv[2])));
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--hung") == 0) {
        const bool ok = HungDevices();
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    if (argc > 1 && strcmp(argv[1], "--slow") == 0) {
        const bool ok = SlowAndBusy();
        printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
        return ok ? 0 : 1;
    }
    // One simulator per device, as each device is its own machine.
    zantest::CDevsimProcess sim, costly;
    const std::string IP = sim.Block().Ip(1);
    const std::string IP_COSTLY = costly.Block().Ip(1);  // the highest password cost
    if (!sim.Start(DEVSIM_PATH, "[device]\nip=" + IP + "\naccount=admin:Flood-pw1\n") ||
        !costly.Start(DEVSIM_PATH, "[device]\nip=" + IP_COSTLY +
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
        while (!flood.ChurnDone()) Login(f, IP);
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
        for (int i = 0; i < 20; ++i) Login(f, IP);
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
        for (int i = 0; i < 20; ++i) Login(f, IP);
        char what[96];
        snprintf(what, sizeof what, "40 stalled logins (%d begun, %d dropped)", flood.Stalled(),
                 flood.Dropped());
        ok = Report(what, f) && ok;
    }
    using zantest::LoginStall;
    ok = Flooded(IP, LoginStall::HEADER, 500, "500 stalled frame headers") && ok;
    ok = Flooded(IP, LoginStall::AFTER_HELLO, 300, "300 Hellos then silence") && ok;
    ok = Flooded(IP, LoginStall::AFTER_HELLO, 2000, "2000 Hellos then silence") && ok;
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
    ok = Flooded(IP_COSTLY, LoginStall::AFTER_HELLO, 2000,
                 "cost 2^16, 2000 Hellos then silence, SDK's wait", WITHIN_SDK_WAIT) &&
         ok;
    sim.Stop();
    costly.Stop();
    ok = PasswordChanges() && ok;
    ok = HungDevices() && ok;
    ok = SlowAndBusy() && ok;
    ok = Dropped() && ok;
    printf("goals (each line's, above): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
