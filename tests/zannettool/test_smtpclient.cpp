// Mail jobs against the real aiosmtpd of scripts/services.d/30-smtp.sh, plain
// and over TLS; every stored mail is read back with Python's email parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clip.h"
#include "nettest.h"
#include "zancore.h"
#include "zansmtpclient.h"

namespace {

// The server's two ports, login and file locations, all read from the environment by ReadServer; a
// port stays 0 until it is read.
struct tag_Server {
    unsigned short plain = 0, tls = 0;
    std::string user, pass, ca, maildir;
};

// Returns false, leaving s as it was, when any of the six variables is unset; callers hand the
// result to ZAN_REQUIRE before touching the server.
bool ReadServer(tag_Server& s) {
    const char* names[] = {"ZAN_SMTP_PORT", "ZAN_SMTPS_PORT", "ZAN_SMTP_USER",
                           "ZAN_SMTP_PASS", "ZAN_SMTP_CA",    "ZAN_SMTP_MAILDIR"};
    for (const char* n : names)
        if (!getenv(n)) return false;
    // The values go in member order: plain, tls, user, pass, ca, maildir. atoi gives 0 for text
    // that is no number, and the cast wraps values above 65535, so 70000 becomes port 4464.
    s = {(unsigned short)atoi(getenv(names[0])),
         (unsigned short)atoi(getenv(names[1])),
         getenv(names[2]),
         getenv(names[3]),
         getenv(names[4]),
         getenv(names[5])};
    return true;
}

// The client trusts the system's store besides the CA file it is given; for
// these tests the system's store is the test CA alone. OpenSSL reads the
// whole system bundle on every connection, which took about half a second
// a handshake under the sanitizers, and no check here depends on it. Set
// and cleared while no client thread runs.
void TrustOnlyTheTestCa(const tag_Server& s) {
    // The last argument 1 overwrites any value already set, so a value from the surrounding
    // environment is replaced for the test.
    setenv("SSL_CERT_FILE", s.ca.c_str(), 1);
}
void TrustTheSystemStoreAgain() {
    unsetenv("SSL_CERT_FILE");
}

// Finds the stored mail with the given subject, parses it and writes each
// part's decoded payload to a file of its own. One tab-separated line per
// fact: defects, long lines, headers, then one line per part.
const char* const MAIL_READER = R"PY(
import email, email.parser, email.policy, email.utils, glob, os, sys
maildir, subject, out = sys.argv[1:4]
for path in sorted(glob.glob(os.path.join(maildir, "*.eml"))):
    with open(path, "rb") as f:
        start = f.read(16384)
    head = email.parser.BytesHeaderParser(policy=email.policy.default).parsebytes(start)
    if str(head["subject"]) != subject:
        continue
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = list(msg.defects)
    for part in msg.walk():
        defects += part.defects
    print("defects\t%d\t%s" % (len(defects), " ".join(type(d).__name__ for d in defects)))
    print("longlines\t%d" % sum(1 for l in raw.split(b"\r\n") if len(l) > 998))
    # RFC 2047: a header line holding an encoded word is at most 76 long.
    header = raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    print("wordlines\t%d" % sum(1 for l in header if b"=?" in l and len(l) > 76))
    print("from\t%s" % msg["from"])
    print("to\t%s" % msg["to"])
    print("date\t%d" % (email.utils.parsedate_to_datetime(str(msg["date"])) is not None))
    print("type\t%s" % msg.get_content_type())
    # Base64 bodies: one continuous text, full 76-character lines, padding
    # only at its very end.
    b64bad = 0
    for part in msg.iter_parts():
        if str(part.get("Content-Transfer-Encoding", "")).lower() != "base64":
            continue
        lines = [l for l in part.get_payload().splitlines() if l]
        text = "".join(lines)
        if any(len(l) != 76 for l in lines[:-1]) or "=" in text.rstrip("="):
            b64bad += 1
    print("b64bad\t%d" % b64bad)
    for i, part in enumerate(msg.iter_parts()):
        p = os.path.join(out, "part%d" % i)
        open(p, "wb").write(part.get_payload(decode=True) or b"")
        print("part\t%s\t%s\t%s" % (part.get_content_type(), part.get_filename() or "-", p))
    sys.exit(0)
sys.exit("no mail with subject %r" % subject)
)PY";

// One part as the reader reported it: its content type, its filename or "-" when it has none, and
// the decoded bytes read back from the file the reader wrote.
struct tag_Part {
    std::string type, filename, bytes;
};

// The reader's output for one mail; found is true only when the reader exited with status 0, that
// is, when a mail with the subject was stored.
struct tag_Mail {
    bool found = false;
    std::map<std::string, std::string> facts;  // first column -> the rest of the line
    std::vector<tag_Part> parts;
};

// Empty fields between two tabs are kept, but a trailing empty field is not, and an empty line
// gives no columns: "defects\t0\t" yields {"defects", "0"}.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    return cols;
}

// Drops every trailing CR and LF, not just one line end, so "a\r\n\r\n" becomes "a"; where the
// expected text itself ends in line ends, both sides are stripped before comparing.
std::string StripLineEnds(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// Builds a job with everything but contents; the caller adds those.
IZanSmtpConn* NewJob(const tag_Server& srv, bool tls, const std::string& subject) {
    IZanNetClientConn* conn = nullptr;
    EXPECT_EQ(IZanSmtpClient::Instance()->CreateConn(conn, 0), 0);
    auto* job = static_cast<IZanSmtpConn*>(conn);
    job->SetUseDefault(false);
    EXPECT_EQ(job->SetServer("localhost", tls ? srv.tls : srv.plain), 0);
    EXPECT_EQ(job->SetUserPasswd(srv.user.c_str(), srv.pass.c_str()), 0);
    EXPECT_EQ(job->SetSender("camera@fleet.example"), 0);
    EXPECT_EQ(job->AddReceiver("ops@fleet.example"), 0);
    EXPECT_EQ(job->SetHostName("recorder-7"), 0);
    EXPECT_EQ(job->SetSubject(subject.c_str()), 0);
    job->SetMailSSL(tls);
    job->SetPlainLogin(!tls);
    return job;
}

// Each test runs twice, once against the plain port (false) and once over TLS (true).
class SmtpMail : public ::testing::TestWithParam<bool> {
protected:
    // SSL_CERT_FILE is changed before Initialize so no client thread runs while it changes, and
    // the listener is attached before any Send. m_tag joins the pid and the test name so subjects
    // stay unique in a maildir shared across runs.
    void SetUp() override {
        ZAN_REQUIRE(ReadServer(m_server), "SMTP server (ZAN_SMTP_*)");
        TrustOnlyTheTestCa(m_server);
        ASSERT_EQ(IZanSmtpClient::Initialize(0), 0);
        ASSERT_EQ(IZanSmtpClient::Instance()->Attach(&m_listener, m_listener.Handler()), 0);
        CZanSocketTCP::SetDefaultSslCaFile(m_server.ca.c_str());
        m_dir = m_tmp.Path();
        WriteFile(m_dir + "/read.py", MAIL_READER);
        m_tag = std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // The client is invalidated first, so its threads are gone before the CA file and
    // SSL_CERT_FILE are reset.
    void TearDown() override {
        IZanSmtpClient::Invalidate();
        CZanSocketTCP::SetDefaultSslCaFile(nullptr);
        TrustTheSystemStoreAgain();
    }

    // Counts the results before sending and waits for one more, so the result returned is the
    // newest one, the one for this job.
    int Run(IZanSmtpConn* job) {
        size_t before = m_listener.Results().size();
        EXPECT_EQ(IZanSmtpClient::Instance()->Send(job), 0);
        EXPECT_TRUE(m_listener.WaitCount(before + 1));
        return m_listener.Results().back().result;
    }

    // The reader exits non-zero when no mail has the subject, which sets found to false. A "part"
    // line must have four columns and its bytes come from the named file; any other line with at
    // least two columns keeps only its second column, so "defects\t2\tA B" stores "2".
    tag_Mail Read(const std::string& subject) {
        tag_Mail mail;
        int status = 0;
        std::string out = RunCommand("/usr/bin/python3 '" + m_dir + "/read.py' '" +
                                         m_server.maildir + "' '" + subject + "' '" + m_dir + "'",
                                     status);
        mail.found = status == 0;
        std::stringstream ss(out);
        std::string line;
        while (std::getline(ss, line)) {
            auto cols = SplitTabs(line);
            if (cols.empty()) continue;
            if (cols[0] == "part" && cols.size() == 4) {
                tag_Part p{cols[1], cols[2], ""};
                ReadFile(cols[3], p.bytes);
                mail.parts.push_back(p);
            } else if (cols.size() >= 2) {
                mail.facts[cols[0]] = cols[1];
            }
        }
        // Every mail the tests send is held to the header line limits.
        if (mail.found) {
            // Counts header lines that hold an encoded word and run past 76 characters; any such
            // line fails every test that reads a mail back.
            EXPECT_EQ(mail.facts["wordlines"], "0") << subject;
        }
        return mail;
    }

    tag_Server m_server;
    CResultListener m_listener;
    zantest::TempDir m_tmp{"zansmtptest"};
    // m_dir holds read.py and the part files part0, part1 and so on, which each Read overwrites.
    std::string m_dir, m_tag;
};

TEST_P(SmtpMail, TextPartsAndAttachmentsArriveIntact) {
    const bool tls = GetParam();
    // Long enough to need several encoded words, with characters of two,
    // three and four bytes across the cuts.
    const std::string subject =
        "Alarm ✓ Kamera Größe 警报 🚨 " + m_tag + " — Bewegung erkannt im Flur";
    // The lines "." and "..two dots" must survive dot-stuffing and come back unchanged.
    const std::string clean = "first line\r\n.\r\n..two dots\r\nlast line";
    std::string rough = "bare\nLF\n.\n";
    // Bare LFs and a 1500-character line, longer than the 998 a mail line may be, so the check of
    // longlines against 0 needs the client to encode this text.
    rough += std::string(1500, 'w') + "\r\nend";
    // 70001 bytes leave a remainder of 2 when divided by 3, so the base64 text ends in one "=",
    // which b64bad accepts only at the very end.
    const std::string binary = BinaryPattern(70001, 11);
    const std::string big = BinaryPattern(5u << 20, 12);
    WriteFile(m_dir + "/every byte.bin", binary);
    // An empty attachment: the reader writes b"" when there is no payload, and the expected bytes
    // are the empty string.
    WriteFile(m_dir + "/empty", "");
    WriteFile(m_dir + "/Größe.dat", big);

    IZanSmtpConn* job = NewJob(m_server, tls, subject);
    ASSERT_EQ(job->AddContentMimeText(clean.c_str()), 0);
    ASSERT_EQ(job->AddContentMimeText(rough.c_str()), 0);
    // Attachments follow the two texts, and the expected parts below keep that order.
    for (const char* name : {"every byte.bin", "empty", "Größe.dat"})
        ASSERT_EQ(
            job->AddContentAttachment(new IZanNetFileSendGeneral((m_dir + "/" + name).c_str())), 0);
    ASSERT_EQ(Run(job), 0);

    tag_Mail mail = Read(subject);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.facts["defects"], "0");
    EXPECT_EQ(mail.facts["longlines"], "0");
    EXPECT_EQ(mail.facts["b64bad"], "0");
    EXPECT_EQ(mail.facts["from"], "camera@fleet.example");
    EXPECT_EQ(mail.facts["to"], "ops@fleet.example");
    EXPECT_EQ(mail.facts["date"], "1");
    EXPECT_EQ(mail.facts["type"], "multipart/mixed");
    struct {
        const char* type;
        const char* filename;
        const std::string* bytes;
    } expect[] = {
        {"text/plain", "-", &clean},
        {"text/plain", "-", &rough},
        {"application/octet-stream", "every byte.bin", &binary},
        {"application/octet-stream", "empty", nullptr},
        {"application/octet-stream", "Größe.dat", &big},
    };
    ASSERT_EQ(mail.parts.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        EXPECT_EQ(mail.parts[i].type, expect[i].type) << i;
        EXPECT_EQ(mail.parts[i].filename, expect[i].filename) << i;
        const std::string want = expect[i].bytes ? *expect[i].bytes : std::string();
        // A text part ends with line ends of its own; the bytes before them
        // must be the text.
        const std::string& got = mail.parts[i].bytes;
        // Parts 0 and 1 are the texts and may end in line ends of their own; the attachments must
        // match byte for byte.
        if (i < 2)
            EXPECT_TRUE(StripLineEnds(got) == want) << i << ": " << got.substr(0, 200);
        else
            EXPECT_TRUE(got == want) << i << ": " << got.size() << " bytes";
    }
}

// A live stream hands the attachment pieces of any length; the base64 text
// still runs on across them, padded only at its end.
TEST_P(SmtpMail, LiveAttachmentIsOneContinuousBase64Text) {
    const std::string subject = "live " + m_tag;
    const std::string stream = "mail-" + m_tag;
    // Each frame the producer puts is expected back, in clip.Plain(), as the single attachment's
    // decoded bytes.
    tag_Clip clip = MakeClip(40, 5);
    IZanStreamSource* src = nullptr;
    ASSERT_EQ(IZanStreamSource::Create(&src, stream.c_str()), 0);
    IZanSmtpConn* job = NewJob(m_server, GetParam(), subject);
    ASSERT_EQ(job->AddContentAttachment(new IZanNetFileSendVideo(stream.c_str(), "clip.raw")), 0);
    std::thread producer([&] {
        // Waits, up to 60000 polls of 1 ms, until the job is listening on the stream, so no frame
        // is put before the job reads.
        for (int w = 0; w < 60000 && src->GetListeningCount() == 0; ++w) usleep(1000);
        for (CPacket* f : clip.frames) {
            EXPECT_EQ(src->WaitRoom(60000), 0);
            src->PutFrame(f);
        }
        src->End();
    });
    // Run blocks on the test thread while the producer feeds the stream; the join comes before
    // Release so src is not released while the producer still uses it.
    int r = Run(job);
    producer.join();
    src->Release();
    ASSERT_EQ(r, 0);
    tag_Mail mail = Read(subject);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.facts["defects"], "0");
    EXPECT_EQ(mail.facts["b64bad"], "0");
    ASSERT_EQ(mail.parts.size(), 1u);
    EXPECT_TRUE(mail.parts[0].bytes == clip.Plain()) << mail.parts[0].bytes.size();
    clip.Free();
}

// Each failure gives a negative result, the listener hears it, and no mail
// is stored.
TEST_P(SmtpMail, FailuresEndTheJobWithoutAMail) {
    // Each row spoils an otherwise good job in one way, and the result must be the row's expect.
    const bool tls = GetParam();
    struct {
        const char* what;
        void (*spoil)(IZanSmtpConn* job, const std::string& dir);
        int expect;
    } rows[] = {
        {"wrong password",
         [](IZanSmtpConn* j, const std::string&) { j->SetUserPasswd("zanmail", "nope"); }, -1},
        {"every receiver refused",
         [](IZanSmtpConn* j, const std::string&) {
             // SetReceiver replaces the list NewJob built, so this refused address is the only
             // receiver left.
             const char* only[] = {"refused-1@fleet.example"};
             j->SetReceiver(only, 1);
         },
         -1},
        {"attachment missing",
         [](IZanSmtpConn* j, const std::string& dir) {
             // A missing attachment gives ZAN_ERR_NOFILE rather than -1.
             j->AddContentAttachment(new IZanNetFileSendGeneral((dir + "/not-there").c_str()));
         },
         ZAN_ERR_NOFILE},
        {"credentials over plain without leave",
         [](IZanSmtpConn* j, const std::string&) {
             // Plain transport with plain login not allowed: the job may not send the credentials
             // and ends with -1.
             j->SetMailSSL(false);
             j->SetPlainLogin(false);
         },
         -1},
    };
    // Each row has its own subject, so finding no stored mail shows that this row's job sent none.
    for (auto& row : rows) {
        const std::string subject = std::string(row.what) + " " + m_tag;
        IZanSmtpConn* job = NewJob(m_server, tls, subject);
        job->AddContentMimeText("body");
        row.spoil(job, m_dir);
        EXPECT_EQ(Run(job), row.expect) << row.what;
        EXPECT_FALSE(Read(subject).found) << row.what;
    }
}

// An attachment that is no regular file fails the job at once, as a
// missing one does, and no mail goes out.
TEST_P(SmtpMail, SpecialFileAttachmentFailsAtOnce) {
    // Each name and path from zantest::OddFiles is a file that is not a regular one; every one
    // must fail the same way a missing file does.
    for (const auto& [what, path] : zantest::OddFiles(m_tmp)) {
        const std::string subject = "odd " + what + " " + m_tag;
        IZanSmtpConn* job = NewJob(m_server, GetParam(), subject);
        job->AddContentMimeText("body");
        ASSERT_EQ(job->AddContentAttachment(new IZanNetFileSendGeneral(path.c_str())), 0);
        int r = 0;
        // Generous: the job logs in first, on a loaded machine.
        EXPECT_TRUE(zantest::ReturnsWithin(m_tmp, std::chrono::seconds(20), [&] { r = Run(job); }))
            << what;
        EXPECT_EQ(r, ZAN_ERR_NOFILE) << what;
        EXPECT_FALSE(Read(subject).found) << what;
    }
}

// One receiver of two is refused, yet the mail is stored and its To header still names both, in
// the order they were added.
TEST_P(SmtpMail, OneRefusedReceiverDoesNotStopTheMail) {
    const std::string subject = "partly " + m_tag;
    IZanSmtpConn* job = NewJob(m_server, GetParam(), subject);
    ASSERT_EQ(job->AddReceiver("refused-2@fleet.example"), 0);
    job->AddContentMimeText("body");
    ASSERT_EQ(Run(job), 0);
    tag_Mail mail = Read(subject);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.facts["to"], "ops@fleet.example, refused-2@fleet.example");
}

// Sixteen receivers of the longest addresses allowed still give header
// lines a mail may carry, and a text holding the boundary line stays one
// part.
TEST_P(SmtpMail, LongReceiverListsAndBoundaryLinesStayWithinTheirPlaces) {
    const std::string subject = "hostile " + m_tag;
    IZanSmtpConn* job = NewJob(m_server, GetParam(), subject);
    std::vector<std::string> to = {"ops@fleet.example"};
    const std::string domain =
        std::string(58, 'd') + "." + std::string(58, 'e') + "." + std::string(58, 'f') + ".example";
    for (int i = 1; i < 16; ++i) {
        to.push_back(std::string(64 - 2, 'a') + (char)('a' + i) + "z@" + domain);
        ASSERT_EQ(job->AddReceiver(to.back().c_str()), 0);
    }
    // "--==MAIL_BOUNDARY==" is the delimiter the client uses between parts, so a text that holds
    // it must not split into more parts.
    const std::string text = "before\r\n--==MAIL_BOUNDARY==\r\nafter Größe\r\n";
    ASSERT_EQ(job->AddContentMimeText(text.c_str()), 0);
    ASSERT_EQ(job->AddContentMimeText("second"), 0);
    ASSERT_EQ(Run(job), 0);

    tag_Mail mail = Read(subject);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.facts["defects"], "0");
    EXPECT_EQ(mail.facts["longlines"], "0");
    std::string list;
    // The expected To header lists every address joined by ", ".
    for (const std::string& a : to) list += (list.empty() ? "" : ", ") + a;
    EXPECT_EQ(mail.facts["to"], list);
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(StripLineEnds(mail.parts[0].bytes), StripLineEnds(text));
    EXPECT_EQ(StripLineEnds(mail.parts[1].bytes), "second");
}

// The parameter names the instances: false is "plain", true is "tls".
INSTANTIATE_TEST_SUITE_P(Transport, SmtpMail, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "tls" : "plain");
                         });

// The certificate names "localhost" only: a job that connects by address
// is refused at the handshake.
TEST(SmtpTls, CertificateForAnotherNameIsRefused) {
    tag_Server srv;
    ZAN_REQUIRE(ReadServer(srv), "SMTP server (ZAN_SMTP_*)");
    TrustOnlyTheTestCa(srv);
    CZanSocketTCP::SetDefaultSslCaFile(srv.ca.c_str());
    ASSERT_EQ(IZanSmtpClient::Initialize(0), 0);
    CResultListener l;
    IZanSmtpClient::Instance()->Attach(&l, l.Handler());
    IZanSmtpConn* job = NewJob(srv, true, "wrong name");
    // By address the name no longer matches the certificate, which names "localhost" only.
    job->SetServer("127.0.0.1", srv.tls);
    job->AddContentMimeText("body");
    ASSERT_EQ(IZanSmtpClient::Instance()->Send(job), 0);
    ASSERT_TRUE(l.WaitCount(1));
    // The client is invalidated and trust reset before the result is checked, so a failing check
    // leaves no client thread running.
    IZanSmtpClient::Invalidate();
    CZanSocketTCP::SetDefaultSslCaFile(nullptr);
    TrustTheSystemStoreAgain();
    EXPECT_EQ(l.Results()[0].result, ZAN_SOCKET_ERR_TLS);
}

TEST(SmtpConn, SettersRefuseWhatWouldBreakTheDialogueOrTheHeader) {
    // A job built directly needs no client; each setter returns -4 when it refuses a value.
    IZanSmtpConn job;
    struct {
        const char* address;
        bool valid;
    } addresses[] = {
        {"ops@fleet.example", true},
        {"a@b", true},
        {"@", false},
        {"name@", false},
        {"@host", false},
        {"no-at-sign", false},
        {"a@b@c", false},
        {"a b@c", false},
        {"a@b\r\nRCPT TO:<x@y>", false},
        {"<a@b>", false},
        {"a@b,c@d", false},
        {"", false},
    };
    for (auto& row : addresses) {
        // A valid address has exactly one "@" with text on both sides and no space, line end,
        // angle bracket or comma; the empty string is refused.
        EXPECT_EQ(IZanSmtpConn::CheckMailAddress(row.address), row.valid) << row.address;
        EXPECT_EQ(job.SetSender(row.address), row.valid ? 0 : -4) << row.address;
    }
    // A host name with a line end or a space is refused, so it cannot add a command or split the
    // HELO line.
    EXPECT_EQ(job.SetHostName("host\r\nDATA"), -4);
    EXPECT_EQ(job.SetHostName("two words"), -4);
    EXPECT_EQ(job.SetHostName("recorder-7.local"), 0);
    EXPECT_EQ(job.SetSubject("a\r\nBcc: x@y"), -4);
    EXPECT_EQ(job.AddContentMimeText(""), -4);
    auto* bad = new IZanNetFileSendGeneral("/tmp/a\r\nb");
    EXPECT_EQ(job.AddContentAttachment(bad), -4);
    delete bad;

    // Sixteen receivers are taken; the seventeenth is refused with -8.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(job.AddReceiver("r@x"), 0);
    EXPECT_EQ(job.AddReceiver("r@x"), -8);
    const char* mixed[20];
    // Every third entry is "bad". Among the first 16, indices 0, 3, 6, 9, 12 and 15 are bad, which
    // leaves the 10 valid ones counted below.
    for (int i = 0; i < 20; ++i) mixed[i] = (i % 3 == 0) ? "bad" : "ok@x";
    EXPECT_EQ(job.SetReceiver(mixed, 20), 0);
    EXPECT_EQ(job.GetReceivers()->size(), 10u);  // the valid ones among the first 16
    const char* none[] = {"bad", "worse"};
    // A list with no valid address returns -1 and leaves the earlier receivers in place.
    EXPECT_EQ(job.SetReceiver(none, 2), -1);
    EXPECT_EQ(job.GetReceivers()->size(), 10u);
}

TEST(SmtpClient, SingletonLifecycle) {
    // Invalidate with no instance returns 0. A second Initialize returns -7 and keeps the first
    // instance, and after Invalidate Instance is null.
    EXPECT_EQ(IZanSmtpClient::Invalidate(), 0);
    ASSERT_EQ(IZanSmtpClient::Initialize(0), 0);
    IZanSmtpClient* first = IZanSmtpClient::Instance();
    EXPECT_EQ(IZanSmtpClient::Initialize(3), -7);
    EXPECT_EQ(IZanSmtpClient::Instance(), first);
    EXPECT_EQ(IZanSmtpClient::Invalidate(), 0);
    EXPECT_EQ(IZanSmtpClient::Instance(), nullptr);
}

}  // namespace
