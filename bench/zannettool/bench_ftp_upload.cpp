// Upload throughput of the FTP client against curl -T, both to the same
// pyftpdlib server on loopback, in the same run.
//
//   bench_ftp_upload            1 GiB (ZAN_BENCH_FTP_BYTES overrides, e.g. 67108864)
//   ZAN_BENCH_FTP_CHUNK=65536   piece size of our client (default: the client's)
//
// Uses the server of ZAN_FTP1_PORT/USER/PASS/ROOT when set (scripts/test.sh
// starts one), otherwise starts its own pyftpdlib on 127.0.0.1.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "benchwaiter.h"
#include "zanftpclient.h"

namespace {

const char* const SERVER_PY = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user("bench", os.environ["ZAN_FTP_PASS"], sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = auth
logging.basicConfig(level=logging.WARNING)
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
)";

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string RandomHex() {
    FILE* f = fopen("/dev/urandom", "rb");
    unsigned char b[12] = {0};
    if (f) {
        (void)!fread(b, 1, sizeof(b), f);
        fclose(f);
    }
    std::string s;
    char h[3];
    for (unsigned char c : b) {
        snprintf(h, sizeof(h), "%02x", c);
        s += h;
    }
    return s;
}

}  // namespace

int main() {
    unsigned long long bytes = 1ull << 30;
    if (const char* e = getenv("ZAN_BENCH_FTP_BYTES")) bytes = strtoull(e, nullptr, 10);
    unsigned chunk = 0;
    if (const char* e = getenv("ZAN_BENCH_FTP_CHUNK")) chunk = (unsigned)strtoul(e, nullptr, 10);
    if (bytes == 0 || bytes > 0xFFFFFFFFull) {
        fprintf(stderr, "ZAN_BENCH_FTP_BYTES must be 1..4294967295\n");
        return 2;
    }

    char tmpl[] = "/tmp/zanbench-XXXXXX";
    std::string work = mkdtemp(tmpl);
    std::string user, pass, root;
    unsigned short port = 0;
    pid_t server = -1;
    const char* ep = getenv("ZAN_FTP1_PORT");
    if (ep && getenv("ZAN_FTP1_USER") && getenv("ZAN_FTP1_PASS") && getenv("ZAN_FTP1_ROOT")) {
        port = (unsigned short)atoi(ep);
        user = getenv("ZAN_FTP1_USER");
        pass = getenv("ZAN_FTP1_PASS");
        root = getenv("ZAN_FTP1_ROOT");
    } else {
        user = "bench";
        pass = RandomHex();
        root = work + "/root";
        mkdir(root.c_str(), 0700);
        std::ofstream(work + "/server.py") << SERVER_PY;
        std::string portFile = work + "/port";
        server = fork();
        if (server == 0) {
            setenv("ZAN_FTP_PASS", pass.c_str(), 1);
            execl("/usr/bin/python3", "python3", (work + "/server.py").c_str(), root.c_str(),
                  portFile.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && FileSize(portFile) <= 0; ++i) usleep(50000);
        std::ifstream(portFile) >> port;
        if (!port) {
            fprintf(stderr, "pyftpdlib did not start\n");
            return 1;
        }
    }

    // The payload: a pattern written once, in large blocks.
    std::string local = work + "/payload.bin";
    if (!WritePayload(local, bytes, 7)) {
        fprintf(stderr, "cannot write %s\n", local.c_str());
        return 1;
    }
    std::string netrc = work + "/netrc";
    WriteNetrc(netrc, user, pass);

    IZanFtpClient::Initialize(0);
    IZanFtpClient* client = IZanFtpClient::Instance();
    CWaiter waiter;
    client->Attach(&waiter, static_cast<ZanSignalHandler>(&CWaiter::OnResult));
    std::string tag = "bench" + std::to_string(getpid());

    auto ours = [&]() -> double {
        std::string remote = root + "/" + tag + "-ours/payload.bin";
        unlink(remote.c_str());
        IZanNetClientConn* conn = nullptr;
        client->CreateConn(conn, chunk);
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        ftp->SetServer("127.0.0.1", port);
        ftp->SetUserPasswd(user.c_str(), pass.c_str());
        ftp->SetDirTransfer((tag + "-ours").c_str());
        ftp->SetFile(new IZanNetFileSendGeneral(local.c_str()));
        double t0 = Now();
        client->Send(conn);
        int r = waiter.Wait();
        double t = Now() - t0;
        if (r != 0 || FileSize(remote) != (long long)bytes) {
            fprintf(stderr, "our upload failed: %d\n", r);
            return -1;
        }
        unlink(remote.c_str());
        return t;
    };
    auto theirs = [&]() -> double {
        std::string remote = root + "/" + tag + "-curl/payload.bin";
        unlink(remote.c_str());
        std::string cmd = "curl -s -S --ftp-create-dirs --netrc-file " + netrc + " -T " + local +
                          " ftp://127.0.0.1:" + std::to_string(port) + "/" + tag +
                          "-curl/payload.bin";
        double t0 = Now();
        int r = system(cmd.c_str());
        double t = Now() - t0;
        if (r != 0 || FileSize(remote) != (long long)bytes) {
            fprintf(stderr, "curl upload failed: %d\n", r);
            return -1;
        }
        unlink(remote.c_str());
        return t;
    };

    // Alternate the two and keep each one's best run, so a passing hiccup
    // of the shared machine counts against neither.
    double bestOurs = 1e30, bestCurl = 1e30;
    for (int round = 0; round < 3; ++round) {
        double a = ours(), b = theirs();
        if (a < 0 || b < 0) return 1;
        if (a < bestOurs) bestOurs = a;
        if (b < bestCurl) bestCurl = b;
    }
    IZanFtpClient::Invalidate();
    double mib = (double)bytes / (1024.0 * 1024.0);
    printf("bytes            %llu\n", bytes);
    printf("zannettool       %.1f MiB/s (%.3f s)\n", mib / bestOurs, bestOurs);
    printf("curl -T          %.1f MiB/s (%.3f s)\n", mib / bestCurl, bestCurl);
    printf("ratio            %.3f (goal >= 0.9)\n", bestCurl / bestOurs);

    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::string rm =
        "rm -rf '" + work + "' '" + root + "/" + tag + "-ours' '" + root + "/" + tag + "-curl'";
    (void)!system(rm.c_str());
    return 0;
}
