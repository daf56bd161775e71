// libFuzzer target over everything that reads bytes from the network or a
// file: search entries and the device map, the handshake and message
// decoders, the sealed channel, the simulator's request and LAN packet
// handling, and the fleet file parser. The first byte picks the reader.
#include "devicesearch.h"
#include "fleet.h"
#include "simdevice.h"
#include "sondelproto.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace sondel;

namespace {

devsim::CSimDevice& Device() {
    static std::unique_ptr<devsim::CSimDevice> dev = [] {
        devsim::DeviceSpec spec;
        spec.mac = "02:00:00:00:00:01";
        spec.accounts = {{"admin", "pw"}, {"op", ""}};
        spec.rebootMs = 0;
        return std::make_unique<devsim::CSimDevice>(spec);
    }();
    return *dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0] % 6;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    switch (which) {
        case 0: {
            // Answer buffer with any count, then the customer filter.
            int count = 0;
            if (n >= 4) {
                memcpy(&count, p, 4);
                p += 4;
                n -= 4;
            }
            CDeviceSearch::DeviceMap map;
            CDeviceSearch::FillMap(p, n, count, map);
            for (auto& [mac, rec] : map)
                for (int c = 0; c < LIST_COLUMN_COUNT; ++c) ColumnText(rec, c, 0);
            CDeviceSearch::FilterByCustomer(
                map, n > 8 ? std::string(reinterpret_cast<const char*>(p), 8) : "");
            break;
        }
        case 1: {
            Hello h;
            LoginRequest lr;
            LoginReply lp;
            Message m;
            uint64_t nonce = 0;
            const uint8_t* entry = nullptr;
            ParseHello(p, n, h);
            ParseChallenge(p, n, h);
            ParseLogin(p, n, lr);
            ParseLoginReply(p, n, lp);
            if (ParseMessage(p, n, m)) EncodeMessage(m);
            ParseProbe(p, n, nonce);
            if (ParseProbeReply(p, n, 0, entry) && entry) {
                SearchEntry e;
                uint8_t copy[ENTRY_SIZE];
                memcpy(copy, entry, ENTRY_SIZE);
                DecodeEntry(copy, e);
            }
            break;
        }
        case 2: {
            CSecureChannel ch;
            std::array<uint8_t, KEY_SIZE> k{};
            ch.SetKeys(k, k);
            std::vector<uint8_t> plain;
            ch.Open(p, n, plain);
            break;
        }
        case 3: {
            Message m;
            if (ParseMessage(p, n, m)) {
                bool reboot = false;
                Device().Handle(m, reboot);
            }
            break;
        }
        case 4:
            Device().LanConfigV2(p, n);
            Device().LanConfigV3(p, n);
            break;
        case 5: {
            std::vector<devsim::DeviceSpec> fleet;
            std::string err;
            devsim::ParseFleet(std::string(reinterpret_cast<const char*>(p), n), fleet, err);
            break;
        }
    }
    return 0;
}
