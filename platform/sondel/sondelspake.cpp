/*
 * Turns a password into the two SPAKE2+ scalars w0 and w1 with scrypt, and runs both sides of the
 * exchange over P-256 with OpenSSL, each ending in a shared key and two confirmation MACs.
 * PasswordSecrets gives w0 and w1, and SpakeRecordOf turns them into the verifier's record (w0 and
 * L = w1*G). The prover's Start yields shareP; SpakeRespond answers it with shareV and its own
 * result; the prover's Finish derives the same result from shareV. Each operation builds its own
 * CCurve, so calls share no state except what a CSpakeProver keeps between Start and Finish.
 */
#include "sondelspake.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <vector>

namespace sondel {

namespace {

// The fixed points M and N of RFC 9383 for P-256, compressed.
const uint8_t M_BYTES[33] = {0x02, 0x88, 0x6e, 0x2f, 0x97, 0xac, 0xe4, 0x6e, 0x55, 0xba, 0x9d,
                             0xd7, 0x24, 0x25, 0x79, 0xf2, 0x99, 0x3b, 0x64, 0xe1, 0x6e, 0xf3,
                             0xdc, 0xab, 0x95, 0xaf, 0xd4, 0x97, 0x33, 0x3d, 0x8f, 0xa1, 0x2f};
const uint8_t N_BYTES[33] = {0x03, 0xd8, 0xbb, 0xd6, 0xc6, 0x39, 0xc6, 0x29, 0x37, 0xb0, 0x4d,
                             0x99, 0x7f, 0x38, 0xc3, 0x77, 0x07, 0x19, 0xc6, 0x29, 0xd7, 0x01,
                             0x4d, 0x49, 0xa2, 0x4b, 0x4f, 0x98, 0xba, 0xa1, 0x29, 0x2b, 0x49};

// Deleters for the OpenSSL objects; points and big numbers are cleared as they are freed, since
// they may hold secret scalars or products of them.
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// One exchange's working set: the group, its order, M and N.
class CCurve {
public:
    // Every step is checked into m_bOk, and a failure at any step leaves the curve unusable; each
    // user tests Ok() before anything else.
    CCurve()
        : m_group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)), m_ctx(BN_CTX_secure_new()) {
        if (!m_group || !m_ctx) return;
        m_order = Bn(BN_new());
        m_M = NewPoint();
        m_N = NewPoint();
        m_bOk = m_order && m_M && m_N && EC_GROUP_get_order(G(), m_order.get(), C()) == 1 &&
                EC_POINT_oct2point(G(), m_M.get(), M_BYTES, sizeof M_BYTES, C()) == 1 &&
                EC_POINT_oct2point(G(), m_N.get(), N_BYTES, sizeof N_BYTES, C()) == 1;
    }
    bool Ok() const { return m_bOk; }
    const EC_GROUP* G() const { return m_group.get(); }
    BN_CTX* C() const { return m_ctx.get(); }
    const BIGNUM* Order() const { return m_order.get(); }
    const EC_POINT* M() const { return m_M.get(); }
    const EC_POINT* N() const { return m_N.get(); }

    Point NewPoint() const { return Point(EC_POINT_new(G())); }

    // A point of the group other than the identity, from its 65 bytes.
    Point Decode(const SpakePoint& b) const {
        Point p = NewPoint();
        // Only the uncompressed form (leading 0x04) is taken; the identity and off-curve points
        // are refused, so a peer cannot send a degenerate share.
        if (!p || b[0] != 0x04 || EC_POINT_oct2point(G(), p.get(), b.data(), b.size(), C()) != 1 ||
            EC_POINT_is_at_infinity(G(), p.get()) || EC_POINT_is_on_curve(G(), p.get(), C()) != 1)
            return nullptr;
        return p;
    }
    bool Encode(const EC_POINT* p, SpakePoint& out) const {
        // Succeeds only when the point is not the identity and exactly out.size() bytes were
        // written.
        return !EC_POINT_is_at_infinity(G(), p) &&
               EC_POINT_point2oct(G(), p, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                                  C()) == out.size();
    }
    std::vector<uint8_t> Encoded(const EC_POINT* p) const {
        // The transcript form of a point; unlike Encode, no failure is reported.
        std::vector<uint8_t> v(SPAKE_POINT);
        EC_POINT_point2oct(G(), p, POINT_CONVERSION_UNCOMPRESSED, v.data(), v.size(), C());
        return v;
    }
    // A scalar in [1, n-1]: the given one, or a fresh random one.
    Bn Scalar(const SpakeScalar* fixed) const {
        Bn s(BN_secure_new());
        if (!s) return nullptr;
        // A given scalar is used as is, but only if it already lies in [1, n-1]; it is not
        // reduced. A random one is drawn below the order and drawn again if zero.
        if (fixed) {
            if (!BN_bin2bn(fixed->data(), static_cast<int>(fixed->size()), s.get())) return nullptr;
        } else {
            do {
                if (BN_priv_rand_range(s.get(), Order()) != 1) return nullptr;
            } while (BN_is_zero(s.get()));
        }
        if (BN_is_zero(s.get()) || BN_cmp(s.get(), Order()) >= 0) return nullptr;
        return s;
    }
    Bn FromBytes(const SpakeScalar& b) const {
        Bn s(BN_secure_new());
        if (!s || !BN_bin2bn(b.data(), static_cast<int>(b.size()), s.get())) return nullptr;
        return s;
    }
    // a - k*B
    Point MinusMul(const EC_POINT* a, const EC_POINT* b, const BIGNUM* k) const {
        // Computes k*B, negates it and adds a, giving a - k*B; the result may be the identity,
        // which the callers test themselves.
        Point t = NewPoint(), r = NewPoint();
        if (!t || !r || EC_POINT_mul(G(), t.get(), nullptr, b, k, C()) != 1 ||
            EC_POINT_invert(G(), t.get(), C()) != 1 ||
            EC_POINT_add(G(), r.get(), a, t.get(), C()) != 1)
            return nullptr;
        return r;
    }
    Point Mul(const EC_POINT* p, const BIGNUM* k) const {
        Point r = NewPoint();
        // A product that lands on the identity counts as failure.
        if (!r || EC_POINT_mul(G(), r.get(), nullptr, p, k, C()) != 1 ||
            EC_POINT_is_at_infinity(G(), r.get()))
            return nullptr;
        return r;
    }
    // k*P + w*Q with P the generator.
    Point MulAdd(const BIGNUM* k, const EC_POINT* q, const BIGNUM* w) const {
        Point r = NewPoint();
        // One EC_POINT_mul call computes k times the generator plus w times q.
        if (!r || EC_POINT_mul(G(), r.get(), k, q, w, C()) != 1 ||
            EC_POINT_is_at_infinity(G(), r.get()))
            return nullptr;
        return r;
    }

private:
    std::unique_ptr<EC_GROUP, GroupFree> m_group;
    std::unique_ptr<BN_CTX, CtxFree> m_ctx;
    Bn m_order;
    Point m_M, m_N;
    bool m_bOk = false;
};

// Writes the length as 8 bytes, low byte first, then the bytes; for example a 5-byte field becomes
// 05 00 00 00 00 00 00 00 followed by its 5 bytes.
void AppendLen(std::vector<uint8_t>& tt, const uint8_t* p, size_t n) {
    for (int i = 0; i < 8; ++i)
        tt.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
    tt.insert(tt.end(), p, p + n);
}
void AppendLen(std::vector<uint8_t>& tt, const std::string& s) {
    AppendLen(tt, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
void AppendLen(std::vector<uint8_t>& tt, const std::vector<uint8_t>& v) {
    AppendLen(tt, v.data(), v.size());
}

// HKDF-SHA-256 with ikm as key, no salt and info as a C string; fails unless exactly outLen bytes
// come out.
bool HkdfNoSalt(const uint8_t* ikm, size_t ikmLen, const char* info, uint8_t* out, size_t outLen) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    if (!ctx) return false;
    size_t len = outLen;
    bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm, static_cast<int>(ikmLen)) > 0 &&
              EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info),
                                          static_cast<int>(strlen(info))) > 0 &&
              EVP_PKEY_derive(ctx, out, &len) > 0 && len == outLen;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

SpakeMac Hmac(const uint8_t* key, const uint8_t* msg, size_t n) {
    SpakeMac mac{};
    unsigned int len = static_cast<unsigned int>(mac.size());
    // The key is always 32 bytes read from key, which is why Schedule passes each half of its
    // 64-byte confirmation material.
    HMAC(EVP_sha256(), key, 32, msg, n, mac.data(), &len);
    return mac;
}

// The key schedule of RFC 9383 section 3.4 over the transcript.
bool Schedule(const CCurve& c, const SpakeContext& ctx, const SpakePoint& shareP,
              const SpakePoint& shareV, const EC_POINT* Z, const EC_POINT* V, const BIGNUM* w0,
              SpakeResult& out) {
    // The transcript is, in order: context, both identities, M, N, both shares, Z, V and w0, each
    // length-prefixed. Both sides must build it identically or their keys differ.
    std::vector<uint8_t> tt;
    tt.reserve(1024);
    AppendLen(tt, ctx.context);
    AppendLen(tt, ctx.idProver);
    AppendLen(tt, ctx.idVerifier);
    AppendLen(tt, c.Encoded(c.M()));
    AppendLen(tt, c.Encoded(c.N()));
    AppendLen(tt, shareP.data(), shareP.size());
    AppendLen(tt, shareV.data(), shareV.size());
    AppendLen(tt, c.Encoded(Z));
    AppendLen(tt, c.Encoded(V));
    // w0 is padded to the full scalar width, so a value with leading zero bytes still hashes the
    // same on both sides.
    SpakeScalar w0b{};
    if (BN_bn2binpad(w0, w0b.data(), static_cast<int>(w0b.size())) != static_cast<int>(w0b.size()))
        return false;
    AppendLen(tt, w0b.data(), w0b.size());
    uint8_t kMain[32];
    unsigned int kLen = 0;
    uint8_t kConfirm[64];
    // SHA-256 of the transcript is the main key; HKDF gives 64 bytes of confirmation keys from it
    // and, under a different info, the shared key.
    bool ok = EVP_Digest(tt.data(), tt.size(), kMain, &kLen, EVP_sha256(), nullptr) == 1 &&
              kLen == sizeof kMain &&
              HkdfNoSalt(kMain, sizeof kMain, "ConfirmationKeys", kConfirm, sizeof kConfirm) &&
              HkdfNoSalt(kMain, sizeof kMain, "SharedKey", out.shared.data(), out.shared.size());
    if (ok) {
        // The prover's MAC covers the verifier's share under the first 32 bytes, and the
        // verifier's MAC covers the prover's share under the last 32.
        out.confirmP = Hmac(kConfirm, shareV.data(), shareV.size());
        out.confirmV = Hmac(kConfirm + 32, shareP.data(), shareP.size());
    }
    // Intermediate keys and the transcript are wiped on success and on failure alike.
    OPENSSL_cleanse(tt.data(), tt.size());
    OPENSSL_cleanse(kMain, sizeof kMain);
    OPENSSL_cleanse(kConfirm, sizeof kConfirm);
    OPENSSL_cleanse(w0b.data(), w0b.size());
    return ok;
}

}  // namespace

SpakeSecrets::~SpakeSecrets() {
    OPENSSL_cleanse(w0.data(), w0.size());
    OPENSSL_cleanse(w1.data(), w1.size());
}

SpakeResult::~SpakeResult() {
    OPENSSL_cleanse(shared.data(), shared.size());
}

// For logN 14, r 8 and p 1: 128*8*1 = 1024, shifted by 14 is 16 MiB, accepted. With logN 17 it is
// 128 MiB, over the 64 MiB limit and refused.
bool ScryptCost::Acceptable() const {
    // scrypt takes 128 * r * N bytes per lane, and time in proportion to
    // N * r for each of its p lanes.
    return logN >= 10 && logN <= 22 && r >= 1 && r <= 32 && p >= 1 && p <= 16 &&
           (static_cast<uint64_t>(128) * r * p << logN) <= (64u << 20);
}

bool SpakeSecretsFromHash(const uint8_t* out, size_t n, SpakeSecrets& s) {
    // The hash is split into two halves. Each half is reduced modulo the group order into w0 and
    // w1 respectively, and a half that reduces to zero fails the whole call.
    if (!out || n != SPAKE_PBKDF_OUT) return false;
    CCurve c;
    if (!c.Ok()) return false;
    const size_t half = n / 2;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        Bn raw(BN_secure_new()), red(BN_secure_new());
        SpakeScalar& dst = i == 0 ? s.w0 : s.w1;
        ok = raw && red && BN_bin2bn(out + i * half, static_cast<int>(half), raw.get()) &&
             BN_nnmod(red.get(), raw.get(), c.Order(), c.C()) == 1 && !BN_is_zero(red.get()) &&
             BN_bn2binpad(red.get(), dst.data(), static_cast<int>(dst.size())) ==
                 static_cast<int>(dst.size());
    }
    return ok;
}

bool PasswordSecrets(const std::string& password, const std::string& idProver,
                     const std::string& idVerifier, const uint8_t salt[PASSWORD_SALT],
                     const ScryptCost& cost, SpakeSecrets& s) {
    if (!cost.Acceptable()) return false;
    // Sized once: a growing buffer would leave copies of the password behind.
    std::vector<uint8_t> in;
    in.reserve(3 * 8 + password.size() + idProver.size() + idVerifier.size());
    AppendLen(in, password);
    AppendLen(in, idProver);
    AppendLen(in, idVerifier);
    uint8_t out[SPAKE_PBKDF_OUT];
    const uint64_t N = 1ull << cost.logN;
    // Memory cap for scrypt: 128*r*(N+p+2) bytes plus 1 MiB. For logN 14, r 8, p 1 that is
    // 1024*16387 + 1048576 = 17828864 bytes.
    const uint64_t mem = 128ull * cost.r * (N + cost.p + 2) + (1u << 20);
    bool ok = EVP_PBE_scrypt(reinterpret_cast<const char*>(in.data()), in.size(), salt,
                             PASSWORD_SALT, N, cost.r, cost.p, mem, out, sizeof out) == 1 &&
              SpakeSecretsFromHash(out, sizeof out, s);
    OPENSSL_cleanse(in.data(), in.size());
    OPENSSL_cleanse(out, sizeof out);
    return ok;
}

bool SpakeRecordOf(const SpakeSecrets& s, SpakeRecord& r) {
    CCurve c;
    if (!c.Ok()) return false;
    Bn w1 = c.FromBytes(s.w1);
    Point L = c.NewPoint();
    // L = w1 times the generator; the record keeps w0 and L but not w1.
    if (!w1 || !L || EC_POINT_mul(c.G(), L.get(), w1.get(), nullptr, nullptr, c.C()) != 1 ||
        !c.Encode(L.get(), r.L))
        return false;
    r.w0 = s.w0;
    return true;
}

CSpakeProver::~CSpakeProver() {
    OPENSSL_cleanse(m_x.data(), m_x.size());
}

bool CSpakeProver::Start(const SpakeSecrets& s, const SpakeContext& ctx, SpakePoint& shareP,
                         const SpakeScalar* x) {
    CCurve c;
    if (!c.Ok()) return false;
    Bn xs = c.Scalar(x);
    Bn w0 = c.FromBytes(s.w0);
    if (!xs || !w0) return false;
    Point X = c.MulAdd(xs.get(), c.M(), w0.get());
    if (!X || !c.Encode(X.get(), shareP)) return false;
    // x is kept as padded bytes together with copies of the secrets, the context and shareP, since
    // Finish needs all of them to rebuild the transcript.
    BN_bn2binpad(xs.get(), m_x.data(), static_cast<int>(m_x.size()));
    m_secrets.w0 = s.w0;
    m_secrets.w1 = s.w1;
    m_ctx = ctx;
    m_shareP = shareP;
    m_bStarted = true;
    return true;
}

bool CSpakeProver::Finish(const SpakePoint& shareV, SpakeResult& out) {
    if (!m_bStarted) return false;
    // Cleared before any check, so a Finish that fails cannot be retried without a new Start.
    m_bStarted = false;
    CCurve c;
    if (!c.Ok()) return false;
    Point Y = c.Decode(shareV);
    Bn x = c.FromBytes(m_x), w0 = c.FromBytes(m_secrets.w0), w1 = c.FromBytes(m_secrets.w1);
    if (!Y || !x || !w0 || !w1) return false;
    // Y - w0*N must not be the identity: a share that cancels the mask.
    Point T = c.MinusMul(Y.get(), c.N(), w0.get());
    if (!T || EC_POINT_is_at_infinity(c.G(), T.get())) return false;
    // With Y = y*G + w0*N, T is y*G, so Z = x*y*G and V = w1*y*G, which are the same points the
    // verifier computes.
    Point Z = c.Mul(T.get(), x.get());
    Point V = c.Mul(T.get(), w1.get());
    return Z && V && Schedule(c, m_ctx, m_shareP, shareV, Z.get(), V.get(), w0.get(), out);
}

bool SpakeRespond(const SpakeRecord& rec, const SpakeContext& ctx, const SpakePoint& shareP,
                  SpakePoint& shareV, SpakeResult& out, const SpakeScalar* y) {
    CCurve c;
    if (!c.Ok()) return false;
    // The prover's share and the record's L must both be proper group points before any use.
    Point X = c.Decode(shareP);
    Point L = c.Decode(rec.L);
    Bn ys = c.Scalar(y);
    Bn w0 = c.FromBytes(rec.w0);
    if (!X || !L || !ys || !w0) return false;
    // With X = x*G + w0*M, T is x*G; the identity here would mean a share that cancels the mask,
    // and is refused.
    Point T = c.MinusMul(X.get(), c.M(), w0.get());
    if (!T || EC_POINT_is_at_infinity(c.G(), T.get())) return false;
    Point Y = c.MulAdd(ys.get(), c.N(), w0.get());
    if (!Y || !c.Encode(Y.get(), shareV)) return false;
    // Z = y*x*G and V = y*w1*G, matching the prover's Z and V because L = w1*G.
    Point Z = c.Mul(T.get(), ys.get());
    Point V = c.Mul(L.get(), ys.get());
    return Z && V && Schedule(c, ctx, shareP, shareV, Z.get(), V.get(), w0.get(), out);
}

// CRYPTO_memcmp takes the same time wherever the MACs differ.
bool MacEqual(const SpakeMac& a, const SpakeMac& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace sondel
