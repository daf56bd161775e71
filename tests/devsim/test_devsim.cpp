// The simulator's own surfaces (fleet files, LAN configuration packets, web
// page) and the program's LAN protocol client against it.
#include "devsimproc.h"
#include "fleet.h"
#include "lanprotocol.h"
#include "sondel.h"
#include "sondelproto.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(Fleet, ParsesDefaultsAccountsAndRejectsBadLines) {
    std::vector<devsim::DeviceSpec> f;
    std::string err;
    ASSERT_TRUE(
        devsim::ParseFleet("# demo\n[defaults]\nmodel=M\naccount=admin:a:b\n"
                           "[device]\nip=127.0.9.1\n"
                           "[device]\nip=127.0.9.2\naccount=op:x\nmodel=\nupgrade=stall\n",
                           f, err))
        << err;
    ASSERT_EQ(2u, f.size());
    EXPECT_EQ("M", f[0].model);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"admin", "a:b"}}), f[0].accounts);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"op", "x"}}), f[1].accounts);
    EXPECT_EQ("", f[1].model);
    EXPECT_EQ("stall", f[1].upgrade);
    EXPECT_NE(f[0].mac, f[1].mac) << "devices without a MAC get distinct ones";

    const char* bad[] = {"[device]\nip=300.1.1.1\n",  "[device]\ntcp_port=0\n",
                         "[device]\nnoequals\n",      "[device]\nwhat=1\n",
                         "[device]\nupgrade=maybe\n", "[device]\naccount=nocolon\n"};
    for (const char* text : bad) {
        std::vector<devsim::DeviceSpec> g;
        EXPECT_FALSE(devsim::ParseFleet(text, g, err)) << text;
        EXPECT_NE(std::string::npos, err.find("line 2")) << err;
    }
    // A password never appears in an error.
    std::vector<devsim::DeviceSpec> g;
    EXPECT_FALSE(devsim::ParseFleet("[device]\naccount=:Secret99\n", g, err));
    EXPECT_EQ(std::string::npos, err.find("Secret99"));
}

TEST(Fleet, GeneratorSkipsNetworkAndBroadcastAddresses) {
    auto f = devsim::GenerateFleet(1024, "127.0.40.1");
    ASSERT_EQ(1024u, f.size());
    std::set<std::string> ips, macs;
    for (const auto& d : f) {
        ips.insert(d.ip);
        macs.insert(d.mac);
        EXPECT_NE(".0", d.ip.substr(d.ip.size() - 2));
        EXPECT_NE(".255", d.ip.substr(d.ip.size() - 4));
    }
    EXPECT_EQ(1024u, ips.size());
    EXPECT_EQ(1024u, macs.size());
    EXPECT_EQ("127.0.44.8", f.back().ip);
    EXPECT_EQ("", devsim::NextAddress("127.255.255.254"));
    // The text form reads back the same.
    std::vector<devsim::DeviceSpec> back;
    std::string err;
    ASSERT_TRUE(devsim::ParseFleet(devsim::FleetText(f), back, err)) << err;
    ASSERT_EQ(f.size(), back.size());
    EXPECT_EQ(f[5].model, back[5].model);
    EXPECT_EQ(f[5].onvif, back[5].onvif);
    EXPECT_EQ(f[5].accounts, back[5].accounts);
}

TEST(LanPacket, LayoutOfV2AndV3) {
    DeviceRecord rec;
    rec.m_strMac = "0a:1B:2c:3D:4e:5F";
    rec.m_strIp = "192.168.1.10";
    rec.m_strGateway = "192.168.1.1";
    rec.m_strMask = "255.255.255.0";
    rec.m_strDns1 = "8.8.8.8";
    rec.m_strDns2 = "1.1.1.1";
    rec.m_nDhcp = 1;
    rec.m_strPassword = "pw";
    auto v2 = BuildLanV2(rec);
    ASSERT_EQ(33u, v2.size());
    EXPECT_EQ(0, memcmp(v2.data(), "MERVON.CFG.V2", 13));
    const uint8_t mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    EXPECT_EQ(0, memcmp(v2.data() + 13, mac, 6));
    EXPECT_EQ(0, v2[19]);
    EXPECT_EQ(0, v2[20]);
    const uint8_t ip[4] = {192, 168, 1, 10}, mask[4] = {255, 255, 255, 0};
    EXPECT_EQ(0, memcmp(v2.data() + 21, ip, 4));
    EXPECT_EQ(0, memcmp(v2.data() + 29, mask, 4));

    auto v3 = BuildLanV3(rec);
    ASSERT_EQ(285u, v3.size());
    const uint8_t fixed[4] = {0x24, 0xEC, 0x00, 0x01}, tag[4] = {0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(0, memcmp(v3.data() + 13, fixed, 4));
    EXPECT_EQ(0, memcmp(v3.data() + 17, mac, 6));
    EXPECT_EQ(0, memcmp(v3.data() + 25, tag, 4));
    EXPECT_STREQ("admin", reinterpret_cast<char*>(v3.data() + 49));
    EXPECT_STREQ("pw", reinterpret_cast<char*>(v3.data() + 145));
    const uint8_t dns2[4] = {1, 1, 1, 1};
    EXPECT_EQ(0, memcmp(v3.data() + 257, dns2, 4));
    EXPECT_EQ(1, v3[261]);
    rec.m_strPassword = std::string(96, 'p');
    EXPECT_EQ(285u, BuildLanV3(rec).size()) << "96 bytes fill the field exactly";
    rec.m_strPassword = std::string(97, 'p');
    EXPECT_TRUE(BuildLanV3(rec).empty());
    // Short or broken MAC texts never read past the text.
    EXPECT_EQ((std::array<uint8_t, 6>{}), LanMacBytes(""));
    EXPECT_EQ((std::array<uint8_t, 6>{0xAB, 0, 0, 0, 0, 0}), LanMacBytes("ab:zz:1"));
}

// A free UDP port for the replies, then devsim told to send them there.
uint16_t FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

class LanTest : public ::testing::Test {
protected:
    bool Start(const std::string& fleet) {
        m_nReply = FreeUdpPort();
        if (!m_sim.Start(DEVSIM_PATH, fleet, {"--lan-reply-port", std::to_string(m_nReply)}))
            return false;
        m_sim.ExportDiscovery();
        setenv("ZAN_LAN_DEVICE_PORT", std::to_string(m_sim.LanPort()).c_str(), 1);
        setenv("ZAN_LAN_REPLY_PORT", std::to_string(m_nReply).c_str(), 1);
        setenv("ZAN_LAN_SOURCE_PORT", "0", 1);
        return true;
    }
    std::vector<sondel::SearchEntry> Search() {
        std::vector<char> buf(16 * 404);
        int count = 0;
        SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 1, 300);
        std::vector<sondel::SearchEntry> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            sondel::DecodeEntry(reinterpret_cast<uint8_t*>(buf.data()) + i * 404,
                                out[static_cast<size_t>(i)]);
        return out;
    }
    devsim::CDevsimProcess m_sim;
    uint16_t m_nReply = 0;
};

const char* LAN_FLEET =
    "[defaults]\naccount=admin:Lan-pw1\n"
    "[device]\nmac=02:AA:00:00:00:01\nip=%s.1\n"
    "[device]\nmac=02:AA:00:00:00:02\nip=%s.2\n"
    "[device]\nmac=02:AA:00:00:00:03\nip=%s.3\nreject_config=1\n";

std::string LanFleet(const char* net) {
    char buf[512];
    snprintf(buf, sizeof buf, LAN_FLEET, net, net, net);
    return buf;
}

TEST_F(LanTest, V2MovesTheDeviceItNames) {
    ASSERT_TRUE(Start(LanFleet("127.0.21")));
    DeviceRecord rec;
    rec.m_strMac = "02:aa:00:00:00:02";
    rec.m_strIp = "127.0.21.50";
    rec.m_strGateway = "127.0.21.254";
    rec.m_strMask = "255.255.0.0";
    CLanProtocol lan;
    EXPECT_EQ(1, lan.SendNetworkConfigV2(rec));
    bool moved = false;
    for (int i = 0; i < 20 && !moved; ++i)
        for (const auto& e : Search())
            if (e.mac == "02:AA:00:00:00:02" && e.ip == "127.0.21.50") {
                moved = true;
                EXPECT_EQ("255.255.0.0", e.mask);
            }
    EXPECT_TRUE(moved);
    // It takes logins on its new address only; the others stay.
    long h = 0;
    int err = 0;
    for (int i = 0; i < 40 && !h; ++i) {
        h = SondelLogin("127.0.21.50", 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
        if (!h) usleep(50 * 1000);
    }
    EXPECT_NE(0, h);
    SondelLogout(h);
    EXPECT_EQ(0, SondelLogin("127.0.21.2", 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr));
    EXPECT_EQ(SONDEL_LOGIN_CONNECT, err);
    long other = SondelLogin("127.0.21.1", 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
    EXPECT_NE(0, other);
    SondelLogout(other);
    // No device with that MAC: the probe goes unanswered for 3 s.
    rec.m_strMac = "02:aa:00:00:00:09";
    EXPECT_EQ(-1, lan.SendNetworkConfigV2(rec));
}

TEST_F(LanTest, V3EchoesAcceptedSettingsWithoutThePassword) {
    ASSERT_TRUE(Start(LanFleet("127.0.22")));
    DeviceRecord rec;
    rec.m_strMac = "02:AA:00:00:00:01";
    rec.m_strIp = "127.0.22.60";
    rec.m_strGateway = "127.0.22.254";
    rec.m_strMask = "255.255.255.0";
    rec.m_strDns1 = "127.0.0.9";
    rec.m_strDns2 = "127.0.0.10";
    rec.m_nDhcp = 0;
    rec.m_strPassword = "Lan-pw1";
    struct Case {
        const char* what;
        std::string mac;
        std::string password;
        int result;
    };
    const Case cases[] = {
        {"wrong password", "02:AA:00:00:00:01", "nope", -1},
        {"device rejects", "02:AA:00:00:00:03", "Lan-pw1", -1},
        {"password too long", "02:AA:00:00:00:01", std::string(97, 'x'), -1},
        {"accepted", "02:AA:00:00:00:01", "Lan-pw1", 1},
    };
    CLanProtocol lan;
    for (const Case& c : cases) {
        rec.m_strMac = c.mac;
        rec.m_strPassword = c.password;
        EXPECT_EQ(c.result, lan.SendNetworkConfigV3(rec)) << c.what;
    }
    bool moved = false;
    for (int i = 0; i < 20 && !moved; ++i)
        for (const auto& e : Search())
            if (e.mac == "02:AA:00:00:00:01" && e.ip == "127.0.22.60") {
                moved = true;
                EXPECT_EQ("127.0.0.9", e.dns1);
                EXPECT_EQ("127.0.0.10", e.dns2);
            }
    EXPECT_TRUE(moved);

    // The raw echo: byte 15 set, byte 29 the verdict, password field empty.
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_nReply);
    ASSERT_EQ(0, bind(rx, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_sim.LanPort()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    rec.m_strMac = "02:AA:00:00:00:02";
    rec.m_strIp = "127.0.22.61";
    auto pkt = BuildLanV3(rec);
    sendto(tx, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{rx, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 3000));
    uint8_t buf[1024];
    ASSERT_EQ(285, recv(rx, buf, sizeof buf, 0));
    EXPECT_EQ(1, buf[15]);
    EXPECT_EQ(1, buf[29]);
    EXPECT_EQ(std::string(96, '\0'), std::string(reinterpret_cast<char*>(buf) + 145, 96));
    // And the plain probe gets one 152-byte reply per device with its MAC.
    const char probe[] = "mervon.search.v1";
    sendto(tx, probe, 16, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::set<std::string> macs;
    while (poll(&p, 1, 1000) == 1) {
        ssize_t n = recv(rx, buf, sizeof buf, 0);
        ASSERT_EQ(152, n);
        char mac[18];
        snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", buf[106], buf[107], buf[108],
                 buf[109], buf[110], buf[111]);
        macs.insert(mac);
        if (macs.size() == 3) break;
    }
    EXPECT_EQ(
        (std::set<std::string>{"02:AA:00:00:00:01", "02:AA:00:00:00:02", "02:AA:00:00:00:03"}),
        macs);
    close(rx);
    close(tx);
}

TEST(WebPage, ServedOnTheHttpPort) {
    devsim::CDevsimProcess sim;
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, "[device]\nip=127.0.23.1\nhttp_port=8088\nmodel=<WEB-1>\n"));
    int fd = -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8088);
    inet_pton(AF_INET, "127.0.23.1", &sa.sin_addr);
    for (int i = 0; i < 40; ++i) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
        close(fd);
        fd = -1;
        usleep(50 * 1000);
    }
    ASSERT_GE(fd, 0);
    const char req[] = "GET / HTTP/1.0\r\nHost: 127.0.23.1\r\n\r\n";
    send(fd, req, sizeof req - 1, 0);
    std::string page;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) page.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK"));
    EXPECT_NE(std::string::npos, page.find("&lt;WEB-1&gt;")) << page;
}

}  // namespace
