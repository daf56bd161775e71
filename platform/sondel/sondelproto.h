// Wire format shared by the device SDK and the device simulator: the search
// entry layout, discovery datagrams, stream framing, the login handshake and
// the sealed request/reply channel. Everything read from the network goes
// through the Parse* functions here, which check every length before use.
#pragma once

#include "sondel.h"
#include "sondelspake.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sondel {

// ---- search entry (little-endian numbers) ----
constexpr size_t ENTRY_SIZE = SONDEL_SEARCH_ENTRY_SIZE;
struct EntryField {
    size_t off;
    size_t len;
};
constexpr EntryField ENTRY_IP{0, 16};
constexpr EntryField ENTRY_TCP_PORT{16, 2};
constexpr EntryField ENTRY_MASK{20, 16};
constexpr EntryField ENTRY_GATEWAY{36, 16};
constexpr EntryField ENTRY_MAC{52, 40};
constexpr EntryField ENTRY_TYPE{92, 32};
constexpr EntryField ENTRY_CUSTOMER{124, 8};
constexpr EntryField ENTRY_CAPS{132, 1};
constexpr EntryField ENTRY_DNS1{136, 16};
constexpr EntryField ENTRY_DNS2{152, 16};
constexpr EntryField ENTRY_MODEL{168, 20};
constexpr EntryField ENTRY_CLOUD{188, 64};
constexpr EntryField ENTRY_VERSION{252, 32};
constexpr EntryField ENTRY_ONVIF{284, 4};
constexpr EntryField ENTRY_DEV_TIME{288, 32};
constexpr EntryField ENTRY_RELEASE_TIME{320, 32};
constexpr EntryField ENTRY_START_TIME{352, 32};
constexpr EntryField ENTRY_DHCP{384, 1};
constexpr EntryField ENTRY_HTTP_PORT{388, 2};
static_assert(ENTRY_HTTP_PORT.off + ENTRY_HTTP_PORT.len <= ENTRY_SIZE);

struct SearchEntry {
    std::string ip, mask, gateway, mac, type, customer, dns1, dns2, model, cloud, version;
    std::string devTime, releaseTime, startTime;
    uint16_t tcpPort = 0;
    uint16_t httpPort = 0;
    uint8_t caps = 0;
    uint8_t dhcp = 0;
    int32_t onvif = 0;
};

// Texts longer than their field are cut so the terminating zero always fits,
// before the character the cut would split.
void EncodeEntry(const SearchEntry& e, uint8_t out[ENTRY_SIZE]);
// Reads a text field up to its first zero or the end of the field.
std::string EntryText(const uint8_t* entry, EntryField f);
void DecodeEntry(const uint8_t entry[ENTRY_SIZE], SearchEntry& e);
// Forces a zero at the end of every text field so careless readers stay
// inside the entry; a text that filled its field loses the UTF-8 character
// the zero would split as well.
void TerminateEntryTexts(uint8_t entry[ENTRY_SIZE]);
// Where a text of length bytes is cut to at most max bytes: before a UTF-8
// sequence that the cut would split, so no text ends in a broken
// character. Bytes that are no UTF-8 are cut at max.
size_t Utf8CutLength(const char* text, size_t length, size_t max);

// Whether an answer names a device: its IP text is a dotted IPv4 address a
// device can hold (not in 0.0.0.0/8, multicast 224/4 or reserved 240/4,
// which holds the limited broadcast; loopback is one, the simulator's
// devices live there) and its MAC text six hexadecimal pairs separated by
// colons that name one station (the group bit of the first octet clear, so
// no broadcast or multicast address). The search keeps no other answer and
// the program drops them again by the same rule.
bool IsDeviceIp(const std::string& text);
bool IsMacText(const std::string& text);
bool IsDeviceMac(const std::string& text);
bool IsDeviceAnswer(const std::string& ip, const std::string& mac);

// ---- discovery datagrams ----
constexpr uint16_t DEFAULT_DISCOVERY_PORT = 34569;
constexpr size_t PROBE_SIZE = 16;
constexpr size_t PROBE_REPLY_SIZE = 16 + ENTRY_SIZE;
std::array<uint8_t, PROBE_SIZE> MakeProbe(uint64_t nonce);
bool ParseProbe(const uint8_t* p, size_t n, uint64_t& nonce);
std::vector<uint8_t> MakeProbeReply(uint64_t nonce, const uint8_t entry[ENTRY_SIZE]);
// On success `entry` points into `p`.
bool ParseProbeReply(const uint8_t* p, size_t n, uint64_t nonce, const uint8_t*& entry);

// ---- stream framing: 4-byte big-endian length, then the body ----
constexpr size_t MAX_FRAME = 2u << 20;

// ---- login handshake ----
// Hello and Challenge swap X25519 keys in the clear; everything after them
// is sealed under the keys of that exchange, so a listener sees no account
// name. Inside, the client names the account, the device answers with its
// salt and scrypt costs (an unknown account gets a salt and costs of its
// own, the same each time), and SPAKE2+ runs with the client proving
// first: its share, the device's share (no confirmation), the client's
// confirmation, then the result with the device's confirmation after a
// right one. Until the client's confirmation nothing the device sent lets
// the client test a guess, so an attempt cut off before it costs nothing
// and the device counts a wrong confirmation alone. What the device can say
// without the proof (locked, busy) it says before it: with the costs or in
// its answer to the share.
// A session renews without the password: a confirmed login leaves both
// sides a resumption secret (derived from the key exchange and the SPAKE2+
// key, which only the two ends of a confirmed login hold) and the device's
// ticket naming it. After the Hello the client sends the ticket with a
// proof of the secret bound to this connection's nonces; the device proves
// it back, and the session keys come from the new exchange and the secret.
// Neither proof is made from the password, so a renewal left unanswered
// gives whoever answered nothing to test a guess against. A device that
// knows no such ticket (it restarted, the ticket expired, the password
// changed) says so, and the client may log in with the password on the
// same connection.
constexpr size_t NONCE_SIZE = 32;
constexpr size_t PUBKEY_SIZE = 32;
constexpr size_t KEY_SIZE = 32;
constexpr size_t DEVINFO_SIZE = SONDEL_DEVINFO_SIZE;
constexpr size_t MAX_NAME = 95;
constexpr size_t MAX_PASSWORD = 95;
constexpr uint8_t MSG_HELLO = 1;
constexpr uint8_t MSG_CHALLENGE = 2;
constexpr uint8_t MSG_SEALED = 3;
constexpr uint8_t MSG_LOGIN_START = 0x10;
constexpr uint8_t MSG_LOGIN_PARAMS = 0x11;
constexpr uint8_t MSG_LOGIN_SHARE = 0x12;
constexpr uint8_t MSG_LOGIN_ANSWER = 0x13;
constexpr uint8_t MSG_LOGIN_CONFIRM = 0x14;
constexpr uint8_t MSG_LOGIN_RESULT = 0x15;
constexpr uint8_t MSG_RESUME = 0x16;
constexpr uint8_t MSG_RESUME_ANSWER = 0x17;
// The one login version; a device that answers in another is refused
// before anything of the password is sent.
constexpr uint8_t PROTO_VERSION = 5;
constexpr size_t RESUME_TICKET = 16;
constexpr size_t RESUME_SECRET = 32;
// No frame before the login ends is longer than this.
constexpr size_t MAX_LOGIN_FRAME = 512;

struct Hello {
    uint8_t version = PROTO_VERSION;
    std::array<uint8_t, NONCE_SIZE> nonce{};
    std::array<uint8_t, PUBKEY_SIZE> pub{};
};
std::vector<uint8_t> EncodeHello(const Hello& h);
bool ParseHello(const uint8_t* p, size_t n, Hello& h);
using Challenge = Hello;
std::vector<uint8_t> EncodeChallenge(const Challenge& c);
bool ParseChallenge(const uint8_t* p, size_t n, Challenge& c);

struct LoginStart {
    std::string user;
};
std::vector<uint8_t> EncodeLoginStart(const LoginStart& m);
bool ParseLoginStart(const uint8_t* p, size_t n, LoginStart& m);

struct LoginParams {
    int32_t error = 0;  // a login error code ends the login here
    std::array<uint8_t, PASSWORD_SALT> salt{};
    ScryptCost cost;
};
std::vector<uint8_t> EncodeLoginParams(const LoginParams& m);
bool ParseLoginParams(const uint8_t* p, size_t n, LoginParams& m);

struct LoginShare {
    SpakePoint shareP{};
};
std::vector<uint8_t> EncodeLoginShare(const LoginShare& m);
bool ParseLoginShare(const uint8_t* p, size_t n, LoginShare& m);

// The device's answer to the share: its own share, or a refusal it can
// give without the proof (locked, busy), after which no proof is sent.
struct LoginAnswer {
    int32_t error = 0;
    SpakePoint shareV{};
};
std::vector<uint8_t> EncodeLoginAnswer(const LoginAnswer& m);
bool ParseLoginAnswer(const uint8_t* p, size_t n, LoginAnswer& m);

struct LoginConfirm {
    SpakeMac confirmP{};
};
std::vector<uint8_t> EncodeLoginConfirm(const LoginConfirm& m);
bool ParseLoginConfirm(const uint8_t* p, size_t n, LoginConfirm& m);

// What a device's lock-out allows someone trying passwords at it: at most
// `tries` wrong ones within `windowMs`. 0 tries: the device has none.
struct LockoutPolicy {
    uint16_t tries = 0;
    uint32_t windowMs = 0;
};

// The login's result: accepted (or, on a device that admits one session
// of a user, "already logged in") with the device's confirmation, which the
// client checks before it trusts either; or a wrong password. The client
// takes anything else for a wrong password. An accepted login also carries
// the ticket of its resumption secret and the device's lock-out policy,
// under a tag of the SPAKE2+ key, so that nothing on the link can change
// them (ResultTag).
struct LoginResult {
    int32_t error = 0;  // LOGIN_OK, LOGIN_REPEAT or LOGIN_WRONG_PASSWORD
    std::array<uint8_t, DEVINFO_SIZE> info{};
    SpakeMac confirmV{};  // all zero after a wrong proof
    std::array<uint8_t, RESUME_TICKET> ticket{};
    LockoutPolicy policy;
    SpakeMac tag{};
};

// A renewal: the account, the ticket and the client's proof of its secret.
struct Resume {
    std::string user;
    std::array<uint8_t, RESUME_TICKET> ticket{};
    SpakeMac proof{};
};
std::vector<uint8_t> EncodeResume(const Resume& m);
bool ParseResume(const uint8_t* p, size_t n, Resume& m);

// The device's answer: resumed (LOGIN_OK, with its own proof and what it
// says of itself), RESUME_UNKNOWN (no such ticket for this account; the
// client may log in with the password on this connection), or a refusal
// it gives before any proof (locked, busy, already logged in).
constexpr int32_t RESUME_UNKNOWN = 0x100;
struct ResumeAnswer {
    int32_t error = 0;
    std::array<uint8_t, DEVINFO_SIZE> info{};
    SpakeMac proof{};
};
std::vector<uint8_t> EncodeResumeAnswer(const ResumeAnswer& m);
bool ParseResumeAnswer(const uint8_t* p, size_t n, ResumeAnswer& m);
std::vector<uint8_t> EncodeLoginResult(const LoginResult& m);
bool ParseLoginResult(const uint8_t* p, size_t n, LoginResult& m);

// Login error codes the device reports (the SDK passes them on unchanged).
enum LoginError : int32_t {
    LOGIN_OK = 0,
    LOGIN_WRONG_PASSWORD = SONDEL_LOGIN_WRONG_PASSWORD,
    LOGIN_NO_USER = SONDEL_LOGIN_NO_USER,
    LOGIN_TIMEOUT = SONDEL_LOGIN_TIMEOUT,
    LOGIN_REPEAT = SONDEL_LOGIN_REPEAT,
    LOGIN_LOCKED = SONDEL_LOGIN_LOCKED,
    LOGIN_BLACKLIST = SONDEL_LOGIN_BLACKLIST,
    LOGIN_BUSY = SONDEL_LOGIN_BUSY,
    LOGIN_CONNECT = SONDEL_LOGIN_CONNECT,
    LOGIN_OTHER = SONDEL_LOGIN_OTHER,
    LOGIN_VERSION = SONDEL_LOGIN_VERSION,
};

// ---- requests and replies inside the sealed channel ----
enum Op : uint16_t {
    OP_LOGOUT = 1,
    OP_GET_CONFIG = 2,
    OP_SET_CONFIG = 3,
    OP_REBOOT = 4,
    OP_RESTORE = 5,
    OP_GET_USERINFO = 6,
    OP_SET_USERINFO = 7,
    OP_QUERY_INFO = 8,
    OP_EXPORT = 9,
    OP_IMPORT = 10,
    OP_UPG_BEGIN = 11,
    OP_UPG_DATA = 12,
    OP_UPG_END = 13,
    OP_UPG_STATUS = 14,
    // Changes nothing; keeps a held session from running into the device's
    // idle time.
    OP_KEEPALIVE = 15,
};
// Reply status values (field `a` of a reply).
enum Status : int32_t {
    ST_OK = 0,
    ST_REJECTED = -1,
    ST_UNSUPPORTED = -2,
    ST_BAD_ARG = -3,
    ST_BUSY = -4,
};
// Upgrade state in an OP_UPG_STATUS reply (field `b` holds the percentage).
enum UpgradeState : int32_t { UPG_IDLE = 0, UPG_WRITING = 1, UPG_DONE = 2, UPG_FAILED = 3 };

struct Message {
    uint16_t op = 0;
    uint32_t id = 0;
    int32_t a = 0;
    int32_t b = 0;
    std::vector<uint8_t> data;
};
constexpr size_t MESSAGE_HEADER = 14;
std::vector<uint8_t> EncodeMessage(const Message& m);
bool ParseMessage(const uint8_t* p, size_t n, Message& m);

// ---- account block ----
constexpr size_t USERINFO_SIZE = SONDEL_USERINFO_SIZE;
constexpr size_t USERINFO_FIRST = 114796;
constexpr size_t USERINFO_ENTRY = SONDEL_USERINFO_ENTRY_SIZE;
constexpr size_t USERINFO_COUNT = 50;
constexpr size_t USERINFO_NAME = 8;
constexpr size_t USERINFO_PASSWORD = 104;
constexpr size_t USERINFO_FIELD = 96;
// Fills entry i of the block (the count, 4 bytes at its start, is the
// caller's): in use (4 bytes, 1) and the account name, cut so its zero fits;
// the password field stays zero.
void PutUserInfoAccount(uint8_t* block, size_t i, const std::string& name);
// The entry whose name (up to its zero or the end of its field) is `name`;
// null when no entry has it.
const uint8_t* FindUserInfoAccount(const uint8_t* block, const std::string& name);

// ---- configuration blocks ----
constexpr int CFG_MODEL = 191;
constexpr size_t CFG_MODEL_SIZE = 324;
constexpr int CFG_NETPORTS = 81;
constexpr size_t CFG_NETPORTS_SIZE = 772;
constexpr size_t CFG_NETPORTS_HTTP = 68;
constexpr size_t CFG_NETPORTS_TCP = 72;
constexpr int CFG_RTSP = 155;
constexpr size_t CFG_RTSP_SIZE = 260;
size_t ConfigSize(int command);  // 0 for unknown commands

// ---- little-endian helpers ----
void PutLE16(uint8_t* p, uint16_t v);
void PutLE32(uint8_t* p, uint32_t v);
uint16_t GetLE16(const uint8_t* p);
uint32_t GetLE32(const uint8_t* p);

// ---- cryptography (OpenSSL) ----
bool RandomBytes(uint8_t* p, size_t n);

// An ephemeral X25519 key pair for one handshake.
class CKeyExchange {
public:
    CKeyExchange();
    ~CKeyExchange();
    CKeyExchange(const CKeyExchange&) = delete;
    CKeyExchange& operator=(const CKeyExchange&) = delete;
    bool Ok() const { return m_pKey != nullptr; }
    const std::array<uint8_t, PUBKEY_SIZE>& Public() const { return m_pub; }
    bool Derive(const std::array<uint8_t, PUBKEY_SIZE>& peer, std::array<uint8_t, 32>& shared);

private:
    void* m_pKey = nullptr;
    std::array<uint8_t, PUBKEY_SIZE> m_pub{};
};

struct HandshakeKeys {
    std::array<uint8_t, KEY_SIZE> hsC2S{}, hsS2C{};  // carry the login itself
    std::array<uint8_t, 32> shared{};
    std::vector<uint8_t> transcript;  // client nonce, server nonce, client key, server key
};
bool DeriveHandshake(const Hello& client, const Challenge& server,
                     const std::array<uint8_t, 32>& shared, HandshakeKeys& out);
// The SPAKE2+ context and identities of a login: the handshake's transcript
// binds the exchange to this connection; the account is the prover.
SpakeContext LoginContext(const HandshakeKeys& hs, const std::string& user);
// Session keys need both the key exchange and the SPAKE2+ key (or, for a
// resumed session, the key ResumeKey gives).
void DeriveSession(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                   std::array<uint8_t, KEY_SIZE>& c2s, std::array<uint8_t, KEY_SIZE>& s2c);
// The resumption secret of a confirmed login: from the key exchange and the
// SPAKE2+ key, never from the password alone.
void DeriveResumption(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                      std::array<uint8_t, RESUME_SECRET>& secret);
// The tag over an accepted result's ticket, policy, code and device text.
SpakeMac ResultTag(const HandshakeKeys& hs, const std::array<uint8_t, SPAKE_KEY>& spakeKey,
                   const LoginResult& m);
// A side's proof of the resumption secret on this connection (its
// transcript: both nonces and both keys), the client's or the device's.
SpakeMac ResumeProof(const std::array<uint8_t, RESUME_SECRET>& secret, const HandshakeKeys& hs,
                     const std::string& user, bool device);
// The key a resumed session's keys come from (with DeriveSession).
void ResumeKey(const std::array<uint8_t, RESUME_SECRET>& secret, const HandshakeKeys& hs,
               std::array<uint8_t, SPAKE_KEY>& key);

// AES-256-GCM with one key per direction and a counter per direction as the
// nonce. A sealed frame carries its counter; the receiver takes only the next
// one, so replayed, dropped or reordered frames are refused.
class CSecureChannel {
public:
    void SetKeys(const std::array<uint8_t, KEY_SIZE>& send,
                 const std::array<uint8_t, KEY_SIZE>& recv);
    bool Seal(const uint8_t* p, size_t n, std::vector<uint8_t>& frame);
    bool Open(const uint8_t* frame, size_t n, std::vector<uint8_t>& plain);

private:
    std::array<uint8_t, KEY_SIZE> m_keySend{}, m_keyRecv{};
    uint64_t m_nSend = 0;
    uint64_t m_nRecv = 0;
};
constexpr size_t SEAL_OVERHEAD = 1 + 8 + 16;

}  // namespace sondel
