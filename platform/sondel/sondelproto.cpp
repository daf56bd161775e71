/*
 * Encodes and parses the device protocol's wire formats: the fixed-size search entry, the
 * discovery probe and its reply, the handshake's key messages, the login and renewal messages
 * carried in the sealed channel, and the framed command messages. It also holds the key exchange,
 * the key derivations and the AES-256-GCM sealed channel. Encoders write fixed layouts with
 * little-endian integers; nonces and channel counters are big-endian. Each parser checks the type
 * byte and the exact length before copying fields. Every login key comes from the X25519 secret
 * and the transcript that DeriveHandshake fills in, salted with the transcript's two nonces, so
 * DeriveSession, DeriveResumption, ResultTag, ResumeProof and ResumeKey need those HandshakeKeys
 * first.
 */
#include "sondelproto.h"

#include "sondelnet.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace sondel {

namespace {

const char PROBE_MAGIC[8] = {'S', 'N', 'D', 'L', 'Q', '1', 0, 0};
const char REPLY_MAGIC[8] = {'S', 'N', 'D', 'L', 'R', '1', 0, 0};

void PutText(uint8_t* entry, EntryField f, const std::string& s) {
    // Keeps at most f.len - 1 bytes, cut on a UTF-8 character boundary; the memset clears the rest
    // of the field, so the text always ends in a zero and no earlier content remains.
    const size_t n = Utf8CutLength(s.data(), s.size(), f.len - 1);
    memset(entry + f.off, 0, f.len);
    memcpy(entry + f.off, s.data(), n);
}

void PutBE64(uint8_t* p, uint64_t v) {
    // Writes the most significant byte first: 0x0102 ends up as p[6] = 01, p[7] = 02, with zeros
    // before.
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

uint64_t GetBE64(const uint8_t* p) {
    // The inverse of PutBE64: it reads eight bytes, most significant first.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// The entry fields that hold text, which TerminateEntryTexts walks; the port, capability, ONVIF
// and DHCP fields are binary and not listed.
const EntryField TEXT_FIELDS[] = {
    ENTRY_IP,       ENTRY_MASK,     ENTRY_GATEWAY,      ENTRY_MAC,       ENTRY_TYPE,
    ENTRY_CUSTOMER, ENTRY_DNS1,     ENTRY_DNS2,         ENTRY_MODEL,     ENTRY_CLOUD,
    ENTRY_VERSION,  ENTRY_DEV_TIME, ENTRY_RELEASE_TIME, ENTRY_START_TIME};

bool Hkdf(const uint8_t* ikm, size_t ikmLen, const std::vector<uint8_t>& salt, const char* info,
          uint8_t* out, size_t outLen) {
    // HKDF with SHA-256, both extract and expand; info is a C string, and its length is taken with
    // strlen.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    if (!ctx) return false;
    size_t len = outLen;
    // False when any OpenSSL step fails or the output is shorter than outLen; the context is freed
    // either way.
    bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt.data(), static_cast<int>(salt.size())) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm, static_cast<int>(ikmLen)) > 0 &&
              EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info),
                                          static_cast<int>(strlen(info))) > 0 &&
              EVP_PKEY_derive(ctx, out, &len) > 0 && len == outLen;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace

void PutLE16(uint8_t* p, uint16_t v) {
    // Writes the low byte first: 0x1F90 goes out as 90 1F.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetLE16(const uint8_t* p) {
    // Reads the low byte first, matching PutLE16.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- search entry ----

void EncodeEntry(const SearchEntry& e, uint8_t out[ENTRY_SIZE]) {
    // The whole entry is zeroed first, so padding between fields and any unused bytes go out as
    // zeros.
    memset(out, 0, ENTRY_SIZE);
    PutText(out, ENTRY_IP, e.ip);
    PutLE16(out + ENTRY_TCP_PORT.off, e.tcpPort);
    PutText(out, ENTRY_MASK, e.mask);
    PutText(out, ENTRY_GATEWAY, e.gateway);
    PutText(out, ENTRY_MAC, e.mac);
    PutText(out, ENTRY_TYPE, e.type);
    PutText(out, ENTRY_CUSTOMER, e.customer);
    out[ENTRY_CAPS.off] = e.caps;
    PutText(out, ENTRY_DNS1, e.dns1);
    PutText(out, ENTRY_DNS2, e.dns2);
    PutText(out, ENTRY_MODEL, e.model);
    PutText(out, ENTRY_CLOUD, e.cloud);
    PutText(out, ENTRY_VERSION, e.version);
    PutLE32(out + ENTRY_ONVIF.off, static_cast<uint32_t>(e.onvif));
    PutText(out, ENTRY_DEV_TIME, e.devTime);
    PutText(out, ENTRY_RELEASE_TIME, e.releaseTime);
    PutText(out, ENTRY_START_TIME, e.startTime);
    out[ENTRY_DHCP.off] = e.dhcp;
    PutLE16(out + ENTRY_HTTP_PORT.off, e.httpPort);
}

std::string EntryText(const uint8_t* entry, EntryField f) {
    const char* p = reinterpret_cast<const char*>(entry + f.off);
    // strnlen bounded by the field keeps a field with no zero from a device from reading into the
    // next field; such a field yields exactly f.len bytes.
    return std::string(p, strnlen(p, f.len));
}

void DecodeEntry(const uint8_t entry[ENTRY_SIZE], SearchEntry& e) {
    // Reads the same offsets and byte orders that EncodeEntry writes; entry must hold ENTRY_SIZE
    // bytes.
    e.ip = EntryText(entry, ENTRY_IP);
    e.tcpPort = GetLE16(entry + ENTRY_TCP_PORT.off);
    e.mask = EntryText(entry, ENTRY_MASK);
    e.gateway = EntryText(entry, ENTRY_GATEWAY);
    e.mac = EntryText(entry, ENTRY_MAC);
    e.type = EntryText(entry, ENTRY_TYPE);
    e.customer = EntryText(entry, ENTRY_CUSTOMER);
    e.caps = entry[ENTRY_CAPS.off];
    e.dns1 = EntryText(entry, ENTRY_DNS1);
    e.dns2 = EntryText(entry, ENTRY_DNS2);
    e.model = EntryText(entry, ENTRY_MODEL);
    e.cloud = EntryText(entry, ENTRY_CLOUD);
    e.version = EntryText(entry, ENTRY_VERSION);
    e.onvif = static_cast<int32_t>(GetLE32(entry + ENTRY_ONVIF.off));
    e.devTime = EntryText(entry, ENTRY_DEV_TIME);
    e.releaseTime = EntryText(entry, ENTRY_RELEASE_TIME);
    e.startTime = EntryText(entry, ENTRY_START_TIME);
    e.dhcp = entry[ENTRY_DHCP.off];
    e.httpPort = GetLE16(entry + ENTRY_HTTP_PORT.off);
}

void TerminateEntryTexts(uint8_t entry[ENTRY_SIZE]) {
    for (const EntryField& f : TEXT_FIELDS) {
        char* text = reinterpret_cast<char*>(entry + f.off);
        // A field with a zero inside its length is left as it is, bytes after the zero included.
        if (strnlen(text, f.len) < f.len) continue;  // terminated already
        // An unterminated field is cut to at most f.len - 1 bytes on a character boundary and
        // zero-filled after, so later C-string reads stop inside the field.
        const size_t n = Utf8CutLength(text, f.len, f.len - 1);
        memset(text + n, 0, f.len - n);
    }
}

size_t Utf8CutLength(const char* text, size_t length, size_t max) {
    // Returns the largest length up to max that does not split a multi-byte character. For text
    // "abc€" (61 62 63 E2 82 AC) and max 4, byte 4 is a continuation, the lead E2 at 3 needs 3
    // bytes, so the cut is 3.
    if (length <= max) return length;
    const auto continuation = [text](size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // When the byte at max starts a character, or is ASCII, the cut at max splits nothing: for
    // "abc€d" and max 6 the result is 6.
    if (!continuation(max)) return max;
    // The lead byte of the character the cut falls into, at most three
    // bytes back; it goes with the rest of its sequence.
    for (size_t back = 1; back <= 3 && back <= max; ++back) {
        const size_t i = max - back;
        if (continuation(i)) continue;
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length follows from the lead byte's high bits: 0xC0 and up need 2 bytes,
        // 0xE0 and up 3, 0xF0 and up 4.
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A byte of 0xF8 or more is no valid lead, and a sequence that ended before max belongs
        // wholly to the kept part; both keep the cut at max.
        return lead < 0xF8 && need > back ? i : max;
    }
    // Three continuation bytes in a row with no lead before them are cut at max as they come.
    return max;
}

bool IsDeviceIp(const std::string& text) {
    in_addr a{};
    if (!ParseIPv4(text, a)) return false;
    const uint32_t first = ntohl(a.s_addr) >> 24;
    return first != 0 && first < 224;
}

bool IsMacText(const std::string& text) {
    if (text.size() != 17) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Colons at positions 2, 5, 8, 11 and 14, hex digits elsewhere, in either case, as in
        // 00:1a:2B:3c:4d:5e.
        if (i % 3 == 2 ? text[i] != ':' : !isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool IsDeviceMac(const std::string& text) {
    if (!IsMacText(text)) return false;
    const unsigned long first = strtoul(text.substr(0, 2).c_str(), nullptr, 16);
    // A set low bit in the first octet marks a group address, so 01:00:5e:... is refused as a
    // device's own MAC.
    return (first & 0x01) == 0;
}

bool IsDeviceAnswer(const std::string& ip, const std::string& mac) {
    return IsDeviceIp(ip) && IsDeviceMac(mac);
}

// ---- discovery ----

std::array<uint8_t, PROBE_SIZE> MakeProbe(uint64_t nonce) {
    std::array<uint8_t, PROBE_SIZE> p{};
    // Eight marker bytes, then the nonce big-endian; any bytes after them up to PROBE_SIZE stay
    // zero.
    memcpy(p.data(), PROBE_MAGIC, 8);
    PutBE64(p.data() + 8, nonce);
    return p;
}

bool ParseProbe(const uint8_t* p, size_t n, uint64_t& nonce) {
    // The size must match exactly, so longer datagrams with a valid start are refused.
    if (n != PROBE_SIZE || memcmp(p, PROBE_MAGIC, 8) != 0) return false;
    nonce = GetBE64(p + 8);
    return true;
}

std::vector<uint8_t> MakeProbeReply(uint64_t nonce, const uint8_t entry[ENTRY_SIZE]) {
    std::vector<uint8_t> r(PROBE_REPLY_SIZE);
    memcpy(r.data(), REPLY_MAGIC, 8);
    PutBE64(r.data() + 8, nonce);
    memcpy(r.data() + 16, entry, ENTRY_SIZE);
    return r;
}

bool ParseProbeReply(const uint8_t* p, size_t n, uint64_t nonce, const uint8_t*& entry) {
    // A reply that echoes another nonce answers a different probe and is dropped.
    if (n != PROBE_REPLY_SIZE || memcmp(p, REPLY_MAGIC, 8) != 0 || GetBE64(p + 8) != nonce)
        return false;
    // entry points into the caller's buffer and is valid only as long as that buffer is.
    entry = p + 16;
    return true;
}

// ---- handshake ----

namespace {
std::vector<uint8_t> EncodeKeyMsg(uint8_t type, const Hello& h) {
    // Type, version, nonce, public key: Hello and Challenge share this layout and differ only in
    // the type byte.
    std::vector<uint8_t> v;
    v.reserve(2 + NONCE_SIZE + PUBKEY_SIZE);
    v.push_back(type);
    v.push_back(h.version);
    v.insert(v.end(), h.nonce.begin(), h.nonce.end());
    v.insert(v.end(), h.pub.begin(), h.pub.end());
    return v;
}
bool ParseKeyMsg(uint8_t type, const uint8_t* p, size_t n, Hello& h) {
    // Any version is read, so that a peer of another one can be told so.
    if (n != 2 + NONCE_SIZE + PUBKEY_SIZE || p[0] != type) return false;
    h.version = p[1];
    memcpy(h.nonce.data(), p + 2, NONCE_SIZE);
    memcpy(h.pub.data(), p + 2 + NONCE_SIZE, PUBKEY_SIZE);
    return true;
}
}  // namespace

std::vector<uint8_t> EncodeHello(const Hello& h) {
    // The type byte lets ParseKeyMsg refuse a message meant for the other side.
    return EncodeKeyMsg(MSG_HELLO, h);
}
bool ParseHello(const uint8_t* p, size_t n, Hello& h) {
    return ParseKeyMsg(MSG_HELLO, p, n, h);
}
std::vector<uint8_t> EncodeChallenge(const Challenge& c) {
    return EncodeKeyMsg(MSG_CHALLENGE, c);
}
bool ParseChallenge(const uint8_t* p, size_t n, Challenge& c) {
    return ParseKeyMsg(MSG_CHALLENGE, p, n, c);
}

namespace {
// Every login message starts with its type; the sealed channel already
// carries its length.
std::vector<uint8_t> Typed(uint8_t type, size_t bodyLen) {
    // The body is zeroed, so fields an encoder leaves unwritten go out as zeros.
    std::vector<uint8_t> v(1 + bodyLen, 0);
    v[0] = type;
    return v;
}
bool IsType(const uint8_t* p, size_t n, uint8_t type, size_t bodyLen) {
    // The length must match exactly: short, long or null messages are all refused.
    return p && n == 1 + bodyLen && p[0] == type;
}
}  // namespace

std::vector<uint8_t> EncodeLoginStart(const LoginStart& m) {
    // Names longer than MAX_NAME go out cut to MAX_NAME bytes; the length travels in the single
    // byte after the type.
    size_t len = std::min(m.user.size(), MAX_NAME);
    auto v = Typed(MSG_LOGIN_START, 1 + len);
    v[1] = static_cast<uint8_t>(len);
    if (len) memcpy(v.data() + 2, m.user.data(), len);
    return v;
}

bool ParseLoginStart(const uint8_t* p, size_t n, LoginStart& m) {
    if (!p || n < 2 || p[0] != MSG_LOGIN_START) return false;
    size_t len = p[1];
    if (len > MAX_NAME || n != 2 + len) return false;
    m.user.assign(reinterpret_cast<const char*>(p + 2), len);
    // An embedded zero byte in the name fails the parse, although the name is already assigned.
    return m.user.find('\0') == std::string::npos;
}

namespace {
// Error code (4 bytes), salt, then the three scrypt cost bytes logN, r, p.
constexpr size_t LOGIN_PARAMS_BODY = 4 + PASSWORD_SALT + 3;
}  // namespace

std::vector<uint8_t> EncodeLoginParams(const LoginParams& m) {
    auto v = Typed(MSG_LOGIN_PARAMS, LOGIN_PARAMS_BODY);
    PutLE32(v.data() + 1, static_cast<uint32_t>(m.error));
    memcpy(v.data() + 5, m.salt.data(), PASSWORD_SALT);
    v[5 + PASSWORD_SALT] = m.cost.logN;
    v[6 + PASSWORD_SALT] = m.cost.r;
    v[7 + PASSWORD_SALT] = m.cost.p;
    return v;
}

bool ParseLoginParams(const uint8_t* p, size_t n, LoginParams& m) {
    if (!IsType(p, n, MSG_LOGIN_PARAMS, LOGIN_PARAMS_BODY)) return false;
    // The error is read back as signed, so negative codes survive the round trip.
    m.error = static_cast<int32_t>(GetLE32(p + 1));
    memcpy(m.salt.data(), p + 5, PASSWORD_SALT);
    m.cost.logN = p[5 + PASSWORD_SALT];
    m.cost.r = p[6 + PASSWORD_SALT];
    m.cost.p = p[7 + PASSWORD_SALT];
    return true;
}

std::vector<uint8_t> EncodeLoginShare(const LoginShare& m) {
    auto v = Typed(MSG_LOGIN_SHARE, SPAKE_POINT);
    memcpy(v.data() + 1, m.shareP.data(), SPAKE_POINT);
    return v;
}

bool ParseLoginShare(const uint8_t* p, size_t n, LoginShare& m) {
    if (!IsType(p, n, MSG_LOGIN_SHARE, SPAKE_POINT)) return false;
    memcpy(m.shareP.data(), p + 1, SPAKE_POINT);
    return true;
}

namespace {
constexpr size_t ANSWER_BODY = 4 + SPAKE_POINT;
// Error, device info, the device's confirmation, ticket, tries (2), window (4), then the tag over
// everything before it.
constexpr size_t RESULT_BODY =
    4 + DEVINFO_SIZE + SPAKE_CONFIRM + RESUME_TICKET + 2 + 4 + SPAKE_CONFIRM;
constexpr size_t RESUME_FIXED = RESUME_TICKET + SPAKE_CONFIRM;
constexpr size_t RESUME_ANSWER_BODY = 4 + DEVINFO_SIZE + SPAKE_CONFIRM;

// The result without its tag: what the tag covers.
std::vector<uint8_t> ResultBody(const LoginResult& m) {
    // Built without its tag, so encoder and client MAC exactly the bytes that go out before the
    // tag.
    std::vector<uint8_t> v(RESULT_BODY - SPAKE_CONFIRM);
    uint8_t* p = v.data();
    PutLE32(p, static_cast<uint32_t>(m.error));
    // Each copy first moves p past the previous field, then writes the next one.
    memcpy(p += 4, m.info.data(), DEVINFO_SIZE);
    memcpy(p += DEVINFO_SIZE, m.confirmV.data(), SPAKE_CONFIRM);
    memcpy(p += SPAKE_CONFIRM, m.ticket.data(), RESUME_TICKET);
    PutLE16(p += RESUME_TICKET, m.policy.tries);
    PutLE32(p + 2, m.policy.windowMs);
    return v;
}

void Hmac(const uint8_t* key, size_t keyLen, const std::vector<uint8_t>& msg, uint8_t* out) {
    unsigned len = 0;
    // out must have room for a SHA-256 MAC of 32 bytes.
    HMAC(EVP_sha256(), key, static_cast<int>(keyLen), msg.data(), msg.size(), out, &len);
}

// Both nonces: every key of a connection is salted with them.
std::vector<uint8_t> Nonces(const HandshakeKeys& hs) {
    // The transcript starts with the client's nonce, then the server's, so its first 2 *
    // NONCE_SIZE bytes are both nonces.
    return std::vector<uint8_t>(hs.transcript.begin(), hs.transcript.begin() + 2 * NONCE_SIZE);
}
}  // namespace

std::vector<uint8_t> EncodeLoginAnswer(const LoginAnswer& m) {
    auto v = Typed(MSG_LOGIN_ANSWER, ANSWER_BODY);
    // Same little-endian error field as the other answers, followed by the verifier's share.
    PutLE32(v.data() + 1, static_cast<uint32_t>(m.error));
    memcpy(v.data() + 5, m.shareV.data(), SPAKE_POINT);
    return v;
}

bool ParseLoginAnswer(const uint8_t* p, size_t n, LoginAnswer& m) {
    if (!IsType(p, n, MSG_LOGIN_ANSWER, ANSWER_BODY)) return false;
    m.error = static_cast<int32_t>(GetLE32(p + 1));
    memcpy(m.shareV.data(), p + 5, SPAKE_POINT);
    return true;
}

std::vector<uint8_t> EncodeLoginConfirm(const LoginConfirm& m) {
    auto v = Typed(MSG_LOGIN_CONFIRM, SPAKE_CONFIRM);
    memcpy(v.data() + 1, m.confirmP.data(), SPAKE_CONFIRM);
    return v;
}

bool ParseLoginConfirm(const uint8_t* p, size_t n, LoginConfirm& m) {
    if (!IsType(p, n, MSG_LOGIN_CONFIRM, SPAKE_CONFIRM)) return false;
    memcpy(m.confirmP.data(), p + 1, SPAKE_CONFIRM);
    return true;
}

std::vector<uint8_t> EncodeLoginResult(const LoginResult& m) {
    auto v = Typed(MSG_LOGIN_RESULT, RESULT_BODY);
    // The body comes from ResultBody, so the encoder and ResultTag use one layout.
    const std::vector<uint8_t> body = ResultBody(m);
    memcpy(v.data() + 1, body.data(), body.size());
    memcpy(v.data() + 1 + body.size(), m.tag.data(), SPAKE_CONFIRM);
    return v;
}

bool ParseLoginResult(const uint8_t* p, size_t n, LoginResult& m) {
    if (!IsType(p, n, MSG_LOGIN_RESULT, RESULT_BODY)) return false;
    // Skips the type byte; fields follow in ResultBody's order, and the tag sits last.
    ++p;
    m.error = static_cast<int32_t>(GetLE32(p));
    memcpy(m.info.data(), p += 4, DEVINFO_SIZE);
    memcpy(m.confirmV.data(), p += DEVINFO_SIZE, SPAKE_CONFIRM);
    memcpy(m.ticket.data(), p += SPAKE_CONFIRM, RESUME_TICKET);
    m.policy.tries = GetLE16(p += RESUME_TICKET);
    m.policy.windowMs = GetLE32(p += 2);
    memcpy(m.tag.data(), p + 4, SPAKE_CONFIRM);
    return true;
}

std::vector<uint8_t> EncodeResume(const Resume& m) {
    const size_t len = std::min(m.user.size(), MAX_NAME);
    // Type, name length, name, ticket, proof; the fixed part's position depends on the name's
    // length.
    auto v = Typed(MSG_RESUME, 1 + len + RESUME_FIXED);
    v[1] = static_cast<uint8_t>(len);
    if (len) memcpy(v.data() + 2, m.user.data(), len);
    memcpy(v.data() + 2 + len, m.ticket.data(), RESUME_TICKET);
    memcpy(v.data() + 2 + len + RESUME_TICKET, m.proof.data(), SPAKE_CONFIRM);
    return v;
}

bool ParseResume(const uint8_t* p, size_t n, Resume& m) {
    if (!p || n < 2 || p[0] != MSG_RESUME) return false;
    const size_t len = p[1];
    // The length byte must agree with the total size, so a name length that overruns or leaves
    // bytes over is refused.
    if (len > MAX_NAME || n != 2 + len + RESUME_FIXED) return false;
    m.user.assign(reinterpret_cast<const char*>(p + 2), len);
    memcpy(m.ticket.data(), p + 2 + len, RESUME_TICKET);
    memcpy(m.proof.data(), p + 2 + len + RESUME_TICKET, SPAKE_CONFIRM);
    // As with the login start, a name holding a zero byte is refused.
    return m.user.find('\0') == std::string::npos;
}

std::vector<uint8_t> EncodeResumeAnswer(const ResumeAnswer& m) {
    auto v = Typed(MSG_RESUME_ANSWER, RESUME_ANSWER_BODY);
    // Error, then device info, then the device's proof at fixed offsets.
    PutLE32(v.data() + 1, static_cast<uint32_t>(m.error));
    memcpy(v.data() + 5, m.info.data(), DEVINFO_SIZE);
    memcpy(v.data() + 5 + DEVINFO_SIZE, m.proof.data(), SPAKE_CONFIRM);
    return v;
}

bool ParseResumeAnswer(const uint8_t* p, size_t n, ResumeAnswer& m) {
    if (!IsType(p, n, MSG_RESUME_ANSWER, RESUME_ANSWER_BODY)) return false;
    m.error = static_cast<int32_t>(GetLE32(p + 1));
    memcpy(m.info.data(), p + 5, DEVINFO_SIZE);
    memcpy(m.proof.data(), p + 5 + DEVINFO_SIZE, SPAKE_CONFIRM);
    return true;
}

// ---- messages ----

std::vector<uint8_t> EncodeMessage(const Message& m) {
    // Writes op, id, a and b at offsets 0, 2, 6 and 10, little-endian; the data follows the
    // header.
    std::vector<uint8_t> v(MESSAGE_HEADER + m.data.size());
    PutLE16(v.data(), m.op);
    PutLE32(v.data() + 2, m.id);
    PutLE32(v.data() + 6, static_cast<uint32_t>(m.a));
    PutLE32(v.data() + 10, static_cast<uint32_t>(m.b));
    if (!m.data.empty()) memcpy(v.data() + MESSAGE_HEADER, m.data.data(), m.data.size());
    return v;
}

bool ParseMessage(const uint8_t* p, size_t n, Message& m) {
    // Everything after the header is data, possibly none; messages over MAX_FRAME are refused.
    if (n < MESSAGE_HEADER || n > MAX_FRAME) return false;
    m.op = GetLE16(p);
    m.id = GetLE32(p + 2);
    m.a = static_cast<int32_t>(GetLE32(p + 6));
    m.b = static_cast<int32_t>(GetLE32(p + 10));
    m.data.assign(p + MESSAGE_HEADER, p + n);
    return true;
}

size_t ConfigSize(int command) {
    // Gives 0 for any command without a fixed configuration size.
    switch (command) {
        case CFG_MODEL:
            return CFG_MODEL_SIZE;
        case CFG_NETPORTS:
            return CFG_NETPORTS_SIZE;
        case CFG_RTSP:
            return CFG_RTSP_SIZE;
        default:
            return 0;
    }
}

// ---- cryptography ----

bool RandomBytes(uint8_t* p, size_t n) {
    // True only when OpenSSL filled all n bytes.
    return RAND_bytes(p, static_cast<int>(n)) == 1;
}

CKeyExchange::CKeyExchange() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    EVP_PKEY* key = nullptr;
    // The key is kept only when its public half could be read out at full PUBKEY_SIZE; otherwise
    // it is freed.
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &key) > 0) {
        size_t len = PUBKEY_SIZE;
        if (EVP_PKEY_get_raw_public_key(key, m_pub.data(), &len) > 0 && len == PUBKEY_SIZE) {
            m_pKey = key;
        } else {
            EVP_PKEY_free(key);
        }
    }
    EVP_PKEY_CTX_free(ctx);
}

CKeyExchange::~CKeyExchange() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_pKey));
}

bool CKeyExchange::Derive(const std::array<uint8_t, PUBKEY_SIZE>& peer,
                          std::array<uint8_t, 32>& shared) {
    // With no key pair from the constructor nothing can be derived.
    if (!m_pKey) return false;
    EVP_PKEY* peerKey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size());
    if (!peerKey) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(m_pKey), nullptr);
    size_t len = shared.size();
    // Fails on a peer key OpenSSL will not take as X25519, or on a derive shorter than 32 bytes.
    bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peerKey) > 0 &&
              EVP_PKEY_derive(ctx, shared.data(), &len) > 0 && len == shared.size();
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peerKey);
    // An all-zero secret means the peer sent a low-order point.
    static const std::array<uint8_t, 32> zero{};
    return ok && CRYPTO_memcmp(shared.data(), zero.data(), 32) != 0;
}

bool DeriveHandshake(const Hello& client, const Challenge& server,
                     const std::array<uint8_t, 32>& shared, HandshakeKeys& out) {
    // Transcript order: client nonce, server nonce, client key, server key. Both sides must build
    // it identically, because every later key and proof covers it.
    out.shared = shared;
    out.transcript.clear();
    out.transcript.insert(out.transcript.end(), client.nonce.begin(), client.nonce.end());
    out.transcript.insert(out.transcript.end(), server.nonce.begin(), server.nonce.end());
    out.transcript.insert(out.transcript.end(), client.pub.begin(), client.pub.end());
    out.transcript.insert(out.transcript.end(), server.pub.begin(), server.pub.end());
    std::vector<uint8_t> salt(out.transcript.begin(), out.transcript.begin() + 2 * NONCE_SIZE);
    // One secret and salt give two keys through different labels, one per direction, so neither
    // side decrypts its own messages as the other's.
    return Hkdf(shared.data(), shared.size(), salt, "sondel hs c2s", out.hsC2S.data(), KEY_SIZE) &&
           Hkdf(shared.data(), shared.size(), salt, "sondel hs s2c", out.hsS2C.data(), KEY_SIZE);
}

SpakeContext LoginContext(const HandshakeKeys& hs, const std::string& user) {
    uint8_t digest[32];
    unsigned int len = 0;
    // The transcript's SHA-256 goes into the SPAKE2+ context as 32 raw bytes after the label,
    // tying the proof to this connection's key exchange.
    EVP_Digest(hs.transcript.data(), hs.transcript.size(), digest, &len, EVP_sha256(), nullptr);
    SpakeContext ctx;
    ctx.context = "sondel login 2 ";
    ctx.context.append(reinterpret_cast<const char*>(digest), sizeof digest);
    ctx.idProver = user;
    return ctx;
}

void DeriveSession(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                   std::array<uint8_t, KEY_SIZE>& c2s, std::array<uint8_t, KEY_SIZE>& s2c) {
    uint8_t ikm[32 + SPAKE_KEY];
    // The input joins the handshake secret and the SPAKE2+ key, so the session keys need both the
    // key exchange and the password's proof.
    memcpy(ikm, hs.shared.data(), 32);
    memcpy(ikm + 32, spakeKey.data(), SPAKE_KEY);
    std::vector<uint8_t> salt(hs.transcript.begin(), hs.transcript.begin() + 2 * NONCE_SIZE);
    Hkdf(ikm, sizeof ikm, salt, "sondel c2s", c2s.data(), KEY_SIZE);
    Hkdf(ikm, sizeof ikm, salt, "sondel s2c", s2c.data(), KEY_SIZE);
    // The joined secret is wiped once both keys are derived.
    OPENSSL_cleanse(ikm, sizeof ikm);
}

void DeriveResumption(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                      std::array<uint8_t, RESUME_SECRET>& secret) {
    uint8_t ikm[32 + SPAKE_KEY];
    memcpy(ikm, hs.shared.data(), 32);
    memcpy(ikm + 32, spakeKey.data(), SPAKE_KEY);
    // Same input as DeriveSession but a different label, so the resumption secret is independent
    // of the session keys.
    Hkdf(ikm, sizeof ikm, Nonces(hs), "sondel resume", secret.data(), secret.size());
    OPENSSL_cleanse(ikm, sizeof ikm);
}

SpakeMac ResultTag(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                   const LoginResult& m) {
    std::array<uint8_t, 32> key{};
    // The MAC key comes from the SPAKE2+ key alone, salted with both nonces, so only a side that
    // finished the proof can make the tag.
    Hkdf(spakeKey.data(), spakeKey.size(), Nonces(hs), "sondel result", key.data(), key.size());
    SpakeMac tag{};
    Hmac(key.data(), key.size(), ResultBody(m), tag.data());
    OPENSSL_cleanse(key.data(), key.size());
    return tag;
}

SpakeMac ResumeProof(const std::array<uint8_t, RESUME_SECRET>& secret, const HandshakeKeys& hs,
                     const std::string& user, bool device) {
    // The two labels keep the client's proof from ever equalling the one it expects from the
    // device.
    const std::string label = device ? "sondel resume device" : "sondel resume client";
    std::vector<uint8_t> msg(label.begin(), label.end());
    // The name's length goes in one byte before the name, then the whole transcript, so the proof
    // covers this connection.
    msg.push_back(static_cast<uint8_t>(user.size()));
    msg.insert(msg.end(), user.begin(), user.end());
    msg.insert(msg.end(), hs.transcript.begin(), hs.transcript.end());
    SpakeMac proof{};
    Hmac(secret.data(), secret.size(), msg, proof.data());
    return proof;
}

void ResumeKey(const std::array<uint8_t, RESUME_SECRET>& secret, const HandshakeKeys& hs,
               std::array<uint8_t, SPAKE_KEY>& key) {
    // Salted with the whole transcript, not just the nonces, so the key is bound to this
    // connection's public keys.
    Hkdf(secret.data(), secret.size(), hs.transcript, "sondel resume key", key.data(), key.size());
}

void CSecureChannel::SetKeys(const std::array<uint8_t, KEY_SIZE>& send,
                             const std::array<uint8_t, KEY_SIZE>& recv) {
    m_keySend = send;
    m_keyRecv = recv;
    // Both counters restart at 0, matching a peer that set the same keys.
    m_nSend = 0;
    m_nRecv = 0;
}

bool CSecureChannel::Seal(const uint8_t* p, size_t n, std::vector<uint8_t>& frame) {
    // Refused when the sealed frame would not fit in MAX_FRAME.
    if (n + SEAL_OVERHEAD > MAX_FRAME) return false;
    frame.assign(SEAL_OVERHEAD + n, 0);
    frame[0] = MSG_SEALED;
    // Frame: the sealed type byte, the 8-byte big-endian counter, the ciphertext, then the 16-byte
    // tag.
    PutBE64(frame.data() + 1, m_nSend);
    uint8_t iv[12] = {0};
    // The nonce is four zero bytes then the counter, so each message under one key gets its own
    // nonce.
    PutBE64(iv + 4, m_nSend);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, m_keySend.data(), iv) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &len, frame.data(), 9) == 1 &&
        (n == 0 || EVP_EncryptUpdate(ctx, frame.data() + 9, &len, p, static_cast<int>(n)) == 1) &&
        EVP_EncryptFinal_ex(ctx, frame.data() + 9 + n, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, frame.data() + 9 + n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    // The counter moves only after a successful seal.
    ++m_nSend;
    return true;
}

bool CSecureChannel::Open(const uint8_t* frame, size_t n, std::vector<uint8_t>& plain) {
    if (n < SEAL_OVERHEAD || n > MAX_FRAME || frame[0] != MSG_SEALED) return false;
    // The counter must be exactly the next one expected, so replayed, reordered or dropped frames
    // are refused.
    if (GetBE64(frame + 1) != m_nRecv) return false;
    size_t ctLen = n - SEAL_OVERHEAD;
    plain.assign(ctLen, 0);
    uint8_t iv[12] = {0};
    PutBE64(iv + 4, m_nRecv);
    uint8_t tag[16];
    // The tag is the last 16 bytes.
    memcpy(tag, frame + 9 + ctLen, 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, m_keyRecv.data(), iv) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &len, frame, 9) == 1 &&
        (ctLen == 0 ||
         EVP_DecryptUpdate(ctx, plain.data(), &len, frame + 9, static_cast<int>(ctLen)) == 1) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx, plain.data() + ctLen, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        // On failure no unauthenticated plaintext is left behind.
        plain.clear();
        return false;
    }
    // The receive counter moves only once the tag checked out.
    ++m_nRecv;
    return true;
}

// ---- account block ----

void PutUserInfoAccount(uint8_t* block, size_t i, const std::string& name) {
    // Entry i sits at USERINFO_FIRST + i * USERINFO_ENTRY; its first four bytes are set to 1 and
    // the name is cut to USERINFO_FIELD - 1 bytes.
    uint8_t* e = block + USERINFO_FIRST + i * USERINFO_ENTRY;
    PutLE32(e, 1);
    memcpy(e + USERINFO_NAME, name.data(), std::min<size_t>(name.size(), USERINFO_FIELD - 1));
}

const uint8_t* FindUserInfoAccount(const uint8_t* block, const std::string& name) {
    for (size_t i = 0; i < USERINFO_COUNT; ++i) {
        const uint8_t* e = block + USERINFO_FIRST + i * USERINFO_ENTRY;
        const char* field = reinterpret_cast<const char*>(e + USERINFO_NAME);
        // The name is read only up to the password field, so an unterminated name stops there.
        const size_t len = strnlen(field, USERINFO_PASSWORD - USERINFO_NAME);
        // Gives the first entry whose name matches exactly, or null when none of the
        // USERINFO_COUNT entries does.
        if (len == name.size() && memcmp(field, name.data(), len) == 0) return e;
    }
    return nullptr;
}

}  // namespace sondel
