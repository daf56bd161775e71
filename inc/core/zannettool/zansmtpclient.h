// SMTP mail client: one job sends one MIME multipart mail (text parts and
// attachments) after HELO/EHLO and AUTH LOGIN, over plain TCP or TLS from
// the first byte.
//
// The server's 250 after the message is the mail's result. The line "."
// that ends the message goes out only once the server's system has
// acknowledged every byte before it, for as long as the server's system
// answers (see ZANNET_STANDSTILL_MS): one gone silent fails the mail with
// ZAN_SOCKET_ERR_TIMEOUT within that bound, and so does a server that takes
// nothing more for the final reply wait, while one that reads at a rate
// limit's pace is waited for. A job that ends before the "." (any failure,
// a stop request) has sent no mail: the server sees the connection end
// without the end of the message and drops what it got. Once the "." is
// out, the 250 is awaited ZANSMTP_FINAL_REPLY_MS, the time RFC 5321 gives
// the reply to the end of a message (a content filter or a virus scan may
// hold it back); a job that ends then without the server's answer (a stop
// request, which ends the wait at once; the wait run out; a connection that
// ends, resets or dies, ZANNET_KEEPALIVE_*) gives ZANSMTP_ERR_UNANSWERED.
// An answer other than 250 gives -1. QUIT's reply is awaited for 2 s at
// most, and neither its absence nor a closed or reset connection changes a
// result of 0.
#pragma once

#include <vector>

#include "zannetclient.h"
#include "zannetfilesend.h"

class IZanSmtpContent;

// Results of a mail beside 0 (the server took it), the shared codes (-1
// refused by the server, -4, ...) and the socket codes (-101 to -106), which
// all mean that the server has not taken it.
enum : int {
    // The whole message and its end went out and the server's answer did
    // not come (a stop request, the final reply wait ran out, the
    // connection ended or died first): the server may have taken the mail
    // and may deliver it. Sending it again may deliver it twice.
    ZANSMTP_ERR_UNANSWERED = -130,
};

// Receivers of one mail or of the client's defaults.
constexpr unsigned ZANSMTP_MAX_RECEIVERS = 16;
// How long the reply to the end of a message is awaited once the server
// holds the whole message (IZanNetClientConn::SetFinalReplyWait changes it
// per job): RFC 5321's ten minutes.
constexpr uint32_t ZANSMTP_FINAL_REPLY_MS = 600000;

class ZAN_EXPORT IZanSmtpConn : public IZanNetClientConn {
public:
    explicit IZanSmtpConn(unsigned chunkSize = 0, bool isTest = false);
    ~IZanSmtpConn() override;

    // Setters: 0, or -4 for an empty value or one that would break the
    // dialogue or the header (CR, LF, or an address that is not one).
    int SetSubject(const char* text);
    int SetSender(const char* address);
    int SetHostName(const char* name);
    int SetMailSSL(bool on) {
        m_bSsl = on;
        return ZAN_OK;
    }
    // Credentials go over a plain connection only when this is set; a plain
    // job without it fails -1 without connecting.
    int SetPlainLogin(bool allow) {
        m_bPlainLogin = allow;
        return ZAN_OK;
    }
    // -4 for an invalid address, -8 beyond ZANSMTP_MAX_RECEIVERS.
    int AddReceiver(const char* address);
    // Replaces the list with the valid ones among the first 16 entries; -4
    // for a null array or count 0, -1 (list unchanged) when none is valid.
    int SetReceiver(const char** addresses, unsigned count);
    // Clears the list, then adds every entry (invalid and surplus ones are
    // skipped); -4 for a null or empty list. The list stays the caller's.
    int SetReceiver(const std::vector<char*>* list);
    // A text part, sent as UTF-8. -4 for empty text.
    int AddContentMimeText(const char* text);
    // An attachment read from source, which the job owns once this returns
    // 0. -4 (source still the caller's) for a null source or one whose name
    // is empty or holds CR or LF.
    int AddContentAttachment(IZanNetFileSend* source);

    // True for an address of the form local@domain without blanks, control
    // characters or the characters that delimit addresses in a header.
    static bool CheckMailAddress(const char* address);
    // Frees every entry and the list; list becomes null.
    static void ClearReceiver(std::vector<char*>*& list);

    const std::vector<char*>* GetReceivers() const { return m_pReceivers; }

protected:
    bool CheckParam() override;

private:
    int SendHead() override;
    int SendTail() override;
    int SendData() override;

    int SmtpConnect();
    int SmtpHello();
    int SmtpEhlo();
    int SmtpLogin();
    int SmtpSendHeader();
    int SmtpSendContent(IZanSmtpContent* content);
    int SmtpSendEnd();
    // Sends mail data with dot-stuffing: a line that starts with "." gets a
    // second one, so no line of the mail can end the data early.
    int SendBody(const char* data, unsigned length);

    char* m_pSubject = nullptr;
    std::vector<IZanSmtpContent*> m_contents;
    std::vector<char*>* m_pReceivers = nullptr;
    char* m_pSender = nullptr;
    char* m_pHostName = nullptr;
    bool m_bSsl = false;
    bool m_bPlainLogin = false;
    bool m_bLineStart = true;  // the next data byte starts a line
    bool m_b8BitMime = false;  // the server's EHLO reply offered 8BITMIME
};

class ZAN_EXPORT IZanSmtpClient : public IZanNetClient {
    friend class IZanNetClient;  // the shared singleton trio makes and deletes it

public:
    static int Initialize(unsigned maxConns);
    static IZanSmtpClient* Instance();
    static int Invalidate();

    // Defaults for jobs that use them; the same checks as the job setters.
    int SetSender(const char* address);
    int SetHostName(const char* name);
    int SetMailSSL(bool on);
    int SetPlainLogin(bool allow);
    int AddReceiver(const char* address);
    int SetReceiver(const char** addresses, unsigned count);

private:
    explicit IZanSmtpClient(unsigned maxConns = 0);
    ~IZanSmtpClient() override;

    IZanNetClientConn* NewConn(unsigned chunkSize, bool isTest) override;
    void CopyDefaults(IZanNetClientConn* conn) override;

    std::vector<char*>* m_pReceivers = nullptr;
    char* m_pSender = nullptr;
    char* m_pHostName = nullptr;
    bool m_bSsl = false;
    bool m_bPlainLogin = false;
    static IZanSmtpClient* s_pInstance;
};
