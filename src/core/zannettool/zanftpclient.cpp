// FTP upload job and client. Every command goes out alone and its reply is
// read before the next one is sent, as curl and lftp do: servers differ in
// what they make of commands that arrive together (some read only the first
// line of a read, some answer out of order), and no probe for it can be
// told from a job's own replies.
#include "zanftpclient.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zantime.h"

namespace {

constexpr int MKDIR_ATTEMPTS = 4;
constexpr uint32_t LIVE_POLL_MS = 5;
// A kept connection idle longer than this is proved with a NOOP first: the
// server may have dropped it meanwhile.
constexpr uint64_t NOOP_AFTER_IDLE_MS = 250;
// How long a reply is awaited after the data connection broke: a server
// that refuses the rest of a file says so as it ends the connection.
constexpr uint32_t REPLY_AFTER_BREAK_MS = 2000;
// How long the reply to ABOR is awaited before the data connection is
// reset: a server that reads commands during a transfer answers at once;
// one that does not (vsftpd) answers only after the reset.
constexpr uint32_t ABORT_REPLY_MS = 1000;
// The most of a file written to the data connection at once (curl's
// piece).
constexpr unsigned WRITE_PIECE = 0x10000;
const char* const TRACE_FILE = "src/core/zannettool/zanftpclient";
const char* const ANONYMOUS = "anonymous";

#define FTP_GUARD(cond, func)                                      \
    do {                                                           \
        if (!(cond)) ZAN_ASSERT_TRACE(TRACE_FILE, func, __LINE__); \
    } while (0)

// Parses the decimal number at the start of text (leading blanks allowed);
// false when there is none or it overflows.
bool ParseSize(const char* text, unsigned long long& value) {
    while (*text == ' ') ++text;
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    value = strtoull(text, &end, 10);
    return errno == 0 && end != text;
}

// What a server answers a NOOP on a connection that is in step: 200, or
// 500 to 502 when it does not know the command. Anything else (421, or a
// reply no NOOP gets) and the connection is not trusted with a job.
bool IsNoopReply(unsigned code) {
    return code == 200 || (code >= 500 && code <= 502);
}

// What a kept FTP connection remembers: where the login put it and which
// transfer directory it is in.
class CFtpSession : public IZanNetSession {
public:
    std::string m_strRoot, m_strDir;
};

}  // namespace

IZanFtpClient* IZanFtpClient::s_pInstance = nullptr;

// ---------------------------------------------------------------- job

IZanFtpConn::IZanFtpConn(unsigned chunkSize, bool isTest) : IZanNetClientConn(chunkSize, isTest) {
    SetFinalReplyWait(ZANFTP_FINAL_REPLY_MS);
}

IZanFtpConn::~IZanFtpConn() {
    delete m_pDataSocket;
    delete m_pFile;
    free(m_pRootPath);
    free(m_pTransferDir);
}

int IZanFtpConn::SetDirTransfer(const char* dir) {
    if (CZanString::IsEmpty(dir) || HasLineBreak(dir)) return ZAN_ERR_ARG;
    if (!CZanString::IsEqual(m_pTransferDir, dir)) {
        free(m_pTransferDir);
        m_pTransferDir = CZanString::Clone(dir);
    }
    return ZAN_OK;
}

int IZanFtpConn::SetFile(IZanNetFileSend* file) {
    if (!file || HasLineBreak(file->GetFileName())) return ZAN_ERR_ARG;
    if (file != m_pFile) {
        delete m_pFile;
        m_pFile = file;
    }
    return ZAN_OK;
}

void IZanFtpConn::SettleAccount() {
    if (m_bAnonymous || CZanString::IsEmpty(GetUser())) ReplaceUserPasswd(ANONYMOUS, ANONYMOUS);
}

bool IZanFtpConn::CheckParam() {
    // A test job never meets the client's match; it settles here.
    SettleAccount();
    if (!IZanNetClientConn::CheckParam()) return false;
    if (IsTest()) return true;
    return m_pFile && !CZanString::IsEmpty(m_pFile->GetFileName()) &&
           !HasLineBreak(m_pFile->GetFileName()) && !CZanString::IsEmpty(m_pTransferDir);
}

int IZanFtpConn::FtpConnect() {
    FTP_GUARD(!m_pSocket, "IZanFtpConn::FtpConnect");
    m_pSocket = new CZanSocketTCP();
    int r = OpenConnection(m_pSocket, GetHost(), GetPort());
    if (r != ZAN_OK) return r;
    return RecvResponse("220", nullptr);
}

int IZanFtpConn::FtpLogin() {
    FTP_GUARD(m_pSocket, "IZanFtpConn::FtpLogin");
    unsigned code = 0;
    int r = SendCommand("USER", GetUser());
    if (r == ZAN_OK) r = RecvResponse(code, nullptr);
    if (r != ZAN_OK) return r;
    // 230 here: the server wants no password (RFC 959 allows it).
    if (code == 230) return ZAN_OK;
    if (code != 331) return ZAN_ERR_FAIL;
    r = SendCommand("PASS", GetPassword());
    return r == ZAN_OK ? RecvResponse("230", nullptr) : r;
}

int IZanFtpConn::FtpTypeBinary() {
    // Without binary mode servers refuse SIZE and may rewrite line ends.
    int r = SendCommand("TYPE", "I");
    return r == ZAN_OK ? RecvResponse({"200", "220"}, nullptr) : r;
}

int IZanFtpConn::FtpPwd() {
    CZanString text(0, 5);
    unsigned code = 0;
    int r = SendCommand("PWD");
    if (r == ZAN_OK) r = RecvResponse(code, &text);
    if (r != ZAN_OK) return r;
    if (code != 257) return ZAN_ERR_FAIL;
    // The path is quoted; a quote inside it is doubled.
    const char* p = CZanString::Find(text.GetBuffer(), '"');
    if (!p) return ZAN_ERR_FAIL;
    std::string path;
    for (++p;; ++p) {
        if (*p == 0) return ZAN_ERR_FAIL;
        if (*p == '"') {
            if (p[1] != '"') break;
            ++p;
        }
        path += *p;
    }
    if (HasLineBreak(path.c_str())) return ZAN_ERR_FAIL;
    free(m_pRootPath);
    m_pRootPath = CZanString::Clone(path.c_str());
    return ZAN_OK;
}

int IZanFtpConn::FtpChangePath(const char* path) {
    int r = SendCommand("CWD", path);
    return r == ZAN_OK ? RecvResponse("250", nullptr) : r;
}

int IZanFtpConn::FtpMakeDir(const char* path) {
    // 550: the directory exists (or cannot be made; entering it will tell).
    int r = SendCommand("MKD", path);
    return r == ZAN_OK ? RecvResponse({"257", "550"}, nullptr) : r;
}

int IZanFtpConn::FtpMakeDirRecursion(const char* path) {
    if (CZanString::IsEmpty(path)) return ZAN_ERR_ARG;
    std::string rest = path;
    int r;
    if (rest[0] == '/') {
        // An absolute path is built from the server's root, not from the
        // login directory.
        if ((r = FtpChangePath("/")) != ZAN_OK) return r;
    }
    std::vector<std::string> segments;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos) slash = rest.size();
        std::string seg = rest.substr(at, slash - at);
        if (!seg.empty() && seg != ".") segments.push_back(seg);
        at = slash + 1;
    }
    for (const std::string& seg : segments) {
        int attempt = 0;
        for (;;) {
            if ((r = FtpChangePath(seg.c_str())) == ZAN_OK) break;
            if (IsConnectionError(r)) return r;
            r = FtpMakeDir(seg.c_str());
            if (r == ZAN_OK) {
                if ((r = FtpChangePath(seg.c_str())) != ZAN_OK) return r;
                break;
            }
            if (++attempt >= MKDIR_ATTEMPTS) return r;
        }
    }
    // Back where the head began, so the whole path can be entered as given.
    if (m_pRootPath) return FtpChangePath(m_pRootPath);
    for (size_t i = 0; i < segments.size(); ++i)
        if ((r = FtpChangePath("..")) != ZAN_OK) return r;
    return ZAN_OK;
}

int IZanFtpConn::FtpPassive(unsigned short& port) {
    FTP_GUARD(m_pSocket, "IZanFtpConn::FtpPassive");
    CZanString text(0, 5);
    int r = SendCommand("PASV");
    if (r == ZAN_OK) r = RecvResponse("227", &text);
    if (r != ZAN_OK) return r;
    // "... (h1,h2,h3,h4,p1,p2)": only the port is used; the data connection
    // goes to the control host, whatever address the reply names.
    std::string t(text.GetBuffer(), text.GetLength());
    size_t c2 = t.rfind(',');
    if (c2 == std::string::npos || c2 == 0) return ZAN_ERR_FAIL;
    size_t c1 = t.rfind(',', c2 - 1);
    if (c1 == std::string::npos) return ZAN_ERR_FAIL;
    char* end = nullptr;
    long hi = strtol(t.c_str() + c1 + 1, &end, 10);
    if (end == t.c_str() + c1 + 1) return ZAN_ERR_FAIL;
    long lo = strtol(t.c_str() + c2 + 1, &end, 10);
    if (end == t.c_str() + c2 + 1) return ZAN_ERR_FAIL;
    if (hi < 0 || hi > 255 || lo < 0 || lo > 255 || (hi == 0 && lo == 0)) return ZAN_ERR_FAIL;
    port = (unsigned short)(hi * 256 + lo);
    return ZAN_OK;
}

int IZanFtpConn::FtpGetSize(const char* name, unsigned long long& size) {
    CZanString text(0, 5);
    unsigned code = 0;
    int r = SendCommand("SIZE", name);
    if (r == ZAN_OK) r = RecvResponse(code, &text);
    if (r != ZAN_OK) return r;
    if (code == 550) return ZAN_ERR_EMPTY;
    if (code != 213) return ZAN_ERR_FAIL;
    return ParseSize(text.GetBuffer(), size) ? ZAN_OK : ZAN_ERR_FAIL;
}

int IZanFtpConn::FtpTransferReply(const char* command, const char* name) {
    unsigned code = 0;
    m_bTransferAsked = true;
    int r = SendCommand(command, name);
    if (r == ZAN_OK) r = RecvResponse(code, nullptr);
    if (r != ZAN_OK) return r;
    if (code >= 100 && code < 200) return ZAN_OK;
    m_bTransferAnswered = true;  // refused: no transfer to break off
    return ZAN_ERR_FAIL;
}

int IZanFtpConn::FtpAppend(const char* name) {
    return FtpTransferReply("APPE", name);
}

int IZanFtpConn::FtpRestart(unsigned long long offset) {
    int r = SendCommand("REST", std::to_string(offset).c_str());
    return r == ZAN_OK ? RecvResponse("350", nullptr) : r;
}

int IZanFtpConn::FtpUpload(const char* name) {
    return FtpTransferReply("STOR", name);
}

int IZanFtpConn::FtpFileStart() {
    const char* name = m_pFile->GetFileName();
    // The server's copy decides before any transfer opens: none or an empty
    // one is stored afresh, an equal one is left alone, a shorter one gets
    // the missing tail. A longer one is not this file's beginning: the job
    // fails and the server's copy stays.
    //
    // The tail is written at the offset the server named (REST, then STOR),
    // never at whatever end the file has when the server gets to it (APPE):
    // the server may still be writing the file from an earlier transfer it
    // reads on (one that broke off while its system held the rest, or whose
    // link died); vsftpd holds the new transfer until the older one ends,
    // pyftpdlib writes both at once. Either way both write the same bytes
    // at the same offsets, and the file ends as the source. A server that
    // will not write at an offset (ProFTPD refuses STOR after REST unless
    // AllowStoreRestart is on; some refuse REST) is asked to append
    // instead, as the only resume it offers; the size check after the
    // transfer still refuses a file that came out longer.
    m_ullStart = 0;
    m_ullSent = 0;
    unsigned long long remote = 0;
    int r = FtpGetSize(name, remote);
    bool resume = false;
    if (r == ZAN_OK) {
        unsigned local = 0;
        const bool sized = m_pFile->GetFileSize(local) == ZAN_OK;
        if (sized && remote == local) m_bSkipTransfer = true;
        if (m_bSkipTransfer) return ZAN_OK;
        // No source is 4 GiB long.
        if ((sized && remote > local) || remote > UINT_MAX) return ZANFTP_ERR_REMOTE_LONGER;
        if (remote > 0) {
            // A live source cannot seek; it says so here.
            if ((r = m_pFile->SetFilePos((unsigned)remote)) != ZAN_OK) return r;
            m_bSourceMoved = true;
            resume = true;
            m_ullStart = remote;
        }
    } else if (r != ZAN_ERR_EMPTY) {
        return r;
    }
    if ((r = FtpOpenData()) != ZAN_OK) return r;
    if (!resume) return FtpUpload(name);
    // REST goes right before the transfer command it applies to.
    if ((r = FtpRestart(remote)) == ZAN_OK) r = FtpUpload(name);
    if (r != ZAN_ERR_FAIL || IsStopped()) return r;
    // Refused: nothing was transferred.
    m_bTransferAnswered = false;
    if ((r = FtpOpenData()) != ZAN_OK) return r;
    return FtpAppend(name);
}

int IZanFtpConn::FtpOpenData() {
    unsigned short port = 0;
    int r = FtpPassive(port);
    if (r != ZAN_OK) return r;
    delete m_pDataSocket;
    m_pDataSocket = new CZanSocketTCP();
    return OpenConnection(m_pDataSocket, GetHost(), port);
}

bool IZanFtpConn::ResumeSession() {
    auto* session = static_cast<CFtpSession*>(m_pSession);
    m_pSession = nullptr;
    const bool idle = CZanTime::GetTimeMS() - session->m_ullIdleSince >= NOOP_AFTER_IDLE_MS;
    AdoptSession(session);
    free(m_pRootPath);
    m_pRootPath = CZanString::Clone(session->m_strRoot.c_str());
    m_strCurrentDir = session->m_strDir;
    delete session;
    if (idle) {
        unsigned code = 0;
        int r = SendCommand("NOOP");
        if (r == ZAN_OK) r = RecvResponse(code, nullptr);
        // More than the one reply: the connection is out of step.
        if (r != ZAN_OK || !IsNoopReply(code) || HasUnread()) {
            DropConnection();
            return false;
        }
    }
    m_bResumed = true;
    return true;
}

IZanNetSession* IZanFtpConn::TakeSession() {
    if (!m_pSocket || IsTest() || !m_pRootPath) return nullptr;
    auto* session = new CFtpSession();
    ReleaseSession(session);
    session->m_strQuit = "QUIT\r\n";
    session->m_strRoot = m_pRootPath;
    session->m_strDir = m_strCurrentDir;
    return session;
}

int IZanFtpConn::StartSource() {
    if (m_bSourceMoved) m_pFile->Stop();
    m_bSourceMoved = false;
    int r = m_pFile->Start();
    if (r != ZAN_OK) return r;
    const char* name = m_pFile->GetFileName();
    return CZanString::IsEmpty(name) || HasLineBreak(name) ? ZAN_ERR_ARG : ZAN_OK;
}

int IZanFtpConn::FtpOpen() {
    if (IsStopped()) return ZAN_ERR_FAIL;
    int r = FtpConnect();
    if (r == ZAN_OK) r = FtpLogin();
    if (r == ZAN_OK) r = FtpTypeBinary();
    if (r == ZAN_OK) r = FtpPwd();
    m_strCurrentDir.clear();
    return r;
}

int IZanFtpConn::FtpEnter() {
    int r;
    if (!CZanString::IsEmpty(m_pTransferDir) && m_strCurrentDir != m_pTransferDir) {
        // A kept connection starts from the login directory, as a new one.
        if (m_bResumed && !m_strCurrentDir.empty() && (r = FtpChangePath(m_pRootPath)) != ZAN_OK)
            return r;
        m_strCurrentDir.clear();
        r = FtpChangePath(m_pTransferDir);
        if (r != ZAN_OK) {
            if (IsConnectionError(r)) return r;
            if ((r = FtpMakeDirRecursion(m_pTransferDir)) != ZAN_OK) return r;
            if ((r = FtpChangePath(m_pTransferDir)) != ZAN_OK) return r;
        }
        m_strCurrentDir = m_pTransferDir;
    }
    if (IsTest()) return ZAN_OK;
    return FtpFileStart();
}

int IZanFtpConn::SendHead() {
    return FtpEnded(FtpHead());
}

int IZanFtpConn::FtpHead() {
    int r;
    // The source is proved before any network work: one that cannot be read
    // costs no login, and the kept connection stays for the next job.
    if (!IsTest() && (r = StartSource()) != ZAN_OK) return r;
    const bool reused = m_pSession && ResumeSession();
    r = reused ? ZAN_OK : FtpOpen();
    if (r == ZAN_OK) r = FtpEnter();
    if (r == ZAN_OK || !reused || m_bTransferAsked || IsStopped()) return r;
    // The server closed the kept connection or put it out of step after the
    // client looked at it. Nothing of the file has gone out, so the job runs
    // once more on a fresh connection, whose result is the job's.
    delete m_pDataSocket;
    m_pDataSocket = nullptr;
    DropConnection();
    m_bResumed = false;
    m_bSkipTransfer = false;
    if (m_bSourceMoved && (r = StartSource()) != ZAN_OK) return r;
    r = FtpOpen();
    return r == ZAN_OK ? FtpEnter() : r;
}

int IZanFtpConn::SendData(CZanString* data) {
    FTP_GUARD(m_pDataSocket, "IZanFtpConn::SendData");
    return SendAll(m_pDataSocket, data->GetBuffer(), data->GetLength(), ZANNET_STANDSTILL_MS);
}

int IZanFtpConn::SendData() {
    return FtpEnded(FtpSendFile());
}

int IZanFtpConn::FtpSendFile() {
    if (IsTest() || m_bSkipTransfer) return ZAN_OK;
    // The source is read in the job's pieces, and the pieces go out together
    // up to WRITE_PIECE, as curl writes: a rate-limited server pauses in
    // proportion to each read after its first, so its first read should
    // find as much of the file as a read takes.
    CZanString piece(0, 5), out(0, 5);
    const unsigned chunk = GetChunkSize();
    const unsigned gather = chunk > WRITE_PIECE ? chunk : WRITE_PIECE;
    if (piece.AllocBuffer(chunk) != ZAN_OK || out.AllocBuffer(gather) != ZAN_OK)
        return ZAN_ERR_FAIL;
    for (;;) {
        if (IsStopped()) return ZAN_ERR_FAIL;
        int r = m_pFile->GetData(&piece, chunk);
        if (r != ZAN_OK && r != ZAN_ERR_EOF) return r;
        if (piece.GetLength() > 0) out.AppendDAT(piece.GetBuffer(), piece.GetLength());
        // A live source with nothing queued yet: what is gathered goes out,
        // then it is asked again shortly rather than in a spin.
        const bool idle = r == ZAN_OK && piece.GetLength() == 0;
        if (r == ZAN_OK && !idle && out.GetLength() + chunk <= gather) continue;
        if (out.GetLength() > 0) {
            m_ullSent += out.GetLength();
            int w = SendData(&out);
            out.Empty();
            if (w == ZANNET_REPLY_CAME) return FtpReplyDuringData();
            // A server judged gone or stopped has no refusal to wait for.
            if (w == ZAN_SOCKET_ERR_TIMEOUT) return w;
            if (w != ZAN_OK) return IsConnectionError(w) ? FtpReplyAfterBreak(w) : w;
        }
        if (r == ZAN_ERR_EOF) return ZAN_OK;
        if (idle) ZanSleepMS(LIVE_POLL_MS);
    }
}

int IZanFtpConn::FtpReplyDuringData() {
    // The server spoke before it had the whole file: whatever it says (a
    // refusal, or even a completion), the file did not go through whole.
    unsigned code = 0;
    const int r = RecvResponse(code, nullptr);
    if (r != ZAN_OK) return r;
    m_bTransferAnswered = true;
    return ZAN_ERR_FAIL;
}

int IZanFtpConn::FtpReplyAfterBreak(int broke, bool written) {
    // A full disk or a quota is told from a broken link only by the reply.
    unsigned code = 0;
    if (!AwaitReply(REPLY_AFTER_BREAK_MS) || RecvResponse(code, nullptr) != ZAN_OK) return broke;
    m_bTransferAnswered = true;
    if (code >= 400) return ZAN_ERR_FAIL;
    // A server that ends the data connection with a reset once the whole
    // file went out (its program read the end, or its system held the rest
    // for it) and says it stored the file has the last word.
    return written && (code == 226 || code == 250) ? ZAN_OK : broke;
}

int IZanFtpConn::FtpFileStop() {
    m_pFile->Stop();
    if (m_bSkipTransfer) return ZAN_OK;
    // The end of the data connection ends the file, and a server that has
    // read it takes the file for whole whatever comes after, a reset
    // included. So the end goes out only once the server's system holds
    // every byte: until then a job that ends short can still break the
    // transfer off (FtpBreakOff). The server's reply is awaited only once
    // it holds the file: over a slow link the system may still hold
    // seconds of it, and that is the link's time, not the server's
    // silence.
    int r = WaitDelivered(m_pDataSocket, ZANNET_STANDSTILL_MS);
    if (r == ZAN_OK) r = m_pDataSocket->ShutdownSend();
    // The server's system holds the file and its end; its program may
    // still be reading it.
    if (r == ZAN_OK) r = WaitRead(m_pDataSocket);
    // A peer judged gone or a stop request ends the job. A data connection
    // that broke before the server held the whole file ends it as a break
    // in mid-file does: a refusal sent with the break decides, else the
    // connection error. Only a server that holds the file may take its time
    // to store it before it answers.
    if (r == ZAN_SOCKET_ERR_TIMEOUT || r == ZAN_ERR_FAIL) return r;
    if (IsConnectionError(r)) return FtpReplyAfterBreak(r, true);
    // The server has read the end (or has spoken): the connection is done.
    delete m_pDataSocket;
    m_pDataSocket = nullptr;
    r = RecvFinalResponse({"226", "250"}, nullptr);
    return r == ZAN_OK ? FtpCheckStored() : r;
}

int IZanFtpConn::FtpCheckStored() {
    // The server's word that it stored the transfer says nothing of what
    // else wrote to the file meanwhile (an earlier transfer of it the server
    // still reads, another client), so the job's result is the stored size:
    // the source's, or a failure.
    unsigned long long stored = 0;
    const int r = FtpGetSize(m_pFile->GetFileName(), stored);
    if (r == ZAN_OK)
        return stored == m_ullStart + m_ullSent ? (int)ZAN_OK : (int)ZANFTP_ERR_STORED_SIZE;
    // No size: a reply that may be out of step must not meet the next job.
    DropConnection();
    // A file stored afresh from the source's first byte stands on the
    // server's word (a drop box that hides its uploads answers SIZE 550).
    // A resumed one cannot be vouched for without its size.
    if (m_ullStart == 0) return ZAN_OK;
    return IsConnectionError(r) ? r : (int)ZANFTP_ERR_STORED_SIZE;
}

int IZanFtpConn::FtpEnded(int result) {
    if (result != ZAN_OK) FtpBreakOff();
    return result;
}

void IZanFtpConn::FtpBreakOff() {
    // An orderly end of the data connection is how a client says the file
    // is whole, so a job that ends before the server said it stored the
    // file resets the data connection instead. vsftpd records a reset as a
    // failed upload but reads ABOR only once the transfer has ended;
    // pyftpdlib takes a reset for the end of the file and records the
    // upload as incomplete only on ABOR (426, then 226). So ABOR goes first
    // (RFC 959 4.1.3, without the Telnet signals, as curl sends it) and
    // its reply is awaited briefly, then the reset. A server that has
    // answered the transfer already ended it. What the server kept stays
    // for the next job to resume by size. A stop request, which may be why
    // the job ends, does not cut this short.
    if (!m_pDataSocket) return;
    HoldStop(true);
    if (m_bTransferAsked && !m_bTransferAnswered && m_pSocket && m_pSocket->IsOpen() &&
        SendCommand("ABOR") == ZAN_OK)
        AwaitReply(ABORT_REPLY_MS);
    m_pDataSocket->Reset();
    delete m_pDataSocket;
    m_pDataSocket = nullptr;
    HoldStop(false);
}

int IZanFtpConn::SendTail() {
    if (IsTest()) return ZAN_OK;
    return FtpEnded(FtpFileStop());
}

// ---------------------------------------------------------------- client

IZanFtpClient::IZanFtpClient(unsigned maxConns) : IZanNetClient("FTP Client", maxConns) {}

IZanFtpClient::~IZanFtpClient() {
    ThreadStop();
}

int IZanFtpClient::Initialize(unsigned maxConns) {
    return InitializeInstance(s_pInstance, maxConns);
}

IZanFtpClient* IZanFtpClient::Instance() {
    return s_pInstance;
}

int IZanFtpClient::Invalidate() {
    return InvalidateInstance(s_pInstance);
}

int IZanFtpClient::SetAnonymous(bool anonymous) {
    CZanGuard guard(m_mutex);
    m_bAnonymous = anonymous;
    return ZAN_OK;
}

IZanNetClientConn* IZanFtpClient::NewConn(unsigned chunkSize, bool isTest) {
    return new IZanFtpConn(chunkSize, isTest);
}

void IZanFtpClient::CopyDefaults(IZanNetClientConn* conn) {
    static_cast<IZanFtpConn*>(conn)->SetAnonymous(m_bAnonymous);
}
