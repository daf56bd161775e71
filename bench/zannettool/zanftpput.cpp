// Our side of bench_ftp_upload as a program of its own, so that it is
// started, logs in and ends the way curl and lftp do, and both sides are
// timed from the spawn to the exit:
//
//   zanftpput PORT USER DIR CHUNK FILE...
//
// stores every FILE into DIR on 127.0.0.1:PORT, one queued job each (as a
// host that queues them all would), with pieces of CHUNK bytes (0: the
// client's default). The password comes from ZAN_FTP_PASS, not from the
// command line; ZAN_FTP_HOST names another server address (one in a network
// namespace of one's own). Exits 0 when every job succeeded.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "zanftpclient.h"

namespace {

// Counts the client's job results. The waiter is woken only once the count
// it waits for is reached, so it does not take turns with the worker on
// every job. Threads: OnResult runs on the client's worker; m_lock guards
// the counters.
class CCounter : public CZanObject {
public:
    int OnResult(CZanObject*, unsigned, void* p1, void*) {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_uDone;
        if ((int)(intptr_t)p1 != 0) {
            ++m_uFailed;
            fprintf(stderr, "zanftpput: a job ended with %d\n", (int)(intptr_t)p1);
        }
        if (m_uDone == m_uWanted) m_cond.notify_all();
        return 0;
    }
    // Waits until n results in all have come; the failures among them.
    unsigned WaitDone(unsigned n) {
        std::unique_lock<std::mutex> g(m_lock);
        m_uWanted = n;
        m_cond.wait(g, [&] { return m_uDone >= n; });
        return m_uFailed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    unsigned m_uDone = 0, m_uFailed = 0, m_uWanted = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const char* pass = getenv("ZAN_FTP_PASS");
    if (argc < 6 || !pass) {
        fprintf(stderr, "usage: ZAN_FTP_PASS=... zanftpput PORT USER DIR CHUNK FILE...\n");
        return 2;
    }
    const unsigned short port = (unsigned short)atoi(argv[1]);
    const char* host = getenv("ZAN_FTP_HOST");
    if (!host || !*host) host = "127.0.0.1";
    const unsigned chunk = (unsigned)strtoul(argv[4], nullptr, 10);
    const unsigned jobs = (unsigned)(argc - 5);
    if (IZanFtpClient::Initialize(jobs) != 0) return 1;
    IZanFtpClient* client = IZanFtpClient::Instance();
    CCounter counter;
    client->Attach(&counter, static_cast<ZanSignalHandler>(&CCounter::OnResult));
    unsigned queued = 0;
    for (int i = 5; i < argc; ++i) {
        IZanNetClientConn* conn = nullptr;
        if (client->CreateConn(conn, chunk) != 0) break;
        auto* ftp = static_cast<IZanFtpConn*>(conn);
        ftp->SetUseDefault(false);
        ftp->SetServer(host, port);
        ftp->SetUserPasswd(argv[2], pass);
        ftp->SetDirTransfer(argv[3]);
        ftp->SetFile(new IZanNetFileSendGeneral(argv[i]));
        if (client->Send(conn) != 0) {
            client->DestroyConn(conn);
            break;
        }
        ++queued;
    }
    const unsigned failed = counter.WaitDone(queued) + (jobs - queued);
    IZanFtpClient::Invalidate();
    if (failed) fprintf(stderr, "zanftpput: %u of %u uploads failed\n", failed, jobs);
    return failed ? 1 : 0;
}
