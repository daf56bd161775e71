// The login's password-authenticated key exchange: SPAKE2+ (RFC 9383) over
// P-256 with SHA-256, HKDF-SHA256 and HMAC-SHA256, on OpenSSL's EC API.
//
// The client (prover) holds w0 and w1, stretched from the password with
// scrypt and the device's own salt; the device (verifier) keeps only w0 and
// L = w1*P. Neither what crosses the wire nor what the device keeps lets
// anyone test a password guess without one online exchange per guess.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sondel {

constexpr size_t SPAKE_SCALAR = 32;     // w0, w1, x, y: big-endian, reduced
constexpr size_t SPAKE_POINT = 65;      // uncompressed P-256 point
constexpr size_t SPAKE_CONFIRM = 32;    // HMAC-SHA256
constexpr size_t SPAKE_KEY = 32;        // K_shared
constexpr size_t SPAKE_PBKDF_OUT = 80;  // w0s || w1s, 40 bytes each
constexpr size_t PASSWORD_SALT = 16;

using SpakeScalar = std::array<uint8_t, SPAKE_SCALAR>;
using SpakePoint = std::array<uint8_t, SPAKE_POINT>;
using SpakeMac = std::array<uint8_t, SPAKE_CONFIRM>;

// What the client derives from the password.
struct SpakeSecrets {
    SpakeScalar w0{}, w1{};
    ~SpakeSecrets();
};

// What the device keeps instead of the password.
struct SpakeRecord {
    SpakeScalar w0{};
    SpakePoint L{};
};

// scrypt's costs: N = 2^logN, block size r, parallelism p.
struct ScryptCost {
    uint8_t logN = 14;
    uint8_t r = 8;
    uint8_t p = 1;
    // Within what a client computes for a device it has not authenticated:
    // N at least 2^10, and 128 * N * r * p at most 64 MiB. The product
    // bounds memory (one lane's 128 * N * r) and time (p lanes run one
    // after another) alike: a device may make each login cost at most one
    // scrypt of 64 MiB, four times the time and memory of the default
    // (2^14, 8, 1). That much is accepted.
    bool Acceptable() const;
};

// w0 = w0s mod n and w1 = w1s mod n of 80 bytes of password-hash output;
// false when either comes out zero.
bool SpakeSecretsFromHash(const uint8_t* out, size_t n, SpakeSecrets& s);
// w0s || w1s = scrypt(len(pw) || pw || len(idProver) || idProver ||
// len(idVerifier) || idVerifier, salt), lengths 8-byte little-endian.
bool PasswordSecrets(const std::string& password, const std::string& idProver,
                     const std::string& idVerifier, const uint8_t salt[PASSWORD_SALT],
                     const ScryptCost& cost, SpakeSecrets& s);
bool SpakeRecordOf(const SpakeSecrets& s, SpakeRecord& r);

// The identities and context both sides bind into the transcript.
struct SpakeContext {
    std::string context;
    std::string idProver;
    std::string idVerifier;
};

// What one exchange yields. confirmP and confirmV are the two
// confirmation messages; each side sends its own and checks the other's.
struct SpakeResult {
    SpakeMac confirmP{}, confirmV{};
    std::array<uint8_t, SPAKE_KEY> shared{};
    ~SpakeResult();
};

// The client's side. Start makes shareP; Finish takes shareV and gives the
// keys and both confirmations. `x` fixes the random scalar (test vectors).
class CSpakeProver {
public:
    CSpakeProver() = default;
    ~CSpakeProver();
    CSpakeProver(const CSpakeProver&) = delete;
    CSpakeProver& operator=(const CSpakeProver&) = delete;

    bool Start(const SpakeSecrets& s, const SpakeContext& ctx, SpakePoint& shareP,
               const SpakeScalar* x = nullptr);
    // False for a share that is not a point of the group (or the identity).
    bool Finish(const SpakePoint& shareV, SpakeResult& out);

private:
    SpakeSecrets m_secrets;
    SpakeContext m_ctx;
    SpakeScalar m_x{};
    SpakePoint m_shareP{};
    bool m_bStarted = false;
};

// The device's side, one call: shareV and the keys for a shareP. False for a
// share that is not a point of the group (or cancels the password's mask).
bool SpakeRespond(const SpakeRecord& rec, const SpakeContext& ctx, const SpakePoint& shareP,
                  SpakePoint& shareV, SpakeResult& out, const SpakeScalar* y = nullptr);

bool MacEqual(const SpakeMac& a, const SpakeMac& b);

}  // namespace sondel
