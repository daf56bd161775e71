// SMTP mail job and client.
#include "zansmtpclient.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "zanbase64.h"
#include "zansmtpcontent.h"
#include "zantime.h"
#include "zanutil.h"

namespace {

const char* const TRACE_FILE = "src/core/zannettool/zansmtpclient";
constexpr uint32_t LIVE_POLL_MS = 5;
// How long the reply to QUIT is awaited; the mail's result is decided.
constexpr uint32_t QUIT_REPLY_MS = 2000;
// An encoded word holds at most 75 characters (RFC 2047).
constexpr size_t ENCODED_WORD_MAX = 75;
const char* const WORD_OPEN = "=?utf-8?B?";
const char* const WORD_CLOSE = "?=";
constexpr size_t ADDRESS_MAX = 254;

#define SMTP_GUARD(cond, func)                                     \
    do {                                                           \
        if (!(cond)) ZAN_ASSERT_TRACE(TRACE_FILE, func, __LINE__); \
    } while (0)

void ReplaceText(char*& field, const char* value) {
    if (CZanString::IsEqual(field, value)) return;
    free(field);
    field = CZanString::Clone(value);
}

// A host name for HELO/EHLO: printable ASCII without blanks.
bool IsHostName(const char* name) {
    if (CZanString::IsEmpty(name)) return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p)
        if (*p <= 0x20 || *p >= 0x7F || *p == '<' || *p == '>') return false;
    return true;
}

std::string Base64(const char* text) {
    char* out = nullptr;
    int len = 0;
    if (ZANBASE64Encode(&out, &len, text, (int)strlen(text)) != ZAN_OK) return std::string();
    std::string s(out, (size_t)len);
    free(out);
    return s;
}

// "Subject: " and the subject as UTF-8 encoded words, each cut at a
// character boundary and folded onto a line of its own, every line within
// the 76 characters RFC 2047 allows a line that holds encoded words.
std::string SubjectLine(const char* subject) {
    constexpr size_t LINE_MAX_WORDS = 76;
    const size_t frame = strlen(WORD_OPEN) + strlen(WORD_CLOSE);
    std::string line = "Subject:";
    size_t column = line.size();
    const char* p = subject;
    size_t left = strlen(subject);
    while (left > 0) {
        // After the blank before it, the word fills the rest of the line.
        size_t word = LINE_MAX_WORDS - column - 1;
        if (word > ENCODED_WORD_MAX) word = ENCODED_WORD_MAX;
        const size_t room = (word - frame) / 4 * 3;
        size_t n = ZanUtf8Fit(std::string_view(p, left), room);
        // A lone sequence longer than a word's room (not UTF-8) goes whole.
        if (n == 0) n = left < room ? left : room;
        const std::string encoded = WORD_OPEN + Base64(std::string(p, n).c_str()) + WORD_CLOSE;
        line += " " + encoded;
        p += n;
        left -= n;
        if (left > 0) line += "\r\n";
        column = 0;
    }
    return line + "\r\n";
}

// True when the connection on fd has ended (the peer closed or reset it)
// with nothing left to read before that end, looked at without blocking.
bool HasEnded(int fd) {
    char c;
    ssize_t n;
    while ((n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// True when an EHLO reply's text (its lines after the code) names the
// extension keyword.
bool OffersExtension(const std::string& reply, const char* keyword) {
    const size_t k = strlen(keyword);
    size_t line = 0;
    while (line < reply.size()) {
        size_t eol = reply.find('\n', line);
        if (eol == std::string::npos) eol = reply.size();
        // Lines after the first still carry their "250-" or "250 ".
        size_t word = line == 0 ? 0 : line + 4;
        if (word + k <= eol && strncasecmp(reply.c_str() + word, keyword, k) == 0 &&
            (word + k == eol || strchr(" \r", reply[word + k])))
            return true;
        line = eol + 1;
    }
    return false;
}

// "to: " and the receivers separated by commas, folded before an address
// that would carry the line past 78 characters (RFC 5322).
std::string ToLine(const std::vector<char*>& receivers) {
    constexpr size_t LINE_SHOULD = 78;
    std::string head = "to: ";
    size_t column = head.size();
    for (size_t i = 0; i < receivers.size(); ++i) {
        const size_t n = strlen(receivers[i]);
        if (i) {
            head += ',';
            ++column;
            if (column + n > LINE_SHOULD) {
                head += "\r\n ";
                column = 1;
            }
        }
        head += receivers[i];
        column += n;
    }
    return head + "\r\n";
}

}  // namespace

IZanSmtpClient* IZanSmtpClient::s_pInstance = nullptr;

// ---------------------------------------------------------------- job

IZanSmtpConn::IZanSmtpConn(unsigned chunkSize, bool isTest) : IZanNetClientConn(chunkSize, isTest) {
    SetFinalReplyWait(ZANSMTP_FINAL_REPLY_MS);
}

IZanSmtpConn::~IZanSmtpConn() {
    for (IZanSmtpContent* c : m_contents) delete c;
    ClearReceiver(m_pReceivers);
    free(m_pSubject);
    free(m_pSender);
    free(m_pHostName);
}

bool IZanSmtpConn::CheckMailAddress(const char* address) {
    if (CZanString::IsEmpty(address) || strlen(address) > ADDRESS_MAX) return false;
    const char* at = nullptr;
    for (const unsigned char* p = (const unsigned char*)address; *p; ++p) {
        if (*p <= 0x20 || *p == 0x7F || strchr("<>()[]\\,;:\"", *p)) return false;
        if (*p == '@') {
            if (at) return false;
            at = (const char*)p;
        }
    }
    return at && at != address && at[1] != 0;
}

void IZanSmtpConn::ClearReceiver(std::vector<char*>*& list) {
    if (!list) return;
    for (char* r : *list) free(r);
    delete list;
    list = nullptr;
}

int IZanSmtpConn::SetSubject(const char* text) {
    if (CZanString::IsEmpty(text) || HasLineBreak(text)) return ZAN_ERR_ARG;
    ReplaceText(m_pSubject, text);
    return ZAN_OK;
}

int IZanSmtpConn::SetSender(const char* address) {
    if (!CheckMailAddress(address)) return ZAN_ERR_ARG;
    ReplaceText(m_pSender, address);
    return ZAN_OK;
}

int IZanSmtpConn::SetHostName(const char* name) {
    if (!IsHostName(name)) return ZAN_ERR_ARG;
    ReplaceText(m_pHostName, name);
    return ZAN_OK;
}

int IZanSmtpConn::AddReceiver(const char* address) {
    if (!CheckMailAddress(address)) return ZAN_ERR_ARG;
    if (!m_pReceivers) {
        m_pReceivers = new std::vector<char*>();
        m_pReceivers->reserve(ZANSMTP_MAX_RECEIVERS);
    }
    if (m_pReceivers->size() >= ZANSMTP_MAX_RECEIVERS) return ZAN_ERR_FULL;
    m_pReceivers->push_back(CZanString::Clone(address));
    return ZAN_OK;
}

int IZanSmtpConn::SetReceiver(const char** addresses, unsigned count) {
    if (!addresses || count == 0) return ZAN_ERR_ARG;
    auto* list = new std::vector<char*>();
    for (unsigned i = 0; i < count && i < ZANSMTP_MAX_RECEIVERS; ++i)
        if (CheckMailAddress(addresses[i])) list->push_back(CZanString::Clone(addresses[i]));
    if (list->empty()) {
        delete list;
        return ZAN_ERR_FAIL;
    }
    ClearReceiver(m_pReceivers);
    m_pReceivers = list;
    return ZAN_OK;
}

int IZanSmtpConn::SetReceiver(const std::vector<char*>* list) {
    if (!list || list->empty()) return ZAN_ERR_ARG;
    if (list == m_pReceivers) return ZAN_OK;  // its own list: nothing to do
    ClearReceiver(m_pReceivers);
    for (const char* r : *list) AddReceiver(r);
    return ZAN_OK;
}

int IZanSmtpConn::AddContentMimeText(const char* text) {
    if (CZanString::IsEmpty(text)) return ZAN_ERR_ARG;
    m_contents.push_back(new IZanSmtpMimeTextPlain(text, "utf-8"));
    return ZAN_OK;
}

int IZanSmtpConn::AddContentAttachment(IZanNetFileSend* source) {
    if (!source || CZanString::IsEmpty(source->GetFileName()) ||
        HasLineBreak(source->GetFileName()))
        return ZAN_ERR_ARG;
    m_contents.push_back(new IZanSmtpMimeAttachment(source));
    return ZAN_OK;
}

bool IZanSmtpConn::CheckParam() {
    if (!IZanNetClientConn::CheckParam()) return false;
    if (CZanString::IsEmpty(m_pSender) || CZanString::IsEmpty(m_pHostName) ||
        CZanString::IsEmpty(m_pSubject))
        return false;
    if (!m_pReceivers || m_pReceivers->empty() || m_contents.empty()) return false;
    // The password never crosses a plain connection unless the host said so.
    return m_bSsl || m_bPlainLogin;
}

int IZanSmtpConn::SmtpConnect() {
    SMTP_GUARD(!m_pSocket, "IZanSmtpConn::SmtpConnect");
    auto* socket = new CZanSocketTCP();
    socket->SetUseSsl(m_bSsl);
    m_pSocket = socket;
    m_b8BitMime = false;
    int r = OpenConnection(socket, GetHost(), GetPort());
    if (r != ZAN_OK) return r;
    if ((r = RecvResponse("220", nullptr)) != ZAN_OK) return r;
    if ((r = SmtpHello()) != ZAN_OK) return r;
    if (SmtpLogin() == ZAN_OK) return ZAN_OK;
    // Servers that offer AUTH only after EHLO get a second try.
    if ((r = SmtpEhlo()) != ZAN_OK && IsConnectionError(r)) return r;
    return SmtpLogin();
}

int IZanSmtpConn::SmtpHello() {
    int r = SendCommand("HELO", m_pHostName);
    return r == ZAN_OK ? RecvResponse("250", nullptr) : r;
}

int IZanSmtpConn::SmtpEhlo() {
    int r = SendCommand("ehlo", m_pHostName);
    if (r != ZAN_OK) return r;
    CZanString text(0, 5);
    if ((r = RecvResponse("250", &text)) != ZAN_OK) return r;
    m_b8BitMime = OffersExtension(std::string(text.GetBuffer(), text.GetLength()), "8BITMIME");
    return ZAN_OK;
}

int IZanSmtpConn::SmtpLogin() {
    int r = SendCommand("AUTH LOGIN");
    if (r == ZAN_OK) r = RecvResponse("334", nullptr);
    if (r == ZAN_OK) r = SendCommand(Base64(GetUser()).c_str());
    if (r == ZAN_OK) r = RecvResponse("334", nullptr);
    if (r == ZAN_OK) r = SendCommand(Base64(GetPassword()).c_str());
    if (r == ZAN_OK) r = RecvResponse("235", nullptr);
    return r;
}

int IZanSmtpConn::SmtpSendHeader() {
    std::string from = std::string("FROM: <") + m_pSender + ">";
    // Text parts go out 8bit only under the server's 8BITMIME (RFC 6152).
    if (m_b8BitMime) from += " BODY=8BITMIME";
    int r = SendCommand("MAIL", from.c_str());
    if (r == ZAN_OK) r = RecvResponse("250", nullptr);
    if (r != ZAN_OK) return r;
    bool accepted = false;
    for (const char* to : *m_pReceivers) {
        std::string rcpt = std::string("TO: <") + to + ">";
        r = SendCommand("RCPT", rcpt.c_str());
        if (r == ZAN_OK) r = RecvResponse({"250", "251"}, nullptr);
        if (IsConnectionError(r)) return r;
        accepted = accepted || r == ZAN_OK;
    }
    if (!accepted) return ZAN_ERR_FAIL;
    // Every content must be readable before the mail begins: a missing
    // attachment fails the job instead of going out empty.
    for (IZanSmtpContent* c : m_contents) {
        c->Allow8Bit(m_b8BitMime);
        if ((r = c->Start()) != ZAN_OK) return r;
    }
    r = SendCommand("DATA");
    if (r == ZAN_OK) r = RecvResponse("354", nullptr);
    if (r != ZAN_OK) return r;

    m_bLineStart = true;
    std::string head = std::string("from: ") + m_pSender + "\r\n" + ToLine(*m_pReceivers);
    // The mail header's date form (RFC 5322), local time with its offset.
    CZanTime now;
    head += "Date: " + now.ToString(ZANTIME_FMT_MAIL) + "\r\n" + SubjectLine(m_pSubject);
    CZanString mime(0, 5);
    IZanSmtpMime::AppendMimeHeader(&mime);
    head.append(mime.GetBuffer(), mime.GetLength());
    head += "\r\n";
    return SendBody(head.data(), (unsigned)head.size());
}

int IZanSmtpConn::SendBody(const char* data, unsigned length) {
    // Only a "." at the start of a line is doubled; everything else goes
    // out in runs as it is. Pieces may end mid-line: m_bLineStart carries
    // the state to the next piece.
    const char* end = data + length;
    const char* run = data;
    std::string stuffed;
    bool changed = false;
    for (const char* p = data; p < end;) {
        if (m_bLineStart && *p == '.') {
            stuffed.append(run, (size_t)(p - run));
            stuffed += '.';
            run = p;
            changed = true;
        }
        const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!nl) {
            m_bLineStart = false;
            break;
        }
        p = nl + 1;
        m_bLineStart = true;
    }
    if (!changed) return SendAll(m_pSocket, data, length, ZANNET_STANDSTILL_MS);
    stuffed.append(run, (size_t)(end - run));
    return SendAll(m_pSocket, stuffed.data(), (unsigned)stuffed.size(), ZANNET_STANDSTILL_MS);
}

int IZanSmtpConn::SmtpSendContent(IZanSmtpContent* content) {
    CZanString buffer(0, 5);
    if (buffer.AllocBuffer(GetChunkSize()) != ZAN_OK) return ZAN_ERR_FAIL;
    for (;;) {
        if (IsStopped()) return ZAN_ERR_FAIL;
        int r = content->GetData(&buffer, GetChunkSize());
        if (r != ZAN_OK && r != ZAN_ERR_EOF) return r;
        if (r == ZAN_OK && buffer.GetLength() == 0) {
            // A live source with nothing queued yet.
            ZanSleepMS(LIVE_POLL_MS);
            continue;
        }
        int w = SendBody(buffer.GetBuffer(), buffer.GetLength());
        if (w != ZAN_OK) return w;
        if (r == ZAN_ERR_EOF) break;
    }
    int r = SendBody("\r\n", 2);
    if (r != ZAN_OK) return r;
    content->Stop();
    return ZAN_OK;
}

int IZanSmtpConn::SmtpSendEnd() {
    CZanString end(0, 5);
    IZanSmtpMime::AppendMimeEnd(&end);
    int r = SendBody(end.GetBuffer(), end.GetLength());
    // The "." that ends the data is the point after which the server may
    // take the mail whatever becomes of the job, so it goes out only once
    // the server's system holds every byte before it: a job that ends
    // sooner (a stop request, a server gone silent) leaves the server a
    // message without its end, which it drops. Over a slow link the system
    // may still hold many seconds of the message; that is the link's time,
    // not the server's silence. The cost is a round trip a mail.
    if (r == ZAN_OK) r = WaitDelivered(m_pSocket, ZANNET_STANDSTILL_MS);
    if (r != ZAN_OK) return r;
    // A server that ended the connection in the meantime has dropped the
    // message; one that spoke is answered by its reply, read below.
    if (!HasUnread() && HasEnded(m_pSocket->GetHandle())) return ZAN_SOCKET_ERR_IO;
    // The end of data: sent as it is, never stuffed.
    if ((r = SendRequest(".\r\n", 3)) != ZAN_OK) return r;
    // The server's answer decides the mail. It may filter or scan it for
    // minutes first; a job that ends without the answer cannot tell whether
    // the server took it, and says so.
    unsigned code = 0;
    if (RecvFinalResponse(code, nullptr) != ZAN_OK) return ZANSMTP_ERR_UNANSWERED;
    if (code != 250) return ZAN_ERR_FAIL;
    // The server has taken the mail: whatever becomes of QUIT (no reply, a
    // closed or reset connection) cannot change that. Its reply is given a
    // short wait, as the protocol asks, before the connection closes.
    if (SendCommand("QUIT") == ZAN_OK && AwaitReply(QUIT_REPLY_MS)) RecvResponse(code, nullptr);
    delete m_pSocket;
    m_pSocket = nullptr;
    return ZAN_OK;
}

int IZanSmtpConn::SendHead() {
    int r = SmtpConnect();
    return r == ZAN_OK ? SmtpSendHeader() : r;
}

int IZanSmtpConn::SendData() {
    for (IZanSmtpContent* c : m_contents) {
        if (IsStopped()) return ZAN_ERR_FAIL;
        int r = SmtpSendContent(c);
        if (r != ZAN_OK) return r;
    }
    return ZAN_OK;
}

int IZanSmtpConn::SendTail() {
    return SmtpSendEnd();
}

// ---------------------------------------------------------------- client

IZanSmtpClient::IZanSmtpClient(unsigned maxConns) : IZanNetClient("SMTP Client", maxConns) {}

IZanSmtpClient::~IZanSmtpClient() {
    ThreadStop();
    IZanSmtpConn::ClearReceiver(m_pReceivers);
    free(m_pSender);
    free(m_pHostName);
}

int IZanSmtpClient::Initialize(unsigned maxConns) {
    return InitializeInstance(s_pInstance, maxConns);
}

IZanSmtpClient* IZanSmtpClient::Instance() {
    return s_pInstance;
}

int IZanSmtpClient::Invalidate() {
    return InvalidateInstance(s_pInstance);
}

int IZanSmtpClient::SetSender(const char* address) {
    if (!IZanSmtpConn::CheckMailAddress(address)) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    ReplaceText(m_pSender, address);
    return ZAN_OK;
}

int IZanSmtpClient::SetHostName(const char* name) {
    if (!IsHostName(name)) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    ReplaceText(m_pHostName, name);
    return ZAN_OK;
}

int IZanSmtpClient::SetMailSSL(bool on) {
    CZanGuard guard(m_mutex);
    m_bSsl = on;
    return ZAN_OK;
}

int IZanSmtpClient::SetPlainLogin(bool allow) {
    CZanGuard guard(m_mutex);
    m_bPlainLogin = allow;
    return ZAN_OK;
}

int IZanSmtpClient::AddReceiver(const char* address) {
    if (!IZanSmtpConn::CheckMailAddress(address)) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    if (!m_pReceivers) {
        m_pReceivers = new std::vector<char*>();
        m_pReceivers->reserve(ZANSMTP_MAX_RECEIVERS);
    }
    if (m_pReceivers->size() >= ZANSMTP_MAX_RECEIVERS) return ZAN_ERR_FULL;
    m_pReceivers->push_back(CZanString::Clone(address));
    return ZAN_OK;
}

int IZanSmtpClient::SetReceiver(const char** addresses, unsigned count) {
    if (!addresses || count == 0) return ZAN_ERR_ARG;
    auto* list = new std::vector<char*>();
    for (unsigned i = 0; i < count && i < ZANSMTP_MAX_RECEIVERS; ++i)
        if (IZanSmtpConn::CheckMailAddress(addresses[i]))
            list->push_back(CZanString::Clone(addresses[i]));
    if (list->empty()) {
        delete list;
        return ZAN_ERR_FAIL;
    }
    CZanGuard guard(m_mutex);
    IZanSmtpConn::ClearReceiver(m_pReceivers);
    m_pReceivers = list;
    return ZAN_OK;
}

IZanNetClientConn* IZanSmtpClient::NewConn(unsigned chunkSize, bool isTest) {
    return new IZanSmtpConn(chunkSize, isTest);
}

void IZanSmtpClient::CopyDefaults(IZanNetClientConn* conn) {
    // Stops at the first default that is missing: without default
    // receivers the job keeps all of its own mail settings.
    auto* job = static_cast<IZanSmtpConn*>(conn);
    if (job->SetReceiver(m_pReceivers) != ZAN_OK) return;
    if (job->SetSender(m_pSender) != ZAN_OK) return;
    if (job->SetHostName(m_pHostName) != ZAN_OK) return;
    job->SetMailSSL(m_bSsl);
    job->SetPlainLogin(m_bPlainLogin);
}
