/*
 * Builds and sends the fixed-layout UDP packets that set one device's network settings, with the
 * device picked out by its MAC address. OpenLanSockets prepares a broadcasting send socket and a
 * non-blocking reply socket from ports and an address the environment may choose.
 * SendNetworkConfigV2 and SendNetworkConfigV3 open both sockets, run the matching SetNetwork
 * routine and close the sockets again whatever the outcome. V2 repeats a probe until a reply names
 * the MAC, then sends its 33-byte packet; V3 sends its 285-byte packet at once and waits for the
 * device's echo. Both poll for replies for up to WAIT_MS.
 */
#include "lanprotocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char PROBE[] = "MERVON.SEARCH.V1";
const char MAGIC_V2[] = "MERVON.CFG.V2";
const char MAGIC_V3[] = "MERVON.CFG.V3";
constexpr int WAIT_MS = 3000;

int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The whole text must be decimal and within range, else def is used: "5001x" or "70000" gives def.
// zeroOk lets the source port be 0, and bind then picks a free port.
uint16_t Port(const char* env, uint16_t def, bool zeroOk) {
    const char* v = getenv(env);
    if (!v || !*v) return def;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    if (*end || n < (zeroOk ? 0 : 1) || n > 65535) return def;
    return static_cast<uint16_t>(n);
}

// Dotted text to network-order bytes; a bad text gives 0.0.0.0.
void PutAddr(uint8_t* p, const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) a.s_addr = 0;
    memcpy(p, &a.s_addr, 4);
}

bool SameNoCase(const uint8_t* p, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (tolower(p[i]) != tolower(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// "aa:bb:cc:dd:ee:ff" is read as pairs at 0, 3, …, 15, so the sixth pair needs 17 characters. A
// shorter text leaves the later bytes 0. The separator characters are not checked.
std::array<uint8_t, 6> LanMacBytes(const std::string& mac) {
    std::array<uint8_t, 6> b{};
    for (size_t i = 0; i < 6; ++i) {
        size_t at = i * 3;
        if (at + 2 > mac.size()) break;
        char pair[3] = {mac[at], mac[at + 1], 0};
        char* end = nullptr;
        unsigned long v = strtoul(pair, &end, 16);
        if (end != pair + 2) continue;
        b[i] = static_cast<uint8_t>(v & 0xff);
    }
    return b;
}

// Layout: the 13-byte magic at 0, the MAC at 13, bytes 19 and 20 zero, then IP at 21, gateway at
// 25 and mask at 29.
std::vector<uint8_t> BuildLanV2(const DeviceRecord& rec) {
    std::vector<uint8_t> p(LAN_V2_SIZE, 0);
    memcpy(p.data(), MAGIC_V2, 13);
    auto mac = LanMacBytes(rec.m_strMac);
    memcpy(p.data() + 13, mac.data(), 6);
    PutAddr(p.data() + 21, rec.m_strIp);
    PutAddr(p.data() + 25, rec.m_strGateway);
    PutAddr(p.data() + 29, rec.m_strMask);
    return p;
}

std::vector<uint8_t> BuildLanV3(const DeviceRecord& rec) {
    // The field has no room for a longer password; cutting it would set a
    // different one, so such a record is refused.
    if (rec.m_strPassword.size() > LAN_V3_PASSWORD_MAX) return {};
    // Layout: magic 0-12, fixed bytes 13-16, MAC 17-22, tag 25-28, user name at 49, password
    // 145-240, then IP, gateway, mask and two DNS addresses from 241 every four bytes, and the
    // DHCP flag at 261. Unwritten bytes stay zero.
    std::vector<uint8_t> p(LAN_V3_SIZE, 0);
    memcpy(p.data(), MAGIC_V3, 13);
    const uint8_t fixed[4] = {0x24, 0xEC, 0x00, 0x01};
    memcpy(p.data() + 13, fixed, 4);
    auto mac = LanMacBytes(rec.m_strMac);
    memcpy(p.data() + 17, mac.data(), 6);
    const uint8_t tag[4] = {0x01, 0x00, 0x00, 0x80};
    memcpy(p.data() + 25, tag, 4);
    memcpy(p.data() + 49, "admin", 5);
    memcpy(p.data() + 145, rec.m_strPassword.data(), rec.m_strPassword.size());
    PutAddr(p.data() + 241, rec.m_strIp);
    PutAddr(p.data() + 245, rec.m_strGateway);
    PutAddr(p.data() + 249, rec.m_strMask);
    PutAddr(p.data() + 253, rec.m_strDns1);
    PutAddr(p.data() + 257, rec.m_strDns2);
    p[261] = rec.m_nDhcp;
    return p;
}

// Closing first means a second call does not leak the previous descriptors. The negative codes
// name the failing step in order.
int CLanProtocol::OpenLanSockets() {
    CloseLanSockets();
    m_sockSend = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_sockSend < 0) return -1;
    int on = 1;
    if (setsockopt(m_sockSend, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        CloseLanSockets();
        return -2;
    }
    if (setsockopt(m_sockSend, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        CloseLanSockets();
        return -3;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(Port("ZAN_LAN_SOURCE_PORT", 5003, true));
    if (bind(m_sockSend, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        CloseLanSockets();
        return -4;
    }
    // An invalid ZAN_DISCOVERY_ADDR falls back to the limited broadcast address.
    m_addrBroadcast = sockaddr_in{};
    m_addrBroadcast.sin_family = AF_INET;
    m_addrBroadcast.sin_port = htons(Port("ZAN_LAN_DEVICE_PORT", 5000, false));
    const char* addr = getenv("ZAN_DISCOVERY_ADDR");
    if (inet_pton(AF_INET, addr && *addr ? addr : "255.255.255.255", &m_addrBroadcast.sin_addr) !=
        1)
        m_addrBroadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    m_sockRecv = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_sockRecv < 0) {
        CloseLanSockets();
        return -5;
    }
    local.sin_port = htons(Port("ZAN_LAN_REPLY_PORT", 5001, false));
    if (bind(m_sockRecv, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        CloseLanSockets();
        return -6;
    }
    // Non-blocking, so recvfrom returns at once when nothing is queued and the loops can keep
    // checking their deadline.
    int fl = fcntl(m_sockRecv, F_GETFL, 0);
    if (fl < 0 || fcntl(m_sockRecv, F_SETFL, fl | O_NONBLOCK) != 0) {
        CloseLanSockets();
        return -7;
    }
    return 1;
}

void CLanProtocol::CloseLanSockets() {
    if (m_sockSend >= 0) close(m_sockSend);
    if (m_sockRecv >= 0) close(m_sockRecv);
    m_sockSend = m_sockRecv = -1;
}

// True only if the whole datagram went out in one send.
bool CLanProtocol::SendTo(const std::vector<uint8_t>& p) {
    return sendto(m_sockSend, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&m_addrBroadcast),
                  sizeof m_addrBroadcast) == static_cast<ssize_t>(p.size());
}

int CLanProtocol::SendNetworkConfigV2(const DeviceRecord& rec) {
    int r = OpenLanSockets() == 1 ? SetNetworkV2(rec) : -1;
    CloseLanSockets();
    return r;
}

int CLanProtocol::SendNetworkConfigV3(const DeviceRecord& rec) {
    int r = OpenLanSockets() == 1 ? SetNetworkV3(rec) : -1;
    CloseLanSockets();
    return r;
}

// The key is the MAC's letters and digits: "aa:bb:cc:dd:ee:ff" gives "aabbccddeeff". It is
// compared case-insensitively over its own length, so a shorter key matches as a prefix and a key
// longer than 12 never matches.
int CLanProtocol::SetNetworkV2(const DeviceRecord& rec) {
    std::string key;
    for (char c : rec.m_strMac)
        if (isalnum(static_cast<unsigned char>(c))) key.push_back(c);
    // Sends the 16 probe characters without the string's terminating zero.
    const std::vector<uint8_t> probe(PROBE, PROBE + LAN_PROBE_SIZE);
    int64_t start = TickMs(), lastProbe = start;
    if (!SendTo(probe)) return -8;
    uint8_t buf[1024];
    while (TickMs() - start < WAIT_MS) {
        int64_t now = TickMs();
        // The probe is repeated every 500 ms until a match arrives or 3000 ms have passed.
        if (now - lastProbe > 500) {
            if (!SendTo(probe)) return -1;
            lastProbe = now;
        }
        socklen_t len = sizeof m_addrFrom;
        ssize_t n = recvfrom(m_sockRecv, buf, sizeof buf, 0,
                             reinterpret_cast<sockaddr*>(&m_addrFrom), &len);
        // Empty reads and replies of the wrong size wait 50 ms. A reply of the right size with the
        // wrong content is skipped without waiting.
        if (n != static_cast<ssize_t>(LAN_PROBE_REPLY_SIZE)) {
            SleepMs(50);
            continue;
        }
        if (!SameNoCase(buf, PROBE, LAN_PROBE_SIZE)) continue;
        char hex[13];
        // Bytes 106-111 of the reply are formatted as 12 uppercase hex digits to compare with the
        // key.
        snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", buf[106], buf[107], buf[108],
                 buf[109], buf[110], buf[111]);
        // Compared over the key's length: an empty key takes the first reply.
        if (key.size() > 12 ||
            !SameNoCase(reinterpret_cast<const uint8_t*>(hex), key.c_str(), key.size()))
            continue;
        // The configuration is sent once, and 1 means it was sent, not that the device took it.
        return SendTo(BuildLanV2(rec)) ? 1 : -1;
    }
    return -1;
}

// No probe here: the packet is sent once and is never repeated while waiting.
int CLanProtocol::SetNetworkV3(const DeviceRecord& rec) {
    std::vector<uint8_t> pkt = BuildLanV3(rec);
    if (pkt.empty()) return -1;
    bool sent = SendTo(pkt);
    // The password leaves this process only inside the sent packet.
    memset(pkt.data() + 145, 0, LAN_V3_PASSWORD_MAX);
    if (!sent) return -8;
    int64_t start = TickMs();
    uint8_t buf[1024];
    while (TickMs() - start < WAIT_MS) {
        socklen_t len = sizeof m_addrFrom;
        ssize_t n = recvfrom(m_sockRecv, buf, sizeof buf, 0,
                             reinterpret_cast<sockaddr*>(&m_addrFrom), &len);
        // The MAC must match exactly: a byte-wise text comparison would stop
        // at a zero byte and take another device's echo.
        bool valid = n == static_cast<ssize_t>(LAN_V3_SIZE) && SameNoCase(buf, MAGIC_V3, 13) &&
                     buf[15] == 1 && memcmp(buf + 17, pkt.data() + 17, 6) == 0 &&
                     memcmp(buf + 25, pkt.data() + 25, 4) == 0;
        if (!valid) {
            SleepMs(50);
            continue;
        }
        // A valid echo with byte 29 zero counts as refused.
        if (buf[29] == 0) return -1;
        // The 21 bytes are the five addresses and the DHCP flag; an echo with other values gives
        // -1.
        return memcmp(buf + 241, pkt.data() + 241, 21) == 0 ? 1 : -1;
    }
    return -3;
}
