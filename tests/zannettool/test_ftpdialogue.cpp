// The FTP job's exact dialogue against a scripted server: what it sends,
// which replies end it, and where its data connection goes.
#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace std::string_literals;

#include "nettest.h"
#include "scriptpeer.h"
#include "zanftpclient.h"

namespace {

// Accepts one data connection and keeps what arrives on it.
class CDataSink {
public:
    CDataSink() {
        m_listen = ListenLoopback(m_port);
        m_thread = std::thread([this] {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) return;
            char buf[65536];
            ssize_t n;
            while ((n = recv(c, buf, sizeof(buf), 0)) > 0) m_data.append(buf, (size_t)n);
            close(c);
        });
    }
    ~CDataSink() {
        // Wakes a wait for a connection that never came.
        shutdown(m_listen, SHUT_RDWR);
        Join();
        close(m_listen);
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // The passive reply naming an address that is not the control host: the
    // job must use the control host anyway.
    std::string Reply() const {
        return "227 Entering Passive Mode (10,9,8,7," + std::to_string(m_port >> 8) + "," +
               std::to_string(m_port & 0xFF) + ").\r\n";
    }
    std::string m_data;

private:
    int m_listen;
    unsigned short m_port = 0;
    std::thread m_thread;
};

class CListener : public CResultListener {};

int RunJob(unsigned short port, const char* user, bool anonymous, const std::string& file) {
    IZanFtpClient::Initialize(0);
    CListener l;
    IZanFtpClient::Instance()->Attach(&l, l.Handler());
    IZanNetClientConn* conn = nullptr;
    IZanFtpClient::Instance()->CreateConn(conn, 0);
    auto* ftp = static_cast<IZanFtpConn*>(conn);
    ftp->SetServer("127.0.0.1", port);
    if (user) ftp->SetUserPasswd(user, "secret");
    ftp->SetAnonymous(anonymous);
    ftp->SetDirTransfer("up");
    ftp->SetFile(new IZanNetFileSendGeneral(file.c_str()));
    IZanFtpClient::Instance()->Send(conn);
    l.WaitCount(1);
    IZanFtpClient::Invalidate();
    return l.Results()[0].result;
}

}  // namespace

TEST(FtpDialogue, RepliesDecideTheJob) {
    std::string dir = MakeScratchDir();
    const std::string content = "a\r\nb\0c"s;
    WriteFile(dir + "/f.bin", content);
    const std::string head = "USER u\r\nPASS secret\r\nTYPE I\r\nPWD\r\nCWD up\r\nSIZE f.bin\r\n";
    const std::string login[] = {
        "220-Welcome\r\n220 ready\r\n", "331 pw\r\n", "230 in\r\n", "200 binary\r\n",
        "257 \"/home/u\" is cwd\r\n",   "250 ok\r\n"};
    struct {
        const char* what;
        const char* user;
        bool anonymous;
        std::vector<std::string> tail;  // replies after the login and CWD
        bool passive;                   // the tail continues with PASV and data
        int expect;
        std::string sent;  // commands the job sends
    } rows[] = {
        {"new file",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "226 done\r\n"},
         true,
         0,
         head + "PASV\r\nSTOR f.bin\r\n"},
        {"shorter remote copy",
         "u",
         false,
         {"213 2\r\n", "", "150 go\r\n", "250 done\r\n"},
         true,
         0,
         head + "PASV\r\nAPPE f.bin\r\n"},
        {"refused at the end",
         "u",
         false,
         {"550 none\r\n", "", "150 go\r\n", "451 lost\r\n"},
         true,
         -1,
         head + "PASV\r\nSTOR f.bin\r\n"},
        {"equal remote copy", "u", false, {"213 6\r\n"}, false, 0, head},
        {"SIZE not understood", "u", false, {"500 what\r\n"}, false, -1, head},
        {"STOR refused",
         "u",
         false,
         {"550 none\r\n", "", "553 denied\r\n"},
         true,
         -1,
         head + "PASV\r\nSTOR f.bin\r\n"},
    };
    for (auto& row : rows) {
        CDataSink sink;
        std::vector<std::string> script(std::begin(login), std::end(login));
        for (const std::string& r : row.tail) script.push_back(r.empty() ? sink.Reply() : r);
        std::string sent;
        int result;
        {
            CScriptPeer peer(script);
            result = RunJob(peer.Port(), row.user, row.anonymous, dir + "/f.bin");
            for (int i = 0; i < 200 && peer.Received().size() < row.sent.size(); ++i) usleep(5000);
            sent = peer.Received();
        }
        EXPECT_EQ(result, row.expect) << row.what;
        EXPECT_EQ(sent, row.sent) << row.what;
        if (!row.passive) continue;
        sink.Join();
        if (row.expect == 0 || row.tail.back() == "451 lost\r\n") {
            std::string expect =
                row.sent.find("APPE") != std::string::npos ? content.substr(2) : content;
            EXPECT_EQ(sink.m_data, expect) << row.what;
        }
    }
    RemoveTree(dir);
}

TEST(FtpDialogue, LoginRules) {
    std::string dir = MakeScratchDir();
    WriteFile(dir + "/f.bin", "x");
    struct {
        const char* user;
        bool anonymous;
        std::vector<std::string> replies;
        std::string sent;
    } rows[] = {
        // No user, or the anonymous flag over a given user: anonymous login.
        {nullptr,
         false,
         {"220 hi\r\n", "331 pw\r\n", "530 no\r\n"},
         "USER anonymous\r\nPASS anonymous\r\n"},
        {"u",
         true,
         {"220 hi\r\n", "331 pw\r\n", "530 no\r\n"},
         "USER anonymous\r\nPASS anonymous\r\n"},
        // A server that wants no password is not what the job expects.
        {"u", false, {"220 hi\r\n", "230 in\r\n"}, "USER u\r\n"},
        // Without binary mode the upload would not be byte-exact: stop.
        {"u",
         false,
         {"220 hi\r\n", "331 pw\r\n", "230 in\r\n", "504 no\r\n"},
         "USER u\r\nPASS secret\r\nTYPE I\r\n"},
    };
    for (auto& row : rows) {
        CScriptPeer peer(row.replies);
        EXPECT_EQ(RunJob(peer.Port(), row.user, row.anonymous, dir + "/f.bin"), -1);
        for (int i = 0; i < 200 && peer.Received().size() < row.sent.size(); ++i) usleep(5000);
        EXPECT_EQ(peer.Received(), row.sent);
    }
    RemoveTree(dir);
}
