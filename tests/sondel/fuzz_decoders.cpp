// libFuzzer target over everything that reads bytes from the network or a
// file: search entries and the device map, the handshake and message
// decoders, the sealed channel, the simulator's request and LAN packet
// handling, the LAN packet readers, and the fleet file parser. The first byte picks the reader.
#include "devicesearch.h"
#include "fleet.h"
#include "lanproto.h"
#include "simdevice.h"
#include "sondelproto.h"
#include "sondelspake.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace sondel;

namespace {

// Built once on first use and reused for every input, so any state the device keeps between calls
// carries from one input to the next.
devsim::CSimDevice& Device() {
    static std::unique_ptr<devsim::CSimDevice> dev = [] {
        devsim::DeviceSpec spec;
        spec.mac = "02:00:00:00:00:01";
        spec.accounts = {{"admin", "pw"}, {"op", ""}};
        spec.rebootMs = 0;
        spec.scryptLogN = 10;
        return std::make_unique<devsim::CSimDevice>(spec);
    }();
    return *dev;
}

// A fixed verifier for the device's side of the exchange.
const SpakeRecord& Record() {
    static const SpakeRecord rec = [] {
        SpakeSecrets s;
        // Only the last byte of each secret is set, so both stay fixed for the whole run.
        s.w0[31] = 7;
        s.w1[31] = 1;
        SpakeRecord r;
        SpakeRecordOf(s, r);
        return r;
    }();
    return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte and is ignored.
    if (size < 1) return 0;
    // The first byte modulo 6 picks the case, so 0, 6 and 12 all pick case 0; the remaining bytes
    // go to that case's readers.
    const uint8_t which = data[0] % 6;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    switch (which) {
        case 0: {
            // Answer buffer with any count, then the customer filter.
            int count = 0;
            // With fewer than 4 bytes, count stays 0 and every byte goes to FillMap; the count is
            // copied in host byte order.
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
            LoginStart ls;
            LoginParams lp;
            LoginShare sh;
            LoginAnswer la;
            LoginConfirm lc;
            LoginResult lr;
            Resume rs;
            ResumeAnswer ra;
            Message m;
            uint64_t nonce = 0;
            const uint8_t* entry = nullptr;
            // Every decoder reads the same bytes, and each successful parse is re-encoded, so one
            // input covers both directions.
            ParseHello(p, n, h);
            ParseChallenge(p, n, h);
            ParseLoginStart(p, n, ls);
            ParseLoginParams(p, n, lp);
            if (ParseLoginAnswer(p, n, la)) EncodeLoginAnswer(la);
            if (ParseLoginResult(p, n, lr)) EncodeLoginResult(lr);
            ParseLoginConfirm(p, n, lc);
            if (ParseResume(p, n, rs)) EncodeResume(rs);
            if (ParseResumeAnswer(p, n, ra)) EncodeResumeAnswer(ra);
            // A share from the network goes through the device's answer.
            if (ParseLoginShare(p, n, sh)) {
                SpakePoint shareV{};
                SpakeResult keys;
                SpakeRespond(Record(), SpakeContext{"fuzz", "admin", ""}, sh.shareP, shareV, keys);
            }
            // An input exactly one point long also goes to a prover's Finish as the device's
            // share, with w0 taken from Record.
            if (n == SPAKE_POINT) {
                SpakePoint pt{};
                memcpy(pt.data(), p, n);
                SpakeResult keys;
                CSpakeProver prover;
                SpakePoint shareP{};
                SpakeSecrets s;
                s.w0 = Record().w0;
                s.w1[31] = 1;
                if (prover.Start(s, SpakeContext{"fuzz", "admin", ""}, shareP))
                    prover.Finish(pt, keys);
            }
            if (ParseMessage(p, n, m)) EncodeMessage(m);
            ParseProbe(p, n, nonce);
            if (ParseProbeReply(p, n, 0, entry) && entry) {
                SearchEntry e;
                // The entry is copied into a local array of ENTRY_SIZE bytes before it is decoded.
                uint8_t copy[ENTRY_SIZE];
                memcpy(copy, entry, ENTRY_SIZE);
                DecodeEntry(copy, e);
            }
            break;
        }
        case 2: {
            CSecureChannel ch;
            std::array<uint8_t, KEY_SIZE> k{};
            // Keys must be in place before Open; the same value-initialized key serves both
            // directions.
            ch.SetKeys(k, k);
            std::vector<uint8_t> plain;
            ch.Open(p, n, plain);
            break;
        }
        case 3: {
            Message m;
            // Only messages that parse reach the device, so Handle sees well-formed messages with
            // arbitrary field values; the reboot flag is not looked at.
            if (ParseMessage(p, n, m)) {
                bool reboot = false;
                Device().Handle(m, reboot);
            }
            break;
        }
        case 4: {
            // The client's readers, then the simulator's handling, which
            // re-encodes what it parsed.
            lanproto::ProbeReply pr;
            lanproto::V2Packet v2;
            lanproto::V3Packet v3;
            lanproto::IsProbe(p, n);
            if (lanproto::ParseProbeReply(p, n, pr)) lanproto::EncodeProbeReply(pr);
            if (lanproto::ParseV2(p, n, v2)) lanproto::EncodeV2(v2);
            if (lanproto::ParseV3(p, n, v3)) lanproto::EncodeV3(v3);
            lanproto::MacFromText(std::string(reinterpret_cast<const char*>(p), n));
            // The raw bytes also go straight to the device's LAN configuration handlers, parsed or
            // not.
            Device().LanConfigV2(p, n);
            Device().LanConfigV3(p, n);
            break;
        }
        case 5: {
            std::vector<devsim::DeviceSpec> fleet;
            std::string err;
            // Parse errors land in err and are dropped; the fuzzer looks only for crashes and
            // sanitizer reports.
            devsim::ParseFleet(std::string(reinterpret_cast<const char*>(p), n), fleet, err);
            break;
        }
    }
    return 0;
}
