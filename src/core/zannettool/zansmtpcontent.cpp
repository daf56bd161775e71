// MIME body parts: text parts and base64 attachments.
#include "zansmtpcontent.h"

#include <cstdlib>
#include <cstring>

#include "zanbase64.h"

namespace {

const char* const TRACE_FILE = "src/core/zannettool/zansmtpcontent";
// Being a multiple of 4, a full 76-character line carries exactly 57 raw bytes (76 / 4 * 3), and
// 78 characters with its CRLF.
constexpr unsigned LINE_MAX_BASE64 = 76;
// A mail line holds at most 998 bytes before its CRLF.
constexpr size_t LINE_MAX_8BIT = 998;
// Raw bytes per full base64 line, and the characters it takes with its CRLF.
constexpr unsigned LINE_RAW = LINE_MAX_BASE64 / 4 * 3;
constexpr unsigned LINE_SENT = LINE_MAX_BASE64 + 2;

// Reports a failed condition through ZAN_ASSERT_TRACE without returning, so each caller follows it
// with its own check.
#define MIME_GUARD(cond, func)                                     \
    do {                                                           \
        if (!(cond)) ZAN_ASSERT_TRACE(TRACE_FILE, func, __LINE__); \
    } while (0)

// True when every line of text ends in CRLF (the last may have no end) and
// holds at most LINE_MAX_8BIT bytes: such a text can go out as it is.
bool IsMailSafeText(const char* text) {
    size_t line = 0;
    for (const char* p = text; *p; ++p) {
        // A CR must be followed by LF; the pair is skipped together and resets the count, so
        // "a\r\nb" passes while "a\rb" fails.
        if (*p == '\r') {
            if (p[1] != '\n') return false;
            ++p;
            line = 0;
            continue;
        }
        if (*p == '\n') return false;
        // The count excludes the CRLF, so the 999th byte of a line fails.
        if (++line > LINE_MAX_8BIT) return false;
    }
    return true;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Only printable ASCII 0x20 to 0x7E passes; tab, other control bytes, DEL and any byte above 127
// send the value down the percent-encoded path.
bool IsAsciiToken(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        if (*p < 0x20 || *p >= 0x7F) return false;
    return true;
}

// A header parameter: name="value" (quotes and backslashes escaped) for
// ASCII, name*=utf-8''percent-encoded (RFC 2231) otherwise.
std::string Parameter(const char* name, const char* value) {
    std::string s = "; ";
    s += name;
    // For example a"b gives ; name="a\"b".
    if (IsAsciiToken(value)) {
        s += "=\"";
        for (const char* p = value; *p; ++p) {
            if (*p == '"' || *p == '\\') s += '\\';
            s += *p;
        }
        s += '"';
        return s;
    }
    static const char HEX[] = "0123456789ABCDEF";
    // Letters, digits and the listed marks stay; every other byte becomes %XX, so the UTF-8 bytes
    // C3 A9 become %C3%A9 and a space %20.
    s += "*=utf-8''";
    for (const unsigned char* p = (const unsigned char*)value; *p; ++p) {
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
            strchr("!#$&+-.^_`|~", *p)) {
            s += (char)*p;
        } else {
            s += '%';
            s += HEX[*p >> 4];
            s += HEX[*p & 0xF];
        }
    }
    return s;
}

}  // namespace

void ZanSmtpAppendBase64Lines(std::string& out, const char* bytes, size_t length,
                              unsigned& column) {
    // Empty input and an encoding failure both return without touching out or column.
    if (length == 0) return;
    char* text = nullptr;
    int textLen = 0;
    if (ZANBASE64Encode(&text, &textLen, bytes, (int)length) != ZAN_OK) return;
    // Room for the text, a CRLF per full line and one more break.
    out.reserve(out.size() + (size_t)textLen + (size_t)textLen / LINE_MAX_BASE64 * 2 + 2);
    const char* p = text;
    size_t left = (size_t)textLen;
    while (left > 0) {
        // A break is written only when more text follows, so a finished line of 76 stays open for
        // the caller's CRLF. From column 70 with 10 characters, 6 fill the line, then CRLF, then
        // 4, leaving column 4.
        if (column == LINE_MAX_BASE64) {
            out += "\r\n";
            column = 0;
        }
        size_t n = LINE_MAX_BASE64 - column;
        if (n > left) n = left;
        out.append(p, n);
        p += n;
        left -= n;
        column += (unsigned)n;
    }
    free(text);
}

// ---------------------------------------------------------------- base part

IZanSmtpMime::IZanSmtpMime() : m_strPart("--" ZANSMTP_BOUNDARY "\r\n") {}

// Delivers the pending text once and always returns EOF; a second call leaves out empty.
int IZanSmtpMime::GetData(CZanString* out, unsigned /*max*/) {
    out->Empty(false);
    if (!m_strPart.empty()) out->AppendDAT(m_strPart.data(), (unsigned)m_strPart.size());
    m_strPart.clear();
    return ZAN_ERR_EOF;
}

void IZanSmtpMime::AppendMimeHeader(CZanString* s) {
    MIME_GUARD(s, "IZanSmtpMime::AppendMimeHeader");
    if (!s) return;
    *s += "MIME-Version: 1.0\r\n";
    *s += "Content-type: multipart/mixed; boundary=\"" ZANSMTP_BOUNDARY "\"\r\n";
}

void IZanSmtpMime::AppendMimeEnd(CZanString* s) {
    MIME_GUARD(s, "IZanSmtpMime::AppendMimeEnd");
    if (!s) return;
    *s += "--" ZANSMTP_BOUNDARY "--\r\n";
}

// ---------------------------------------------------------------- text

IZanSmtpMimeTextPlain::IZanSmtpMimeTextPlain(const char* text, const char* charset)
    : m_strText(text), m_strCharset(charset) {}

int IZanSmtpMimeTextPlain::Start() {
    // Rebuilt on each Start, replacing the delimiter set by the base constructor with the full
    // part.
    m_strPart = "--" ZANSMTP_BOUNDARY "\r\n";
    m_strPart += "Content-Type: text/plain;charset=";
    m_strPart += m_strCharset;
    m_strPart += "\r\n";
    // A text holding the boundary would end its part there (RFC 2046).
    const bool asIs = IsMailSafeText(m_strText.c_str()) &&
                      m_strText.find("--" ZANSMTP_BOUNDARY) == std::string::npos;
    // "a\r\nb" goes 7bit, or 8bit with 8BITMIME; "a\nb" goes base64 even with 8BITMIME, as does
    // non-ASCII text without it.
    if (asIs && m_b8Bit) {
        m_strPart += "Content-Transfer-Encoding: 8bit\r\n\r\n";
        m_strPart += m_strText;
    } else if (asIs && IsAscii(m_strText)) {
        m_strPart += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        m_strPart += m_strText;
    } else {
        m_strPart += "Content-Transfer-Encoding: base64\r\n\r\n";
        unsigned column = 0;
        ZanSmtpAppendBase64Lines(m_strPart, m_strText.data(), m_strText.size(), column);
    }
    // The base64 output leaves its last line open, which the first CRLF closes.
    m_strPart += "\r\n\r\n";
    return ZAN_OK;
}

// ---------------------------------------------------------------- attachment

IZanSmtpMimeAttachment::IZanSmtpMimeAttachment(IZanNetFileSend* source) : m_pSource(source) {
    const char* name = source->GetFileName();
    m_strPart += "Content-Type: application/octet-stream" + Parameter("name", name) + "\r\n";
    m_strPart += "Content-Disposition: attachment" + Parameter("filename", name) + "\r\n";
    m_strPart += "Content-Transfer-Encoding: base64\r\n\r\n";
}

IZanSmtpMimeAttachment::~IZanSmtpMimeAttachment() {
    delete m_pSource;
}

int IZanSmtpMimeAttachment::Start() {
    // Clears encoding state left by an earlier run; the headers in m_strPart are not rebuilt.
    m_strRaw.clear();
    m_uColumn = 0;
    m_bDone = false;
    return m_pSource->Start();
}

int IZanSmtpMimeAttachment::Stop() {
    return m_pSource->Stop();
}

void IZanSmtpMimeAttachment::Encode(CZanString* out, bool last) {
    // Outside the last call only whole 3-byte groups are encoded, so no padding appears mid-stream
    // and, with m_uColumn carried on, the pieces join into one base64 text. With 100 bytes, 99 are
    // encoded and 1 waits.
    size_t whole = last ? m_strRaw.size() : m_strRaw.size() / 3 * 3;
    std::string text;
    ZanSmtpAppendBase64Lines(text, m_strRaw.data(), whole, m_uColumn);
    m_strRaw.erase(0, whole);
    if (last) text += "\r\n\r\n";
    out->AppendDAT(text.data(), (unsigned)text.size());
}

int IZanSmtpMimeAttachment::GetData(CZanString* out, unsigned max) {
    out->Empty(false);
    // The first call returns only the delimiter and headers, with ZAN_OK.
    if (!m_strPart.empty()) {
        out->AppendDAT(m_strPart.data(), (unsigned)m_strPart.size());
        m_strPart.clear();
        return ZAN_OK;
    }
    if (m_bDone) return ZAN_ERR_EOF;
    if (m_pSource->IsEof()) {
        // Padding only here, after the last byte of the whole attachment.
        Encode(out, true);
        m_bDone = true;
        return ZAN_ERR_EOF;
    }
    // Whole lines of base64 that fit in max characters (at least one).
    unsigned lines = max / LINE_SENT;
    if (lines == 0) lines = 1;
    CZanString raw(0, 5);
    int r = m_pSource->GetData(&raw, lines * LINE_RAW);
    if (raw.GetLength() > 0) m_strRaw.append(raw.GetBuffer(), raw.GetLength());
    if (r == ZAN_ERR_EOF) {
        Encode(out, true);
        m_bDone = true;
        return ZAN_ERR_EOF;
    }
    Encode(out, false);
    // Any other source result, including an error, is returned after the bytes it delivered are
    // encoded.
    return r;
}
