// The mail job's exact dialogue against a scripted server: what it sends,
// which replies end it, and how the mail data is framed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nettest.h"
#include "zantest/scriptpeer.h"
#include "zansmtpclient.h"

namespace {

const char* const USER64 = "dQ==";      // "u"
const char* const PASS64 = "c2VjcmV0";  // "secret"

int RunJob(unsigned short port, const char* text) {
    IZanSmtpClient::Initialize(0);
    CResultListener l;
    IZanSmtpClient::Instance()->Attach(&l, l.Handler());
    IZanNetClientConn* conn = nullptr;
    IZanSmtpClient::Instance()->CreateConn(conn, 0);
    auto* job = static_cast<IZanSmtpConn*>(conn);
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
    l.WaitCount(1);
    IZanSmtpClient::Invalidate();
    return l.Results()[0].result;
}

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
