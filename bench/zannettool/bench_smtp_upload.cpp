// Mail throughput of the SMTP client against curl's SMTP upload of the same
// MIME message, both to the same aiosmtpd on loopback (started by
// scripts/services.d/30-smtp.sh), in the same run.
//
//   bench_smtp_upload     20 MiB attachment (ZAN_BENCH_SMTP_BYTES overrides)
//
// The message curl sends is the one our client sent, as the server stored
// it, so both move the same bytes.
#include <sys/stat.h>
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
#include "zansmtpclient.h"

namespace {

// The stored mail whose file was written last, waiting for it to appear.
std::string NewestMail(const std::string& maildir, const std::string& before) {
    // Polls up to 200 times, 50 ms apart, so it waits about 10 s at most for a new stored mail,
    // then gives up with an empty name.
    for (int i = 0; i < 200; ++i) {
        // ls -t lists newest first and head -1 keeps that one path; errors are discarded, so an
        // empty maildir gives an empty line.
        std::string cmd = "ls -t '" + maildir + "'/*.eml 2>/dev/null | head -1";
        FILE* p = popen(cmd.c_str(), "r");
        // Zeroed so that a failed popen or an empty read leaves s empty, and the loop tries again.
        char line[4096] = {0};
        if (p) {
            (void)!fgets(line, sizeof(line), p);
            pclose(p);
        }
        std::string s = line;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        // With before empty, any stored mail is returned, which is how the baseline is taken.
        if (!s.empty() && s != before) return s;
        usleep(50000);
    }
    return std::string();
}

}  // namespace

int main() {
    // 20 << 20 = 20,971,520 bytes.
    unsigned long long bytes = 20ull << 20;
    if (const char* e = getenv("ZAN_BENCH_SMTP_BYTES")) bytes = strtoull(e, nullptr, 10);
    const char* port = getenv("ZAN_SMTP_PORT");
    const char* user = getenv("ZAN_SMTP_USER");
    const char* pass = getenv("ZAN_SMTP_PASS");
    const char* maildir = getenv("ZAN_SMTP_MAILDIR");
    // A zero size and any size above the largest 32-bit value are refused here.
    if (!port || !user || !pass || !maildir || bytes == 0 || bytes > 0xFFFFFFFFull) {
        fprintf(stderr, "needs ZAN_SMTP_* (scripts/bench.sh starts the server)\n");
        return 2;
    }
    char tmpl[] = "/tmp/zanbench-XXXXXX";
    std::string work = mkdtemp(tmpl);
    std::string payload = work + "/clip.bin";
    if (!WritePayload(payload, bytes, 9)) {
        fprintf(stderr, "cannot write %s\n", payload.c_str());
        return 1;
    }
    std::string netrc = work + "/netrc";
    WriteNetrc(netrc, user, pass);

    IZanSmtpClient::Initialize(0);
    IZanSmtpClient* client = IZanSmtpClient::Instance();
    CWaiter waiter;
    // Each job result reaches waiter.OnResult, which wakes the Wait in ours().
    client->Attach(&waiter, static_cast<ZanSignalHandler>(&CWaiter::OnResult));

    std::string stored;  // our last mail as the server kept it
    auto ours = [&]() -> double {
        IZanNetClientConn* conn = nullptr;
        client->CreateConn(conn, 0);
        auto* job = static_cast<IZanSmtpConn*>(conn);
        job->SetUseDefault(false);
        job->SetServer("127.0.0.1", (unsigned short)atoi(port));
        job->SetUserPasswd(user, pass);
        job->SetPlainLogin(true);
        job->SetSender("bench@fleet.example");
        job->AddReceiver("ops@fleet.example");
        job->SetHostName("bench");
        job->SetSubject("bench");
        job->AddContentMimeText("clip attached");
        job->AddContentAttachment(new IZanNetFileSendGeneral(payload.c_str()));
        // The newest mail before sending is the baseline, so the later NewestMail only accepts a
        // file this send produced.
        std::string before = NewestMail(maildir, "");
        // The clock covers Send to result only, not the job's setup.
        double t0 = Now();
        client->Send(conn);
        int r = waiter.Wait();
        double t = Now() - t0;
        if (r != 0) {
            fprintf(stderr, "our mail failed: %d\n", r);
            return -1;
        }
        // curl uploads this file next, so both sides move the same message bytes.
        stored = NewestMail(maildir, before);
        return t;
    };
    auto theirs = [&]() -> double {
        // curl's time runs from process start to exit, including its login.
        std::string cmd = "curl -s -S --netrc-file " + netrc + " --login-options AUTH=LOGIN" +
                          " --mail-from bench@fleet.example --mail-rcpt ops@fleet.example" +
                          " --upload-file '" + stored + "' smtp://127.0.0.1:" + port + "/bench";
        double t0 = Now();
        int r = system(cmd.c_str());
        double t = Now() - t0;
        if (r != 0) {
            fprintf(stderr, "curl mail failed: %d\n", r);
            return -1;
        }
        return t;
    };

    double bestOurs = 1e30, bestCurl = 1e30;
    // Each round sends ours first, then curl's; the lowest time of each side over three rounds is
    // kept.
    for (int round = 0; round < 3; ++round) {
        double a = ours();
        // An empty stored name means the server's file never appeared, leaving curl nothing to
        // send.
        if (a < 0 || stored.empty()) return 1;
        double b = theirs();
        if (b < 0) return 1;
        if (a < bestOurs) bestOurs = a;
        if (b < bestCurl) bestCurl = b;
    }
    IZanSmtpClient::Invalidate();
    struct stat st {};
    stat(stored.c_str(), &st);
    // Rates use the stored message size, headers included, not the attachment size: 20 MiB in 0.5
    // s gives 40 MiB/s.
    double mib = (double)st.st_size / (1024.0 * 1024.0);
    printf("attachment       %llu bytes, message %lld bytes\n", bytes, (long long)st.st_size);
    printf("zannettool       %.1f MiB/s (%.3f s)\n", mib / bestOurs, bestOurs);
    printf("curl smtp        %.1f MiB/s (%.3f s)\n", mib / bestCurl, bestCurl);
    // Above 1 means ours was faster: curl 0.6 s over ours 0.4 s gives 1.5.
    printf("ratio            %.3f (curl time / ours)\n", bestCurl / bestOurs);
    (void)!system(("rm -rf '" + work + "'").c_str());
    return 0;
}
