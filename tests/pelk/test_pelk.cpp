// The string cipher: one 32-digit block per plain block of 1 to 16 bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pelk.h"

namespace {

// Installed by SetUp and cleared by TearDown, so no key carries from one test to the next.
const char* const KEY = "2B7E151628AED2A6ABF7158809CF4F3C";

class PelkTest : public ::testing::Test {
protected:
    // ASSERT_EQ in SetUp stops the test before its body when the key is refused.
    void SetUp() override { ASSERT_EQ(PelkSetKey(KEY), 0); }
    void TearDown() override { PelkSetKey(nullptr); }

    static std::string Encrypt(const std::string& plain) {
        // Twice the plain length plus 64 covers 32 digits per block and the NUL: 255 bytes need
        // 512 digits, within 574.
        std::string out(plain.size() * 2 + 64, '\0');
        EXPECT_EQ(EncryptString(plain.c_str(), out.data(), out.size()), 0);
        // Built from c_str, so the result ends at the first NUL, dropping the buffer's unused
        // zeros.
        return out.c_str();
    }
    // Deciphers block by block; empty when a block is refused.
    static std::string Decrypt(const std::string& cipher) {
        std::string plain;
        // Each step hands DecryptString one 32-digit slice; a short final slice is refused, which
        // empties the whole result.
        for (size_t at = 0; at < cipher.size(); at += PELK_CIPHER_BLOCK_CHARS) {
            // One byte over a plain block, so a full 16-byte block still gets its terminating NUL.
            char out[PELK_PLAIN_BLOCK_BYTES + 1] = {};
            if (DecryptString(cipher.substr(at, PELK_CIPHER_BLOCK_CHARS).c_str(), out,
                              sizeof(out)) != 0)
                return "";
            // Appended as a C string, so it stops at the block's first NUL.
            plain += out;
        }
        return plain;
    }
    // A raw 16-byte block enciphered without the library's checks.
    static std::string RawBlock(const unsigned char (&plain)[16]) {
        unsigned char key[16], out[32];
        // Each two hex digits of KEY become one key byte.
        for (int i = 0; i < 16; ++i) std::sscanf(KEY + 2 * i, "%2hhx", &key[i]);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
        // With padding off, exactly one block goes in and 16 bytes, 32 digits, come out, with no
        // padding block.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out, &len, plain, 16);
        EVP_CIPHER_CTX_free(ctx);
        char hex[33];
        // Each call writes two digits and a NUL; the last fills hex[32].
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", out[i]);
        return hex;
    }
};

TEST_F(PelkTest, IsAes128OnEachBlock) {
    // The first block of the ECB-AES128 example of NIST SP 800-38A.
    const std::string plain = "\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a";
    EXPECT_EQ(Encrypt(plain), "3AD77BB40D7A3660A89ECAF32466EF97");
    EXPECT_EQ(Decrypt("3ad77bb40d7a3660a89ecaf32466ef97"), plain);  // either case of digit
}

TEST_F(PelkTest, EveryByteValueRoundTrips) {
    std::string all;
    // Starts at 1 because a NUL would end the C string passed to EncryptString.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string cipher = Encrypt(all);
    // 255 bytes are 15 full blocks plus one of 15 bytes: 16 blocks.
    EXPECT_EQ(cipher.size(), 16u * PELK_CIPHER_BLOCK_CHARS);  // 255 bytes: 16 blocks
    EXPECT_EQ(Decrypt(cipher), all);
    // Every plain block length from 1 to 16 is one cipher block.
    for (size_t n = 1; n <= 16; ++n) {
        // Offset 200 leaves 55 bytes, enough for every n up to 16.
        const std::string plain = all.substr(200, n);
        const std::string one = Encrypt(plain);
        EXPECT_EQ(one.size(), size_t{PELK_CIPHER_BLOCK_CHARS}) << n;
        EXPECT_EQ(Decrypt(one), plain) << n;
    }
}

TEST_F(PelkTest, RefusesMalformedBlocksAndLeavesTheOutputAlone) {
    const std::string good = Encrypt("ACME1");
    // Bytes not listed are zero: nulFirst is NUL then 'A', and byteAfterNul has 'B' after its NUL.
    const unsigned char nulFirst[16] = {0, 'A'};
    const unsigned char byteAfterNul[16] = {'A', 0, 'B'};
    const unsigned char allNul[16] = {};
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"empty", ""},
        {"31 digits", good.substr(0, 31)},
        {"33 digits", good + "0"},
        {"a letter that is no digit", "G" + good.substr(1)},
        {"a blank", " " + good.substr(1)},
        {"a sign", "-" + good.substr(1)},
        {"an empty plain block", RawBlock(allNul)},
        {"a plain block starting with NUL", RawBlock(nulFirst)},
        {"bytes after the NUL", RawBlock(byteAfterNul)},
    };
    for (const auto& c : cases) {
        char out[PELK_PLAIN_BLOCK_BYTES + 1];
        // Filled with 'x' to show that a refused block writes nothing, not even a NUL.
        std::memset(out, 'x', sizeof(out));
        EXPECT_EQ(DecryptString(c.block.c_str(), out, sizeof(out)), -4) << c.name;
        EXPECT_EQ(std::string(out, sizeof(out)), std::string(sizeof(out), 'x')) << c.name;
    }
    char small[16];
    // Refused although "ACME1" would fit: the output must hold a full plain block and its NUL.
    EXPECT_EQ(DecryptString(good.c_str(), small, sizeof(small)), -4);
    EXPECT_EQ(DecryptString(nullptr, small, sizeof(small)), -4);
    char cipher[32];  // no room for the NUL
    EXPECT_EQ(EncryptString("ACME1", cipher, sizeof(cipher)), -4);
    char enough[33];
    // Empty plain text is refused even with room for a whole block.
    EXPECT_EQ(EncryptString("", enough, sizeof(enough)), -4);
}

TEST_F(PelkTest, KeyIsASetting) {
    const std::string cipher = Encrypt("ACME1");
    char out[PELK_PLAIN_BLOCK_BYTES + 1] = {};
    EXPECT_EQ(PelkSetKey(nullptr), 0);
    // -7 marks a missing key, apart from -4 for malformed input.
    EXPECT_EQ(DecryptString(cipher.c_str(), out, sizeof(out)), -7);
    char block[PELK_CIPHER_BLOCK_CHARS + 1];
    EXPECT_EQ(EncryptString("ACME1", block, sizeof(block)), -7);
    // A refused key leaves no key behind.
    ASSERT_EQ(PelkSetKey(KEY), 0);
    // A short key and one with letters that are no hex digits are both refused, and the decryption
    // below shows they also dropped the valid key set before.
    EXPECT_EQ(PelkSetKey("2B7E"), -4);
    EXPECT_EQ(PelkSetKey("ZZ7E151628AED2A6ABF7158809CF4F3C"), -4);
    EXPECT_EQ(DecryptString(cipher.c_str(), out, sizeof(out)), -7);
    // Another key gives another cipher text.
    ASSERT_EQ(PelkSetKey("000102030405060708090A0B0C0D0E0F"), 0);
    EXPECT_NE(Encrypt("ACME1"), cipher);
}

}  // namespace
