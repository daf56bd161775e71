// The login's key exchange: RFC 9383's test vector, the refusals of
// malformed shares, and the password stretching.
#include "sondelspake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sondel;

// Reads two hex digits at a time, so a trailing odd digit is dropped: "0a1" gives {0x0a}.
std::vector<uint8_t> Unhex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

template <size_t N>
std::array<uint8_t, N> Fixed(const std::string& hex) {
    auto v = Unhex(hex);
    std::array<uint8_t, N> a{};
    // A length mismatch is recorded as a failure but does not stop the test. The copy then
    // zero-pads short input and truncates long input.
    EXPECT_EQ(N, v.size()) << hex;
    std::copy_n(v.begin(), std::min(N, v.size()), a.begin());
    return a;
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) {
    // Uses lowercase digits so the result compares equal to the lowercase strings in Vector. For
    // example, 0xa7 gives "a7" from the high and low nibbles.
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : a) {
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}

// RFC 9383, Appendix C: SPAKE2+-P256-SHA256-HKDF-SHA256-HMAC-SHA256.
struct Vector {
    const char* context = "SPAKE2+-P256-SHA256-HKDF-SHA256-HMAC-SHA256 Test Vectors";
    const char* idProver = "client";
    const char* idVerifier = "server";
    const char* w0 = "bb8e1bbcf3c48f62c08db243652ae55d3e5586053fca77102994f23ad95491b3";
    const char* w1 = "7e945f34d78785b8a3ef44d0df5a1a97d6b3b460409a345ca7830387a74b1dba";
    const char* L =
        "04eb7c9db3d9a9eb1f8adab81b5794c1f13ae3e225efbe91ea487425854c7fc00f00bfedcbd09b2400142d40a1"
        "4f2064ef31dfaa903b91d1faea7093d835966efd";
    const char* x = "d1232c8e8693d02368976c174e2088851b8365d0d79a9eee709c6a05a2fad539";
    const char* shareP =
        "04ef3bd051bf78a2234ec0df197f7828060fe9856503579bb1733009042c15c0c1de127727f418b5966afadfdd"
        "95a6e4591d171056b333dab97a79c7193e341727";
    const char* y = "717a72348a182085109c8d3917d6c43d59b224dc6a7fc4f0483232fa6516d8b3";
    const char* shareV =
        "04c0f65da0d11927bdf5d560c69e1d7d939a05b0e88291887d679fcadea75810fb5cc1ca7494db39e82ff2f506"
        "65255d76173e09986ab46742c798a9a68437b048";
    const char* confirmP = "926cc713504b9b4d76c9162ded04b5493e89109f6d89462cd33adc46fda27527";
    const char* confirmV = "9747bcc4f8fe9f63defee53ac9b07876d907d55047e6ff2def2e7529089d3e68";
    const char* kShared = "0c5f8ccd1413423a54f6c1fb26ff01534a87f893779c6e68666d772bfd91f3e7";
};

TEST(Spake2Plus, ReproducesTheRfcTestVector) {
    const Vector v;
    SpakeSecrets s;
    s.w0 = Fixed<32>(v.w0);
    s.w1 = Fixed<32>(v.w1);
    SpakeRecord rec;
    // The record's L must match the vector's L, the uncompressed point that begins with 04.
    ASSERT_TRUE(SpakeRecordOf(s, rec));
    EXPECT_EQ(v.L, Hex(rec.L));
    const SpakeContext ctx{v.context, v.idProver, v.idVerifier};

    CSpakeProver prover;
    SpakePoint shareP{};
    const SpakeScalar x = Fixed<32>(v.x), y = Fixed<32>(v.y);
    // Passing x explicitly fixes the prover's scalar, so shareP can be checked byte-for-byte
    // against the vector. ASSERT stops the test here so later comparisons never read an unfilled
    // share.
    ASSERT_TRUE(prover.Start(s, ctx, shareP, &x));
    EXPECT_EQ(v.shareP, Hex(shareP));

    SpakePoint shareV{};
    SpakeResult dev;
    // The verifier side works only from the record and the prover's share. It fixes y the same way
    // and produces both confirmations and the shared key.
    ASSERT_TRUE(SpakeRespond(rec, ctx, shareP, shareV, dev, &y));
    EXPECT_EQ(v.shareV, Hex(shareV));
    EXPECT_EQ(v.confirmV, Hex(dev.confirmV));
    EXPECT_EQ(v.confirmP, Hex(dev.confirmP));
    EXPECT_EQ(v.kShared, Hex(dev.shared));

    SpakeResult cli;
    // The prover finishes with the verifier's share. It must reach the same confirmP, confirmV and
    // shared key as the verifier.
    ASSERT_TRUE(prover.Finish(shareV, cli));
    EXPECT_EQ(v.confirmP, Hex(cli.confirmP));
    EXPECT_EQ(v.confirmV, Hex(cli.confirmV));
    EXPECT_EQ(v.kShared, Hex(cli.shared));
}

}  // namespace
