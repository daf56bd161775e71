// The simulator's own surfaces (fleet files, LAN configuration packets, web
// page) and the program's LAN protocol client against it.
#include "zantest/networkrecord.h"
#include "zantest/devsimproc.h"
#include "zantest/deviceproxy.h"
#include "zantest/flood.h"
#include "zantest/loginflood.h"
#include "zantest/loopback.h"
#include "zantest/tempdir.h"
#include "zantest/waitfor.h"
#include "fleet.h"
#include "lanproto.h"
#include "lanprotocol.h"
#include "modifynetwork.h"
#include "sondel.h"
#include "sondelproto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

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

    const char* bad[] = {"[device]\nip=300.1.1.1\n", "[device]\ntcp_port=0\n",
                         "[device]\nnoequals\n", "[device]\nwhat=1\n", "[device]\nupgrade=maybe\n",
                         "[device]\naccount=nocolon\n",
                         // a cost no client computes would leave every account unusable
                         "[device]\nscrypt_log_n=17\n"};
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

TEST(Fleet, FileThatIsNoRegularFileIsRefusedAtOnce) {
    zantest::TempDir dir("devsimfleet");
    for (const auto& [what, path] : zantest::OddFiles(dir)) {
        bool loaded = true;
        std::string err;
        EXPECT_TRUE(zantest::ReturnsWithinASecond(dir, [&, p = path] {
            std::vector<devsim::DeviceSpec> f;
            loaded = devsim::LoadFleet(p, f, err);
        })) << what;
        EXPECT_FALSE(loaded) << what;
        EXPECT_NE(std::string::npos, err.find("is not a regular file")) << what << ": " << err;
    }
}

// How often needle occurs in the readable memory of process pid.
int CountInMemory(pid_t pid, const std::string& needle) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    int count = 0;
    // In pieces that overlap by the needle's length, so none is missed.
    const size_t piece = 16u << 20;
    std::string region(piece + needle.size(), '\0');
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {0};
        // Huge regions are a sanitizer's shadow, never the program's data.
        if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) != 3 || perms[0] != 'r' ||
            hi - lo > (1ul << 32))
            continue;
        for (unsigned long at = lo; at < hi; at += piece) {
            const size_t want = std::min<unsigned long>(region.size(), hi - at);
            const ssize_t n = pread(mem, region.data(), want, static_cast<off_t>(at));
            if (n <= 0) break;
            const std::string_view got(region.data(), static_cast<size_t>(n));
            for (size_t f = got.find(needle); f != std::string_view::npos && f < piece;
                 f = got.find(needle, f + 1))
                ++count;
        }
    }
    close(mem);
    return count;
}

// Once the devices hold their verifiers, no plain password from the fleet
// file is left anywhere in the simulator's memory.
TEST(Fleet, PasswordsLeaveNoCopyInTheSimulatorsMemory) {
    // Built here, so this process holds it only where it builds it.
    // A long one lives on the heap, a short one inside its string.
    const std::string password = std::string("Zq7-Unique") + "Pw-" + std::to_string(getpid());
    const std::string shortOne = "S" + std::to_string(getpid() % 100000) + "-q";
    zantest::CDevsimProcess sim;
    std::string fleet = "[defaults]\nscrypt_log_n=10\naccount=op:" + shortOne + "\n";
    for (unsigned i = 1; i <= 20; ++i)
        fleet += "[device]\nip=" + sim.Block().Ip(i) + "\naccount=admin:" + password +
                 "\naccount=guest:" + shortOne + "\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    EXPECT_EQ(0, CountInMemory(sim.Pid(), password));
    EXPECT_EQ(0, CountInMemory(sim.Pid(), shortOne));
    int err = 0;
    const long h = SondelLogin(sim.Block().Ip(1).c_str(), 34567, "admin", password.c_str(), nullptr,
                               &err, 0, nullptr);
    EXPECT_NE(0, h) << "the account still works: " << err;
    SondelLogout(h);
}

// A password changed through the SDK leaves no copy of the old or the new
// password in the simulator's memory, with the session that changed it
// still open and after it ended; a short password lives inside its
// string, a long one on the heap.
TEST(Fleet, ChangedPasswordsLeaveNoCopyInTheSimulatorsMemory) {
    const std::string tag = std::to_string(getpid());
    const std::string passwords[] = {std::string("Zq7-Old") + "Long-" + tag,
                                     std::string("Zq7-New") + "Long-" + tag,
                                     "O" + tag.substr(0, 6) + "-q", "N" + tag.substr(0, 6) + "-q"};
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, "[device]\nip=" + ip + "\nscrypt_log_n=10\naccount=admin:" +
                                           passwords[0] + "\naccount=op:" + passwords[2] + "\n"));
    int err = 0;
    const long h =
        SondelLogin(ip.c_str(), 34567, "admin", passwords[0].c_str(), nullptr, &err, 0, nullptr);
    ASSERT_NE(0, h) << err;
    std::vector<char> block(SONDEL_USERINFO_SIZE, 0);
    ASSERT_EQ(1, SondelGetUserInfo(h, block.data(), 30000));
    // Each account's password changed as the batch page changes one.
    for (const auto& [user, from, to] : {std::tuple{"admin", passwords[0], passwords[1]},
                                         std::tuple{"op", passwords[2], passwords[3]}}) {
        const auto* e = sondel::FindUserInfoAccount(reinterpret_cast<uint8_t*>(block.data()), user);
        ASSERT_NE(nullptr, e) << user;
        std::vector<char> nw(reinterpret_cast<const char*>(e),
                             reinterpret_cast<const char*>(e) + SONDEL_USERINFO_ENTRY_SIZE);
        std::vector<char> old = nw;
        strncpy(nw.data() + sondel::USERINFO_PASSWORD, to.c_str(), sondel::USERINFO_FIELD - 1);
        strncpy(old.data() + sondel::USERINFO_PASSWORD, from.c_str(), sondel::USERINFO_FIELD - 1);
        EXPECT_EQ(1, SondelSetUserInfo(h, 6, nw.data(), old.data(), 30000)) << user;
        OPENSSL_cleanse(nw.data(), nw.size());
        OPENSSL_cleanse(old.data(), old.size());
    }
    for (const std::string& pw : passwords)
        EXPECT_EQ(0, CountInMemory(sim.Pid(), pw)) << pw << ", the session still open";
    SondelLogout(h);
    const long n =
        SondelLogin(ip.c_str(), 34567, "op", passwords[3].c_str(), nullptr, &err, 0, nullptr);
    EXPECT_NE(0, n) << "the new password works: " << err;
    SondelLogout(n);
    for (const std::string& pw : passwords)
        EXPECT_EQ(0, CountInMemory(sim.Pid(), pw)) << pw << ", after the sessions";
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

// The packets the program builds, read back through the shared layout.
TEST(LanPacket, ProgramPacketsCarryTheRecord) {
    using namespace lanproto;
    DeviceRecord rec = zantest::NetworkRecord({.mac = "0a:1B:2c:3D:4e:5F",
                                               .ip = "192.168.1.10",
                                               .gateway = "192.168.1.1",
                                               .mask = "255.255.255.0",
                                               .dns1 = "8.8.8.8",
                                               .dns2 = "1.1.1.1",
                                               .dhcp = 1,
                                               .password = "pw"});
    const Mac mac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    const Addr ip{192, 168, 1, 10}, gateway{192, 168, 1, 1}, mask{255, 255, 255, 0};

    auto raw2 = BuildLanV2(rec);
    V2Packet v2;
    ASSERT_TRUE(ParseV2(raw2.data(), raw2.size(), v2));
    EXPECT_EQ(mac, v2.mac);
    EXPECT_EQ(ip, v2.ip);
    EXPECT_EQ(gateway, v2.gateway);
    EXPECT_EQ(mask, v2.mask);
    EXPECT_EQ(std::string(V2_RESERVED.len, '\0'),
              std::string(raw2.begin() + V2_RESERVED.off,
                          raw2.begin() + V2_RESERVED.off + V2_RESERVED.len));

    auto raw3 = BuildLanV3(rec);
    V3Packet v3;
    ASSERT_TRUE(ParseV3(raw3.data(), raw3.size(), v3));
    EXPECT_FALSE(v3.reply);
    EXPECT_FALSE(v3.accepted);
    EXPECT_EQ(mac, v3.mac);
    EXPECT_EQ("admin", v3.user);
    EXPECT_EQ("pw", v3.password);
    EXPECT_EQ(ip, v3.ip);
    EXPECT_EQ((Addr{8, 8, 8, 8}), v3.dns1);
    EXPECT_EQ((Addr{1, 1, 1, 1}), v3.dns2);
    EXPECT_EQ(1, v3.dhcp);
    EXPECT_EQ(0x24, raw3[V3_FIXED.off]);
    EXPECT_EQ(0x01, raw3[V3_FIXED.off + 3]);

    rec.m_strPassword = std::string(V3_TEXT_MAX, 'p');
    raw3 = BuildLanV3(rec);
    ASSERT_TRUE(ParseV3(raw3.data(), raw3.size(), v3)) << "96 bytes fill the field exactly";
    EXPECT_EQ(rec.m_strPassword, v3.password);
    rec.m_strPassword = std::string(V3_TEXT_MAX + 1, 'p');
    EXPECT_TRUE(BuildLanV3(rec).empty());
    // Short or broken MAC texts never read past the text.
    EXPECT_EQ(Mac{}, MacFromText(""));
    EXPECT_EQ((Mac{0xAB, 0, 0, 0, 0, 0}), MacFromText("ab:zz:1"));
}

// What each reader takes and refuses: length, magic (any case), direction
// and tag.
TEST(LanPacket, ReadersCheckLengthMagicAndDirection) {
    using namespace lanproto;
    ProbeReply pr;
    pr.mac = {2, 0xAA, 0, 0, 0, 7};
    auto reply = EncodeProbeReply(pr);
    V3Packet req;
    req.mac = pr.mac;
    req.user = "admin";
    auto v3 = EncodeV3(req);
    auto v2 = EncodeV2(V2Packet{});
    auto lower = [](std::vector<uint8_t> v, Field f) {
        for (size_t i = f.off; i < f.off + f.len; ++i) v[i] = static_cast<uint8_t>(tolower(v[i]));
        return v;
    };
    auto with = [](std::vector<uint8_t> v, size_t at, uint8_t b) {
        v[at] = b;
        return v;
    };
    auto longer = [](std::vector<uint8_t> v) {
        v.push_back(0);
        return v;
    };
    auto shorter = [](std::vector<uint8_t> v) {
        v.pop_back();
        return v;
    };
    enum Reader { PROBE_REPLY, V2, V3 };
    struct Case {
        const char* what;
        Reader reader;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    const Case cases[] = {
        {"probe reply", PROBE_REPLY, reply, true},
        {"probe reply in lower case", PROBE_REPLY, lower(reply, REPLY_MAGIC), true},
        {"probe reply of 151 bytes", PROBE_REPLY, shorter(reply), false},
        {"probe reply of 153 bytes", PROBE_REPLY, longer(reply), false},
        {"probe reply with other magic", PROBE_REPLY, with(reply, 3, 'X'), false},
        {"V2", V2, v2, true},
        {"V2 of 34 bytes", V2, longer(v2), false},
        {"V2 in lower case", V2, lower(v2, V2_MAGIC), true},
        {"V3 request", V3, v3, true},
        {"V3 of 284 bytes", V3, shorter(v3), false},
        {"V3 in lower case", V3, lower(v3, V3_MAGIC), true},
        {"V3 with direction 2", V3, with(v3, V3_DIRECTION, 2), false},
        {"V3 with another tag", V3, with(v3, V3_TAG.off + 3, 0), false},
        {"V2 bytes to the V3 reader", V3, v2, false},
    };
    for (const Case& c : cases) {
        ProbeReply r;
        V2Packet p2;
        V3Packet p3;
        bool taken = c.reader == PROBE_REPLY ? ParseProbeReply(c.bytes.data(), c.bytes.size(), r)
                     : c.reader == V2        ? ParseV2(c.bytes.data(), c.bytes.size(), p2)
                                             : ParseV3(c.bytes.data(), c.bytes.size(), p3);
        EXPECT_EQ(c.taken, taken) << c.what;
    }
    ProbeReply back;
    ASSERT_TRUE(ParseProbeReply(reply.data(), reply.size(), back));
    EXPECT_EQ(pr.mac, back.mac);
    EXPECT_TRUE(IsProbe(reinterpret_cast<const uint8_t*>("mervon.search.v1"), PROBE_SIZE));
    EXPECT_FALSE(IsProbe(reinterpret_cast<const uint8_t*>("MERVON.SEARCH.V1x"), PROBE_SIZE + 1));
}

// How long a loop of searches waits for a device to show a change: the 20
// searches of 300 ms the loops made before they ended early, and more.
constexpr std::chrono::milliseconds SEARCH_LIMIT{10000};

class LanTest : public ::testing::Test {
protected:
    bool Start(const std::string& fleet) {
        m_nReply = zantest::FreeUdpPort();
        if (!m_sim.Start(DEVSIM_PATH, fleet, {"--lan-reply-port", std::to_string(m_nReply)}))
            return false;
        m_sim.ExportDiscovery();
        setenv("ZAN_LAN_DEVICE_PORT", std::to_string(m_sim.LanPort()).c_str(), 1);
        setenv("ZAN_LAN_REPLY_PORT", std::to_string(m_nReply).c_str(), 1);
        setenv("ZAN_LAN_SOURCE_PORT", "0", 1);
        return true;
    }
    // One search; it ends once `devices` have answered, so a loop waiting
    // for a change gives the fleet's size and is not held for the rest of
    // the wait.
    std::vector<sondel::SearchEntry> Search(size_t devices = 16) {
        std::vector<char> buf(devices * 404);
        int count = 0;
        SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 1, 300);
        std::vector<sondel::SearchEntry> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            sondel::DecodeEntry(reinterpret_cast<uint8_t*>(buf.data()) + i * 404,
                                out[static_cast<size_t>(i)]);
        return out;
    }
    // Searches until the device with that MAC answers from that address:
    // its entry, or nothing once the search limit passed.
    std::optional<sondel::SearchEntry> WaitMoved(const char* mac, const std::string& ip) {
        std::optional<sondel::SearchEntry> found;
        zantest::WaitFor(
            [&] {
                for (const auto& e : Search(3))
                    if (e.mac == mac && e.ip == ip) found = e;
                return found.has_value();
            },
            SEARCH_LIMIT);
        return found;
    }
    zantest::CDevsimProcess m_sim;
    uint16_t m_nReply = 0;
};

const char* LAN_FLEET =
    "[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\n"
    "[device]\nmac=02:AA:00:00:00:01\nip=%s.1\n"
    "[device]\nmac=02:AA:00:00:00:02\nip=%s.2\n"
    "[device]\nmac=02:AA:00:00:00:03\nip=%s.3\nreject_config=1\n";

std::string LanFleet(const std::string& net) {
    char buf[512];
    snprintf(buf, sizeof buf, LAN_FLEET, net.c_str(), net.c_str(), net.c_str());
    return buf;
}

TEST_F(LanTest, V2MovesTheDeviceItNames) {
    const std::string net = m_sim.Block().Prefix();
    ASSERT_TRUE(Start(LanFleet(net)));
    DeviceRecord rec = zantest::NetworkRecord({.mac = "02:aa:00:00:00:02",
                                               .ip = net + ".50",
                                               .gateway = net + ".254",
                                               .mask = "255.255.0.0"});
    CLanProtocol lan;
    EXPECT_EQ(1, lan.SendNetworkConfigV2(rec));
    const auto moved = WaitMoved("02:AA:00:00:00:02", net + ".50");
    ASSERT_TRUE(moved);
    EXPECT_EQ("255.255.0.0", moved->mask);
    // It takes logins on its new address only; the others stay.
    long h = 0;
    int err = 0;
    for (int i = 0; i < 40 && !h; ++i) {
        h = SondelLogin((net + ".50").c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0,
                        nullptr);
        if (!h) usleep(50 * 1000);
    }
    EXPECT_NE(0, h);
    SondelLogout(h);
    EXPECT_EQ(
        0, SondelLogin((net + ".2").c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr));
    EXPECT_EQ(SONDEL_LOGIN_CONNECT, err);
    long other =
        SondelLogin((net + ".1").c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
    EXPECT_NE(0, other);
    SondelLogout(other);
    // No device with that MAC: the probe goes unanswered for the whole
    // wait (shortened here; it repeats every 500 ms all the same).
    rec.m_strMac = "02:aa:00:00:00:09";
    lan.SetReplyWaitMs(700);
    EXPECT_EQ(-1, lan.SendNetworkConfigV2(rec));

    // An address off the machine is refused: the device keeps its own.
    rec.m_strMac = "02:aa:00:00:00:01";
    for (const char* ip : {"10.9.8.7", "0.0.0.0"}) {
        rec.m_strIp = ip;
        EXPECT_EQ(1, lan.SendNetworkConfigV2(rec)) << "sent, no reply awaited";
    }
    rec.m_strIp = net + ".51";
    EXPECT_EQ(1, lan.SendNetworkConfigV2(rec));
    // The packets arrive in order: once the last move shows, the two
    // refused ones have been handled.
    bool last = false;
    zantest::WaitFor(
        [&] {
            for (const auto& e : Search(3)) {
                EXPECT_NE("10.9.8.7", e.ip);
                EXPECT_NE("0.0.0.0", e.ip);
                if (e.mac == "02:AA:00:00:00:01" && e.ip == net + ".51") last = true;
            }
            return last;
        },
        SEARCH_LIMIT);
    EXPECT_TRUE(last);
}

TEST_F(LanTest, V3EchoesAcceptedSettingsWithoutThePassword) {
    const std::string net = m_sim.Block().Prefix();
    ASSERT_TRUE(Start(LanFleet(net)));
    DeviceRecord rec = zantest::NetworkRecord({.mac = "02:AA:00:00:00:01",
                                               .ip = net + ".60",
                                               .gateway = net + ".254",
                                               .mask = "255.255.255.0",
                                               .dns1 = "127.0.0.9",
                                               .dns2 = "127.0.0.10",
                                               .dhcp = 0,
                                               .password = "Lan-pw1"});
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
        {"address off the machine", "02:AA:00:00:00:01", "Lan-pw1", -1},
        {"accepted", "02:AA:00:00:00:01", "Lan-pw1", 1},
    };
    CLanProtocol lan;
    for (const Case& c : cases) {
        rec.m_strMac = c.mac;
        rec.m_strPassword = c.password;
        rec.m_strIp = strstr(c.what, "off the machine") ? "10.9.8.7" : net + ".60";
        EXPECT_EQ(c.result, lan.SendNetworkConfigV3(rec)) << c.what;
    }
    const auto moved = WaitMoved("02:AA:00:00:00:01", net + ".60");
    EXPECT_TRUE(moved);
    if (moved) {
        EXPECT_EQ("127.0.0.9", moved->dns1);
        EXPECT_EQ("127.0.0.10", moved->dns2);
    }

    // The raw echo: a reply, accepted, without the password.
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
    rec.m_strIp = net + ".61";
    auto pkt = BuildLanV3(rec);
    sendto(tx, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{rx, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 3000));
    uint8_t buf[1024];
    ssize_t got = recv(rx, buf, sizeof buf, 0);
    lanproto::V3Packet echo;
    ASSERT_TRUE(lanproto::ParseV3(buf, static_cast<size_t>(std::max<ssize_t>(got, 0)), echo));
    EXPECT_TRUE(echo.reply);
    EXPECT_TRUE(echo.accepted);
    EXPECT_EQ("", echo.password);
    EXPECT_EQ(std::string(lanproto::V3_PASSWORD.len, '\0'),
              std::string(reinterpret_cast<char*>(buf) + lanproto::V3_PASSWORD.off,
                          lanproto::V3_PASSWORD.len));
    // And the plain probe gets one 152-byte reply per device with its MAC.
    const char probe[] = "mervon.search.v1";
    sendto(tx, probe, 16, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::set<std::string> macs;
    while (poll(&p, 1, 1000) == 1) {
        ssize_t n = recv(rx, buf, sizeof buf, 0);
        lanproto::ProbeReply r;
        ASSERT_TRUE(
            lanproto::ParseProbeReply(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)), r));
        char mac[18];
        snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", r.mac[0], r.mac[1], r.mac[2],
                 r.mac[3], r.mac[4], r.mac[5]);
        macs.insert(mac);
        if (macs.size() == 3) break;
    }
    EXPECT_EQ(
        (std::set<std::string>{"02:AA:00:00:00:01", "02:AA:00:00:00:02", "02:AA:00:00:00:03"}),
        macs);
    close(rx);
    close(tx);
}

TEST_F(LanTest, V3GuessesCountTowardTheLockout) {
    const std::string net = m_sim.Block().Prefix();
    ASSERT_TRUE(
        Start("[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\n"
              "[device]\nmac=02:AA:00:00:00:01\nip=" +
              net + ".1\nlock_after=3\n"));
    DeviceRecord rec = zantest::NetworkRecord(
        {.mac = "02:AA:00:00:00:01", .ip = net + ".9", .mask = "255.255.255.0"});
    CLanProtocol lan;
    rec.m_strPassword = "guess";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(-1, lan.SendNetworkConfigV3(rec)) << "guess " << i;
    rec.m_strPassword = "Lan-pw1";
    EXPECT_EQ(-1, lan.SendNetworkConfigV3(rec)) << "locked: even the right password is refused";
    int err = 0;
    EXPECT_EQ(
        0, SondelLogin((net + ".1").c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr));
    EXPECT_EQ(SONDEL_LOGIN_LOCKED, err) << "one lock-out for the LAN packet and the login";
}

// The network command as the device list runs it, against the simulator:
// the dialog's form fills the record, the client sends it, and the next
// search finds the device where the row now says it is.
struct FormUi : INetworkChangeUi {
    CNetworkForm::Fields typed;
    std::vector<std::string> results;
    int RunDialog(DeviceRecord& rec) override {
        CNetworkForm form;
        form.Init(rec);
        return form.OnModify(typed, rec) ? 1 : 2;
    }
    int Send(const DeviceRecord& rec, bool v3) override {
        CLanProtocol lan;
        return v3 ? lan.SendNetworkConfigV3(rec) : lan.SendNetworkConfigV2(rec);
    }
    void AfterChange(DeviceRecord&) override {}
    void ShowResult(const char* key) override { results.push_back(key); }
};

TEST_F(LanTest, NetworkCommandReaddressesV3AndV2OnlyDevices) {
    const std::string net = m_sim.Block().Prefix();
    ASSERT_TRUE(
        Start("[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\ndhcp=2\n"
              "[device]\nmac=02:AA:00:00:00:01\nip=" +
              net +
              ".1\ncaps=9\n"
              "[device]\nmac=02:AA:00:00:00:02\nip=" +
              net + ".2\ncaps=1\n"));
    std::map<std::string, DeviceRecord> rows;
    for (const auto& e : Search()) {
        DeviceRecord& r = rows[e.mac];
        r.m_strMac = e.mac;
        r.m_strIp = e.ip;
        r.m_strMask = e.mask;
        r.m_strGateway = e.gateway;
        r.m_strDns1 = e.dns1;
        r.m_strDns2 = e.dns2;
        r.m_nDhcp = e.dhcp;
        r.m_nCaps = e.caps;
    }
    ASSERT_EQ(2u, rows.size());
    FormUi ui;
    ui.typed = {net + ".60",  "255.255.0.0", net + ".254", "127.0.0.53",
                "127.0.0.54", "Lan-pw1",     true};
    EXPECT_EQ(1, ModifyNetworkRecord(&rows["02:AA:00:00:00:01"], ui));
    ui.typed.ip = net + ".61";
    ui.typed.password.clear();
    EXPECT_EQ(1, ModifyNetworkRecord(&rows["02:AA:00:00:00:02"], ui));
    EXPECT_EQ((std::vector<std::string>{"info.operate_success", "info.operate_success"}),
              ui.results);
    // V2 is not answered: the device moves when it has read the packet.
    bool found = false;
    zantest::WaitFor(
        [&] {
            std::map<std::string, sondel::SearchEntry> seen;
            for (const auto& e : Search(2)) seen[e.mac] = e;
            const sondel::SearchEntry& v3 = seen["02:AA:00:00:00:01"];
            const sondel::SearchEntry& v2 = seen["02:AA:00:00:00:02"];
            found = v2.ip == rows["02:AA:00:00:00:02"].m_strIp;
            if (!found) return false;
            EXPECT_EQ(net + ".60", v3.ip);
            EXPECT_EQ("255.255.0.0", v3.mask);
            EXPECT_EQ(net + ".254", v3.gateway);
            EXPECT_EQ("127.0.0.53", v3.dns1);
            EXPECT_EQ("127.0.0.54", v3.dns2);
            EXPECT_EQ(NET_DHCP_ON, v3.dhcp);
            EXPECT_EQ(net + ".61", v2.ip);
            EXPECT_EQ(NET_DHCP_OFF, v2.dhcp) << "V2 carries no DHCP switch";
            EXPECT_EQ(rows["02:AA:00:00:00:02"].m_strDns1, v2.dns1);
            return true;
        },
        SEARCH_LIMIT);
    EXPECT_TRUE(found);
    // The row follows the device: a login at the row's address answers. The
    // device answers searches from its new address at once and listens
    // there from the next turn of its event loop.
    int err = 0;
    long h = 0;
    zantest::WaitFor(
        [&] {
            h = SondelLogin(rows["02:AA:00:00:00:01"].m_strIp.c_str(), 34567, "admin", "Lan-pw1",
                            nullptr, &err, 0, nullptr);
            return h != 0 || err != SONDEL_LOGIN_CONNECT;
        },
        SEARCH_LIMIT);
    EXPECT_NE(0, h) << err;
    SondelLogout(h);
}

// Reads one field of /proc/<pid>/status ("Threads", "VmRSS" in kB).
long ProcStatus(pid_t pid, const std::string& field) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, (field + ":").c_str(), field.size() + 1) == 0)
            v = strtol(line + field.size() + 1, nullptr, 10);
    fclose(f);
    return v;
}

TEST(HostileClients, IdleAndSlowConnectionsLeaveRealClientsServed) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[device]\nip=" + ip + "\naccount=admin:Real-pw1\nscrypt_log_n=10\n"));
    const long threadsBefore = ProcStatus(sim.Pid(), "Threads");
    const long rssBefore = ProcStatus(sim.Pid(), "VmRSS");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(34567);
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    // Half of them say nothing; the other half announce a 2 MiB frame and
    // send a byte of it now and then.
    std::vector<int> fds;
    for (int i = 0; i < 500; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fds.push_back(fd);
    }
    const uint8_t head[5] = {0x00, 0x20, 0x00, 0x00, 0x01};
    for (size_t i = 0; i < fds.size(); i += 2) {
        pollfd p{fds[i], POLLOUT, 0};
        if (poll(&p, 1, 1000) == 1) send(fds[i], head, sizeof head, MSG_NOSIGNAL);
    }
    // A real client logs in and reads a block all the same.
    long h = 0;
    int err = 0;
    for (int i = 0; i < 3 && !h; ++i)
        h = SondelLogin(ip.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
    ASSERT_NE(0, h) << err;
    char blk[324];
    unsigned long got = 0;
    EXPECT_EQ(1, SondelGetConfig(h, 191, -1, blk, sizeof blk, &got, -1, 0, nullptr));
    SondelLogout(h);
    // A connection pushed out of the capped list is shut down; its thread
    // ends a moment later, so the count is read once those have gone.
    long threads = ProcStatus(sim.Pid(), "Threads");
    for (int i = 0; i < 100 && threads > threadsBefore + 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        threads = ProcStatus(sim.Pid(), "Threads");
    }
    const long rss = ProcStatus(sim.Pid(), "VmRSS");
    EXPECT_LE(threads, threadsBefore + 40) << "one thread per waiting connection, capped";
    EXPECT_LE(rss, rssBefore + 64 * 1024) << "kB; no large buffer before the login";
    for (int fd : fds) close(fd);
}

// The first line of a GET's answer (empty when the connection fails); the
// connection stays open in fd for a stream.
std::string HttpGet(const char* ip, uint16_t port, const std::string& path, int& fd) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, ip, &sa.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return "";
    const std::string req = "GET " + path + " HTTP/1.0\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (line.find('\r') == std::string::npos && poll(&p, 1, 5000) == 1 &&
           recv(fd, &c, 1, 0) == 1)
        line += c;
    return line.substr(0, line.find('\r'));
}

// The live stream is served only while someone is logged in to the device,
// and only to so many viewers; the rest are told so, holding no thread.
TEST(HostileClients, LiveViewersNeedALoginAndAreCapped) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, "[device]\nip=" + ip +
                                           "\nhttp_port=8089\n"
                                           "account=admin:Real-pw1\nscrypt_log_n=10\n"));
    int fd = -1;
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", HttpGet(ip.c_str(), 8089, "/live?ids=2", fd));
    close(fd);
    int err = 0;
    const long h = SondelLogin(ip.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
    ASSERT_NE(0, h) << err;
    std::vector<int> viewers;
    int served = 0, refused = 0;
    for (int i = 0; i < 48; ++i) {
        const std::string status = HttpGet(ip.c_str(), 8089, "/live?ids=2", fd);
        viewers.push_back(fd);
        if (status == "HTTP/1.0 200 OK") ++served;
        if (status == "HTTP/1.0 503 Service Unavailable") ++refused;
    }
    EXPECT_EQ(32, served);
    EXPECT_EQ(16, refused);
    EXPECT_LT(ProcStatus(sim.Pid(), "Threads"), 32 + 16);
    for (int v : viewers) close(v);
    SondelLogout(h);
}

// Opens connections that say nothing to a device's login port, one after
// another (each connected before the next, so the listen queue keeps room
// for real clients, then a pause), keeping the newest `keep` open, until
// it is destroyed.
class CSilentChurn {
public:
    CSilentChurn(const char* ip, size_t keep, int pauseUs)
        : m_thread([this, ip, keep, pauseUs] {
              sockaddr_in sa{};
              sa.sin_family = AF_INET;
              sa.sin_port = htons(34567);
              inet_pton(AF_INET, ip, &sa.sin_addr);
              std::deque<int> open;
              while (!m_bStop) {
                  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                  connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
                  pollfd p{fd, POLLOUT, 0};
                  poll(&p, 1, 1000);
                  open.push_back(fd);
                  if (open.size() > keep) {
                      close(open.front());
                      open.pop_front();
                  }
                  if (pauseUs > 0) usleep(static_cast<useconds_t>(pauseUs));
              }
              for (int fd : open) close(fd);
          }) {}
    ~CSilentChurn() {
        m_bStop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Connections that only take a place make way for new ones; logins under
// way keep theirs, so a churning client makes no real login fail.
TEST(HostileClients, ChurnEvictsNoLoginUnderWay) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, "[device]\nip=" + ip +
                                           "\naccount=admin:Real-pw1\n"
                                           "max_sessions=64\n"));
    std::optional<CSilentChurn> churn(std::in_place, ip.c_str(), 64, 5000);
    // Installers logging in to the device, a few at a time.
    std::vector<std::thread> logins;
    std::mutex lock;
    std::string errors;
    for (int i = 0; i < 4; ++i)
        logins.emplace_back([&] {
            for (int k = 0; k < 8; ++k) {
                int err = 0;
                const long h =
                    SondelLogin(ip.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
                if (h != 0) {
                    SondelLogout(h);
                    continue;
                }
                std::lock_guard<std::mutex> lk(lock);
                errors += " " + std::to_string(err);
            }
        });
    for (auto& t : logins) t.join();
    churn.reset();
    EXPECT_EQ("", errors) << "errors of 32 logins";
}

// One host holds idle connections and opens and closes more as fast as it
// can: the device's listen queue stays short and real logins go through.
TEST(HostileClients, LoginsSucceedWhileOneHostFloodsTheDevice) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[device]\nip=" + ip + "\naccount=admin:Real-pw1\nscrypt_log_n=10\n"));
    zantest::CConnectionFlood flood(ip, 34567);
    EXPECT_EQ(1500, flood.Hold(1500));
    flood.Churn(12000, 0, 4);
    int logins = 0, failed = 0;
    std::string errors;
    // Logins one after another for as long as the churn lasts.
    while (!flood.ChurnDone() || logins < 3) {
        int err = 0;
        const long h =
            SondelLogin(ip.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
        ++logins;
        if (h == 0) {
            ++failed;
            errors += " " + std::to_string(err);
        }
        SondelLogout(h);
    }
    EXPECT_EQ(12000, flood.Churned());
    EXPECT_EQ(0, failed) << "of " << logins << "; errors" << errors;
    EXPECT_LT(ProcStatus(sim.Pid(), "Threads"), 40) << "no thread per connection";
    flood.Stop();
}

// For a device whose clients stretch their passwords at the highest cost
// beside a flood: the device waits long for a client's share, which a
// loaded machine may be slow to compute; these floods make room by being
// dropped, not by their time running out.
const std::vector<std::string> PATIENT = {"--handshake-ms", "60000"};

// Logs in to the flood tests' device `count` times, one after another;
// gives the error codes of the logins that failed, empty when none did.
std::string LoginErrors(const std::string& ip, int count) {
    std::string errors;
    for (int i = 0; i < count; ++i) {
        int err = 0;
        const long h =
            SondelLogin(ip.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
        if (h == 0) errors += " " + std::to_string(err);
        SondelLogout(h);
    }
    return errors;
}

// Connections that begin a login and fall silent, made again whenever they
// are dropped, outnumber the device's places: they hold none that a client
// that speaks needs, so real logins still go through, and each ends when
// its login's time is up.
TEST(HostileClients, StalledLoginsGiveWayToRealOnes) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[device]\nip=" + ip + "\naccount=admin:Real-pw1\nscrypt_log_n=10\n"));
    zantest::CStalledLoginFlood flood(ip, 34567, "admin");
    flood.Start(40);
    ASSERT_TRUE(zantest::WaitFor([&] { return flood.Stalled() >= 32; }, std::chrono::seconds(20)))
        << flood.Stalled() << " logins stalled";
    EXPECT_EQ("", LoginErrors(ip, 20)) << "errors of 20 logins";
    EXPECT_TRUE(zantest::WaitFor([&] { return flood.Dropped() > 0; }, std::chrono::seconds(30)))
        << "stalled logins end";
    flood.Stop();
}

// Hosts that begin logins and stop somewhere, each connection made again at
// once whenever it is dropped, far outnumber the device's places: a real
// client, which keeps the device waiting while it stretches its password
// (about 100 ms at the usual cost, four times that at the highest a client
// accepts), still logs in every time.
TEST(HostileClients, RealLoginsGetThroughEveryKindOfStalledLogin) {
    using zantest::LoginStall;
    const struct {
        const char* what;
        LoginStall stall;
        int connections;
        int logN;  // the device's password cost
    } cases[] = {
        {"stalled frame headers", LoginStall::HEADER, 500, 14},
        {"Hellos then silence", LoginStall::AFTER_HELLO, 300, 14},
        {"slowloris, highest cost", LoginStall::TRICKLE, 500, 16},
        {"stalled logins", LoginStall::IN_LOGIN, 300, 14},
        {"Hellos then silence, highest cost", LoginStall::AFTER_HELLO, 300, 16},
    };
    for (const auto& c : cases) {
        zantest::CDevsimProcess sim;
        const std::string ip = sim.Block().Ip(1);
        ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                              "[device]\nip=" + ip + "\naccount=admin:Real-pw1\nscrypt_log_n=" +
                                  std::to_string(c.logN) + "\n",
                              PATIENT))
            << c.what;
        zantest::CStalledLoginFlood flood(ip, 34567, "admin", c.stall);
        flood.Start(c.connections);
        EXPECT_TRUE(
            zantest::WaitFor([&] { return flood.Stalled() >= 100; }, std::chrono::seconds(30)))
            << c.what << ": " << flood.Stalled() << " stalled";
        EXPECT_EQ("", LoginErrors(ip, 8)) << c.what << ": errors of 8 logins";
    }
}

// More hosts than the device keeps waiting say Hello and fall silent, each
// made again at once when dropped: the silent ones make room for a
// newcomer, whose Hello has not been read yet, so a real client still logs
// in every time. (A case of its own: its thousand connections take long
// under a sanitizer.)
TEST(HostileClients, MoreSilentHellosThanPlacesLetRealLoginsThrough) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, "[device]\nip=" + ip + "\naccount=admin:Real-pw1\n"));
    zantest::CStalledLoginFlood flood(ip, 34567, "admin", zantest::LoginStall::AFTER_HELLO);
    flood.Start(1200);
    // The waiting list is full, and connections are being dropped.
    EXPECT_TRUE(zantest::WaitFor([&] { return flood.Stalled() >= 1024 && flood.Dropped() > 0; },
                                 std::chrono::seconds(120)))
        << flood.Stalled() << " stalled, " << flood.Dropped() << " dropped";
    EXPECT_EQ("", LoginErrors(ip, 8)) << "errors of 8 logins";
}

// A host opens silent connections without end, more than the device keeps
// waiting: the silent ones make room for new ones before a login under way
// does, even while its client stretches the password.
TEST(HostileClients, SilentConnectionsMakeRoomBeforeALoginUnderWay) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[device]\nip=" + ip + "\naccount=admin:Real-pw1\nscrypt_log_n=16\n",
                          PATIENT));
    CSilentChurn flood(ip.c_str(), 1500, 100);
    EXPECT_EQ("", LoginErrors(ip, 8)) << "errors of 8 logins";
}

// Clients that send password changes back to back, each with a wrong old
// password, keep a device busy with key derivations at the highest cost a
// client accepts: that work holds up no one else, so searches still hear
// every device within their wait, and a login to that device is answered
// at every step within the SDK's wait. (How fast is bench_flood's.)
TEST(HostileClients, PasswordChangesHoldUpNoSearchOrLogin) {
    zantest::CDevsimProcess sim;
    const std::string busy = sim.Block().Ip(1);
    constexpr int DEVICES = 4;
    std::string fleet =
        "[defaults]\naccount=admin:Real-pw1\nscrypt_log_n=10\n[device]\nip=" + busy +
        "\nscrypt_log_n=16\n";
    for (unsigned i = 2; i <= DEVICES; ++i) fleet += "[device]\nip=" + sim.Block().Ip(i) + "\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();

    // Enough of them that, were the work done under the device's lock, one
    // would always hold it.
    constexpr int CHANGERS = 6;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, refused{0};
    std::vector<std::thread> changers;
    for (int t = 0; t < CHANGERS; ++t)
        changers.emplace_back([&] {
            // A loaded machine may stretch a password past the device's
            // patience: logging in is tried again until it holds.
            long h = 0;
            zantest::WaitFor(
                [&] {
                    int err = 0;
                    h = SondelLogin(busy.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0,
                                    nullptr);
                    return h != 0 || stop;
                },
                std::chrono::seconds(120));
            std::vector<char> block(SONDEL_USERINFO_SIZE, 0);
            if (h == 0 || SondelGetUserInfo(h, block.data(), 30000) != 1) return;
            const auto* e =
                sondel::FindUserInfoAccount(reinterpret_cast<uint8_t*>(block.data()), "admin");
            if (e == nullptr) return;
            std::vector<char> nw(reinterpret_cast<const char*>(e),
                                 reinterpret_cast<const char*>(e) + SONDEL_USERINFO_ENTRY_SIZE);
            std::vector<char> old = nw;
            strncpy(nw.data() + sondel::USERINFO_PASSWORD, "Never-1", sondel::USERINFO_FIELD - 1);
            strncpy(old.data() + sondel::USERINFO_PASSWORD, "Wrong-1", sondel::USERINFO_FIELD - 1);
            while (!stop) {
                ++sent;
                if (SondelSetUserInfo(h, 6, nw.data(), old.data(), 120000) != 1) ++refused;
            }
            SondelLogout(h);
        });
    // Every changer has a change under way before the first search.
    EXPECT_TRUE(
        zantest::WaitFor([&] { return sent.load() >= CHANGERS; }, std::chrono::seconds(240)))
        << sent.load() << " changers sending";
    std::string misses, timeouts;
    for (int round = 0; round < 10; ++round) {
        // The search ends once every device has answered, else after 3 s.
        std::vector<char> buf(DEVICES * SONDEL_SEARCH_ENTRY_SIZE);
        int count = 0;
        SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 2, 3000);
        if (count != DEVICES) misses += " " + std::to_string(count);
        // A login may fail on a loaded machine when this client stretches
        // its password past the device's patience; never for want of an
        // answer.
        if (round % 3 != 0) continue;
        int err = 0;
        const long h =
            SondelLogin(busy.c_str(), 34567, "admin", "Real-pw1", nullptr, &err, 0, nullptr);
        if (h == 0 && err == SONDEL_LOGIN_TIMEOUT) timeouts += " login";
        SondelLogout(h);
    }
    stop = true;
    for (auto& t : changers) t.join();
    EXPECT_EQ("", misses) << "devices found by the searches that missed some, of 10";
    EXPECT_EQ("", timeouts) << "logins the device did not answer in time, of 4";
    EXPECT_EQ(sent.load(), refused.load()) << "a wrong old password changes nothing";
}

// One host's wrong logins under new names fill a device's lock-out table.
// Names without a place are then told "busy" before any proof, the right
// user as any other, known or not alike; but the tries stop counting a lock
// window after they were made and a reboot starts the table afresh, so the
// right user (and a held session after a drop) gets in again.
TEST(LockoutTable, WrongLoginsUnderNewNamesShutNoOneOutPastTheLockWindow) {
    constexpr int NAMES = 48, THREADS = 4;
    zantest::CDevsimProcess sim;
    const std::string aging = sim.Block().Ip(1), rebooted = sim.Block().Ip(2);
    const std::string room = "\nlockout_names=" + std::to_string(NAMES) + "\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Real-pw1\nscrypt_log_n=10\n"
                          "lock_after=3\nmax_sessions=8\n[device]\nip=" +
                              aging + "\nlock_ms=3000" + room + "[device]\nip=" + rebooted +
                              "\nlock_ms=600000" + room));
    SondelInit(0, nullptr);
    auto login = [](const std::string& ip, const std::string& user, const char* pw, int* err,
                    int port = 34567) {
        return SondelLogin(ip.c_str(), port, user.c_str(), pw, nullptr, err, 0, nullptr);
    };
    zantest::CDeviceProxy proxy(sim.Block().Ip(3), aging, 34567);
    ASSERT_TRUE(proxy.Ok());
    int err = -100;
    const long held = login(proxy.Ip(), "admin", "Real-pw1", &err, proxy.Port());
    ASSERT_NE(0, held) << err;
    const long rebooter = login(rebooted, "admin", "Real-pw1", &err);
    ASSERT_NE(0, rebooter) << err;
    // Two wrong tries of a name that will need a third to lock, made before
    // the others and so aged out with them.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(0, login(aging, "ghost", "Wr0ng-pw", &err));
    std::map<std::string, int> told;  // guests told a wrong password
    for (const std::string& ip : {aging, rebooted}) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < NAMES; i += THREADS) {
                    int e = -100;
                    if (login(ip, "guest" + std::to_string(i), "Wr0ng-pw", &e) == 0 &&
                        e == SONDEL_LOGIN_WRONG_PASSWORD)
                        ++wrong;
                }
            });
        for (auto& t : threads) t.join();
        told[ip] = wrong.load();
        EXPECT_GE(told[ip], NAMES - 1) << ip << ": the table has room for all but ghost's";
    }
    // Full: every name without a place is turned away alike.
    for (const char* user : {"admin", "newcomer"}) {
        EXPECT_EQ(0, login(rebooted, user, "Real-pw1", &err)) << user;
        EXPECT_EQ(SONDEL_LOGIN_BUSY, err) << user;
    }
    char ver[64];
    int len = 0;
    proxy.Drop();
    EXPECT_TRUE(zantest::WaitFor(
        [&] { return SondelQueryInfo(held, 50, ver, sizeof ver, &len, 2000) == 1; },
        std::chrono::seconds(20)))
        << "the held session comes back once the tries have aged out";
    long h = 0;
    EXPECT_TRUE(zantest::WaitFor([&] { return (h = login(aging, "admin", "Real-pw1", &err)) != 0; },
                                 std::chrono::seconds(20)))
        << err;
    SondelLogout(h);
    // ghost's old tries count no more: two new ones lock nothing.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, login(aging, "ghost", "Wr0ng-pw", &err));
        EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err);
    }
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(aging, "locks"));
    EXPECT_EQ(told[aging] + 4, zantest::CDevsimProcess::Count(aging, "wrong_tries"));

    // Long before its window ends, a reboot empties the other table.
    EXPECT_EQ(1, SondelReboot(rebooter));
    h = 0;
    EXPECT_TRUE(
        zantest::WaitFor([&] { return (h = login(rebooted, "admin", "Real-pw1", &err)) != 0; },
                         std::chrono::seconds(10)))
        << err;
    SondelLogout(h);
    SondelLogout(rebooter);
    SondelLogout(held);
}

TEST(WebPage, ServedOnTheHttpPort) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(
        DEVSIM_PATH, "[device]\nip=" + ip + "\nhttp_port=8088\nmodel=<WEB-1>\nscrypt_log_n=10\n"));
    int fd = -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8088);
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    for (int i = 0; i < 40; ++i) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
        close(fd);
        fd = -1;
        usleep(50 * 1000);
    }
    ASSERT_GE(fd, 0);
    const std::string req = "GET / HTTP/1.0\r\nHost: " + ip + "\r\n\r\n";
    send(fd, req.data(), req.size(), 0);
    std::string page;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) page.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK"));
    EXPECT_NE(std::string::npos, page.find("&lt;WEB-1&gt;")) << page;
}

}  // namespace
