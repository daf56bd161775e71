/*
 * Holds one AES-128 key behind a mutex and enciphers or deciphers NUL-terminated texts in 16-byte
 * blocks written as uppercase hex. PelkSetKey parses and stores the key. EncryptString and
 * DecryptString each take their own copy through CopyKey, so a key change during a call does not
 * affect it. They run each block through Cipher, which uses OpenSSL's EVP interface in ECB mode
 * without padding. Key copies and plain blocks on the stack are wiped with OPENSSL_cleanse before
 * returning.
 */
#include "pelk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex s_keyLock;
unsigned char s_key[16];  // guarded by s_keyLock
bool s_hasKey = false;    // guarded by s_keyLock

// Returns -1 for any non-hex character, including the terminating NUL, which ends FromHex early.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 2 * n hex digits followed by the end of the text.
bool FromHex(const char* text, unsigned char* out, size_t n) {
    // With n = 2, "A1b" fails at index 3 on the NUL, while "A1b2" gives 0xA1, 0xB2 and then
    // requires text[4] to be the NUL.
    for (size_t i = 0; i < n; ++i) {
        const int hi = HexDigit(text[2 * i]);
        if (hi < 0) return false;
        const int lo = HexDigit(text[2 * i + 1]);
        if (lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return text[2 * n] == '\0';
}

// Copying under the lock lets the cipher work run without holding it.
bool CopyKey(unsigned char* key) {
    std::lock_guard<std::mutex> lock(s_keyLock);
    if (!s_hasKey) return false;
    std::memcpy(key, s_key, sizeof(s_key));
    return true;
}

// One block through AES-128 without padding.
int Cipher(const unsigned char* key, const unsigned char* in, unsigned char* out, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return -1;
    int len = 0, tail = 0;
    // The && chain stops at the first failing step. With padding off, Final adds no bytes, and the
    // last check requires exactly one block of output.
    const bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out, &len, in, PELK_PLAIN_BLOCK_BYTES) == 1 &&
        EVP_CipherFinal_ex(ctx, out + len, &tail) == 1 && len + tail == PELK_PLAIN_BLOCK_BYTES;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? 0 : -1;
}

}  // namespace

int PelkSetKey(const char* szHexKey) {
    unsigned char key[16];
    // A null or empty text clears the key and returns 0. Any other text must be exactly 32 hex
    // digits; otherwise the key is cleared and -4 is returned.
    const bool clear = szHexKey == nullptr || szHexKey[0] == '\0';
    const bool valid = !clear && std::strlen(szHexKey) == PELK_KEY_HEX_CHARS &&
                       FromHex(szHexKey, key, sizeof(key));
    std::lock_guard<std::mutex> lock(s_keyLock);
    // The old key is wiped on every outcome, so a refused key never leaves the previous one in
    // place.
    OPENSSL_cleanse(s_key, sizeof(s_key));
    s_hasKey = valid;
    if (valid) std::memcpy(s_key, key, sizeof(key));
    OPENSSL_cleanse(key, sizeof(key));
    return clear || valid ? 0 : -4;
}

int EncryptString(const char* szPlain, char* pCipher, size_t nCipherSize) {
    if (szPlain == nullptr || pCipher == nullptr) return -4;
    const size_t n = std::strlen(szPlain);
    // The count rounds up: 17 bytes give 2 blocks, which need 2 * 32 + 1 = 65 output characters.
    const size_t blocks = (n + PELK_PLAIN_BLOCK_BYTES - 1) / PELK_PLAIN_BLOCK_BYTES;
    // Checked before the key, so a bad argument reports -4 even when no key is set.
    if (n == 0 || nCipherSize < blocks * PELK_CIPHER_BLOCK_CHARS + 1) return -4;
    unsigned char key[16];
    if (!CopyKey(key)) return -7;
    static const char HEX[] = "0123456789ABCDEF";
    int rc = 0;
    for (size_t b = 0; b < blocks && rc == 0; ++b) {
        // Zeroed first, so a short last block is filled with NULs: a 3-byte tail becomes 3 text
        // bytes and 13 NULs.
        unsigned char plain[PELK_PLAIN_BLOCK_BYTES] = {};
        const size_t at = b * PELK_PLAIN_BLOCK_BYTES;
        std::memcpy(plain, szPlain + at, std::min<size_t>(PELK_PLAIN_BLOCK_BYTES, n - at));
        unsigned char out[PELK_PLAIN_BLOCK_BYTES];
        rc = Cipher(key, plain, out, true);
        for (size_t i = 0; i < sizeof(out); ++i) {
            pCipher[b * PELK_CIPHER_BLOCK_CHARS + 2 * i] = HEX[out[i] >> 4];
            pCipher[b * PELK_CIPHER_BLOCK_CHARS + 2 * i + 1] = HEX[out[i] & 0x0F];
        }
        OPENSSL_cleanse(plain, sizeof(plain));
    }
    OPENSSL_cleanse(key, sizeof(key));
    if (rc != 0) return rc;
    // The terminator is written only after every block has succeeded.
    pCipher[blocks * PELK_CIPHER_BLOCK_CHARS] = '\0';
    return 0;
}

int DecryptString(const char* szCipher, char* pPlain, size_t nPlainSize) {
    // The buffer must hold one full block plus a NUL, whatever the deciphered length turns out to
    // be.
    if (szCipher == nullptr || pPlain == nullptr || nPlainSize < PELK_PLAIN_BLOCK_BYTES + 1)
        return -4;
    unsigned char block[PELK_PLAIN_BLOCK_BYTES];
    // Checked digit by digit, so the text is never read past its NUL.
    if (!FromHex(szCipher, block, sizeof(block))) return -4;
    unsigned char key[16];
    if (!CopyKey(key)) return -7;
    unsigned char plain[PELK_PLAIN_BLOCK_BYTES];
    int rc = Cipher(key, block, plain, false);
    OPENSSL_cleanse(key, sizeof(key));
    if (rc == 0) {
        // A plain block is 1 to 16 bytes, then NULs only.
        size_t len = 0;
        while (len < sizeof(plain) && plain[len] != 0) ++len;
        for (size_t i = len; i < sizeof(plain); ++i) {
            if (plain[i] != 0) rc = -4;
        }
        if (len == 0) rc = -4;
        // pPlain is written only when every check has passed.
        if (rc == 0) {
            std::memcpy(pPlain, plain, len);
            pPlain[len] = '\0';
        }
    }
    OPENSSL_cleanse(plain, sizeof(plain));
    return rc;
}
