// Starts a devsim process for a test or benchmark and stops it again.
// The fleet is written to a temporary file; the process dies with its parent.
// Each process holds an address block of its own: fleets written with
// Block().Ip(n) never meet the devices of a test running beside it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zantest/addressblock.h"

extern char** environ;

namespace zantest {

class CDevsimProcess {
public:
    CDevsimProcess() = default;
    ~CDevsimProcess() { Stop(); }
    CDevsimProcess(const CDevsimProcess&) = delete;
    CDevsimProcess& operator=(const CDevsimProcess&) = delete;

    // Gives false when devsim does not report ready. Extra arguments are
    // passed as they are (for example {"--lan-reply-port", "40000"}).
    bool Start(const std::string& binary, const std::string& fleetText,
               std::vector<std::string> extra = {}) {
        char path[] = "/tmp/devsim-fleet-XXXXXX";
        int tfd = mkstemp(path);
        if (tfd < 0) return false;
        m_strFleet = path;
        if (write(tfd, fleetText.data(), fleetText.size()) !=
            static_cast<ssize_t>(fleetText.size())) {
            close(tfd);
            return false;
        }
        close(tfd);
        std::vector<std::string> args = {binary, "--fleet",    m_strFleet, "--disc-port",
                                         "0",    "--lan-port", "0",        "--die-with-parent"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        int rc = posix_spawn(&m_pid, binary.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            m_pid = -1;
            return false;
        }
        FILE* f = fdopen(out[0], "r");
        char line[256] = {0};
        bool ok = f && fgets(line, sizeof line, f) &&
                  sscanf(line, "READY disc=%u lan=%u", &m_nDiscPort, &m_nLanPort) == 2;
        if (f) fclose(f);
        if (!ok) Stop();
        return ok;
    }

    // Points this process's SDK searches at the simulator.
    void ExportDiscovery() const {
        setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
        setenv("ZAN_SONDEL_DISCOVERY_PORT", std::to_string(m_nDiscPort).c_str(), 1);
    }

    const CAddressBlock& Block() const { return m_block; }
    unsigned DiscPort() const { return m_nDiscPort; }
    pid_t Pid() const { return m_pid; }
    unsigned LanPort() const { return m_nLanPort; }

    // The sessions the device at ip admitted since the process started,
    // from its web server (GET /logins on its HTTP port); -1 when it does
    // not answer.
    static int Logins(const std::string& ip, unsigned httpPort = 8080) {
        return Count(ip, "logins", httpPort);
    }
    // One count of that page: "logins", "wrong_tries" (proofs the device
    // counted as wrong), "locks" (accounts it locked) or "peak_attempts"
    // (the most attempts of one account it had between share and proof at
    // once).
    static int Count(const std::string& ip, const std::string& name, unsigned httpPort = 8080) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(httpPort));
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        std::string answer;
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            const std::string req = "GET /logins HTTP/1.0\r\n\r\n";
            if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(req.size())) {
                char buf[512];
                for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                    answer.append(buf, static_cast<size_t>(n));
            }
        }
        if (fd >= 0) close(fd);
        const size_t at = answer.find("\n" + name + "=");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 2 + name.size());
    }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st = 0;
            waitpid(m_pid, &st, 0);
            m_pid = -1;
        }
        if (!m_strFleet.empty()) {
            unlink(m_strFleet.c_str());
            m_strFleet.clear();
        }
    }

private:
    CAddressBlock m_block;
    pid_t m_pid = -1;
    std::string m_strFleet;
    unsigned m_nDiscPort = 0;
    unsigned m_nLanPort = 0;
};

}  // namespace zantest
