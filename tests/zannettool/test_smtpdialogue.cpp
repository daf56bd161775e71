// The mail job's exact dialogue against a scripted server: what it sends,
// which replies end it, and how the mail data is framed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nettest.h"
#include "zantest/fastclock.h"
#include "zantest/loopback.h"
#include "zantest/scriptpeer.h"
#include "zantest/waitfor.h"
#include "zansmtpclient.h"
#include "zantime.h"

namespace {

const char* const USER64 = "dQ==";      // "u"
const char* const PASS64 = "c2VjcmV0";  // "secret"

// Queues one mail of text to port on the running client; finalWaitMs other
// than 0 replaces the job's final reply wait.
void QueueMail(unsigned short port, const char* text, uint32_t finalWaitMs = 0) {
    IZanNetClientConn* conn = nullptr;
    IZanSmtpClient::Instance()->CreateConn(conn, 0);
    auto* job = static_cast<IZanSmtpConn*>(conn);
    if (finalWaitMs) job->SetFinalReplyWait(finalWaitMs);
    job->SetUseDefault(false);
    job->SetServer("127.0.0.1", port);
    job->SetUserPasswd("u", "secret");
    job->SetSender("cam@x.example");
    job->AddReceiver("ops@x.example");
    job->SetHostName("rec7");
    job->SetSubject("s");
    job->SetPlainLogin(true);
    job->AddContentMimeText(text);
    IZanSmtpClient::Instance()->Send(conn);
}

int RunJob(unsigned short port, const char* text, uint32_t finalWaitMs = 0) {
    IZanSmtpClient::Initialize(0);
    CResultListener l;
    IZanSmtpClient::Instance()->Attach(&l, l.Handler());
    QueueMail(port, text, finalWaitMs);
    l.WaitCount(1);
    IZanSmtpClient::Invalidate();
    return l.Results()[0].result;
}

// What a mail server does with QUIT once it has taken the mail.
enum class EQuit { ANSWER, SILENT, CLOSE, RESET };
// What it does once it holds a whole message: answers 250 at once, or
// LATE_REPLY_MS later (a content filter, a virus scan), never (until the
// client closes), or closes or resets the connection without a word.
enum class EEnd { AT_ONCE, LATE, NEVER, CLOSE, RESET };
constexpr int LATE_REPLY_MS = 3000;

// A mail server on loopback that answers each command as it comes and
// keeps the message it takes. It reads the message at rate bytes a second
// through a small window (0: at once; nothing, with held, until Release),
// or, with burstGapMs, rate bytes at a time that far apart (a server with
// an upload rate limit), ends it as told, and treats QUIT as told.
// Threads: its own thread serves the one connection; m_lock guards
// m_message; the flags and the connection's handle are atomic.
class CSmtpScriptServer {
public:
    CSmtpScriptServer(EQuit quit, size_t rate = 0, bool held = false, EEnd end = EEnd::AT_ONCE,
                      unsigned burstGapMs = 0)
        : m_quit(quit), m_end(end), m_rate(rate), m_uBurstGapMs(burstGapMs), m_bHeld(held) {
        m_listen = zantest::ListenLoopback(m_port);
        if (rate || held) {
            int small = 4096;
            setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~CSmtpScriptServer() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    CSmtpScriptServer(const CSmtpScriptServer&) = delete;
    CSmtpScriptServer& operator=(const CSmtpScriptServer&) = delete;

    unsigned short Port() const { return m_port; }
    // The message as taken, up to and without the line "." that ends it;
    // empty while none has ended.
    std::string Message() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_message;
    }
    // A held server reads on from here, to the connection's end.
    void Release() { m_bHeld = false; }
    // True once the connection has ended.
    bool Ended() const { return m_bEnded; }
    // True while the message comes in and the server's system holds bytes
    // of it that the server has not read.
    bool HoldsMessageBytes() const {
        int queued = 0;
        return m_bInMessage && ioctl(m_conn, FIONREAD, &queued) == 0 && queued > 0;
    }

private:
    static void Say(int c, const char* s) { send(c, s, strlen(s), MSG_NOSIGNAL); }

    // One read into in; a message's (with start) within the rate, or none
    // while held. False at the end of the connection.
    bool Read(int c, std::string& in,
              const std::chrono::steady_clock::time_point* start = nullptr) {
        while (!m_stop) {
            const double s =
                start ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *start)
                            .count()
                      : 0;
            const double allowed = m_uBurstGapMs
                                       ? (double)m_rate * (1 + (unsigned)(s * 1000 / m_uBurstGapMs))
                                       : s * (double)m_rate;
            if (start && (m_bHeld || (m_rate && (double)m_taken >= allowed))) {
                usleep(5000);
                continue;
            }
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) return false;
            in.append(buf, (size_t)n);
            if (start) m_taken += (size_t)n;
            return true;
        }
        return false;
    }

    void Serve() {
        int c = -1;
        while (!m_stop && c < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) c = accept(m_listen, nullptr, nullptr);
        }
        if (c < 0) return;
        m_conn = c;
        Say(c, "220 ready\r\n");
        std::string in;
        int authLines = 0;
        bool open = true;
        while (open) {
            size_t eol;
            while ((eol = in.find("\r\n")) == std::string::npos)
                if (!Read(c, in)) break;
            if (eol == std::string::npos) break;
            const std::string line = in.substr(0, eol);
            in.erase(0, eol + 2);
            if (authLines > 0) {
                Say(c, --authLines ? "334 UGFzc3dvcmQ6\r\n" : "235 ok\r\n");
            } else if (line == "AUTH LOGIN") {
                authLines = 2;
                Say(c, "334 VXNlcm5hbWU6\r\n");
            } else if (line == "DATA") {
                Say(c, "354 go\r\n");
                m_bInMessage = true;
                open = TakeMessage(c, in);
                m_bInMessage = false;
            } else if (line == "QUIT") {
                open = false;
                if (m_quit == EQuit::ANSWER) Say(c, "221 bye\r\n");
                if (m_quit == EQuit::SILENT)
                    while (!m_stop) usleep(5000);
                if (m_quit == EQuit::RESET) zantest::ResetOnClose(c);
            } else {
                Say(c, "250 ok\r\n");
            }
        }
        m_conn = -1;
        close(c);
        m_bEnded = true;
    }

    // Reads the message to its end, then takes it with 250; false when
    // the connection ended first.
    bool TakeMessage(int c, std::string& in) {
        const auto start = std::chrono::steady_clock::now();
        m_taken = in.size();
        size_t end;
        while ((end = in.find("\r\n.\r\n")) == std::string::npos)
            if (!Read(c, in, &start)) return false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_message = in.substr(0, end + 2);
        }
        in.erase(0, end + 5);
        switch (m_end) {
            case EEnd::AT_ONCE:
                break;
            case EEnd::LATE:
                if (WaitOrClosed(c, LATE_REPLY_MS)) return false;
                break;
            case EEnd::NEVER:
                WaitOrClosed(c, -1);
                return false;
            case EEnd::CLOSE:
                return false;
            case EEnd::RESET:
                zantest::ResetOnClose(c);
                return false;
        }
        Say(c, "250 queued\r\n");
        return true;
    }

    // Waits ms (-1: until the test ends); true when the client closed the
    // connection (or the test ended) first.
    bool WaitOrClosed(int c, int ms) { return zantest::WaitOrClosed(c, ms, m_stop); }

    EQuit m_quit;
    EEnd m_end;
    size_t m_rate;
    unsigned m_uBurstGapMs;
    std::atomic<bool> m_bHeld;
    std::atomic<bool> m_bInMessage{false}, m_bEnded{false};
    std::atomic<int> m_conn{-1};
    size_t m_taken = 0;  // bytes of the message read (server thread only)
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_message;
    std::thread m_thread;
};

std::string Login() {
    return std::string("AUTH LOGIN\r\n") + USER64 + "\r\n" + PASS64 + "\r\n";
}

}  // namespace

TEST(SmtpDialogue, RepliesDecideTheJob) {
    const std::string hello = "HELO rec7\r\n";
    const std::string envelope = "MAIL FROM: <cam@x.example>\r\nRCPT TO: <ops@x.example>\r\n";
    const std::vector<std::string> greet = {"220-mail\r\n220 ready\r\n", "250 hi\r\n"};
    const std::vector<std::string> login = {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
                                            "235 ok\r\n"};
    struct {
        const char* what;
        std::vector<std::vector<std::string>> replies;  // joined in order
        bool closeAfter;
        int expect;
        std::string sentStart;  // what the job sends first
        const char* sentEnd;    // and last (null: not checked)
    } rows[] = {
        {"whole mail",
         {greet,
          login,
          {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"}},
         false,
         0,
         hello + Login() + envelope + "DATA\r\n",
         "--==MAIL_BOUNDARY==--\r\n.\r\nQUIT\r\n"},
        {"AUTH only after EHLO",
         {greet,
          {"503 say EHLO\r\n", "250-mail\r\n250 AUTH LOGIN\r\n"},
          login,
          {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"}},
         false,
         0,
         hello + "AUTH LOGIN\r\nehlo rec7\r\n" + Login() + envelope + "DATA\r\n",
         ".\r\nQUIT\r\n"},
        {"wrong password twice",
         {greet,
          {"334 u\r\n", "334 p\r\n", "535 no\r\n", "250 hi\r\n", "334 u\r\n", "334 p\r\n",
           "535 no\r\n"}},
         false,
         -1,
         hello + Login() + "ehlo rec7\r\n" + Login(),
         nullptr},
        {"receiver refused",
         {greet, login, {"250 ok\r\n", "550 unknown\r\n"}},
         false,
         -1,
         hello + Login() + envelope,
         nullptr},
        {"mail refused at its end",
         {greet, login, {"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "554 rejected\r\n"}},
         false,
         -1,
         hello + Login() + envelope + "DATA\r\n",
         nullptr},
        {"server gone after DATA",
         {greet, login, {"250 ok\r\n", "250 ok\r\n", "354 go\r\n"}},
         true,
         ZAN_SOCKET_ERR_IO,
         hello + Login() + envelope + "DATA\r\n",
         nullptr},
    };
    for (auto& row : rows) {
        std::vector<std::string> script;
        for (auto& group : row.replies) script.insert(script.end(), group.begin(), group.end());
        std::string sent;
        int result;
        {
            zantest::CScriptPeer peer(script, row.closeAfter);
            // Enough text that a peer gone after DATA shows on a send.
            std::string text(row.closeAfter ? 1 << 16 : 10, 'x');
            result = RunJob(peer.Port(), text.c_str());
            for (int i = 0; i < 200 && peer.Received().size() < row.sentStart.size(); ++i)
                usleep(5000);
            sent = peer.Received();
        }
        if (row.closeAfter)
            EXPECT_TRUE(IZanNetClientConn::IsConnectionError(result)) << row.what << result;
        else
            EXPECT_EQ(result, row.expect) << row.what;
        EXPECT_EQ(sent.substr(0, row.sentStart.size()), row.sentStart) << row.what;
        if (row.sentEnd) {
            std::string end = row.sentEnd;
            ASSERT_GE(sent.size(), end.size()) << row.what;
            EXPECT_EQ(sent.substr(sent.size() - end.size()), end) << row.what;
        }
    }
}

// A line of the mail that starts with "." goes out with a second one, so
// no line can end the data early; the header names the parts' boundary.
TEST(SmtpDialogue, MailDataIsDotStuffed) {
    std::vector<std::string> script = {"220 ready\r\n",  "250 hi\r\n", "334 u\r\n",  "334 p\r\n",
                                       "235 ok\r\n",     "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                                       "250 queued\r\n", "221 bye\r\n"};
    zantest::CScriptPeer peer(script);
    ASSERT_EQ(RunJob(peer.Port(), ".\r\n..\r\nend\r\n."), 0);
    for (int i = 0; i < 200 && peer.Received().find("QUIT") == std::string::npos; ++i) usleep(5000);
    std::string sent = peer.Received();
    size_t data = sent.find("DATA\r\n");
    ASSERT_NE(data, std::string::npos);
    std::string body = sent.substr(data + 6);
    EXPECT_NE(body.find("\r\n\r\n..\r\n...\r\nend\r\n..\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("boundary=\"==MAIL_BOUNDARY==\""), std::string::npos);
    // The only line that is a single "." is the end of the data.
    EXPECT_EQ(body.find("\r\n.\r\n"), body.rfind("\r\n.\r\n"));
    EXPECT_EQ(body.substr(body.size() - 11), "\r\n.\r\nQUIT\r\n");
}

// Text goes out 8bit only when the EHLO reply offers 8BITMIME, and then
// the envelope says so; otherwise ASCII goes 7bit and anything else base64,
// as does a text that holds the boundary line.
TEST(SmtpDialogue, TransferEncodingFollowsTheServersOffer) {
    const std::string umlauts =
        "Gr\xC3\xB6\xC3\x9F"
        "e\r\nok";
    const std::string boundary = "a\r\n--==MAIL_BOUNDARY==\r\nb";
    const std::vector<std::string> tail = {"334 u\r\n",      "334 p\r\n",  "235 ok\r\n",
                                           "250 ok\r\n",     "250 ok\r\n", "354 go\r\n",
                                           "250 queued\r\n", "221 bye\r\n"};
    struct {
        const char* what;
        const char* ehlo;  // null: AUTH is taken after HELO, no EHLO is sent
        std::string text;
        const char* envelope;
        const char* encoding;
    } rows[] = {
        {"offered", "250-mail\r\n250-8BITMIME\r\n250 AUTH LOGIN\r\n", umlauts,
         "MAIL FROM: <cam@x.example> BODY=8BITMIME\r\n", "8bit"},
        {"offered, lower case", "250-mail\r\n250-8bitmime\r\n250 AUTH LOGIN\r\n", umlauts,
         "MAIL FROM: <cam@x.example> BODY=8BITMIME\r\n", "8bit"},
        {"not offered", "250-mail\r\n250-8BITMIMEX\r\n250 AUTH LOGIN\r\n", umlauts,
         "MAIL FROM: <cam@x.example>\r\n", "base64"},
        {"HELO only", nullptr, umlauts, "MAIL FROM: <cam@x.example>\r\n", "base64"},
        {"HELO only, ASCII", nullptr, "plain\r\ntext", "MAIL FROM: <cam@x.example>\r\n", "7bit"},
        {"boundary line", "250-mail\r\n250 8BITMIME\r\n", boundary,
         "MAIL FROM: <cam@x.example> BODY=8BITMIME\r\n", "base64"},
    };
    for (auto& row : rows) {
        std::vector<std::string> script = {"220 ready\r\n", "250 hi\r\n"};
        if (row.ehlo) {
            script.push_back("503 say EHLO\r\n");
            script.push_back(row.ehlo);
        }
        script.insert(script.end(), tail.begin(), tail.end());
        zantest::CScriptPeer peer(script);
        ASSERT_EQ(RunJob(peer.Port(), row.text.c_str()), 0) << row.what;
        for (int i = 0; i < 200 && peer.Received().find("QUIT") == std::string::npos; ++i)
            usleep(5000);
        const std::string sent = peer.Received();
        EXPECT_NE(sent.find(row.envelope), std::string::npos) << row.what << sent;
        const std::string cte = std::string("Content-Transfer-Encoding: ") + row.encoding + "\r\n";
        EXPECT_NE(sent.find(cte), std::string::npos) << row.what << sent;
        // The boundary line occurs only as the delimiters of the one part.
        size_t n = 0;
        for (size_t at = sent.find("\r\n--==MAIL_BOUNDARY=="); at != std::string::npos;
             at = sent.find("\r\n--==MAIL_BOUNDARY==", at + 1))
            ++n;
        EXPECT_EQ(n, 2u) << row.what << sent;
        if (std::string(row.encoding) != "base64") {
            EXPECT_NE(sent.find("\r\n\r\n" + row.text + "\r\n"), std::string::npos) << row.what;
        }
    }
}

// The server's 250 after the message is the mail's result: what becomes of
// QUIT after it (no reply, a closed or a reset connection) leaves it 0.
TEST(SmtpDialogue, QuitCannotUndoATakenMail) {
    const std::string text = "seen\r\nby the server";
    const struct {
        const char* what;
        EQuit quit;
    } rows[] = {
        {"221", EQuit::ANSWER},
        {"no reply", EQuit::SILENT},
        {"closed", EQuit::CLOSE},
        {"reset", EQuit::RESET},
    };
    for (auto& row : rows) {
        CSmtpScriptServer server(row.quit);
        EXPECT_EQ(RunJob(server.Port(), text.c_str()), 0) << row.what;
        EXPECT_NE(server.Message().find(text), std::string::npos) << row.what;
    }
}

// The 250 is awaited from when the server holds the whole message: one
// that the client's system still holds for more than the reply time-out
// when it has been written (a server reading slowly through a small
// window) is taken whole with result 0, and so is one that a server reads
// a few KiB at a time with pauses longer than the time the server's
// system may leave a question unanswered (an upload rate limit: the window
// stays closed, the system answers every probe). A server that stops
// reading fails the mail with a time-out once its window has been closed
// for the job's final reply wait, not before, and never gets the end of
// the message, so it cannot take the mail when it reads on. The client's
// clock runs ten times fast here, so its 10 s take 1 s.
TEST(SmtpDialogue, ReplyWaitStartsWhenTheServerHoldsTheMessage) {
    constexpr uint64_t FAST = 10;
    constexpr size_t RATE = 128 * 1024;
    constexpr size_t BURST = 16 * 1024;
    constexpr unsigned GAP_MS = 1500;
    constexpr uint32_t PROGRAM_MS = 40000;  // 4 s of real time
    static_assert(GAP_MS * FAST > ZANNET_STANDSTILL_MS + 4000);
    static_assert(PROGRAM_MS > 2 * GAP_MS * FAST);
    zantest::CFastTickClock fast(FAST);
    // Six seconds of the server's reading: more than twice the time-out.
    std::string text;
    for (int i = 0; text.size() < 6 * RATE; ++i)
        text += "line " + std::to_string(i) + " of a long text part\r\n";
    // Three bursts.
    const std::string burstText = text.substr(0, 3 * BURST - 200);
    struct {
        const char* what;
        const std::string& text;
        size_t rate;
        unsigned gapMs;
        bool stalled;
        int expect;
        uint64_t leastMs, mostMs;  // real time from the start to the result
    } rows[] = {
        {"slow reader", text, RATE, 0, false, 0, 0, 60000},
        {"reader in bursts", burstText, BURST, GAP_MS, false, 0, 0, 60000},
        {"stalled reader", text, RATE, 0, true, ZAN_SOCKET_ERR_TIMEOUT, PROGRAM_MS / FAST,
         PROGRAM_MS / FAST + 8000},
    };
    for (auto& row : rows) {
        CSmtpScriptServer server(EQuit::ANSWER, row.rate, row.stalled, EEnd::AT_ONCE, row.gapMs);
        const uint64_t start = CZanTime::GetSteadyMS();
        EXPECT_EQ(RunJob(server.Port(), row.text.c_str(), PROGRAM_MS), row.expect) << row.what;
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        EXPECT_GE(took, row.leastMs) << row.what;
        EXPECT_LE(took, row.mostMs) << row.what;
        server.Release();
        ASSERT_TRUE(zantest::WaitFor([&] { return server.Ended(); }, std::chrono::seconds(30)))
            << row.what;
        if (row.expect == 0) {
            EXPECT_NE(server.Message().find("\r\n\r\n" + row.text + "\r\n"), std::string::npos)
                << row.what << ": " << server.Message().size() << " bytes taken";
        } else {
            EXPECT_TRUE(server.Message().empty()) << row.what << ": the server got the end of "
                                                  << server.Message().size() << " bytes";
        }
    }
}

// Once the server holds the whole message, its 250 may come long after (a
// content filter, a virus scan): a late one decides the mail (0, taken
// once), not the commands' reply time-out. A server that never answers
// is let go at the end of the final wait, one that closes or resets the
// connection at once; either may have taken the mail, and the result says
// so. The next mail in the queue goes out every time.
// The client's clock runs five times fast: the 250 that comes
// LATE_REPLY_MS late is three times that late for it, past the commands'
// 10 s.
TEST(SmtpDialogue, FinalReplyIsAwaitedOnceTheServerHoldsTheMessage) {
    constexpr uint64_t FAST = 5;
    constexpr uint32_t SHORT_WAIT_MS = 20000;  // 4 s of real time
    static_assert(LATE_REPLY_MS * FAST > ZANNET_REPLY_TIMEOUT_MS + 4000);
    struct {
        const char* what;
        EEnd end;
        uint32_t finalWaitMs;  // 0: the job's own
        int expect;
        uint64_t leastMs, mostMs;  // real time from queueing to the result
    } rows[] = {
        {"250 15 s late", EEnd::LATE, 0, 0, LATE_REPLY_MS, 30000},
        {"no reply", EEnd::NEVER, SHORT_WAIT_MS, ZANSMTP_ERR_UNANSWERED, SHORT_WAIT_MS / FAST,
         SHORT_WAIT_MS / FAST + 8000},
        {"closed without a reply", EEnd::CLOSE, 0, ZANSMTP_ERR_UNANSWERED, 0, 8000},
        {"reset", EEnd::RESET, 0, ZANSMTP_ERR_UNANSWERED, 0, 8000},
    };
    const std::string text = "held back\r\nby a scan";
    zantest::CFastTickClock fast(FAST);
    struct tag_Restore {
        ~tag_Restore() { IZanSmtpClient::Invalidate(); }
    } restore;
    for (auto& row : rows) {
        CSmtpScriptServer server(EQuit::ANSWER, 0, false, row.end), next(EQuit::ANSWER);
        ASSERT_EQ(IZanSmtpClient::Initialize(0), 0);
        CResultListener l;
        IZanSmtpClient::Instance()->Attach(&l, l.Handler());
        const uint64_t start = CZanTime::GetSteadyMS();
        QueueMail(server.Port(), text.c_str(), row.finalWaitMs);
        QueueMail(next.Port(), "next");
        ASSERT_TRUE(l.WaitCount(1)) << row.what;
        const uint64_t took = CZanTime::GetSteadyMS() - start;
        ASSERT_TRUE(l.WaitCount(2)) << row.what;
        IZanSmtpClient::Invalidate();
        const auto results = l.Results();
        EXPECT_EQ(results[0].result, row.expect) << row.what;
        EXPECT_EQ(results[1].result, 0) << row.what;
        EXPECT_GE(took, row.leastMs) << row.what;
        EXPECT_LE(took, row.mostMs) << row.what;
        EXPECT_NE(server.Message().find(text), std::string::npos) << row.what;
        EXPECT_NE(next.Message().find("next"), std::string::npos) << row.what;
    }
}

// A stop request ends the job at once, and its result tells the host what
// the server can have: stopped before the end of the message went out, the
// mail is not sent (-1) and the server never gets the end; stopped while
// the server holds the whole message and its answer is still to come (a
// scan before the 250), the server may take the mail, and the result says
// so rather than -1, on which a host would send it again.
TEST(SmtpDialogue, StopTellsAMailNotSentFromOneTheServerMayHave) {
    // More than the systems' buffers on both sides hold: the job is still
    // in the message when the server holds its first bytes.
    std::string large;
    while (large.size() < (16u << 20)) large += "a line of a long text part, sent in full\r\n";
    struct {
        const char* what;
        bool held;  // the server reads nothing of the message until released
        EEnd end;
        const std::string text;
        int expect;
        bool ended;  // the server got the end of the message
    } rows[] = {
        {"in mid-message", true, EEnd::AT_ONCE, large, ZAN_ERR_FAIL, false},
        {"answer held back", false, EEnd::NEVER, "held back\r\nby a scan", ZANSMTP_ERR_UNANSWERED,
         true},
    };
    for (auto& row : rows) {
        CSmtpScriptServer server(EQuit::ANSWER, 0, row.held, row.end);
        ASSERT_EQ(IZanSmtpClient::Initialize(0), 0);
        CResultListener l;
        IZanSmtpClient::Instance()->Attach(&l, l.Handler());
        QueueMail(server.Port(), row.text.c_str());
        ASSERT_TRUE(zantest::WaitFor(
            [&] { return row.held ? server.HoldsMessageBytes() : !server.Message().empty(); },
            std::chrono::seconds(30)))
            << row.what;
        const uint64_t start = CZanTime::GetSteadyMS();
        IZanSmtpClient::Invalidate();
        EXPECT_LE(CZanTime::GetSteadyMS() - start, 5000u) << row.what;
        ASSERT_EQ(l.Results().size(), 1u) << row.what;
        EXPECT_EQ(l.Results()[0].result, row.expect) << row.what;
        // Whatever the client's system still held reaches the server.
        server.Release();
        ASSERT_TRUE(zantest::WaitFor([&] { return server.Ended(); }, std::chrono::seconds(30)))
            << row.what;
        EXPECT_EQ(!server.Message().empty(), row.ended) << row.what;
    }
}
