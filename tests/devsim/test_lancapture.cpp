// What the LAN configuration client puts on the wire, as a packet capture
// on the loopback interface sees it: probe, probe reply, V2 and V3 lengths
// and the spacing of the probes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "lanprotocol.h"
#include "zantest/networkrecord.h"
#include "zantest/devsimproc.h"
#include "zantest/loopback.h"
#include "zantest/require.h"
#include "zantest/tempdir.h"

extern char** environ;

namespace {

const char* TcpdumpPath() {
    for (const char* p : {"/usr/bin/tcpdump", "/usr/sbin/tcpdump"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

// tcpdump on the loopback interface with a port filter, writing one line per
// packet into a file.
class CCapture {
public:
    bool Start(const std::string& filter, const std::string& out) {
        m_strOut = out;
        int err[2];
        if (pipe(err) != 0) return false;
        // -q: every packet as "UDP, length N"; without it a packet from a port
        // tcpdump knows (49152, one of the first ports the system hands out) is
        // decoded as that port's protocol, and its length is not printed.
        std::vector<std::string> args = {TcpdumpPath(),      "-i",  "lo", "-n", "-q", "-tt", "-l",
                                         "--immediate-mode", filter};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(err[1]);
        if (rc != 0) {
            m_pid = -1;
            close(err[0]);
            return false;
        }
        // Capturing once it says it listens.
        FILE* f = fdopen(err[0], "r");
        char line[512];
        bool listening = false;
        while (f && !listening && fgets(line, sizeof line, f))
            listening = strstr(line, "listening on") != nullptr;
        if (f) fclose(f);
        return listening;
    }
    // Stops once the file holds a line with `last`.
    std::string StopAfter(const std::string& last) {
        std::string text;
        for (int i = 0; i < 500 && text.find(last) == std::string::npos; ++i) {
            usleep(10 * 1000);
            text = zantest::ReadFile(m_strOut);
        }
        Stop();
        return zantest::ReadFile(m_strOut);
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGINT);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    ~CCapture() { Stop(); }

private:
    pid_t m_pid = -1;
    std::string m_strOut;
};

struct Packet {
    double at;
    unsigned dstPort;
    unsigned length;
};

// Lines like "1700000000.123456 IP 127.0.0.1.40000 > 127.255.255.255.5000:
// UDP, length 16".
std::vector<Packet> ParseCapture(const std::string& text) {
    std::vector<Packet> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Packet p{};
        char dst[64] = {0};
        if (sscanf(line.c_str(), "%lf IP %*s > %63[^:]: UDP, length %u", &p.at, dst, &p.length) !=
            3)
            continue;
        const char* dot = strrchr(dst, '.');
        if (!dot) continue;
        p.dstPort = static_cast<unsigned>(atoi(dot + 1));
        out.push_back(p);
    }
    return out;
}

TEST(LanCapture, ShowsTheLengthsAndTheProbeSpacing) {
    ZAN_REQUIRE(TcpdumpPath() != nullptr, "tcpdump (scripts/install-deps.sh installs it)");
    zantest::CDevsimProcess sim;
    const uint16_t reply = zantest::FreeUdpPort();
    const std::string net = sim.Block().Prefix();
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\n[device]\nmac="
                          "02:AA:00:00:00:01\nip=" +
                              net + ".1\n",
                          {"--lan-reply-port", std::to_string(reply)}));
    setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
    setenv("ZAN_LAN_DEVICE_PORT", std::to_string(sim.LanPort()).c_str(), 1);
    setenv("ZAN_LAN_REPLY_PORT", std::to_string(reply).c_str(), 1);
    setenv("ZAN_LAN_SOURCE_PORT", "0", 1);

    zantest::TempDir dir("lancapture");
    CCapture cap;
    // Replies only from the simulator's port: the reply port was free when
    // chosen, and a test running beside this one may get it as its own.
    const std::string lanPort = std::to_string(sim.LanPort());
    const std::string filter = "udp and (dst port " + lanPort + " or (src port " + lanPort +
                               " and dst port " + std::to_string(reply) + "))";
    ZAN_REQUIRE(cap.Start(filter, dir / "capture.txt"), "a capture on lo (tcpdump as root)");

    DeviceRecord rec =
        zantest::NetworkRecord({.mac = "02:AA:00:00:00:09",  // nobody: the probe repeats
                                .ip = net + ".50",
                                .gateway = net + ".254",
                                .mask = "255.255.255.0",
                                .dns1 = "127.0.0.53",
                                .dns2 = "127.0.0.54",
                                .dhcp = 2,
                                .password = "Lan-pw1"});
    CLanProtocol lan;
    lan.SetReplyWaitMs(1600);
    EXPECT_EQ(-1, lan.SendNetworkConfigV2(rec));
    rec.m_strMac = "02:AA:00:00:00:01";
    EXPECT_EQ(1, lan.SendNetworkConfigV2(rec));
    rec.m_strIp = net + ".51";
    EXPECT_EQ(1, lan.SendNetworkConfigV3(rec));
    // The V3 echo closes the exchange: it is the last packet to wait for.
    const std::string captured = cap.StopAfter("length 285\n");
    std::vector<Packet> pkts = ParseCapture(captured);

    std::vector<unsigned> sent, answered;
    for (const Packet& p : pkts) {
        // A reply before any probe answers one sent while the capture was
        // still starting; it says nothing of the exchange.
        if (p.dstPort != sim.LanPort() && sent.empty()) continue;
        (p.dstPort == sim.LanPort() ? sent : answered).push_back(p.length);
    }
    ASSERT_GE(sent.size(), 5u);
    // Unanswered probes, then one answered probe and V2, then V3.
    const std::vector<unsigned> tail(sent.end() - 3, sent.end());
    EXPECT_EQ((std::vector<unsigned>{16, 33, 285}), tail);
    for (size_t i = 0; i + 3 < sent.size(); ++i) EXPECT_EQ(16u, sent[i]) << i;
    // The device answers every probe, whichever MAC the client looks for.
    std::vector<unsigned> replies(sent.size() - 2, 152);
    replies.push_back(285);
    EXPECT_EQ(replies, answered) << captured;
    // Probe spacing of the unanswered run: more than 500 ms by the client's
    // clock; the capture's stamps jitter a little.
    std::vector<double> probes;
    for (const Packet& p : pkts)
        if (p.dstPort == sim.LanPort() && p.length == 16) probes.push_back(p.at);
    probes.pop_back();  // the answered one
    ASSERT_GE(probes.size(), 2u);
    EXPECT_LE(probes.size(), 4u) << "at most 0, >500, >1000, >1500 ms in 1600 ms";
    for (size_t i = 1; i < probes.size(); ++i) EXPECT_GT(probes[i] - probes[i - 1], 0.45) << i;
}

}  // namespace
