// One device search over 1024 simulated devices: how long it takes against
// the 3000 ms time-out and how many devices it finds. The search ends when
// the program's 1024-entry buffer is full, or else at its time-out; the goal
// is at most 1.1 x 3000 ms with all devices found either way.
//
// Then a batch login to 256 devices with one credential set, one after the
// other as the batch page logs in, at the devices' own password-stretching
// cost: each login stretches the password once with that device's salt.
#include "devicesearch.h"
#include "zantest/devsimproc.h"
#include "fleet.h"
#include "sondel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    const size_t DEVICES = 1024;
    const int WAIT_MS = 3000;
    setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
    zantest::CDevsimProcess sim;
    auto searchFleet = devsim::GenerateFleet(DEVICES, "127.0.40.1");
    for (auto& d : searchFleet) d.scryptLogN = 10;  // no logins in this part
    if (!sim.Start(DEVSIM_PATH, devsim::FleetText(searchFleet))) {
        fprintf(stderr, "bench_search: devsim did not start\n");
        return 1;
    }
    sim.ExportDiscovery();

    // The SDK call alone, as the search thread makes it.
    std::vector<char> buf(SEARCH_BUFFER_SIZE);
    int count = 0;
    auto t0 = std::chrono::steady_clock::now();
    int rc = SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 2,
                                              WAIT_MS);
    double sdkMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    // With room to spare the search waits out its whole time-out.
    std::vector<char> roomy(2 * SEARCH_BUFFER_SIZE);
    int roomyCount = 0;
    t0 = std::chrono::steady_clock::now();
    int roomyRc = SDK_SearchDevices_v1_v3_MultiEth(roomy.data(), static_cast<int>(roomy.size()),
                                                   &roomyCount, 2, WAIT_MS);
    double roomyMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    // The whole search: logouts, thread, map, filter, notice.
    CDeviceSearch search;
    search.SetCustomerText(SONDEL_NEUTRAL_CUSTOMER);
    t0 = std::chrono::steady_clock::now();
    search.StartSearch();
    search.WaitSearch();
    double fullMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    size_t mapped = search.Devices().size();

    const double limit = 1.1 * WAIT_MS;
    printf("devices simulated      %zu\n", DEVICES);
    printf("sdk search             %.0f ms (%.3f x time-out), rc %d, found %d\n", sdkMs,
           sdkMs / WAIT_MS, rc, count);
    printf("sdk search, 2048 room  %.0f ms (%.3f x time-out), rc %d, found %d\n", roomyMs,
           roomyMs / WAIT_MS, roomyRc, roomyCount);
    printf("full search to map     %.0f ms (%.3f x time-out), %zu devices in the map\n", fullMs,
           fullMs / WAIT_MS, mapped);
    bool ok = rc != 0 && count == static_cast<int>(DEVICES) && mapped == DEVICES &&
              sdkMs <= limit && fullMs <= limit && roomyRc != 0 &&
              roomyCount == static_cast<int>(DEVICES) && roomyMs <= limit;
    printf("goal (<= %.0f ms, all %zu found): %s\n", limit, DEVICES, ok ? "met" : "MISSED");
    sim.Stop();

    const size_t BATCH = 256;
    auto batchFleet = devsim::GenerateFleet(BATCH, "127.0.50.1");
    for (auto& d : batchFleet) d.accounts = {{"admin", "Batch-pw1"}};
    zantest::CDevsimProcess batch;
    t0 = std::chrono::steady_clock::now();
    if (!batch.Start(DEVSIM_PATH, devsim::FleetText(batchFleet))) {
        fprintf(stderr, "bench_search: devsim did not start for the batch\n");
        return 1;
    }
    double startMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    size_t loggedIn = 0;
    std::vector<long> handles;
    t0 = std::chrono::steady_clock::now();
    for (const auto& d : batchFleet) {
        int err = 0;
        long h =
            SondelLogin(d.ip.c_str(), d.tcpPort, "admin", "Batch-pw1", nullptr, &err, 0, nullptr);
        if (h) {
            ++loggedIn;
            handles.push_back(h);
        }
    }
    double batchMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (long h : handles) SondelLogout(h);
    const double batchLimit = 60000;
    const bool batchOk = loggedIn == BATCH && batchMs <= batchLimit;
    printf("devsim start, %zu devices deriving verifiers (scrypt 2^%d, r %d)  %.0f ms\n", BATCH,
           batchFleet[0].scryptLogN, 8, startMs);
    printf("batch login, %zu devices one after another  %.0f ms (%.1f ms each), %zu logged in\n",
           BATCH, batchMs, batchMs / BATCH, loggedIn);
    printf("goal (<= %.0f ms, all logged in): %s\n", batchLimit, batchOk ? "met" : "MISSED");
    return ok && batchOk ? 0 : 1;
}
