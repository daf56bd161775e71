// FTP upload client: logs in, enters (creating when needed) a transfer
// directory and stores one file from a data source in binary mode over a
// passive data connection, resuming from the server's size.
#pragma once

#include <string>

#include "zannetclient.h"
#include "zannetfilesend.h"

// Results of an upload beside the shared codes (0, -1 refused by the
// server, -4, ...) and the socket codes (-101 to -106).
enum : int {
    // The server holds a file of the source's name longer than the source:
    // it cannot be this file's beginning, so nothing is sent and the
    // server's copy stays.
    ZANFTP_ERR_REMOTE_LONGER = -120,
    // The server said it stored the file, but its size there is not the
    // source's (something else wrote to it meanwhile, or the server lost
    // part of it), or, after a resume, the server would not say its size:
    // the job cannot vouch for the stored file. A longer file stays (the
    // next job for the name fails ZANFTP_ERR_REMOTE_LONGER until it is
    // removed); a shorter one is resumed by the next job.
    ZANFTP_ERR_STORED_SIZE = -121,
};

// How long a server is waited for while it shows no progress (the rule of
// ZANNET_STANDSTILL_MS; IZanNetClientConn::SetFinalReplyWait changes it per
// job): while it holds its window closed in mid-file, while its program
// reads what its system acknowledged, and for its reply once it has read
// the end. The client sees a server's reading only as its system's
// acknowledgements and offered window, and a Linux server's system opens a
// closed window only once its program has read a good part of its buffer,
// and none at all once it holds the end of the data. So a server held to
// an upload rate shows nothing for what its system holds beyond what its
// program has read, over its rate, however steadily it reads: 1 MiB
// measured, pyftpdlib at 2 KB/s 64 s in mid-file with the system's buffer
// and 513 s (all of it) behind a 4 MiB buffer, vsftpd at 2 KB/s 448 s after
// its system took the file (docs/zannettool.md). A wait shorter than a
// server's stand-still fails the job while the server reads on. Ten
// minutes carries every case measured up to 1 MiB at 2 KB/s, and is what
// RFC 5321 gives the reply to a finished mail (ZANSMTP_FINAL_REPLY_MS).
// Larger files to servers that read this slowly behind wide buffers need a
// longer wait (file size over read rate); an application that would let a
// hung server go sooner sets a shorter one, and then retries (a retry
// cannot harm the file, below).
constexpr uint32_t ZANFTP_FINAL_REPLY_MS = 600000;

// One upload. It resumes by size, so that an upload cut off is finished by
// the next job for the same name: when the server already holds a file of
// the source's name, only the source's bytes past the server's size are
// sent, written from that offset (REST, then STOR): a transfer of the same
// source the server still reads (one a job gave up on) writes the same
// bytes at the same offsets, so a retry after any failure cannot harm the
// file. The job says 0 only when the server's SIZE after its reply is the
// source's (ZANFTP_ERR_STORED_SIZE otherwise; a server that will not tell
// it leaves a file stored afresh on its word, a resumed one unconfirmed).
// A different file sent under a name the server holds is
// therefore not stored as sent: of the same size, nothing is sent and the
// old bytes stay; longer, the old bytes are followed by the new file's
// tail; both with result 0. Shorter, the job fails with
// ZANFTP_ERR_REMOTE_LONGER and the old file stays. Give each upload a name
// of its own (a time stamp in it, say) where files may change between
// uploads, as a camera's pictures do.
//
// A server that will not write at an offset (refusing REST, or STOR after
// it, as ProFTPD does unless AllowStoreRestart is on) is asked to append
// (APPE) instead: there a retry that meets a transfer the server still
// writes may store a longer file, which the size check fails with
// ZANFTP_ERR_STORED_SIZE rather than 0. The resume needs a server that
// lets the account write into a file it holds, one way or the other. Many
// servers forbid anonymous users to (vsftpd's and Pure-FTPd's stock
// anonymous upload): there a cut anonymous upload is never finished (every
// later job for the name fails -1 on the refused STOR and APPE) and the cut
// file stays until someone removes it. Upload under a named account where
// cuts must be finished.
//
// vsftpd holds a transfer of a file it still writes from an older one
// until that ends: a retry after a link died mid-file gets no reply to its
// STOR within ZANNET_REPLY_TIMEOUT_MS for as long as the old session lives
// (its data_connection_timeout, 300 s by default) and fails
// ZAN_SOCKET_ERR_TIMEOUT, leaving the file as it was; retry later.
//
// Over a slow link, or to a server that reads slowly, the job sends and
// then waits for the server to acknowledge the whole file, for as long as
// the server's system answers and its program shows progress (the two
// bounds of ZANNET_STANDSTILL_MS): a system gone silent fails the job with
// ZAN_SOCKET_ERR_TIMEOUT after ZANNET_STANDSTILL_MS (10 s beyond the
// system's retransmission wait), a server whose system answers but whose
// program shows nothing (no byte taken, no wider window, no end of the
// data connection, no reply) after the final reply wait
// (ZANFTP_FINAL_REPLY_MS, SetFinalReplyWait), wherever the job waits: in
// mid-file, while the server's program reads what its system took (it
// shows the end by ending the data connection), and for its reply (226).
// The end of the data connection goes out only once the server's system
// holds every byte.
//
// A job that ends before the server said it stored the file (a stop
// request, a wait that ran out, any failure while sending) breaks the
// transfer off, so that no server records the cut file as a whole one:
// ABOR (its reply awaited up to 1 s), then a reset of the data connection,
// never its orderly end. vsftpd then records a failed upload ("FAIL
// UPLOAD"), pyftpdlib an incomplete one; what the server kept stays, for
// the next job to resume by size. A server that already holds the whole
// file and its end when the job gives up (a wait shorter than its reading
// needs, or its program hung after its system took everything) may still
// record it whole, as vsftpd does: the next job finds it whole, or still
// growing and resumes it as above.
//
// A reply while the file still goes out ends the send at once with -1 (a
// 552 from a server that kept the data connection open unread: 64 to 78
// ms after it). A reply the server sends while the data connection breaks
// decides the job as any refusal does (-1), so a full disk is told from a
// broken link; a data connection that breaks or is reset before the
// server has read the whole file (after the last byte was written, or
// after its system acknowledged everything, too) fails the job with the
// connection error once the 2 s for such a reply are up. A closed or reset
// control connection, or a stop request, ends every wait at once.
class ZAN_EXPORT IZanFtpConn : public IZanNetClientConn {
public:
    explicit IZanFtpConn(unsigned chunkSize = 0, bool isTest = false);
    ~IZanFtpConn() override;

    int SetAnonymous(bool anonymous) {
        m_bAnonymous = anonymous;
        return ZAN_OK;
    }
    // -4 for a null or empty directory, or one holding CR or LF.
    int SetDirTransfer(const char* dir);
    // -4 for a null source or one whose file name holds CR or LF; otherwise
    // the job owns the source (the one held before is deleted).
    int SetFile(IZanNetFileSend* file);

    // The directory the server named after login; null before.
    const char* GetRootPath() const { return m_pRootPath; }

protected:
    bool CheckParam() override;

private:
    int SendHead() override;
    int FtpHead();
    IZanNetSession* TakeSession() override;
    // No user, or the anonymous flag over any user: "anonymous" with the
    // same word as password.
    void SettleAccount() override;
    // Takes over the kept connection the client handed over, after a NOOP
    // when it has been idle; false (no connection) when it is gone.
    bool ResumeSession();
    // Starts the data source (again, when an earlier start moved it) and
    // checks the name it gives.
    int StartSource();
    // A new control connection: connect, login, binary mode and PWD.
    int FtpOpen();
    // From the login: into the transfer directory, then (not for a test
    // job) up to the opened transfer.
    int FtpEnter();
    int SendTail() override;
    int SendData() override;
    int FtpSendFile();
    int SendData(CZanString* data);

    int FtpConnect();
    int FtpLogin();
    int FtpTypeBinary();
    int FtpPwd();
    int FtpChangePath(const char* path);
    int FtpMakeDir(const char* path);
    int FtpMakeDirRecursion(const char* path);
    int FtpFileStart();
    // PASV and its reply: the data port.
    int FtpPassive(unsigned short& port);
    // SIZE of name on the server; -9 when it holds no such file.
    int FtpGetSize(const char* name, unsigned long long& size);
    // REST offset: the next STOR writes from there.
    int FtpRestart(unsigned long long offset);
    int FtpAppend(const char* name);
    // PASV and a new data connection to the port it names.
    int FtpOpenData();
    int FtpUpload(const char* name);
    int FtpTransferReply(const char* command, const char* name);
    int FtpFileStop();
    // After the server said it stored the file: its SIZE against the
    // source's (ZANFTP_ERR_STORED_SIZE when they differ).
    int FtpCheckStored();
    // A step's result: one other than 0 breaks the transfer off.
    int FtpEnded(int result);
    // Ends a transfer the server has not confirmed as broken, so that no
    // server records what it got as the whole file: ABOR, its reply
    // awaited briefly, then the data connection reset. Nothing when no
    // data connection is open.
    void FtpBreakOff();
    // The data connection broke with result broke while the file went out
    // (written: after its last byte was written): a refusal the server
    // sends on the control connection within a short wait decides the job
    // (-1, as every refusal), and so does, for a written file, a reply that
    // the server stored it (0); otherwise broke.
    int FtpReplyAfterBreak(int broke, bool written = false);
    // The server replied while the file still went out: the reply is read
    // and the job fails (-1), or its read's socket code.
    int FtpReplyDuringData();

    CZanSocketTCP* m_pDataSocket = nullptr;
    bool m_bAnonymous = false;
    char* m_pRootPath = nullptr;
    char* m_pTransferDir = nullptr;
    IZanNetFileSend* m_pFile = nullptr;
    bool m_bSkipTransfer = false;  // the server holds the whole file already
    // The transfer directory the connection is in ("" after a login: the
    // login directory), so the next job on it can tell whether to move.
    std::string m_strCurrentDir;
    bool m_bResumed = false;        // the connection came from an earlier job
    bool m_bTransferAsked = false;  // STOR or APPE went out: the server may hold part of the file
    bool m_bTransferAnswered = false;   // the server replied to the transfer: it is over for it
    bool m_bSourceMoved = false;        // the source was started and positioned
    unsigned long long m_ullStart = 0;  // where the transfer began in the source (REST)
    unsigned long long m_ullSent = 0;   // bytes of the source written to the data connection
};

class ZAN_EXPORT IZanFtpClient : public IZanNetClient {
    friend class IZanNetClient;  // the shared singleton trio makes and deletes it

public:
    static int Initialize(unsigned maxConns);
    static IZanFtpClient* Instance();
    static int Invalidate();

    int SetAnonymous(bool anonymous);

private:
    explicit IZanFtpClient(unsigned maxConns = 0);
    ~IZanFtpClient() override;

    IZanNetClientConn* NewConn(unsigned chunkSize, bool isTest) override;
    void CopyDefaults(IZanNetClientConn* conn) override;

    bool m_bAnonymous = false;
    static IZanFtpClient* s_pInstance;
};
