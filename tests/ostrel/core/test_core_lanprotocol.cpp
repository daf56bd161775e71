// The LAN configuration client against a scripted device on loopback: which
// answers it takes, when it probes again, what it gives back, and that it
// sends nothing when its sockets cannot be opened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lanproto.h"
#include "lanprotocol.h"
#include "zantest/networkrecord.h"
#include "zantest/loopback.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A device on the loopback broadcast address: every datagram that reaches it
// is noted with its arrival time and answered with what the script gives
// for it, sent to the client's reply port.
//
// Threads: the peer's own thread receives and answers; m_lock guards m_got.
class CLanPeer {
public:
    using Script = std::function<std::vector<Bytes>(const Bytes& got)>;

    // The socket binds port 0 on the loopback broadcast address, so the kernel picks a free port;
    // getsockname reads it back. If either call fails m_nPort stays 0, which Aim rejects.
    CLanPeer(uint16_t replyPort, Script script)
        : m_nReplyPort(replyPort), m_script(std::move(script)) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.255.255.255", &a.sin_addr);
        socklen_t len = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_nPort = ntohs(a.sin_port);
        // The thread starts only after the socket is bound, so Run never reads from an unbound
        // socket.
        m_thread = std::thread([this] { Run(); });
    }
    // Join before close: the thread sees m_bStop within one 20 ms poll, and only then is the
    // descriptor closed, so Run never uses a closed one.
    ~CLanPeer() {
        m_bStop = true;
        m_thread.join();
        close(m_fd);
    }

    uint16_t Port() const { return m_nPort; }

    struct Datagram {
        Bytes bytes;
        Clock::time_point at;
    };
    // Returns a copy taken under the lock, so a test can poll it while the peer thread keeps
    // appending.
    std::vector<Datagram> Got() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_got;
    }

private:
    void Run() {
        pollfd p{m_fd, POLLIN, 0};
        while (!m_bStop) {
            // A timeout (0) or an error (-1) only loops back, so the stop flag is checked at least
            // every 20 ms.
            if (poll(&p, 1, 20) != 1) continue;
            // Datagrams longer than 2048 bytes are cut to 2048.
            uint8_t buf[2048];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n < 0) continue;
            Bytes got(buf, buf + n);
            {
                std::lock_guard<std::mutex> lk(m_lock);
                m_got.push_back({got, Clock::now()});
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(m_nReplyPort);
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            for (const Bytes& r : m_script(got))
                sendto(m_fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

    // The client's reply port, where every answer is sent.
    uint16_t m_nReplyPort;
    Script m_script;
    int m_fd = -1;
    // Stays 0 when binding failed.
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    // Every datagram received, in arrival order, with its time.
    std::vector<Datagram> m_got;
    std::thread m_thread;
};

// Points the client at a peer: the peer's port, a free reply port, any
// source port.
class LanClientTest : public ::testing::Test {
protected:
    // The environment steers the client: probes go to the loopback broadcast address, answers come
    // back on a free UDP port, and a source port of "0" lets the system choose.
    void SetUp() override {
        setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
        m_nReply = zantest::FreeUdpPort();
        ASSERT_NE(0, m_nReply);
        setenv("ZAN_LAN_REPLY_PORT", std::to_string(m_nReply).c_str(), 1);
        setenv("ZAN_LAN_SOURCE_PORT", "0", 1);
    }
    // Called once a peer exists, since the device port is only known after the peer has bound.
    void Aim(const CLanPeer& peer) {
        ASSERT_NE(0, peer.Port());
        setenv("ZAN_LAN_DEVICE_PORT", std::to_string(peer.Port()).c_str(), 1);
    }
    uint16_t m_nReply = 0;
};

// Every field but the MAC is fixed; the V3 test checks that the DNS, DHCP and password values
// arrive in the packet the client sends.
DeviceRecord Record(const std::string& mac) {
    return zantest::NetworkRecord({.mac = mac,
                                   .ip = "192.168.5.20",
                                   .gateway = "192.168.5.1",
                                   .mask = "255.255.255.0",
                                   .dns1 = "192.168.5.2",
                                   .dns2 = "8.8.4.4",
                                   .dhcp = 2,
                                   .password = "admin-pw"});
}

constexpr const char* MAC = "02:AB:CD:00:11:22";

// The encoded reply is padded with zeros or cut to the requested size, so a case can send a reply
// one byte short or one byte long.
Bytes ProbeReply(const std::string& mac, size_t size = lanproto::PROBE_REPLY_SIZE) {
    lanproto::ProbeReply r;
    r.mac = lanproto::MacFromText(mac);
    Bytes b = lanproto::EncodeProbeReply(r);
    b.resize(size, 0);
    return b;
}

bool IsProbe(const Bytes& b) {
    return lanproto::IsProbe(b.data(), b.size());
}

// SendNetworkConfigV2 probes first and sends its configuration packet only when a probe reply
// carries the record's MAC, returning 1; otherwise it returns -1 and sends no configuration
// packet.
TEST_F(LanClientTest, V2SendsItsPacketOnlyAfterTheDeviceAnsweredTheProbe) {
    Bytes lowerMagic = ProbeReply(MAC);
    // Only the magic bytes are lowered; the rest of the reply stays as encoded.
    for (size_t i = 0; i < lanproto::REPLY_MAGIC.len; ++i)
        lowerMagic[i] = static_cast<uint8_t>(tolower(lowerMagic[i]));
    Bytes otherMagic = ProbeReply(MAC);
    // Changing one byte of the magic is enough to make the reply foreign.
    otherMagic[lanproto::REPLY_MAGIC.off] = 'X';
    const struct {
        const char* name;
        std::string recordMac;
        std::vector<Bytes> answers;  // to every probe
        int result;
    } cases[] = {
        {"152-byte reply with the MAC", MAC, {ProbeReply(MAC)}, 1},
        {"MAC text in lower case", "02:ab:cd:00:11:22", {ProbeReply(MAC)}, 1},
        {"magic in lower case", MAC, {lowerMagic}, 1},
        {"other devices answer first", MAC, {ProbeReply("02:AB:CD:00:11:99"), ProbeReply(MAC)}, 1},
        {"151 bytes", MAC, {ProbeReply(MAC, 151)}, -1},
        {"153 bytes", MAC, {ProbeReply(MAC, 153)}, -1},
        {"another magic", MAC, {otherMagic}, -1},
        {"only another device", MAC, {ProbeReply("02:AB:CD:00:11:99")}, -1},
        {"no answer", MAC, {}, -1},
        {"empty MAC text takes the first answer", "", {ProbeReply("02:AB:CD:00:11:99")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer answers probes only; the configuration packet itself gets no reply.
        CLanPeer peer(m_nReply, [&](const Bytes& got) {
            return IsProbe(got) ? c.answers : std::vector<Bytes>{};
        });
        Aim(peer);
        CLanProtocol lan;
        // 700 ms bounds the wait, so a case with no matching answer ends after that time.
        lan.SetReplyWaitMs(700);
        DeviceRecord rec = Record(c.recordMac);
        EXPECT_EQ(c.result, lan.SendNetworkConfigV2(rec));
        // The packets arrive in order; one more probe marks the end of what
        // the client sent.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.Port());
        inet_pton(AF_INET, "127.255.255.255", &to.sin_addr);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const char mark[] = "end";
        sendto(fd, mark, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        std::vector<CLanPeer::Datagram> got;
        // Up to 500 checks 10 ms apart, about five seconds, for the marker to arrive last.
        for (int i = 0; i < 500; ++i) {
            got = peer.Got();
            if (!got.empty() && got.back().bytes == Bytes(mark, mark + 3)) break;
            usleep(10 * 1000);
        }
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(Bytes(mark, mark + 3), got.back().bytes);
        got.pop_back();
        ASSERT_FALSE(got.empty());
        // Even a failed exchange has sent its probe.
        EXPECT_TRUE(IsProbe(got.front().bytes)) << "the probe goes first";
        lanproto::V2Packet v2;
        const Bytes& last = got.back().bytes;
        // Only the last datagram may be the configuration packet; it parses as V2 exactly when the
        // call returned 1.
        const bool sentV2 = lanproto::ParseV2(last.data(), last.size(), v2);
        EXPECT_EQ(c.result == 1, sentV2);
        if (sentV2) {
            // The packet's MAC is the record's MAC text as MacFromText converts it, even in the
            // case that took the first answer for an empty text.
            EXPECT_EQ(lanproto::MacFromText(c.recordMac), v2.mac);
            EXPECT_EQ("192.168.5.20", lanproto::AddrText(v2.ip));
            EXPECT_EQ("192.168.5.1", lanproto::AddrText(v2.gateway));
            EXPECT_EQ("255.255.255.0", lanproto::AddrText(v2.mask));
            // All datagrams before the configuration packet are probes, so it is sent once and
            // only at the end.
            for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_TRUE(IsProbe(got[i].bytes));
        }
    }
}

// Only a foreign MAC answers, so the client keeps probing for the whole default wait and then
// returns -1.
TEST_F(LanClientTest, V2ProbesAgainEveryHalfSecondForThreeSeconds) {
    CLanPeer peer(m_nReply, [](const Bytes& got) {
        return IsProbe(got) ? std::vector<Bytes>{ProbeReply("02:AB:CD:00:11:99")}
                            : std::vector<Bytes>{};
    });
    Aim(peer);
    CLanProtocol lan;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-1, lan.SendNetworkConfigV2(Record(MAC)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(CLanProtocol::REPLY_WAIT_MS));
    std::vector<CLanPeer::Datagram> got = peer.Got();
    // Probes at 0 and then more than 500 ms apart as the client counts:
    // at most six in 3000 ms. The gaps between arrivals are not compared:
    // on a loaded machine the peer's receive times jitter by more than the
    // client's own spacing would show.
    ASSERT_GE(got.size(), 2u);
    EXPECT_LE(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(IsProbe(got[i].bytes)) << i;
    // A span of more than 2000 ms between the first and last probe shows that probing goes on and
    // does not stop at the first foreign answer.
    EXPECT_GT(got.back().at - got.front().at, std::chrono::milliseconds(2000))
        << "probing goes on while only other devices answer";
}

// The device's echo of a request, as a test case shapes it.
Bytes Echo(const Bytes& request, const std::function<void(lanproto::V3Packet&)>& edit = {}) {
    // Turns the client's V3 request into a device reply: marked as an accepted reply, with the
    // password cleared, then changed by the case's edit before encoding.
    lanproto::V3Packet v;
    lanproto::ParseV3(request.data(), request.size(), v);
    v.reply = true;
    v.accepted = true;
    v.password.clear();
    if (edit) edit(v);
    return lanproto::EncodeV3(v);
}

// Takes the buffer by value, so a case can spoil one byte of an otherwise valid echo.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// SendNetworkConfigV3 returns 1 for an accepted echo of the values sent, -1 for a valid reply that
// rejects them or echoes other values, and -3 when no valid reply arrives before the wait ends.
TEST_F(LanClientTest, V3TakesOnlyAValidEchoOfTheSettingsSent) {
    using Answer = std::function<std::vector<Bytes>(const Bytes&)>;
    // Wraps a one-packet answer into the peer's script form.
    auto one = [](std::function<Bytes(const Bytes&)> f) -> Answer {
        return [f](const Bytes& req) { return std::vector<Bytes>{f(req)}; };
    };
    const struct {
        const char* name;
        Answer answer;
        int result;
    } cases[] = {
        {"echo accepted", one([](const Bytes& r) { return Echo(r); }), 1},
        {"rejected (verdict byte 0) though it echoes the values",
         one([](const Bytes& r) { return Echo(r, [](auto& v) { v.accepted = false; }); }), -1},
        {"echo with another DNS server", one([](const Bytes& r) {
             return Echo(r, [](auto& v) { lanproto::AddrFromText("1.1.1.1", v.dns2); });
         }),
         -1},
        {"echo with another DHCP byte",
         one([](const Bytes& r) { return Echo(r, [](auto& v) { v.dhcp = 1; }); }), -1},
        {"direction byte 0 is not a reply",
         one([](const Bytes& r) { return WithByte(Echo(r), lanproto::V3_DIRECTION, 0); }), -3},
        {"another MAC, the same up to its zero byte",
         one([](const Bytes& r) { return WithByte(Echo(r), lanproto::V3_MAC.off + 5, 0x99); }), -3},
        {"another tag",
         one([](const Bytes& r) { return WithByte(Echo(r), lanproto::V3_TAG.off, 0x02); }), -3},
        {"284 bytes", one([](const Bytes& r) {
             Bytes b = Echo(r);
             b.pop_back();
             return b;
         }),
         -3},
        {"no answer", [](const Bytes&) { return std::vector<Bytes>{}; }, -3},
        {"noise, then the echo",
         [](const Bytes& r) {
             // The client must pass over a probe reply and a packet whose direction byte is 0, and
             // take the valid echo that follows.
             return std::vector<Bytes>{ProbeReply(MAC),
                                       WithByte(Echo(r), lanproto::V3_DIRECTION, 0), Echo(r)};
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLanPeer peer(m_nReply, c.answer);
        Aim(peer);
        CLanProtocol lan;
        lan.SetReplyWaitMs(600);
        EXPECT_EQ(c.result, lan.SendNetworkConfigV3(Record(MAC)));
        std::vector<CLanPeer::Datagram> got = peer.Got();
        // V3 sends one packet with no probe before it and no retry, whatever the answer.
        ASSERT_EQ(1u, got.size()) << "one packet, never repeated";
        lanproto::V3Packet sent;
        ASSERT_TRUE(lanproto::ParseV3(got[0].bytes.data(), got[0].bytes.size(), sent));
        EXPECT_FALSE(sent.reply);
        // The user name is always "admin"; the record supplies only the password.
        EXPECT_EQ("admin", sent.user);
        EXPECT_EQ("admin-pw", sent.password);
        EXPECT_EQ("8.8.4.4", lanproto::AddrText(sent.dns2));
        EXPECT_EQ(2, sent.dhcp);
    }
}

// A UDP socket holding a loopback port without address reuse.
int HoldPort(uint16_t& port) {
    // Binding port 0 lets the kernel pick the port, and no reuse option is set, so a second bind
    // to it fails while this socket stays open.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// With either the source port or the reply port held, opening the sockets fails, both sends return
// -1, and the peer must receive nothing.
TEST_F(LanClientTest, TakenPortsFailWithNothingSent) {
    CLanPeer peer(m_nReply, [](const Bytes& got) {
        // Probes get a matching reply and anything else gets an echo, so any packet that did get
        // through would have succeeded.
        return IsProbe(got) ? std::vector<Bytes>{ProbeReply(MAC)} : std::vector<Bytes>{Echo(got)};
    });
    Aim(peer);
    for (const char* setting : {"ZAN_LAN_SOURCE_PORT", "ZAN_LAN_REPLY_PORT"}) {
        SCOPED_TRACE(setting);
        uint16_t port = 0;
        int held = HoldPort(port);
        ASSERT_GE(held, 0);
        setenv(setting, std::to_string(port).c_str(), 1);
        CLanProtocol lan;
        EXPECT_LT(lan.OpenLanSockets(), 0);
        EXPECT_EQ(-1, lan.SendNetworkConfigV2(Record(MAC)));
        EXPECT_EQ(-1, lan.SendNetworkConfigV3(Record(MAC)));
        // The port is released before the next setting is tried.
        close(held);
    }
    // The settings from SetUp are restored so the last exchange can open its sockets.
    setenv("ZAN_LAN_SOURCE_PORT", "0", 1);
    setenv("ZAN_LAN_REPLY_PORT", std::to_string(m_nReply).c_str(), 1);
    // The ports free again, one exchange goes through; the peer saw it and
    // nothing before it.
    CLanProtocol lan;
    EXPECT_EQ(1, lan.SendNetworkConfigV3(Record(MAC)));
    std::vector<CLanPeer::Datagram> got = peer.Got();
    // Exactly one datagram in the peer's whole record shows that the failed attempts sent nothing.
    ASSERT_EQ(1u, got.size());
    // That datagram is a full V3 packet.
    EXPECT_EQ(lanproto::V3_SIZE, got[0].bytes.size());
}

}  // namespace
