#include "lanprotocol.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zantime.h"
#include "zanutil.h"

namespace {

int64_t NowMs() {
    return static_cast<int64_t>(CZanTime::GetSteadyMS());
}

// NowMs reaches it no sooner than ms after now: NowMs truncates, so a wait
// counted from NowMs() could end a fraction of a millisecond early.
int64_t WaitEnd(int ms) {
    return static_cast<int64_t>(
        CZanTime::GetSteadyDeadlineMS(static_cast<uint32_t>(ms < 0 ? 0 : ms)));
}

lanproto::Addr Addr(const std::string& text) {
    lanproto::Addr a{};
    lanproto::AddrFromText(text, a);
    return a;
}

}  // namespace

std::vector<uint8_t> BuildLanV2(const DeviceRecord& rec) {
    lanproto::V2Packet v;
    v.mac = lanproto::MacFromText(rec.m_strMac);
    v.ip = Addr(rec.m_strIp);
    v.gateway = Addr(rec.m_strGateway);
    v.mask = Addr(rec.m_strMask);
    return lanproto::EncodeV2(v);
}

std::vector<uint8_t> BuildLanV3(const DeviceRecord& rec) {
    lanproto::V3Packet v;
    v.mac = lanproto::MacFromText(rec.m_strMac);
    v.user = "admin";
    v.password = rec.m_strPassword;
    v.ip = Addr(rec.m_strIp);
    v.gateway = Addr(rec.m_strGateway);
    v.mask = Addr(rec.m_strMask);
    v.dns1 = Addr(rec.m_strDns1);
    v.dns2 = Addr(rec.m_strDns2);
    v.dhcp = rec.m_nDhcp;
    auto p = lanproto::EncodeV3(v);
    std::fill(v.password.begin(), v.password.end(), '\0');
    return p;
}

int CLanProtocol::OpenLanSockets() {
    CloseLanSockets();
    // The socket is made and bound in one step, so its failures share -4.
    m_sockSend.SetReuseAddress(true);
    int r = m_sockSend.Bind("0.0.0.0", ZanGetEnvPort("ZAN_LAN_SOURCE_PORT", 5003, true));
    if (r != ZAN_OK) {
        CloseLanSockets();
        return r == ZAN_SOCKET_ERR_SYSTEM ? -1 : -4;
    }
    uint32_t addr = 0;
    // A discovery setting that is not an address sends nowhere rather than
    // to the whole LAN.
    if (m_sockSend.SetBroadcast(true) != ZAN_OK || ZanGetDiscoveryAddr(&addr) != ZAN_OK) {
        CloseLanSockets();
        return -3;
    }
    in_addr a{};
    a.s_addr = addr;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a, text, sizeof text);
    m_strBroadcast = text;
    m_nBroadcastPort = ZanGetEnvPort("ZAN_LAN_DEVICE_PORT", 5000);
    r = m_sockRecv.Bind("0.0.0.0", ZanGetEnvPort("ZAN_LAN_REPLY_PORT", 5001));
    if (r != ZAN_OK) {
        CloseLanSockets();
        return r == ZAN_SOCKET_ERR_SYSTEM ? -5 : -6;
    }
    return 1;
}

void CLanProtocol::CloseLanSockets() {
    if (m_sockSend.IsOpen()) m_sockSend.Close();
    if (m_sockRecv.IsOpen()) m_sockRecv.Close();
}

bool CLanProtocol::SendTo(const std::vector<uint8_t>& p) {
    return !p.empty() &&
           m_sockSend.SendTo(m_strBroadcast.c_str(), m_nBroadcastPort, p.data(),
                             static_cast<int>(p.size())) == static_cast<int>(p.size());
}

int CLanProtocol::Receive(uint8_t* buf, int len, int ms) {
    char host[64] = {0};
    unsigned short port = 0;
    int n = m_sockRecv.RecvFrom(buf, len, static_cast<uint32_t>(std::max(0, ms)), host, sizeof host,
                                &port);
    if (n >= 0) m_strFrom = host;
    return n;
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

int CLanProtocol::SetNetworkV2(const DeviceRecord& rec) {
    std::string key;
    for (char c : rec.m_strMac)
        if (isalnum(static_cast<unsigned char>(c))) key.push_back(c);
    const std::vector<uint8_t> probe = lanproto::MakeProbe();
    const int64_t start = NowMs();
    const int64_t end = WaitEnd(m_nWaitMs);
    int64_t lastProbe = start;
    if (!SendTo(probe)) return -8;
    uint8_t buf[1024];
    for (int64_t now = start; now < end; now = NowMs()) {
        if (now - lastProbe > 500) {
            if (!SendTo(probe)) return -1;
            lastProbe = now;
        }
        // Waits for a datagram at most until the next probe is due.
        int wait = static_cast<int>(std::min<int64_t>(lastProbe + 501 - now, end - now));
        int n = Receive(buf, sizeof buf, wait);
        lanproto::ProbeReply reply;
        if (n < 0 || !lanproto::ParseProbeReply(buf, static_cast<size_t>(n), reply)) continue;
        char hex[13];
        snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", reply.mac[0], reply.mac[1],
                 reply.mac[2], reply.mac[3], reply.mac[4], reply.mac[5]);
        // Compared over the key's length: an empty key takes the first reply.
        if (key.size() > 12 || !ZanEqualNoCase(std::string_view(hex, key.size()), key)) continue;
        return SendTo(BuildLanV2(rec)) ? 1 : -1;
    }
    return -1;
}

int CLanProtocol::SetNetworkV3(const DeviceRecord& rec) {
    std::vector<uint8_t> pkt = BuildLanV3(rec);
    if (pkt.empty()) return -1;
    bool sent = SendTo(pkt);
    lanproto::V3Packet want;
    lanproto::ParseV3(pkt.data(), pkt.size(), want);
    // The password leaves this process only inside the sent packet.
    std::fill(pkt.begin(), pkt.end(), 0);
    std::fill(want.password.begin(), want.password.end(), '\0');
    if (!sent) return -8;
    const int64_t end = WaitEnd(m_nWaitMs);
    uint8_t buf[1024];
    for (int64_t now = NowMs(); now < end; now = NowMs()) {
        int n = Receive(buf, sizeof buf, static_cast<int>(end - now));
        lanproto::V3Packet echo;
        // The MAC must match exactly: a byte-wise text comparison would stop
        // at a zero byte and take another device's echo.
        if (n < 0 || !lanproto::ParseV3(buf, static_cast<size_t>(n), echo) || !echo.reply ||
            echo.mac != want.mac)
            continue;
        if (!echo.accepted) return -1;
        return echo.SameSettings(want) ? 1 : -1;
    }
    return -3;
}
