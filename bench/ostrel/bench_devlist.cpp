// Filling and sorting the device list with 1024 devices, as the page does
// after a search (the map in MAC order, every cell's text) and on header
// clicks (IP, MAC, TCP port, login state; each ascending and descending),
// next to the search itself, which listens for 3000 ms. Goal: the fill
// stays a small fraction of the search.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "devlistmodel.h"
#include "fleet.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

}  // namespace

int main() {
    const size_t DEVICES = 1024;
    const double SEARCH_MS = 3000;
    DeviceMap map;
    for (const devsim::DeviceSpec& d : devsim::GenerateFleet(DEVICES, "127.0.40.1")) {
        DeviceRecord r;
        r.m_strMac = d.mac;
        r.m_strIp = d.ip;
        r.m_strType = d.type;
        r.m_strModel = d.model;
        r.m_strCloud = d.cloud;
        r.m_strVersion = d.version;
        r.m_strReleaseTime = d.releaseTime;
        r.m_strStartTime = d.startTime;
        r.m_strDevTime = "2026-12-14 08:00:00";
        r.m_nTcpPort = d.tcpPort;
        r.m_nHttpPort = d.httpPort;
        r.m_bLoggedIn = (map.size() % 3) == 0;
        map.emplace(r.m_strMac, r);
    }

    const int ROUNDS = 20;
    CDevListModel model;
    size_t bytes = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        model.Fill(map, {});
        for (size_t r = 0; r < model.RowCount(); ++r)
            for (int c = 0; c < LIST_COLUMN_COUNT; ++c) bytes += model.CellText(r, c).size();
    }
    const double fillMs = Ms(t0) / ROUNDS;

    const int columns[] = {COL_IP, COL_MAC, COL_TCP_PORT, COL_LOGIN_STATE};
    t0 = std::chrono::steady_clock::now();
    int sorts = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        for (int c : columns) {
            model.SortByColumn(c);
            model.SortByColumn(c);
            sorts += 2;
        }
    }
    const double sortMs = Ms(t0) / sorts;

    std::printf("devices: %zu (%zu bytes of cell text per fill)\n", model.RowCount(),
                bytes / ROUNDS);
    std::printf("fill with every cell's text: %.2f ms (%.2f%% of the %.0f ms search)\n", fillMs,
                100.0 * fillMs / SEARCH_MS, SEARCH_MS);
    std::printf("one header sort: %.3f ms\n", sortMs);
    std::printf("goal: fill under 5%% of the search: %s\n",
                fillMs < 0.05 * SEARCH_MS ? "met" : "NOT met");
    return 0;
}
