// MIME body parts of a mail job: a text part or an attachment whose bytes
// come from an upload data source. Only the mail job makes them; it calls
// Start once, GetData until -18 or an error, then Stop.
#pragma once

#include <string>

#include "zannetfilesend.h"
#include "zanstring.h"

// The one boundary of every mail and part.
#define ZANSMTP_BOUNDARY "==MAIL_BOUNDARY=="

class IZanSmtpContent : public CZanObject {
public:
    ~IZanSmtpContent() override = default;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    // Told before Start whether the server takes 8bit text (8BITMIME).
    virtual void Allow8Bit(bool /*allowed*/) {}
    // Replaces out's text with the next piece (at most about max bytes,
    // except a text part, which comes whole). 0: more follows; -18: out
    // holds the last piece; other negative values: failure.
    virtual int GetData(CZanString* out, unsigned max) = 0;
};

class IZanSmtpMime : public IZanSmtpContent {
public:
    IZanSmtpMime();

    int Start() override { return ZAN_OK; }
    int Stop() override { return ZAN_OK; }
    int GetData(CZanString* out, unsigned max) override;

    // The multipart lines of the mail header.
    static void AppendMimeHeader(CZanString* s);
    // The closing delimiter line.
    static void AppendMimeEnd(CZanString* s);

protected:
    std::string m_strPart;  // part text not yet delivered
};

// A UTF-8 text part. Text whose lines all end in CRLF and stay within the
// 998 bytes a mail line may hold goes out as it is: 8bit when the server
// offers 8BITMIME, 7bit when the text is ASCII. Any other text (bare CR or
// LF, longer lines, bytes above 127 without 8BITMIME, or a line that would
// read as the boundary) goes out base64-encoded, so it arrives byte for
// byte.
class IZanSmtpMimeTextPlain : public IZanSmtpMime {
public:
    IZanSmtpMimeTextPlain(const char* text, const char* charset);

    void Allow8Bit(bool allowed) override { m_b8Bit = allowed; }
    int Start() override;

private:
    std::string m_strText;
    std::string m_strCharset;
    bool m_b8Bit = false;
};

// An attachment: headers naming the source's file, then its bytes as one
// continuous base64 text in lines of 76 characters.
class IZanSmtpMimeAttachment : public IZanSmtpMime {
public:
    explicit IZanSmtpMimeAttachment(IZanNetFileSend* source);
    ~IZanSmtpMimeAttachment() override;

    int Start() override;
    int Stop() override;
    int GetData(CZanString* out, unsigned max) override;

private:
    // Encodes whole 3-byte groups of m_strRaw (all of it when last) into
    // out, breaking lines at 76 characters.
    void Encode(CZanString* out, bool last);

    IZanNetFileSend* m_pSource;
    std::string m_strRaw;  // source bytes not yet encoded (fewer than 3 between calls)
    unsigned m_uColumn = 0;
    bool m_bDone = false;
};

// Appends base64 of bytes to out as lines of at most 76 characters; column
// is the length of the line out already ends with and is updated.
void ZanSmtpAppendBase64Lines(std::string& out, const char* bytes, size_t length, unsigned& column);
